#pragma once

#include "remote/http_client.h"
#include "remote/usegroup.h"
#include "sync/food_sync_state.h"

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
    int config_id = 1;           ///< the sch_config row that holds upload_last
    bool config_missing = false; ///< sch_config has no row yet (it is written when the upload is sent)
    QDateTime since;             ///< rows whose ver is not earlier than this are sent
    QDateTime mark;              ///< the database's clock just before the rows were read
    QString json;                ///< the rows as the row-array JSON text; empty when none changed
    QJsonArray rows;             ///< the same rows, for the preview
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

/** One food of the upload as the preview lists it. */
struct FoodChange
{
    QString foodid;
    QString foodname;
    bool is_new = false;       ///< the service has no food with this code
    bool deleted = false;      ///< the code left the local table (renamed or deleted): the service removes it
    bool compared = true;      ///< false: the service's copy could not be read
    QList<FieldChange> fields; ///< empty for a new food, and when nothing but ver differs
    QString name_taken_by;     ///< a new food whose name the service has under this other code

    /// A download would overwrite or remove it (as far as known): a changed row, a new row
    /// whose name the service has under another code, a removed code the service still has;
    /// anything not compared.
    bool at_risk() const
    {
        if (!compared)
            return true;
        if (deleted)
            return !is_new;
        return is_new ? !name_taken_by.isEmpty() : !fields.isEmpty();
    }
};

/// The service's foods with the given codes or names (key FOODID), read through the table
/// endpoint with a fresh token, 100 codes and names per statement. Network failures throw
/// RemoteError.
QHash<QString, QJsonObject> fetch_service_foods(HttpClient& client, const Tusegroup& settings, const QStringList& ids,
                                                const QStringList& names = {});

/// Compares each changed row with the service's copy: numbers as numbers (an empty number is
/// 0), texts exactly; ver is not compared. A row the service lacks is new, and notes the
/// service's code that has its name.
QList<FoodChange> diff_foods(const QJsonArray& local, const QHash<QString, QJsonObject>& service);

/** What an upload would send, as the preview shows it. */
struct UploadPlan
{
    QList<FoodChange> foods; ///< changed foods first: changed values, new, removed codes, not compared, the same
    QString comparisonError; ///< why the service's copies could not be read; empty when they were
};

/**
 * The plan of the rows and removed codes: each compared with the service's copy when the
 * comparison read works; when it fails every food is listed as not compared and the reason
 * kept (the upload does not depend on it). Never throws.
 */
UploadPlan plan_upload(const QJsonArray& rows, const QList<DeletedFood>& deleted, HttpClient& client,
                       const Tusegroup& settings);

/** A food whose name the service already has under another code. */
struct NameClash
{
    QString foodid;
    QString foodname;
    QString other; ///< the service's code that has the name (may be one of the same upload)
};

/** How an upload run ended. */
struct FoodUploadRun
{
    enum Outcome {
        Cancelled, ///< the operator cancelled the preview: nothing sent, nothing changed
        Accepted,  ///< the service took the rows (code 0); upload_last advanced
        Refused,   ///< the service answered with another code: upload_last unchanged
        Failed,    ///< network, token or SQL failure
        Unknown,   ///< sent, but no reply came back: the service may have stored it; checked next time
    };
    Outcome outcome = Failed;
    int code = -1;            ///< the upload's code (-1: missing, not a number, or no reply)
    QString msg;              ///< the service's message of the upload
    QString message;          ///< what the window shows at the end
    int rows = 0;             ///< food rows sent
    int deletions = 0;        ///< removed codes sent in log_delete
    QList<NameClash> clashes; ///< why the service refused, when names clashed
    bool reply_lost = false;  ///< the reply never arrived (Unknown, or Accepted as the service confirmed after)
    /// An earlier upload whose reply was lost, checked with the service before this one.
    enum Earlier { NoEarlier, EarlierConfirmed, EarlierNotReceived, EarlierUnchecked };
    Earlier earlier = NoEarlier;
    bool codes_refreshed = false;
    int cities = 0, areas = 0, streets = 0;
};

/// Shows what the upload sends and returns true when the operator confirms it.
using UploadPreview = std::function<bool(const UploadPlan&)>;

/** What the service says about the last upload it accepted from a client. */
enum class UploadCheck {
    Received,    ///< the upload asked about is the last one the service accepted from this client
    NotReceived, ///< the service answered, and its last accepted upload is another (or none)
    Unknown,     ///< no answer (network, a service without the action)
};

/// Asks the service ("last_upload" with a fresh token) whether uploadId is the last upload it
/// accepted from clientId. Never throws.
UploadCheck check_upload_received(HttpClient& client, const Tusegroup& settings, const QString& clientId,
                                  const QString& uploadId);

/**
 * The food-table upload ("上传更新的食物库数据"):
 * 1. an earlier upload whose reply was lost is checked with the service first; when the
 *    service has it, upload_last advances to its mark (so its rows are not sent again);
 * 2. collects the changed foods and the removed codes, lets the operator confirm them in the
 *    preview (compared with the service's copies when that read works);
 * 3. records the upload as pending, posts "upload_code" with a fresh token, the rows, the
 *    removed codes in "log_delete" and this database's "client_id" and the "upload_id";
 * 4. on code 0 advances upload_last to the mark and clears the removed codes sent; another
 *    code leaves both (name clashes are listed by food); a request sent whose reply did not
 *    arrive is asked about once and otherwise stays pending: an unknown outcome, never a
 *    failure;
 * 5. refreshes the city, district and street codes from the service in one transaction.
 * The client's Connection, read time-out (20 s) and, before the refresh, Accept-Charset /
 * Content-Encoding ("utf8") are changed as the other uploads expect.
 * Never throws: failures end in outcome Failed with "网络错误: " + the error text.
 */
FoodUploadRun upload_code(QSqlDatabase db, HttpClient& client, const Tusegroup& settings, const UploadPreview& preview);
