#include "sync/food_upload.h"

#include "food/food_code.h"
#include "platform/app_error.h"
#include "remote/service_helpers.h"
#include "remote/table/tbl_query.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <cmath>

namespace {

constexpr int kIdsPerStatement = 50;

const QString kCityStatement = QStringLiteral(" REPLACE INTO  code_city (city_id,city_name,ver) values (:A,:B,:C)");
const QString kAreaStatement =
    QStringLiteral(" REPLACE INTO  code_area (city_id,area_id,area_name,ver) values (:A,:B,:C,:D)");
const QString kStreetStatement = QStringLiteral(
    " REPLACE INTO  code_street (city_id,area_id,street_id,street_name,ver) values (:A,:B,:C,:D,:E)");

void exec_or_throw(QSqlQuery& q, const QString& sql = {})
{
    const bool ok = sql.isEmpty() ? q.exec() : q.exec(sql);
    if (!ok)
        throw AppError(q.lastError().text().trimmed());
}

bool is_text_column(const QString& column)
{
    static const QStringList text = {QStringLiteral("FOODID"), QStringLiteral("FOODNAME"), QStringLiteral("REMARK"),
                                     QStringLiteral("SPELL"), QStringLiteral("CAT")};
    return text.contains(column, Qt::CaseInsensitive);
}

QString member_text(const QJsonObject& row, const QString& name)
{
    auto it = row.constFind(name);
    if (it == row.constEnd())
        for (auto i = row.constBegin(); i != row.constEnd(); ++i)
            if (i.key().compare(name, Qt::CaseInsensitive) == 0) {
                it = i;
                break;
            }
    if (it == row.constEnd())
        return {};
    if (it->isString())
        return it->toString() == QLatin1String("null") ? QString() : it->toString();
    if (it->isDouble())
        return QString::number(it->toDouble(), 'g', 15);
    return {};
}

bool same_value(const QString& column, const QString& a, const QString& b)
{
    if (is_text_column(column))
        return a == b;
    bool okA = false, okB = false;
    const double x = a.trimmed().isEmpty() ? (okA = true, 0.0) : QLocale::c().toDouble(a.trimmed(), &okA);
    const double y = b.trimmed().isEmpty() ? (okB = true, 0.0) : QLocale::c().toDouble(b.trimmed(), &okB);
    if (okA && okB)
        return std::fabs(x - y) <= 1e-9 * qMax(1.0, qMax(std::fabs(x), std::fabs(y)));
    return a.trimmed() == b.trimmed();
}

/// The JSON array in a tag of a reply; an empty tag is no rows. A broken array throws.
QJsonArray tag_rows(const QString& reply, const QString& tag)
{
    const QString text = extract_tag(reply, tag);
    if (text.isEmpty())
        return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        throw AppError(QStringLiteral("数据格式错误: %1 不是 JSON 数组").arg(tag));
    return doc.array();
}

void write_code_rows(QSqlQuery& q, const QString& statement, const QJsonArray& rows, const QStringList& members)
{
    if (!q.prepare(statement))
        throw AppError(q.lastError().text().trimmed());
    for (const auto& v : rows) {
        const QJsonObject row = v.toObject();
        for (int i = 0; i < members.size(); ++i) {
            const QString text = member_text(row, members[i]);
            // An empty time stamp is no time: NULL rather than a zero date.
            q.bindValue(u':' + QChar(u'A' + i), members[i] == QLatin1String("ver") && text.isEmpty()
                                                     ? QVariant(QMetaType::fromType<QString>())
                                                     : QVariant(text));
        }
        exec_or_throw(q);
    }
}

/// Replaces the code rows of a refresh reply in one transaction: all or none.
void apply_code_rows(QSqlDatabase db, const QString& reply, FoodUploadRun& run)
{
    const QJsonArray cities = tag_rows(reply, QStringLiteral("city_code"));
    const QJsonArray areas = tag_rows(reply, QStringLiteral("area_code"));
    const QJsonArray streets = tag_rows(reply, QStringLiteral("street_code"));
    if (!db.transaction())
        throw AppError(db.lastError().text().trimmed());
    try {
        QSqlQuery q(db);
        write_code_rows(q, kCityStatement, cities,
                        {QStringLiteral("city_id"), QStringLiteral("city_name"), QStringLiteral("ver")});
        write_code_rows(q, kAreaStatement, areas,
                        {QStringLiteral("city_id"), QStringLiteral("area_id"), QStringLiteral("area_name"),
                         QStringLiteral("ver")});
        write_code_rows(q, kStreetStatement, streets,
                        {QStringLiteral("city_id"), QStringLiteral("area_id"), QStringLiteral("street_id"),
                         QStringLiteral("street_name"), QStringLiteral("ver")});
        q.finish();
        if (!db.commit())
            throw AppError(db.lastError().text().trimmed());
    } catch (...) {
        db.rollback();
        throw;
    }
    run.codes_refreshed = true;
    run.cities = int(cities.size());
    run.areas = int(areas.size());
    run.streets = int(streets.size());
}

} // namespace

