#include "sync/food_download.h"

#include "food/food_code.h"
#include "platform/app_error.h"
#include "platform/batched_insert.h"
#include "platform/gbk.h"
#include "platform/sql_error.h"
#include "platform/transaction.h"
#include "remote/http_client.h"
#include "remote/service_helpers.h"
#include "sync/food_stream.h"
#include "sync/food_sync_state.h"

#include <QAtomicInt>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>
#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

/** An error of a download step; the text is what the user sees. */
class StepError : public AppError
{
public:
    using AppError::AppError;
};

const QString kCityStatement = QStringLiteral(" REPLACE INTO  code_city (city_id,city_name,ver) values (:A,:B,:C)");
const QString kAreaStatement =
    QStringLiteral(" REPLACE INTO  code_area (city_id,area_id,area_name,ver) values (:A,:B,:C,:D)");
const QString kLastDownloadStatement = QStringLiteral("update sch_config set  lastdownload = CURRENT_TIMESTAMP ");
constexpr int kRowsPerStatement = 100;

/// Columns stored as text; an empty member of any other column is written as NULL, since the
/// service sends NULL as an empty text and a number or date column cannot take "".
bool isTextColumn(const QString& column)
{
    static const QStringList text = {QStringLiteral("FOODID"), QStringLiteral("FOODNAME"), QStringLiteral("REMARK"),
                                     QStringLiteral("SPELL"), QStringLiteral("CAT")};
    return text.contains(column, Qt::CaseInsensitive);
}

/// The member of a row object as text: exact name first, then the name in any case.
/// Missing or null members give a null value.
QVariant member(const QJsonObject& row, const QString& name, bool textColumn)
{
    auto it = row.constFind(name);
    if (it == row.constEnd()) {
        for (auto i = row.constBegin(); i != row.constEnd(); ++i)
            if (i.key().compare(name, Qt::CaseInsensitive) == 0) {
                it = i;
                break;
            }
    }
    if (it == row.constEnd() || it->isNull() || it->isUndefined())
        return QVariant(QMetaType::fromType<QString>());
    QString text;
    if (it->isString())
        text = it->toString();
    else if (it->isDouble())
        text = QString::number(it->toDouble(), 'g', 15);
    else if (it->isBool())
        text = it->toBool() ? QStringLiteral("1") : QStringLiteral("0");
    else
        throw StepError(QStringLiteral("数据格式错误: 成员 %1 不是文本").arg(name));
    if (text.isEmpty() && !textColumn)
        return QVariant(QMetaType::fromType<QString>());
    return text;
}

/// The JSON array in a tag of the reply; an empty tag is an empty array, a missing one an error.
QJsonArray tagArray(const QString& reply, const QString& tag)
{
    if (!reply.contains(u'<' + tag + u'>', Qt::CaseInsensitive))
        throw StepError(QStringLiteral("数据格式错误: 缺少 %1").arg(tag));
    const QString text = extract_tag(reply, tag);
    if (text.isEmpty())
        return {};
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        throw StepError(QStringLiteral("数据格式错误: %1 不是 JSON 数组").arg(tag));
    const QJsonArray array = doc.array();
    for (const auto& v : array)
        if (!v.isObject())
            throw StepError(QStringLiteral("数据格式错误: %1 的元素不是对象").arg(tag));
    return array;
}

void prepare(QSqlQuery& q, const QString& sql)
{
    if (!q.prepare(sql))
        throw StepError(q.lastError().text().trimmed());
}

void exec(QSqlQuery& q)
{
    if (!q.exec())
        throw StepError(q.lastError().text().trimmed());
}

/// "REPLACE INTO food_nutr (...) values (...)" with one group of placeholders per row.
QString foodStatement(int rows, bool named)
{
    const QStringList& cols = food_nutr_columns();
    QString sql = QStringLiteral("REPLACE INTO food_nutr (") + cols.join(u',') + QStringLiteral(") values ");
    for (int r = 0; r < rows; ++r) {
        sql += r ? QStringLiteral(",(") : QStringLiteral("(");
        for (int c = 0; c < cols.size(); ++c) {
            if (c)
                sql += u',';
            sql += named ? QStringLiteral(":a%1").arg(c) : QStringLiteral("?");
        }
        sql += u')';
    }
    return sql;
}

