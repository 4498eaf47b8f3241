/*
 * Uploads the locally changed foods and the logged deletions to the service, then refreshes the
 * city, area and street code tables from it. upload_code first settles an earlier upload whose
 * reply was lost by asking the service for its last upload id. It then collects rows whose ver is
 * at or after upload_last, together with the deletion log. plan_upload fetches the matching
 * service rows and diffs them for the caller's preview. The pending upload is recorded before the
 * request goes out. Code 0 records acceptance, any other code clears the pending upload, and a
 * lost reply is checked once and otherwise left pending for the next run.
 */
#include "sync/food_upload.h"

#include "sync/food_download.h"

#include "food/food_code.h"
#include "platform/app_error.h"
#include "platform/failure_text.h"
#include "platform/transaction.h"
#include "remote/service_helpers.h"
#include "remote/table/tbl_query.h"

#include <QJsonDocument>
#include <QLocale>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>
#include <algorithm>
#include <cmath>

namespace {

// Conditions go to the service in groups of this size, one request each. For example, 250
// conditions give three requests of 100, 100 and 50.
constexpr int kConditionsPerStatement = 100;

// REPLACE INTO overwrites a row with the same key. The :A, :B, ... placeholders are bound by
// position in write_code_rows, so their order must match the member list passed with each
// statement.
const QString kCityStatement = QStringLiteral(" REPLACE INTO  code_city (city_id,city_name,ver) values (:A,:B,:C)");
const QString kAreaStatement =
    QStringLiteral(" REPLACE INTO  code_area (city_id,area_id,area_name,ver) values (:A,:B,:C,:D)");
const QString kStreetStatement =
    QStringLiteral(" REPLACE INTO  code_street (city_id,area_id,street_id,street_name,ver) values (:A,:B,:C,:D,:E)");

// With no SQL it runs the statement already prepared on q. Any failure becomes an AppError
// carrying the driver's trimmed message.
void exec_or_throw(QSqlQuery& q, const QString& sql = {})
{
    const bool ok = sql.isEmpty() ? q.exec() : q.exec(sql);
    if (!ok)
        throw AppError(q.lastError().text().trimmed());
}

// These columns are compared as exact text in same_value; every other column is compared as a
// number.
bool is_text_column(const QString& column)
{
    static const QStringList text = {QStringLiteral("FOODID"), QStringLiteral("FOODNAME"), QStringLiteral("REMARK"),
                                     QStringLiteral("SPELL"), QStringLiteral("CAT")};
    return text.contains(column, Qt::CaseInsensitive);
}

// Tries the exact member name, then the first member whose name matches ignoring case. A string
// "null" and every non-string, non-number value give a null QString. Numbers keep 15 significant
// digits, so 12.5 gives "12.5" and 1e20 gives "1e+20".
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

// Blank counts as 0, and text is parsed in the C locale so "." is always the decimal point. The
// values are equal within 1e-9 relative to the larger magnitude, with a floor of 1. For example,
// "1" equals "1.0", and "" equals "0.0000000001" (difference 1e-10). If either side fails to
// parse, the trimmed texts are compared.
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
    // An empty or absent tag gives no rows. Broken JSON, or JSON that is not an array, throws an
    // AppError naming the tag.
    const QString text = extract_tag(reply, tag);
    if (text.isEmpty())
        return {};
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray())
        throw AppError(QStringLiteral("数据格式错误: %1 不是 JSON 数组").arg(tag));
    return doc.array();
}

// The statement is prepared once and re-bound for each row. Member i goes to placeholder ':'
// followed by 'A'+i, so the first member is :A and the third is :C.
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
        // A failed row throws straight out of the row loop, so the caller's tx.commit() is never
        // reached.
        exec_or_throw(q);
    }
}

