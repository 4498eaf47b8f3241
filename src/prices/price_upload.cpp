/*
 * Sends the whole local price template to the service. A token is fetched first, the supply_price
 * rows are turned into JSON and posted, and the reply's code decides the result. Every failure,
 * whether thrown or reported by the service, ends as a "失败:" message in the result.
 */
#include "prices/price_upload.h"

#include "remote/service_helpers.h"

#include <QSqlError>
#include <QSqlQuery>

QString price_template_json(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Ordered by food and area so the same template always gives the same JSON. A failed select
    // throws with the database text.
    if (!q.exec(QStringLiteral("select * from supply_price order by foodid, area")))
        throw AppError(q.lastError().text().trimmed());
    return rows_to_json(q);
}

PriceUploadResult upload_price_template(QSqlDatabase db, HttpClient& client, const Tusegroup& settings)
{
    PriceUploadResult result;
    try {
        client.profile().connectionClose = true;
        client.profile().readTimeoutMs = 20000;
        const QString token = get_token(client, settings);
        const QString json = price_template_json(db);
        {
            QSqlQuery count(db);
            // A failed count leaves rows at 0, and the upload still goes ahead.
            if (count.exec(QStringLiteral("select count(*) from supply_price")) && count.next())
                result.rows = count.value(0).toInt();
        }
        const HttpReply reply = client.post(settings.url_upload_price,
                                            {{QStringLiteral("action"), QStringLiteral("upload_base_price"), false},
                                             {QStringLiteral("token"), token, false},
                                             {QStringLiteral("food_price"), json, true},
                                             {QStringLiteral("unitid"), settings.unit_id, true}},
                                            ReplyText::Utf8);
        const QString codeText = extract_tag(reply.text, QStringLiteral("code"));
        const QString msg = extract_tag(reply.text, QStringLiteral("msg"));
        bool numeric = false;
        const int code = codeText.toInt(&numeric);
        // A reply without a numeric code keeps code at -1.
        if (!numeric) {
            result.message = QStringLiteral("失败:服务的应答中没有结果代码");
            return result;
        }
        result.code = code;
        if (code != 0) {
            result.message = QStringLiteral("失败:") + msg;
            return result;
        }
        result.ok = true;
        result.message = QStringLiteral("成功");
    } catch (const std::exception& e) {
        result.message = QStringLiteral("失败:") + error_text(e);
    }
    return result;
}