/// Runs statement once per row, binding :A, :B, ... to the row's members in the given order.
/// Every member is text but the version time "ver".
void writeRows(QSqlQuery& m, const QString& statement, const QJsonArray& rows, const QStringList& members)
{
    prepare(m, statement);
    for (const auto& v : rows) {
        const QJsonObject row = v.toObject();
        for (int i = 0; i < members.size(); ++i)
            m.bindValue(u':' + QChar(u'A' + i), member(row, members[i], members[i] != QLatin1String("ver")));
        exec(m);
    }
}

/// Writes the food rows with one prepared statement per row (code-table stage), but those
/// that keep names; returns how many it left out.
int writeFoodsRowByRow(QSqlQuery& q, const QJsonArray& rows, const FoodKeep& keep)
{
    prepare(q, foodStatement(1, true));
    const QStringList& cols = food_nutr_columns();
    int kept = 0;
    for (const auto& v : rows) {
        const QJsonObject row = v.toObject();
        if (!keep.isEmpty() &&
            keep.keeps(member(row, cols[0], true).toString(), member(row, cols[1], true).toString())) {
            ++kept;
            continue;
        }
        for (int c = 0; c < cols.size(); ++c)
            q.bindValue(QStringLiteral(":a%1").arg(c), member(row, cols[c], isTextColumn(cols[c])));
        exec(q);
    }
    return kept;
}

int toIntOr(const QString& text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

QAtomicInt g_connectionCounter;

/**
 * The writing half of a food run: its own thread with its own database connection and one
 * transaction. Takes the rows in batches of up to 100 and writes each batch with one
 * multi-row REPLACE while the reply is still being read; the first failure stops the writing
 * and is kept, and the run ends with a commit (after lastdownload) or a rollback.
 */
class FoodWriter
{
public:
    explicit FoodWriter(const DbParams& params) : m_params(params)
    {
        m_connectionName = QStringLiteral("food_download#%1").arg(g_connectionCounter.fetchAndAddRelaxed(1) + 1);
    }
    ~FoodWriter() { end(false); }
    FoodWriter(const FoodWriter&) = delete;
    FoodWriter& operator=(const FoodWriter&) = delete;

    /// Starts the thread and waits until it has opened its connection; false when it could not.
    bool open()
    {
        m_thread = std::thread([this] { run(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_opened.has_value(); });
        if (!*m_opened) {
            lock.unlock();
            m_thread.join();
            return false;
        }
        return true;
    }

    /// Runs step on the writer's thread and connection before the writing starts (outside its
    /// transaction) and waits until it has run. Only before the first add.
    void runFirst(std::function<void(QSqlDatabase&)> step)
    {
        std::unique_lock lock(m_mutex);
        m_step = std::move(step);
        const int target = ++m_stepsPosted;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_stepsDone >= target; });
    }

    void add(std::vector<FoodRow> batch)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(batch));
        }
        m_changed.notify_all();
    }

    /// Waits until `batches` batches are written or the writing failed; true when they are written.
    bool waitWritten(int batches)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_written >= batches || m_failedBatch >= 0; });
        return m_written >= batches;
    }
    /// The batch whose writing failed (-1: none; a failure to start the transaction counts as batch 0).
    int failedBatch()
    {
        std::lock_guard lock(m_mutex);
        return m_failedBatch;
    }
    QString error()
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }

    /// Records the download time and commits; throws StepError when that or an earlier batch failed.
    void commit()
    {
        if (!end(true))
            throw StepError(error());
    }
    /// Ends the run with a commit (when asked and nothing failed) or a rollback; true when committed.
    bool end(bool commit)
    {
        if (!m_thread.joinable())
            return m_committed;
        {
            std::lock_guard lock(m_mutex);
            m_ending = true;
            m_commit = commit;
        }
        m_changed.notify_all();
        m_thread.join();
        return m_committed;
    }

