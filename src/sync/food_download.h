#pragma once

#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <optional>

/**
 * Local foods a download leaves as they are (edits the operator keeps): service rows with one
 * of these codes, or with one of these names (which would replace the local food of that
 * name), are not written.
 */
struct FoodKeep
{
    QSet<QString> codes;
    QSet<QString> names; ///< as nameKey gives them

    bool isEmpty() const { return codes.isEmpty() && names.isEmpty(); }
    void add(const QString& code, const QString& name);
    bool keeps(const QString& code, const QString& name) const;
    /// A name as the database compares them: case and trailing blanks aside.
    static QString nameKey(const QString& name);
};

/** The connection parameters the food download copies from the service context. */
struct DbParams
{
    QString host;
    int port = 0;
    QString name;
    QString user;
    QString password;

    static DbParams of(const QSqlDatabase& db);
};

/** Texts the food download shows, in the order they can appear. */
namespace sync_status {
inline const QString kPrepareAccounts = QStringLiteral("准备同步账户信息");
inline const QString kPrepareFoods = QStringLiteral("准备处理食物材料库");
inline const QString kFoodsDone = QStringLiteral("食物材料库同步完成[100%].");
inline const QString kRunDone = QStringLiteral("本次同步完成.");
inline const QString kErrorPrefix = QStringLiteral("同步错误: ");
/// The normal caption of the main window, shown when a run ends.
inline const QString kMainCaption = QStringLiteral("营养膳食管理后台管理端");
/// "食物材料库同步[" + percent + "%]"
QString foodsProgress(int percent);
} // namespace sync_status

/// The prefix of the code-table download's failure message.
inline const QString kCodeDownloadFailed = QStringLiteral("同步失败");

/** What the code-table download did. */
struct CodeDownloadResult
{
    enum Outcome {
        Applied, ///< the reply's rows are written and committed
        Ignored, ///< status other than 200 or a non-zero code: nothing written, nothing to show
        Failed,  ///< network, reply or SQL error: everything rolled back; show kCodeDownloadFailed + error
    };
    Outcome outcome = Failed;
    QString error;
    int cities = 0;
    int areas = 0;
    int foods = 0;
    int kept = 0; ///< food rows of the reply left out (FoodKeep)
};

/**
 * The code-table download: posts "get_last_code" to url and writes the cities, districts
 * and food rows of the reply (but those keep names) with REPLACE INTO in one transaction on
 * conn, through the query m. Runs on the calling thread and shows nothing itself. readTimeoutMs: the longest pause
 * allowed in the reply (0: the client's default).
 */
CodeDownloadResult download_code_tables(QSqlDatabase conn, QSqlQuery& m, const QString& url, int readTimeoutMs = 0,
                                        const FoodKeep& keep = {});

/** What one food-table run did. */
struct FoodDownloadResult
{
    bool connected = false; ///< false: the own connection could not be opened (nothing shown)
    bool ok = false;        ///< every row written, lastdownload set, committed
    QString error;          ///< the error text of a failed run
    int rows = 0;           ///< food rows written (0 after a rollback)
    int kept = 0;           ///< food rows of the reply left out (FoodKeep)
    /// The code-table stage of a run that had one (FoodDownloadParams::codeTables).
    std::optional<CodeDownloadResult> codes;
};

/** What a food-table run needs, copied before it starts. */
struct FoodDownloadParams
{
    DbParams db;
    QString url;           ///< url_city_code of the service context
    int readTimeoutMs = 0; ///< longest pause allowed in the reply (0: the client's default)
    FoodKeep keep = {};    ///< local foods the run leaves as they are (in both stages)
    /// The code-table download first (download_code_tables, at url), on the run's connection;
    /// the food table follows whatever its outcome.
    bool codeTables = false;
};

/// Called with every status text; the run waits until it returns.
using StatusSink = std::function<void(const QString&)>;

/**
 * The food-table download: opens its own connection, runs the code-table download on it when
 * asked (FoodDownloadParams::codeTables), then posts "get_food_nutr", replaces every
 * food row of the reply in one transaction (all or nothing), records the time in
 * sch_config.lastdownload, leaves fresh statistics of food_nutr behind (refresh_food_statistics)
 * and reports its progress through status, ending with the main caption. Runs on the calling
 * thread; the worker runs it on its own thread.
 */
FoodDownloadResult download_food_table(const FoodDownloadParams& params, const StatusSink& status);

/**
 * Takes the statistics of food_nutr anew (the storage engine's, the row count and the index
 * statistics of the server) when they are stale, so that the optimizer plans with the table as
 * it is now: statistics taken while a bulk load was under way, or on an empty table, would make
 * it treat thousands of foods as none. A failure leaves the old statistics; the data stay as
 * they are either way.
 */
void refresh_food_statistics(const QSqlDatabase& db);

/// True when the row count the optimizer plans food_nutr with is off the real count by more
/// than a tenth (or either cannot be read): what refresh_food_statistics takes anew at.
bool food_statistics_stale(const QSqlDatabase& db);
