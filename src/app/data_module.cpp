/*
 * Owns the per-run local connection, four reusable queries, two HTTP clients and the log, and
 * prepares the shared Tusegroup state. The constructor registers a uniquely named connection and
 * binds queries to it. connect() resets the session state, configures both clients and opens the
 * connection, then recreates the queries. load_school_config() runs SQL through m, so it needs a
 * successful connect() first. access() and log_writer() capture this object and must not outlive
 * it.
 */
#include "data_module.h"

#include "platform/ini_file.h"
#include "platform/local_db.h"
#include "platform/report.h"
#include "platform/sql_error.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDir>
#include <QSqlError>
#include <QSqlRecord>

namespace {

// Numbers instances so each registers its own connection. The first is "school_manager#1", because
// fetchAndAddRelaxed returns the value before the increment.
QAtomicInt g_instanceCounter;

QString withTrailingSlash(const QString& dir)
{
    QString d = QDir::fromNativeSeparators(dir);
    if (!d.endsWith(u'/'))
        d += u'/';
    return d;
}

/// The driver's error text without the password, should a driver ever echo it.
QString scrubbed(QString text, const QString& password)
{
    if (!password.isEmpty())
        text.replace(password, QStringLiteral("******"));
    return text;
}

} // namespace

TDataModule1::TDataModule1(const AppSettings& settings, const QString& programDir, QObject* parent)
    : QObject(parent), m_settings(settings)
{
    m_programDir = withTrailingSlash(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir);
    usegroup.program_dir = m_programDir;
    m_connectionName = QStringLiteral("school_manager#%1").arg(g_instanceCounter.fetchAndAddRelaxed(1) + 1);
    // A connection that renews itself after the server restarted (reads repeated once, writes
    // reported), for every window that uses it.
    conn = local_db::add_connection(m_connectionName);
    m = std::make_unique<QSqlQuery>(conn);
    m1 = std::make_unique<QSqlQuery>(conn);
    m2 = std::make_unique<QSqlQuery>(conn);
    mx = std::make_unique<QSqlQuery>(conn);
    cokman = sharedCookieStore();
    http = std::make_unique<HttpClient>(ClientProfile::serviceContext());
    httpclient = std::make_unique<HttpClient>(ClientProfile::serviceContext());
}

TDataModule1::~TDataModule1()
{
    // Detaches the program-wide log only when it still points at this instance's file, so a log
    // opened elsewhere is left alone.
    if (m_log.isOpen() && program_log::path() == m_log.path())
        program_log::open({});
    // The queries go before the connection is closed and removed, so removeDatabase finds no query
    // still using it.
    m.reset();
    m1.reset();
    m2.reset();
    mx.reset();
    http.reset();
    httpclient.reset();
    if (conn.isOpen())
        conn.close();
    conn = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connectionName);
}

void TDataModule1::read_config_ini()
{
    config_host =
        read_ini_value(m_programDir + QStringLiteral("config.ini"), QStringLiteral("host"), QStringLiteral("host"));
}

bool TDataModule1::connect(QString& err)
{
    const AppSettings& s = m_settings;

    // Each connect() restarts from these defaults. load_school_config later replaces unit_id only
    // when school_config has a row.
    usegroup.unit_name.clear();
    usegroup.operator_name = QStringLiteral("管理员");
    usegroup.unit_id = QStringLiteral("1");
    usegroup.login_state = -1;

    m_log.open(m_programDir + QStringLiteral("app.log"));
    program_log::open(m_log.path());
    usegroup.program_dir = m_programDir;

    // A non-empty host from config.ini wins over the settings' default URL. Only the default is
    // trimmed.
    set_base_url(usegroup, config_host.isEmpty() ? s.defaultBaseUrl.trimmed() : config_host);
    usegroup.cookie_list.clear();

    // Parameters are set only while closed, so a repeated connect() on an open connection keeps
    // them.
    if (!conn.isOpen()) {
        conn.setHostName(s.dbHost);
        conn.setPort(s.dbPort);
        conn.setDatabaseName(s.dbName);
        conn.setUserName(s.dbUser);
        conn.setPassword(s.dbPassword);
    }

    setup_http_client(*httpclient);
    setup_http_client(*http);

    bool ok = false;
    write_log(QStringLiteral("应用同步时间..."));
    if (conn.isOpen() || conn.open()) {
        // Queries made before the connection opened are bound to a driver without a session.
        m = std::make_unique<QSqlQuery>(conn);
        m1 = std::make_unique<QSqlQuery>(conn);
        m2 = std::make_unique<QSqlQuery>(conn);
        mx = std::make_unique<QSqlQuery>(conn);
        write_log(QStringLiteral(" 连接数据库 ok "));
        ok = true;
    } else {
        // The password is masked in the driver text. With no text, host and port form the message,
        // e.g. "无法连接数据库 localhost:3306".
        QString text = scrubbed(conn.lastError().text().trimmed(), s.dbPassword);
        if (text.isEmpty())
            text = QStringLiteral("无法连接数据库 %1:%2").arg(s.dbHost).arg(s.dbPort);
        write_log(QStringLiteral(" 错误信息:  "), text);
        err = text;
    }

    // The temp directory and the report configuration are set up even when the connection failed.
    usegroup.temp_dir = m_programDir + QStringLiteral("temp");
    QDir().mkdir(usegroup.temp_dir);
    configprn(QCoreApplication::instance(), getdllid(), QStringLiteral("mysql"), s.dbHost, s.dbPort, s.dbName, s.dbUser,
              s.dbPassword);
    return ok;
}