UploadBatch collect_changed_foods(QSqlDatabase db)
{
    UploadBatch b;
    QSqlQuery q(db);
    exec_or_throw(q, QStringLiteral(" select id,upload_last from sch_config "));
    if (q.next()) {
        b.config_id = q.value(0).toInt();
        b.since = q.value(1).toDateTime();
    } else {
        b.config_missing = true;
    }
    exec_or_throw(q, QStringLiteral("select now(), now() - interval 1 day"));
    if (!q.next())
        throw AppError(QStringLiteral("无法读取数据库时间"));
    b.mark = q.value(0).toDateTime();
    if (b.config_missing || !b.since.isValid())
        b.since = q.value(1).toDateTime();

    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select * from food_nutr where ver >= :A order by FOODID")))
        throw AppError(q.lastError().text().trimmed());
    q.bindValue(QStringLiteral(":A"), b.since);
    exec_or_throw(q);
    b.json = rows_to_json(q);
    if (!b.json.isEmpty())
        b.rows = QJsonDocument::fromJson(b.json.toUtf8()).array();
    return b;
}

QHash<QString, QJsonObject> fetch_service_foods(HttpClient& client, const Tusegroup& settings, const QStringList& ids)
{
    QHash<QString, QJsonObject> out;
    if (ids.isEmpty())
        return out;
    const QString token = get_token(client, settings);
    const QString select = QStringLiteral("select ") + food_nutr_columns().join(QLatin1Char(',')) +
                           QStringLiteral(" from food_nutr where ");
    for (int start = 0; start < ids.size(); start += kIdsPerStatement) {
        QStringList conditions;
        for (int i = start; i < qMin(int(ids.size()), start + kIdsPerStatement); ++i)
            conditions << QStringLiteral("FOODID = '") + tbl_query::quote_value(ids[i]) + QLatin1Char('\'');
        const HttpReply reply = client.post(settings.url_tbljson,
                                            {{QStringLiteral("token"), token, false},
                                             {QStringLiteral("action"), QStringLiteral("simpleselect"), false},
                                             {QStringLiteral("sql"), select + conditions.join(QStringLiteral(" or ")), true},
                                             {QStringLiteral("pageno"), QStringLiteral("1"), false},
                                             {QStringLiteral("pagenums"), QString::number(kIdsPerStatement), false}},
                                            ReplyText::Utf8);
        if (reply.text.trimmed().isEmpty())
            continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(reply.text.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isArray())
            throw RemoteError(QStringLiteral("服务的食物数据无法读取: ") + reply.text.left(80));
        for (const auto& v : doc.array()) {
            const QJsonObject row = v.toObject();
            out.insert(member_text(row, QStringLiteral("FOODID")), row);
        }
    }
    return out;
}

QList<FoodChange> diff_foods(const QJsonArray& local, const QHash<QString, QJsonObject>& service)
{
    QList<FoodChange> out;
    for (const auto& v : local) {
        const QJsonObject row = v.toObject();
        FoodChange c;
        c.foodid = member_text(row, QStringLiteral("FOODID"));
        c.foodname = member_text(row, QStringLiteral("FOODNAME"));
        const auto it = service.constFind(c.foodid);
        if (it == service.constEnd()) {
            c.is_new = true;
        } else {
            for (const QString& column : food_nutr_columns()) {
                if (column.compare(QLatin1String("ver"), Qt::CaseInsensitive) == 0)
                    continue;
                const QString mine = member_text(row, column);
                const QString theirs = member_text(*it, column);
                if (!same_value(column, mine, theirs))
                    c.fields << FieldChange{column, mine, theirs};
            }
        }
        out << c;
    }
    return out;
}