private:
    void failAt(int batch, const QString& text)
    {
        std::lock_guard lock(m_mutex);
        if (m_failedBatch < 0) {
            m_failedBatch = batch;
            m_error = text;
        }
    }

    /// The codes the run brought back leave the deletion log and the food table's change counter
    /// moves (its triggers leave both to it).
    bool settleMarkedWrites(QSqlDatabase& db, int batch)
    {
        try {
            settle_marked_writes(db);
            return true;
        } catch (const std::exception& e) {
            failAt(batch, error_text(e));
            return false;
        }
    }

    void run()
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connectionName);
            db.setHostName(m_params.host);
            db.setPort(m_params.port);
            db.setDatabaseName(m_params.name);
            db.setUserName(m_params.user);
            db.setPassword(m_params.password);
            const bool opened = db.open();
            {
                std::lock_guard lock(m_mutex);
                m_opened = opened;
                if (!opened)
                    m_error = db.lastError().text().trimmed();
            }
            m_changed.notify_all();
            if (opened) {
                runSteps(db);
                // What the run replaces is the service's data arriving, not a local deletion.
                try {
                    mark_download_connection(db, true);
                } catch (const std::exception& e) {
                    failAt(0, error_text(e));
                }
                write(db);
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }

    /// Runs what runFirst hands over until the first batch arrives or the run ends.
    void runSteps(QSqlDatabase& db)
    {
        while (true) {
            std::function<void(QSqlDatabase&)> step;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return m_step || !m_queue.empty() || m_ending; });
                if (!m_step)
                    return;
                step = std::exchange(m_step, nullptr);
            }
            step(db);
            {
                std::lock_guard lock(m_mutex);
                ++m_stepsDone;
            }
            m_changed.notify_all();
        }
    }

    void write(QSqlDatabase& db)
    {
        std::optional<Transaction> tx;
        try {
            tx.emplace(db);
        } catch (const SqlError& e) {
            failAt(0, e.text());
        }
        BatchedInsert insert(db, kRowsPerStatement, [](int rows) { return foodStatement(rows, false); });
        int batchNo = 0;
        while (true) {
            std::vector<FoodRow> batch;
            bool ending = false;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_queue.empty() || m_ending; });
                if (!m_queue.empty()) {
                    batch = std::move(m_queue.front());
                    m_queue.pop_front();
                } else {
                    ending = true;
                }
            }
            if (ending)
                break;
            const int index = batchNo++;
            if (failedBatch() >= 0 || batch.empty())
                continue; // after a failure the rest is only drained
            try {
                insert.write(int(batch.size()), [&](QSqlQuery& q, int i) {
                    const FoodRow& row = batch[size_t(i)];
                    if (!row.error.isEmpty())
                        throw StepError(row.error);
                    for (const QVariant& v : row.values)
                        q.addBindValue(v);
                });
                {
                    std::lock_guard lock(m_mutex);
                    ++m_written;
                }
                m_changed.notify_all();
            } catch (const std::exception& e) {
                failAt(index, error_text(e));
                m_changed.notify_all();
            }
        }
        insert.finish();
        bool committed = false;
        if (tx) {
            if (m_commit && failedBatch() < 0) {
                QSqlQuery q(db);
                if (settleMarkedWrites(db, batchNo)) {
                    try {
                        exec_sql(q, kLastDownloadStatement);
                        tx->commit();
                        committed = true;
                    } catch (const SqlError& e) {
                        failAt(batchNo, e.text());
                    }
                }
            }
            if (!committed)
                tx->rollback();
        }
        if (committed)
            refresh_food_statistics(db);
        std::lock_guard lock(m_mutex);
        m_committed = committed;
    }

    DbParams m_params;
    QString m_connectionName;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<bool> m_opened;
    std::deque<std::vector<FoodRow>> m_queue;
    std::function<void(QSqlDatabase&)> m_step;
    int m_stepsPosted = 0;
    int m_stepsDone = 0;
    bool m_ending = false;
    bool m_commit = false;
    bool m_committed = false;
    int m_written = 0;
    int m_failedBatch = -1;
    QString m_error;
};

} // namespace

bool food_statistics_stale(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // What the optimizer believes the table holds: the rows of a plan that reads all of it.
    if (!q.exec(QStringLiteral("EXPLAIN SELECT * FROM food_nutr")) || !q.next())
        return true;
    bool ok = false;
    const double believed = q.value(q.record().indexOf(QStringLiteral("rows"))).toDouble(&ok);
    if (!ok || !q.exec(QStringLiteral("SELECT COUNT(*) FROM food_nutr")) || !q.next())
        return true;
    const double actual = q.value(0).toDouble();
    // The engine's own estimate is a sample, a few per cent off; a tenth is what it takes
    // anew by itself at.
    return std::abs(believed - actual) * 10 > std::max(believed, actual);
}