// Each flag counts only when it equals 1. m1, n1 and d1 set with only m0 set give "早午晚餐-早点".
QString meal_caption_of(const Tschool_config& c)
{
    QString meals;
    if (c.m1 == 1)
        meals += QStringLiteral("早");
    if (c.n1 == 1)
        meals += QStringLiteral("午");
    if (c.d1 == 1)
        meals += QStringLiteral("晚");
    meals += QStringLiteral("餐");
    QString snacks;
    if (c.m0 == 1)
        snacks += QStringLiteral("早");
    if (c.n0 == 1)
        snacks += QStringLiteral("午");
    if (c.d0 == 1)
        snacks += QStringLiteral("晚");
    snacks += QStringLiteral("点");
    return meals + u'-' + snacks;
}

void TDataModule1::load_school_config()
{
    QSqlQuery& q = *m;
    exec_sql(q, QStringLiteral("select  * from school_config "));
    // With no row, every field reads as an empty QVariant, so the texts are empty, the flags 0,
    // and unit_id keeps connect()'s value.
    const bool hasRow = q.next();
    auto field = [&](const char* name) -> QVariant {
        const int i = q.record().indexOf(QLatin1String(name));
        return (hasRow && i >= 0) ? q.value(i) : QVariant();
    };
    auto flag = [&](const char* name) -> quint8 { return quint8(field(name).toInt()); };
    if (hasRow)
        usegroup.unit_id = field("unitid").toString();
    school_config.foodkind = field("foodkind").toString();
    school_config.engstand = field("engstand").toString();
    school_config.m0 = flag("m0");
    school_config.m1 = flag("m1");
    school_config.d1 = flag("d1");
    school_config.d0 = flag("d0");
    school_config.n0 = flag("n0");
    school_config.n1 = flag("n1");
    school_config.meal_caption = meal_caption_of(school_config);

    // Only the program's own database counts: a sch_config of another database on the same
    // server must not make the column look present.
    exec_sql(q, QStringLiteral("select * from information_schema.COLUMNS  where  table_name='sch_config' and "
                               "COLUMN_NAME='lastdownload' and table_schema = DATABASE() "));
    // When the column is missing, it is added and every existing row gets the current time.
    if (!q.next()) {
        exec_sql(q, QStringLiteral(" ALTER TABLE sch_config \tADD  COLUMN    lastdownload  DATETIME "));
        exec_sql(q, QStringLiteral(" update sch_config  set  lastdownload  = CURRENT_TIMESTAMP "));
    }
    q.finish();
}

LogWriter TDataModule1::log_writer()
{
    return [this](const QString& title, const QString& description) { write_log(title, description); };
}

ServiceAccess TDataModule1::access()
{
    return {conn, *httpclient, usegroup, log_writer()};
}

void TDataModule1::write_log(const QString& title, const QString& description)
{
    // Opens app.log on demand, since entries can be written before connect() opened it.
    if (!m_log.isOpen())
        m_log.open(m_programDir + QStringLiteral("app.log"));
    m_log.write(title, description);
}

void TDataModule1::setup_http_client(HttpClient& client) const
{
    ClientProfile& p = client.profile();
    p.useCookies = true;
    p.connectionClose = true;
    // Both clients get one-second connect and read timeouts, a closed connection after each
    // request, and GBK charset and encoding.
    p.readTimeoutMs = 1000;
    p.connectTimeoutMs = 1000;
    p.acceptCharset = "gbk";
    p.contentEncoding = "gbk";
}

QString startup_failure_text(const QString& error)
{
    return QStringLiteral("应用错误信息:") + QStringLiteral("\n\n") + error + QStringLiteral("\n\n") +
           QStringLiteral(" 无法启动.");
}
