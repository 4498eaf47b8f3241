#pragma once

#include "remote/http_client.h"
#include "remote/usegroup.h"

#include <QSqlDatabase>
#include <QString>

/** What the template upload ended with. */
struct PriceUploadResult
{
    bool ok = false;
    int code = -1;   ///< the service's code; -1 when none arrived
    QString message; ///< what the window shows: "成功" or "失败:" + the reason
    int rows = 0;    ///< template rows sent
};

/// The whole local template (every row of supply_price) as the row-array JSON text; empty
/// text when the template is empty.
QString price_template_json(QSqlDatabase db);

/**
 * Uploads the local price template: sets Connection "close" and a 20 s read time-out on the
 * client (they stay), fetches a token with it, and posts "upload_base_price" with the template
 * and the unit id to settings.url_upload_price. Only a reply whose code is 0 counts as
 * success: a reply without a code is a failure too, since nothing says the service stored
 * the template.
 */
PriceUploadResult upload_price_template(QSqlDatabase db, HttpClient& client, const Tusegroup& settings);