/// Replaces the code rows of a refresh reply in one transaction: all or none.
void apply_code_rows(QSqlDatabase db, const QString& reply, FoodUploadRun& run)
{
    // All three tags are parsed before the transaction starts, so a broken tag throws before any
    // row is written. The counts in run are set only after the commit.
    const QJsonArray cities = tag_rows(reply, QStringLiteral("city_code"));
    const QJsonArray areas = tag_rows(reply, QStringLiteral("area_code"));
    const QJsonArray streets = tag_rows(reply, QStringLiteral("street_code"));
    Transaction tx(db);
    QSqlQuery q(db);
    write_code_rows(q, kCityStatement, cities,
                    {QStringLiteral("city_id"), QStringLiteral("city_name"), QStringLiteral("ver")});
    write_code_rows(
        q, kAreaStatement, areas,
        {QStringLiteral("city_id"), QStringLiteral("area_id"), QStringLiteral("area_name"), QStringLiteral("ver")});
    write_code_rows(q, kStreetStatement, streets,
                    {QStringLiteral("city_id"), QStringLiteral("area_id"), QStringLiteral("street_id"),
                     QStringLiteral("street_name"), QStringLiteral("ver")});
    q.finish();
    tx.commit();
    run.codes_refreshed = true;
    run.cities = int(cities.size());
    run.areas = int(areas.size());
    run.streets = int(streets.size());
}

} // namespace

// Uses the first sch_config row. With no row, config_missing is set. If upload_last is absent or
// invalid, since falls back to the database's own time minus one day.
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
    // Both times come from the database clock, the same clock that writes ver. mark is taken
    // before the select and later becomes upload_last, and the ">=" keeps rows stamped exactly at
    // that time for the next upload.
    exec_or_throw(q, QStringLiteral("select now(), now() - interval 1 day"));
    if (!q.next())
        throw AppError(QStringLiteral("无法读取数据库时间"));
    b.mark = q.value(0).toDateTime();
    if (b.config_missing || !b.since.isValid())
        b.since = q.value(1).toDateTime();

    // Must be set before prepare/exec to take effect for this result.
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("select * from food_nutr where ver >= :A order by FOODID")))
        throw AppError(q.lastError().text().trimmed());
    q.bindValue(QStringLiteral(":A"), b.since);
    exec_or_throw(q);
    // An empty JSON text leaves rows empty rather than parsing it.
    b.json = rows_to_json(q);
    if (!b.json.isEmpty())
        b.rows = QJsonDocument::fromJson(b.json.toUtf8()).array();
    return b;
}

// Each code, and each non-empty name, becomes one quoted equality condition. With none, no token
// is fetched and no request is made. One token serves every group, and pagenums equals the group
// size so a single page holds the whole answer.
QHash<QString, QJsonObject> fetch_service_foods(HttpClient& client, const Tusegroup& settings, const QStringList& ids,
                                                const QStringList& names)
{
    QHash<QString, QJsonObject> out;
    QStringList conditions;
    for (const QString& id : ids)
        conditions << QStringLiteral("FOODID = '") + tbl_query::quote_value(id) + QLatin1Char('\'');
    for (const QString& name : names)
        if (!name.isEmpty())
            conditions << QStringLiteral("FOODNAME = '") + tbl_query::quote_value(name) + QLatin1Char('\'');
    if (conditions.isEmpty())
        return out;
    const QString token = get_token(client, settings);
    const QString select = QStringLiteral("select ") + food_nutr_columns().join(QLatin1Char(',')) +
                           QStringLiteral(" from food_nutr where ");
    for (int start = 0; start < conditions.size(); start += kConditionsPerStatement) {
        const QStringList part = conditions.mid(start, kConditionsPerStatement);
        const HttpReply reply = client.post(settings.url_tbljson,
                                            {{QStringLiteral("token"), token, false},
                                             {QStringLiteral("action"), QStringLiteral("simpleselect"), false},
                                             {QStringLiteral("sql"), select + part.join(QStringLiteral(" or ")), true},
                                             {QStringLiteral("pageno"), QStringLiteral("1"), false},
                                             {QStringLiteral("pagenums"), QString::number(part.size()), false}},
                                            ReplyText::Utf8);
        // An empty reply counts as no matches for that group. Any other reply must be a JSON
        // array, or a RemoteError shows its first 80 characters.
        if (reply.text.trimmed().isEmpty())
            continue;
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(reply.text.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError || !doc.isArray())
            throw RemoteError(QStringLiteral("服务的食物数据无法读取: ") + reply.text.left(80));
        for (const auto& v : doc.array()) {
            const QJsonObject row = v.toObject();
            // Keyed by FOODID. A later row with the same code replaces an earlier one.
            out.insert(member_text(row, QStringLiteral("FOODID")), row);
        }
    }
    return out;
}

