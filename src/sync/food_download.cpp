#include "sync/food_download.h"

#include "food/food_code.h"
#include "platform/app_error.h"
#include "remote/http_client.h"
#include "remote/service_helpers.h"

#include <QAtomicInt>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QVariant>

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

void bindFood(QSqlQuery& q, const QJsonObject& row)
{
    const QStringList& cols = food_nutr_columns();
    for (const QString& c : cols)
        q.addBindValue(member(row, c, isTextColumn(c)));
}

/// Writes the food rows with one prepared statement per row (code-table stage).
int writeFoodsRowByRow(QSqlQuery& q, const QJsonArray& rows)
{
    prepare(q, foodStatement(1, true));
    const QStringList& cols = food_nutr_columns();
    for (const auto& v : rows) {
        const QJsonObject row = v.toObject();
        for (int c = 0; c < cols.size(); ++c)
            q.bindValue(QStringLiteral(":a%1").arg(c), member(row, cols[c], isTextColumn(cols[c])));
        exec(q);
    }
    return int(rows.size());
}

int toIntOr(const QString& text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

QAtomicInt g_connectionCounter;

} // namespace

DbParams DbParams::of(const QSqlDatabase& db)
{
    return {db.hostName(), db.port(), db.databaseName(), db.userName(), db.password()};
}

QString sync_status::foodsProgress(int percent)
{
    return QStringLiteral("食物材料库同步[%1%]").arg(percent);
}

CodeDownloadResult download_code_tables(QSqlDatabase conn, QSqlQuery& m, const QString& url, int readTimeoutMs)
{
    CodeDownloadResult result;
    HttpClient client(ClientProfile::plain("utf8"));
    client.profile().readTimeoutMs = readTimeoutMs;
    bool inTransaction = false;
    try {
        conn.commit(); // whatever was left open belongs to nobody now
        if (!conn.transaction())
            throw StepError(conn.lastError().text().trimmed());
        inTransaction = true;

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
                conn.rollback();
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
            result.foods = writeFoodsRowByRow(m, foods);
            result.cities = int(cities.size());
            result.areas = int(areas.size());
            m.finish();
            if (!conn.commit())
                throw StepError(conn.lastError().text().trimmed());
            inTransaction = false;
            result.outcome = CodeDownloadResult::Applied;
        } else {
            conn.rollback();
            inTransaction = false;
            result.outcome = CodeDownloadResult::Ignored;
        }
    } catch (const std::exception& e) {
        result.outcome = CodeDownloadResult::Failed;
        result.error = error_text(e);
    }
    if (result.outcome == CodeDownloadResult::Failed) {
        m.finish();
        if (inTransaction)
            conn.rollback();
        result.cities = result.areas = result.foods = 0;
    }
    return result;
}

FoodDownloadResult download_food_table(const FoodDownloadParams& params, const StatusSink& status)
{
    FoodDownloadResult result;
    const QString connectionName =
        QStringLiteral("food_download#%1").arg(g_connectionCounter.fetchAndAddRelaxed(1) + 1);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connectionName);
        db.setHostName(params.db.host);
        db.setPort(params.db.port);
        db.setDatabaseName(params.db.name);
        db.setUserName(params.db.user);
        db.setPassword(params.db.password);
        if (db.open()) {
            result.connected = true;
            QSqlQuery q(db);
            HttpClient client(ClientProfile::plain());
            bool inTransaction = false;
            try {
                status(sync_status::kPrepareAccounts);
                const HttpReply reply = client.post(
                    params.url, {{QStringLiteral("action"), QStringLiteral("get_food_nutr")}}, ReplyText::Utf8);
                const QString code = extract_tag(reply.text, QStringLiteral("code"));
                if (!db.transaction())
                    throw StepError(db.lastError().text().trimmed());
                inTransaction = true;
                if (code == QStringLiteral("0"))
                    status(sync_status::kPrepareFoods);

                const QJsonArray rows = tagArray(reply.text, QStringLiteral("food_nutr_code"));
                const int n = int(rows.size());
                // Rows go in statements of up to 100 rows; the progress step is the same 100 rows.
                QSqlQuery last(db);
                const int fullBatches = n / kRowsPerStatement;
                const int rest = n % kRowsPerStatement;
                if (fullBatches > 0)
                    prepare(q, foodStatement(kRowsPerStatement, false));
                if (rest > 0)
                    prepare(last, foodStatement(rest, false));
                for (int start = 0; start < n; start += kRowsPerStatement) {
                    if (n > 1)
                        status(sync_status::foodsProgress(int(qint64(start) * 100 / (n - 1))));
                    const int count = qMin(kRowsPerStatement, n - start);
                    QSqlQuery& stmt = count == kRowsPerStatement ? q : last;
                    for (int i = start; i < start + count; ++i)
                        bindFood(stmt, rows.at(i).toObject());
                    exec(stmt);
                }
                last.finish();
                status(sync_status::kFoodsDone);

                if (!q.exec(kLastDownloadStatement))
                    throw StepError(q.lastError().text().trimmed());
                if (!db.commit())
                    throw StepError(db.lastError().text().trimmed());
                inTransaction = false;
                result.ok = true;
                result.rows = n;
                status(sync_status::kRunDone);
            } catch (const std::exception& e) {
                result.error = error_text(e);
            }
            if (!result.ok) {
                if (inTransaction)
                    db.rollback();
                status(sync_status::kErrorPrefix + result.error);
            }
            q.finish();
            status(sync_status::kMainCaption);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return result;
}
