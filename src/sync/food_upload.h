#pragma once

#include "remote/usegroup.h"
#include "remote/http_client.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>

/** The food rows changed since the last accepted upload, read and ready to send. */
struct UploadBatch
{
    int config_id = 1;          ///< the sch_config row that holds upload_last
    bool config_missing = false;///< sch_config has no row yet (it is written when the upload is sent)
    QDateTime since;            ///< rows whose ver is not earlier than this are sent
    QDateTime mark;             ///< the database's clock just before the rows were read
    QString json;               ///< the rows as the row-array JSON text; empty when none changed
    QJsonArray rows;            ///< the same rows, for the preview
};

/**
 * Reads upload_last (one day before the database's clock when sch_config has no row), takes
 * the database's clock as the next mark, then reads every food whose ver is not earlier than
 * upload_last, compared as a date-time parameter. A food saved after the mark is sent again
 * next time, never lost. Changes nothing. SQL errors throw AppError.
 */
UploadBatch collect_changed_foods(QSqlDatabase db);

/** A value that differs between the local row and the service's copy. */
struct FieldChange
{
    QString column;
    QString local;
    QString service;
};

/** One changed food as the upload preview lists it. */
struct FoodChange
{
    QString foodid;
    QString foodname;
    bool is_new = false;        ///< the service has no food with this code
    QList<FieldChange> fields;  ///< empty for a new food, and when nothing but ver differs
};

/// The service's copies of the given foods (key FOODID), read through the table endpoint
/// with a fresh token, 50 codes per statement. Network failures throw RemoteError.
QHash<QString, QJsonObject> fetch_service_foods(HttpClient& client, const Tusegroup& settings,
                                                const QStringList& ids);

/// Compares each changed row with the service's copy: numbers as numbers (an empty number is
/// 0), texts exactly; ver is not compared.
QList<FoodChange> diff_foods(const QJsonArray& local, const QHash<QString, QJsonObject>& service);

/** How an upload run ended. */
struct FoodUploadRun
{
    enum Outcome {
        Cancelled, ///< the operator cancelled the preview: nothing sent, nothing changed
        Accepted,  ///< the service took the rows (code 0); upload_last advanced
        Refused,   ///< the service answered with another code: upload_last unchanged
        Failed,    ///< network, token or SQL failure
    };
    Outcome outcome = Failed;
    int code = -1;       ///< the upload's code (-1: missing, not a number, or no reply)
    QString msg;         ///< the service's message of the upload
    QString message;     ///< what the window shows at the end
    int rows = 0;        ///< food rows sent
    bool codes_refreshed = false;
    int cities = 0, areas = 0, streets = 0;
};

/// Shows the changed foods and returns true when the operator confirms the upload.
using UploadPreview = std::function<bool(const QList<FoodChange>&)>;

/**
 * The food-table upload ("上传更新的食物库数据"): collects the changed foods, lets the operator
 * confirm them in the preview (given the differences from the service's copies), posts
 * "upload_code" with a fresh token to settings.url_code_upload, advances upload_last to the
 * mark only on code 0, then refreshes the city, district and street codes from the service in
 * one transaction. The client's Connection, read time-out (20 s) and, before the refresh,
 * Accept-Charset / Content-Encoding ("utf8") are changed as the other uploads expect.
 * Never throws: failures end in outcome Failed with "网络错误" + the error text.
 */
FoodUploadRun upload_code(QSqlDatabase db, HttpClient& client, const Tusegroup& settings,
                          const UploadPreview& preview);