FoodUploadRun upload_code(QSqlDatabase db, HttpClient& client, const Tusegroup& settings, const UploadPreview& preview)
{
    FoodUploadRun run;
    const QString networkError = QStringLiteral("网络错误");
    client.profile().connectionClose = true;
    UploadBatch batch;
    try {
        batch = collect_changed_foods(db);
        QStringList ids;
        for (const auto& v : batch.rows)
            ids << member_text(v.toObject(), QStringLiteral("FOODID"));
        const QList<FoodChange> changes = diff_foods(batch.rows, fetch_service_foods(client, settings, ids));
        if (preview && !preview(changes)) {
            run.outcome = FoodUploadRun::Cancelled;
            return run;
        }
        run.rows = int(batch.rows.size());

        if (batch.config_missing) {
            QSqlQuery q(db);
            if (!q.prepare(QStringLiteral("insert into sch_config (id, upload_last) values (1, :A)")))
                throw AppError(q.lastError().text().trimmed());
            q.bindValue(QStringLiteral(":A"), batch.since);
            exec_or_throw(q);
            batch.config_id = 1;
        }

        client.profile().readTimeoutMs = 20000;
        const QString token = get_token(client, settings);
        const HttpReply reply =
            client.post(settings.url_code_upload,
                        {{QStringLiteral("action"), QStringLiteral("upload_code"), false},
                         {QStringLiteral("token"), token, false},
                         {QStringLiteral("food_nutr"), batch.json, true},
                         {QStringLiteral("code_city"), QString(), true},
                         {QStringLiteral("code_area"), QString(), true},
                         {QStringLiteral("code_street"), QString(), true},
                         {QStringLiteral("log_delete"), QString(), true},
                         {QStringLiteral("last"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), false}},
                        ReplyText::Utf8);
        run.msg = extract_tag(reply.text, QStringLiteral("msg"));
        bool numeric = false;
        const int code = extract_tag(reply.text, QStringLiteral("code")).toInt(&numeric);
        run.code = numeric ? code : -1;
        if (run.code == 0) {
            QSqlQuery q(db);
            if (!q.prepare(QStringLiteral("update sch_config set upload_last = :A where id = :B")))
                throw AppError(q.lastError().text().trimmed());
            q.bindValue(QStringLiteral(":A"), batch.mark);
            q.bindValue(QStringLiteral(":B"), batch.config_id);
            exec_or_throw(q);
            run.outcome = FoodUploadRun::Accepted;
        } else {
            run.outcome = FoodUploadRun::Refused;
        }

        // The code refresh follows whatever the upload's code was.
        client.profile().acceptCharset = "utf8";
        client.profile().contentEncoding = "utf8";
        QString lastdownload;
        {
            QSqlQuery q(db);
            exec_or_throw(q, QStringLiteral(" select lastdownload from sch_config "));
            if (q.next())
                lastdownload = display_text(q.value(0));
        }
        db.commit();
        const HttpReply codes = client.post(settings.url_city_code,
                                            {{QStringLiteral("action"), QStringLiteral("get_last_code"), false},
                                             {QStringLiteral("last_download"), lastdownload, false}},
                                            ReplyText::Utf8);
        bool codeOk = false;
        const int refreshCode = extract_tag(codes.text, QStringLiteral("code")).toInt(&codeOk);
        if (codes.status == 200 && codeOk && refreshCode == 0)
            apply_code_rows(db, codes.text, run);
    } catch (const std::exception& e) {
        run.outcome = FoodUploadRun::Failed;
        run.message = networkError + error_text(e);
        return run;
    }
    if (run.outcome == FoodUploadRun::Accepted)
        run.message = QStringLiteral("成功");
    else
        run.message = QStringLiteral("上传失败，服务拒绝了数据 (代码 %1): %2")
                          .arg(run.code)
                          .arg(run.msg.isEmpty() ? QStringLiteral("没有说明") : run.msg);
    return run;
}