void refresh_food_statistics(const QSqlDatabase& db)
{
    if (!food_statistics_stale(db))
        return;
    QSqlQuery q(db);
    // The engine's statistics, the server's row count and the statistics of every index: what
    // join orders are planned by. Column histograms are left out: they cost a sort of every
    // column (most of a second at 20,000 foods) and no statement over the foods needs them.
    // ANALYZE answers with rows (one per table and step); reading them ends the statement.
    if (q.exec(QStringLiteral("ANALYZE TABLE food_nutr PERSISTENT FOR COLUMNS () INDEXES ALL")))
        while (q.next()) {
        }
}

void FoodKeep::add(const QString& code, const QString& name)
{
    if (!code.isEmpty())
        codes.insert(code);
    if (!name.isEmpty())
        names.insert(nameKey(name));
}

bool FoodKeep::keeps(const QString& code, const QString& name) const
{
    return codes.contains(code) || (!name.isEmpty() && names.contains(nameKey(name)));
}

QString FoodKeep::nameKey(const QString& name)
{
    qsizetype end = name.size();
    while (end > 0 && name.at(end - 1) == u' ')
        --end;
    return name.left(end).toCaseFolded();
}

DbParams DbParams::of(const QSqlDatabase& db)
{
    return {db.hostName(), db.port(), db.databaseName(), db.userName(), db.password()};
}

QString sync_status::foodsProgress(int percent)
{
    return QStringLiteral("食物材料库同步[%1%]").arg(percent);
}

CodeDownloadResult download_code_tables(QSqlDatabase conn, QSqlQuery& m, const QString& url, int readTimeoutMs,
                                        const FoodKeep& keep)
{
    CodeDownloadResult result;
    HttpClient client(ClientProfile::plain("utf8"));
    client.profile().readTimeoutMs = readTimeoutMs;
    std::optional<Transaction> tx;
    bool marked = false;
    try {
        conn.commit(); // whatever was left open belongs to nobody now
        mark_download_connection(conn, true);
        marked = true;
        tx.emplace(conn);

        HttpReply reply;
        try {
            reply = client.post(url,
                                {{QStringLiteral("action"), QStringLiteral("get_last_code"), true},
                                 {QStringLiteral("last_download"), QStringLiteral("1970-10-10 01:01:01"), true}},
                                ReplyText::Utf8);
        } catch (const RemoteError& e) {
            // A reply with an error status is the service's refusal, not a failure to report.
            // A 200 whose body was cut, stalled or is not text is a failure like a network error.
            if (client.lastStatus() != 0 && client.lastStatus() != 200) {
                tx->rollback();
                result.outcome = CodeDownloadResult::Ignored;
                return result;
            }
            throw StepError(e.text());
        }
        const int code = toIntOr(extract_tag(reply.text, QStringLiteral("code")), -1);
        if (reply.status == 200 && code == 0) {
            const QJsonArray cities = tagArray(reply.text, QStringLiteral("city_code"));
            const QJsonArray areas = tagArray(reply.text, QStringLiteral("area_code"));
            const QJsonArray foods = tagArray(reply.text, QStringLiteral("food_nutr_code"));
            tagArray(reply.text, QStringLiteral("log_delete_code")); // read, nothing applied

            writeRows(m, kCityStatement, cities,
                      {QStringLiteral("city_id"), QStringLiteral("city_name"), QStringLiteral("ver")});
            writeRows(m, kAreaStatement, areas,
                      {QStringLiteral("city_id"), QStringLiteral("area_id"), QStringLiteral("area_name"),
                       QStringLiteral("ver")});
            result.kept = writeFoodsRowByRow(m, foods, keep);
            result.foods = int(foods.size()) - result.kept;
            result.cities = int(cities.size());
            result.areas = int(areas.size());
            m.finish();
            settle_marked_writes(conn);
            tx->commit();
            result.outcome = CodeDownloadResult::Applied;
        } else {
            tx->rollback();
            result.outcome = CodeDownloadResult::Ignored;
        }
    } catch (const std::exception& e) {
        result.outcome = CodeDownloadResult::Failed;
        result.error = error_text(e);
    }
    if (result.outcome == CodeDownloadResult::Failed) {
        m.finish();
        if (tx)
            tx->rollback();
        result.cities = result.areas = result.foods = result.kept = 0;
    }
    if (marked) {
        try {
            mark_download_connection(conn, false);
        } catch (const std::exception& e) {
            // The connection is gone; a new one starts unmarked.
            Q_UNUSED(e);
        }
    }
    return result;
}