// byName maps each service name key to the service code holding it; when two service rows share a
// key, the one iterated last wins. A local code the service lacks is new, and name_taken_by is set
// to whichever service code holds its name. A code the service has gets one FieldChange for each
// column that differs by same_value, with ver skipped.
QList<FoodChange> diff_foods(const QJsonArray& local, const QHash<QString, QJsonObject>& service)
{
    QHash<QString, QString> byName; // name key -> the service's code with that name
    for (auto it = service.constBegin(); it != service.constEnd(); ++it)
        byName.insert(FoodKeep::nameKey(member_text(*it, QStringLiteral("FOODNAME"))), it.key());
    QList<FoodChange> out;
    for (const auto& v : local) {
        const QJsonObject row = v.toObject();
        FoodChange c;
        c.foodid = member_text(row, QStringLiteral("FOODID"));
        c.foodname = member_text(row, QStringLiteral("FOODNAME"));
        const auto it = service.constFind(c.foodid);
        if (it == service.constEnd()) {
            c.is_new = true;
            const QString holder = byName.value(FoodKeep::nameKey(c.foodname));
            if (holder != c.foodid)
                c.name_taken_by = holder;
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

namespace {

/// Where a food stands in the preview: changed values first, unchanged rows last.
int preview_rank(const FoodChange& c)
{
    // Ranks are 0 for changed values, 1 for new, 2 for deleted, 3 for not compared and 4 for
    // unchanged. The stable sort keeps the FOODID order within each rank and puts deletions in log
    // order.
    if (!c.fields.isEmpty())
        return 0;
    if (c.is_new)
        return 1;
    if (c.deleted)
        return 2;
    if (!c.compared)
        return 3;
    return 4;
}

/// The code of a reply, -1 when it is missing or not a number.
int reply_code(const QString& text)
{
    // An empty or non-numeric code gives -1, which never equals the success code 0.
    bool numeric = false;
    const int code = extract_tag(text, QStringLiteral("code")).toInt(&numeric);
    return numeric ? code : -1;
}

QList<NameClash> name_clashes(const QString& reply)
{
    QList<NameClash> out;
    QJsonArray rows;
    try {
        rows = tag_rows(reply, QStringLiteral("name_clash"));
    } catch (const AppError&) {
        return out; // the message still says what the service said
    }
    for (const auto& v : rows) {
        const QJsonObject o = v.toObject();
        out.append({member_text(o, QStringLiteral("FOODID")), member_text(o, QStringLiteral("FOODNAME")),
                    member_text(o, QStringLiteral("other"))});
    }
    return out;
}

// Lists each clash with its name holder, and states that all rows were unsaved and will be sent
// again.
QString clash_message(const QList<NameClash>& clashes, int rows)
{
    QStringList lines;
    for (const NameClash& c : clashes)
        lines << QStringLiteral("  %1 %2（服务端编号 %3 已使用这个名称）").arg(c.foodid, c.foodname, c.other);
    return QStringLiteral(
               "上传未保存：%1 个食物的名称在服务端已被其他编号使用：\n%2\n"
               "请在食物库中修改这些食物的名称后重新上传。本次的 %3 个食物都没有保存，下次上传时会一并发送。")
        .arg(clashes.size())
        .arg(lines.join(u'\n'))
        .arg(rows);
}

/// The sch_config row that holds upload_last (1 when there is none yet).
int upload_config_id(QSqlDatabase db)
{
    // Falls back to 1, the id that upload_code inserts when sch_config has no row.
    QSqlQuery q(db);
    exec_or_throw(q, QStringLiteral(" select id from sch_config "));
    return q.next() ? q.value(0).toInt() : 1;
}

QString earlier_note(FoodUploadRun::Earlier earlier)
{
    switch (earlier) {
    case FoodUploadRun::EarlierConfirmed:
        return QStringLiteral("上次没有收到回复的上传已向服务核对：服务已经保存，这些食物不再重复上传。");
    case FoodUploadRun::EarlierNotReceived:
        return QStringLiteral("上次没有收到回复的上传已向服务核对：服务没有保存，这些食物已随本次重新上传。");
    case FoodUploadRun::EarlierUnchecked:
        return QStringLiteral("上次没有收到回复的上传无法向服务核对，这些食物已随本次重新上传。");
    case FoodUploadRun::NoEarlier:
        break;
    }
    return {};
}

} // namespace

// Deleted codes are also looked up, so the preview can tell whether the service ever had them. A
// failed lookup is kept as comparisonError rather than thrown. Every row is then marked neither
// new nor compared, because an empty service map would otherwise show all of them as new.
UploadPlan plan_upload(const QJsonArray& rows, const QList<DeletedFood>& deleted, HttpClient& client,
                       const Tusegroup& settings)
{
    UploadPlan plan;
    QStringList ids, names;
    for (const auto& v : rows) {
        ids << member_text(v.toObject(), QStringLiteral("FOODID"));
        names << member_text(v.toObject(), QStringLiteral("FOODNAME"));
    }
    for (const DeletedFood& d : deleted)
        ids << d.foodid;
    QHash<QString, QJsonObject> service;
    try {
        service = fetch_service_foods(client, settings, ids, names);
    } catch (const std::exception& e) {
        // The preview goes on without the comparison; the upload does not need it.
        plan.comparisonError = error_text(e);
    }
    plan.foods = diff_foods(rows, service);
    if (!plan.comparisonError.isEmpty())
        for (FoodChange& c : plan.foods) {
            c.is_new = false;
            c.compared = false;
        }
    QSet<QString> removedCodes;
    for (const DeletedFood& d : deleted)
        removedCodes.insert(d.foodid);
    // The service removes this upload's deleted codes first, so a name held by one of them is not
    // a clash. This covers a food whose code was changed locally.
    for (FoodChange& c : plan.foods)
        if (removedCodes.contains(c.name_taken_by))
            c.name_taken_by.clear(); // the service removes that code first: a rename, no clash
    // A deleted code counts as new when the comparison ran and the service never had it, so the
    // deletion has nothing to remove there.
    for (const DeletedFood& d : deleted) {
        FoodChange c;
        c.foodid = d.foodid;
        c.foodname = d.foodname;
        c.deleted = true;
        c.compared = plan.comparisonError.isEmpty();
        c.is_new = c.compared && !service.contains(d.foodid);
        plan.foods << c;
    }
    std::stable_sort(plan.foods.begin(), plan.foods.end(),
                     [](const FoodChange& a, const FoodChange& b) { return preview_rank(a) < preview_rank(b); });
    return plan;
}

// Asks the service for the last upload it stored for this client_id and compares only that id. A
// status other than 200, a non-zero code, a reply without <upload_id>, or any exception gives
// Unknown, never a guess.
UploadCheck check_upload_received(HttpClient& client, const Tusegroup& settings, const QString& clientId,
                                  const QString& uploadId)
{
    try {
        const QString token = get_token(client, settings);
        const HttpReply reply = client.post(settings.url_code_upload,
                                            {{QStringLiteral("action"), QStringLiteral("last_upload"), false},
                                             {QStringLiteral("token"), token, false},
                                             {QStringLiteral("client_id"), clientId, true}},
                                            ReplyText::Utf8);
        if (reply.status != 200 || reply_code(reply.text) != 0 || !reply.text.contains(QStringLiteral("<upload_id>")))
            return UploadCheck::Unknown; // not a service that keeps its uploads
        return extract_tag(reply.text, QStringLiteral("upload_id")) == uploadId ? UploadCheck::Received
                                                                                : UploadCheck::NotReceived;
    } catch (const std::exception&) {
        return UploadCheck::Unknown;
    }
}

FoodUploadRun upload_code(QSqlDatabase db, HttpClient& client, const Tusegroup& settings, const UploadPreview& preview)
{
    FoodUploadRun run;
    client.profile().connectionClose = true;
    bool sending = false; // a pending upload is recorded and its request may be on its way
    try {
        ensure_food_sync_schema(db);
        FoodSyncState state = read_food_sync_state(db);
        // Settled before collecting, so that a confirmed earlier upload advances upload_last and
        // trims the log first, and the new batch then carries only what is left. Received uses
        // upload_config_id because the batch has not been read yet.
        if (state.pending) {
            // The reply of the last upload was lost: if the service has it, its rows are not sent again.
            switch (check_upload_received(client, settings, state.clientId, state.pending->id)) {
            case UploadCheck::Received:
                record_accepted_upload(db, upload_config_id(db), state.pending->mark, state.pending->lastDeleteId);
                run.earlier = FoodUploadRun::EarlierConfirmed;
                break;
            case UploadCheck::NotReceived:
                clear_pending_upload(db);
                run.earlier = FoodUploadRun::EarlierNotReceived;
                break;
            case UploadCheck::Unknown:
                run.earlier = FoodUploadRun::EarlierUnchecked; // sent again in full; the new upload replaces it
                break;
            }
        }

        UploadBatch batch = collect_changed_foods(db);
        const QList<DeletedFood> deleted = deleted_foods(db);
        const UploadPlan plan = plan_upload(batch.rows, deleted, client, settings);
        // A false answer from the preview cancels before the request is sent or the pending upload
        // is recorded. Only the settling of an earlier upload has already been written.
        if (preview && !preview(plan)) {
            run.outcome = FoodUploadRun::Cancelled;
            return run;
        }
        run.rows = int(batch.rows.size());
        run.deletions = int(deleted.size());

        // The row is created with since, so record_accepted_upload later has row 1 to update.
        if (batch.config_missing) {
            QSqlQuery q(db);
            if (!q.prepare(QStringLiteral("insert into sch_config (id, upload_last) values (1, :A)")))
                throw AppError(q.lastError().text().trimmed());
            q.bindValue(QStringLiteral(":A"), batch.since);
            exec_or_throw(q);
            batch.config_id = 1;
        }

        // The highest log id carried is what acceptance will trim up to. For example, deleted ids
        // 4, 9 and 7 give 9. With no deletions it stays 0, which trims nothing.
        PendingUpload pending{QUuid::createUuid().toString(QUuid::WithoutBraces), batch.mark, 0};
        for (const DeletedFood& d : deleted)
            pending.lastDeleteId = qMax(pending.lastDeleteId, d.id);

        client.profile().readTimeoutMs = 20000;
        // The token is fetched before the pending upload is recorded, so a token failure leaves
        // nothing pending. Recording before the post means a program that stops mid-send still
        // checks the service next time.
        const QString token = get_token(client, settings);
        set_pending_upload(db, pending);
        sending = true;
        HttpReply reply;
        try {
            reply = client.post(settings.url_code_upload,
                                {{QStringLiteral("action"), QStringLiteral("upload_code"), false},
                                 {QStringLiteral("token"), token, false},
                                 {QStringLiteral("food_nutr"), batch.json, true},
                                 {QStringLiteral("code_city"), QString(), true},
                                 {QStringLiteral("code_area"), QString(), true},
                                 {QStringLiteral("code_street"), QString(), true},
                                 {QStringLiteral("log_delete"), deleted_foods_json(deleted), true},
                                 {QStringLiteral("last"),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), false},
                                 {QStringLiteral("client_id"), state.clientId, true},
                                 {QStringLiteral("upload_id"), pending.id, true}},
                                ReplyText::Utf8);
        } catch (const RemoteError& e) {
            // Only a lost reply can mean the service stored the upload. Every other RemoteError is
            // rethrown, and the outer handler clears the pending upload because sending is still
            // true.
            if (client.lastFate() != HttpClient::Fate::ReplyLost)
                throw;
            // Sent, and the reply did not come back: ask once whether the service has it.
            sending = false; // from here on it stays pending until the service says
            run.reply_lost = true;
            // NotReceived and Unknown both keep the upload pending and return before the code
            // refresh, so the next run asks the service again.
            if (check_upload_received(client, settings, state.clientId, pending.id) != UploadCheck::Received) {
                run.outcome = FoodUploadRun::Unknown;
                run.message = QStringLiteral("上传结果未知：上传请求已经发出，但没有收到服务的回复（%1）。\n"
                                             "服务可能已经保存了这 %2 个食物。下次上传前会先向服务核对，"
                                             "已经保存的不会重复上传。")
                                  .arg(failure_text::without_prefix(e.text()))
                                  .arg(run.rows);
                return run;
            }
            record_accepted_upload(db, batch.config_id, pending.mark, pending.lastDeleteId);
            run.code = 0;
            run.outcome = FoodUploadRun::Accepted;
        }
        // From here an error in the refresh no longer clears the pending upload, since the service
        // has already answered.
        sending = false; // answered: what follows clears or advances it
        if (!run.reply_lost) {
            run.msg = extract_tag(reply.text, QStringLiteral("msg"));
            run.code = reply_code(reply.text);
            // Any non-zero code is a refusal the service has answered. The pending upload is
            // cleared, and the rows stay changed for the next upload, since upload_last has not
            // moved.
            if (run.code == 0) {
                record_accepted_upload(db, batch.config_id, pending.mark, pending.lastDeleteId);
                run.outcome = FoodUploadRun::Accepted;
            } else {
                clear_pending_upload(db);
                run.clashes = name_clashes(reply.text);
                run.outcome = FoodUploadRun::Refused;
            }
        }

        // The code refresh follows whatever the upload's code was.
        client.profile().acceptCharset = "utf8";
        // Set for the code refresh request that follows.
        client.profile().contentEncoding = "utf8";
        QString lastdownload;
        {
            QSqlQuery q(db);
            exec_or_throw(q, QStringLiteral(" select lastdownload from sch_config "));
            if (q.next())
                lastdownload = display_text(q.value(0));
        }
        // Commits any transaction still open on this connection before the refresh request is
        // sent.
        db.commit();
        const HttpReply codes = client.post(settings.url_city_code,
                                            {{QStringLiteral("action"), QStringLiteral("get_last_code"), false},
                                             {QStringLiteral("last_download"), lastdownload, false}},
                                            ReplyText::Utf8);
        // Without status 200 and code 0, the refresh is skipped without an error. An exception
        // while applying it makes the run Failed, although an acceptance already recorded stays in
        // the database.
        if (codes.status == 200 && reply_code(codes.text) == 0)
            apply_code_rows(db, codes.text, run);
    } catch (const std::exception& e) {
        if (sending) {
            // Not sent, or answered with an error status: the service has not stored it.
            try {
                clear_pending_upload(db);
            } catch (const std::exception&) {
                // it is checked with the service next time
            }
        }
        // Reports every exception as Failed, with the error text behind the network-error prefix.
        run.outcome = FoodUploadRun::Failed;
        run.message = failure_text::prefixed(QStringLiteral("网络错误: "), error_text(e));
        return run;
    }
    // Cancelled and unknown runs have already returned, so only accepted and refused runs reach
    // here. A refusal with clashes gets the clash list; any other refusal shows the code and the
    // service's msg, or a placeholder when msg is empty.
    QStringList lines;
    if (run.outcome == FoodUploadRun::Accepted)
        lines << (run.reply_lost ? QStringLiteral("成功（服务的回复没有到达，已向服务核对：数据已经保存）")
                                 : QStringLiteral("成功"));
    else if (!run.clashes.isEmpty())
        lines << clash_message(run.clashes, run.rows);
    else
        lines << QStringLiteral("上传失败，服务拒绝了数据 (代码 %1): %2")
                     .arg(run.code)
                     .arg(run.msg.isEmpty() ? QStringLiteral("没有说明") : run.msg);
    if (run.earlier != FoodUploadRun::NoEarlier)
        lines << earlier_note(run.earlier);
    run.message = lines.join(u'\n');
    return run;
}
