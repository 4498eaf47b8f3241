#pragma once

#include "platform/app_log.h"
#include "platform/school_config.h"
#include "platform/settings.h"
#include "remote/http_client.h"
#include "remote/service_access.h"
#include "remote/usegroup.h"

#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <memory>

class QNetworkCookieJar;

/**
 * The service context: one object for the whole run that owns the local database
 * connection, the spare queries, the two HTTP clients of the user-interface thread,
 * the shared cookie store and the log. The program's composition root hands each window
 * what it needs of it (access()).
 */
class TDataModule1 : public QObject
{
    Q_OBJECT
public:
    /// programDir empty: the application's directory. settings: this run's AppSettings.
    explicit TDataModule1(const AppSettings& settings, const QString& programDir = {}, QObject* parent = nullptr);
    ~TDataModule1() override;

    /// Reads config.ini (section and key "host") into config_host.
    void read_config_ini();
    /// Sets up the context and opens the connection; false with the error text in err.
    bool connect(QString& err);
    /// Reads school_config and adds sch_config.lastdownload when missing. SQL errors throw.
    void load_school_config();
    /// Appends one entry (date and time, title, description) to app.log.
    void write_log(const QString& title, const QString& description = {});
    /// write_log as a function (valid while this object lives).
    LogWriter log_writer();
    /// What the subsystems' windows are handed: the connection, the user-interface thread's
    /// client (httpclient), the shared settings and the log; valid while this object lives.
    ServiceAccess access();
    /// Gives a client the program-wide settings.
    void setup_http_client(HttpClient& client) const;

    const AppSettings& settings() const { return m_settings; }

    /// Name of the local connection (QSqlDatabase::database(connectionName())).
    QString connectionName() const { return m_connectionName; }

    QSqlDatabase conn;
    std::unique_ptr<QSqlQuery> m, m1, m2, mx;
    std::unique_ptr<HttpClient> http, httpclient;
    QNetworkCookieJar* cokman = nullptr;

    Tusegroup usegroup;
    /// The kindergarten's configuration (load_school_config).
    Tschool_config school_config;
    QString config_host;

    /// Directory of the program (config.ini, app.log, temp), with trailing separator.
    QString programDir() const { return m_programDir; }
    /// Path of app.log.
    QString logPath() const { return m_log.path(); }

private:
    AppSettings m_settings;
    QString m_connectionName;
    QString m_programDir;
    AppLog m_log;
};

/// The meal text, "-" and the snack text of the served flags (every flag 0 gives "餐-点").
QString meal_caption_of(const Tschool_config& config);

/// The error text of the database failure in the form the start-up message shows.
QString startup_failure_text(const QString& error);