FoodDownloadResult download_food_table(const FoodDownloadParams& params, const StatusSink& status)
{
    FoodDownloadResult result;
    FoodWriter writer(params.db);
    if (!writer.open()) {
        // Ends without a status, as the caption shows nothing; the caller may report it.
        result.error = writer.error();
        return result;
    }
    result.connected = true;
    try {
        status(sync_status::kPrepareAccounts);
        if (params.codeTables)
            writer.runFirst([&](QSqlDatabase& db) {
                QSqlQuery m(db);
                result.codes = download_code_tables(db, m, params.url, params.readTimeoutMs, params.keep);
            });
        // The rows are read while the reply arrives and written by the writer meanwhile; what is
        // shown waits for the whole reply, so the texts and their order are those of a reply
        // read first and written afterwards.
        static const QStringList textColumns = {QStringLiteral("FOODID"), QStringLiteral("FOODNAME"),
                                                QStringLiteral("REMARK"), QStringLiteral("SPELL"),
                                                QStringLiteral("CAT")};
        TaggedRowReader reader(QStringLiteral("food_nutr_code"), food_nutr_columns(), textColumns);
        QByteArray body;
        std::vector<FoodRow> pending;
        int kept = 0;
        auto handOver = [&](bool all) {
            std::vector<FoodRow> rows = reader.takeRows();
            if (!params.keep.isEmpty())
                rows.erase(std::remove_if(rows.begin(), rows.end(),
                                          [&](const FoodRow& r) {
                                              const bool keep =
                                                  r.error.isEmpty() && r.values.size() > 1 &&
                                                  params.keep.keeps(r.values[0].toString(), r.values[1].toString());
                                              kept += keep;
                                              return keep;
                                          }),
                           rows.end());
            pending.insert(pending.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
            size_t start = 0;
            while (pending.size() - start >= size_t(kRowsPerStatement) || (all && start < pending.size())) {
                const size_t count = qMin(pending.size() - start, size_t(kRowsPerStatement));
                writer.add(std::vector<FoodRow>(std::make_move_iterator(pending.begin() + qsizetype(start)),
                                                std::make_move_iterator(pending.begin() + qsizetype(start + count))));
                start += count;
            }
            pending.erase(pending.begin(), pending.begin() + qsizetype(start));
        };
        HttpClient client(ClientProfile::plain());
        client.profile().readTimeoutMs = params.readTimeoutMs;
        client.postStreamed(params.url, {{QStringLiteral("action"), QStringLiteral("get_food_nutr")}},
                            [&](const char* data, qsizetype size) {
                                body.append(data, size);
                                reader.feed(data, size);
                                handOver(false);
                            });
        reader.finish();
        handOver(true);

        bool utf8 = true;
        const QString text = gbk::decodeUtf8(body, &utf8);
        if (!utf8)
            throw StepError(QStringLiteral("服务器返回的内容不是有效的 UTF-8 文本: %1").arg(params.url));
        if (extract_tag(text, QStringLiteral("code")) == QStringLiteral("0"))
            status(sync_status::kPrepareFoods);
        if (reader.failed())
            throw StepError(reader.error());

        const int n = int(reader.rowsRead()) - kept;
        const int batches = (n + kRowsPerStatement - 1) / kRowsPerStatement;
        for (int k = 0; k < batches; ++k) {
            // Each text is shown when the batches before it are written, as the writing goes on.
            if (!writer.waitWritten(k) && writer.failedBatch() < k)
                break;
            if (n > 1)
                status(sync_status::foodsProgress(int(qint64(k) * kRowsPerStatement * 100 / (n - 1))));
        }
        if (!writer.waitWritten(batches))
            throw StepError(writer.error());
        status(sync_status::kFoodsDone);
        writer.commit();
        result.ok = true;
        result.rows = n;
        result.kept = kept;
        status(sync_status::kRunDone);
    } catch (const std::exception& e) {
        result.error = error_text(e);
    }
    if (!result.ok) {
        writer.end(false);
        status(sync_status::kErrorPrefix + result.error);
    }
    status(sync_status::kMainCaption);
    return result;
}
