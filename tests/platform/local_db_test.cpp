// Connections of local_db across a real restart of MariaDB: the server is killed (kill -9) and
// started again under a connection in use. A read is repeated once on a new connection; a
// write is reported in Chinese, not repeated, and the next one works; a transaction cut by the
// restart fails as a whole. The driver's words go to app.log and the details of the message.
//
// The server is a private instance of this test (its own data folder and port), so that the
// shared test instance and the tests that use it are never disturbed.

#include "platform/app_error.h"
#include "platform/app_log.h"
#include "platform/local_db.h"
#include "platform/sql_error.h"
#include "testenv.h"

#include "qt_print.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {

/** A MariaDB instance of this test, run by scripts/db.sh in a folder of its own. */
class PrivateMariaDb
{
public:
    PrivateMariaDb()
    {
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, 0))
            m_port = probe.serverPort();
        m_dir = testenv::sourceDir() + QStringLiteral("/.run/mariadb-restart-test");
    }
    ~PrivateMariaDb() { script({QStringLiteral("stop"), QStringLiteral("test")}); }

    int port() const { return m_port; }

    bool start() { return script({QStringLiteral("start"), QStringLiteral("test")}); }
    /// kill -9 of the server process; returns once it is gone.
    void kill()
    {
        QFile pidFile(m_dir + QStringLiteral("/mysqld.pid"));
        ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toLongLong());
        ASSERT_GT(pid, 0);
        ::kill(pid, SIGKILL);
        for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i)
            QThread::msleep(25);
    }
    void restart()
    {
        kill();
        ASSERT_TRUE(start());
    }
    QString sql(const QString& statements)
    {
        QString out;
        script({QStringLiteral("sql"), QStringLiteral("test"), QStringLiteral("school_manager")}, statements.toUtf8(),
               &out);
        return out.split(QLatin1Char('\n')).value(1);
    }

private:
    bool script(const QStringList& args, const QByteArray& input = {}, QString* out = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NA_TEST_DB_PORT"), QString::number(m_port));
        env.insert(QStringLiteral("NA_DB_DIR"), m_dir);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("bash"), QStringList{testenv::sourceDir() + QStringLiteral("/scripts/db.sh")} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(180000);
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (p.exitCode() != 0)
            ADD_FAILURE() << "db.sh " << args.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
        return p.exitCode() == 0;
    }

    int m_port = 0;
    QString m_dir;
};

class LocalDbRestart : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        server = new PrivateMariaDb;
        ASSERT_TRUE(server->start());
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(logDir.isValid());
        program_log::open(logDir.filePath(QStringLiteral("app.log")));
        server->sql(QStringLiteral("CREATE TABLE IF NOT EXISTS restart_probe (id INT PRIMARY KEY, v VARCHAR(20));"
                                   "DELETE FROM restart_probe;"));
        db = local_db::add_connection(QStringLiteral("local_db_test"));
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(server->port());
        db.setDatabaseName(QStringLiteral("school_manager"));
        db.setUserName(QStringLiteral("brelquandorix"));
        db.setPassword(QStringLiteral("Tq3hVbNWkd"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    void TearDown() override
    {
        program_log::open({});
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("local_db_test"));
    }

    QString rows() { return server->sql(QStringLiteral("SELECT GROUP_CONCAT(v ORDER BY id) FROM restart_probe;")); }
    QString appLog()
    {
        QFile f(logDir.filePath(QStringLiteral("app.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    /// The report of a statement cut by the restart: the Chinese line first, the driver after.
    void expectLostReport(const QString& text)
    {
        const auto [message, details] = split_details(text);
        EXPECT_EQ(message, local_db::lost_connection_text());
        EXPECT_FALSE(details.isEmpty()) << text.toStdString();
        EXPECT_FALSE(message.contains(QLatin1String("Lost connection")) ||
                     message.contains(QLatin1String("gone away")));
    }

    static PrivateMariaDb* server;
    QTemporaryDir logDir;
    QSqlDatabase db;
};

PrivateMariaDb* LocalDbRestart::server = nullptr;

TEST_F(LocalDbRestart, AReadIsRepeatedOnceOnANewConnection)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("insert into restart_probe values (1, 'a')"));
    server->restart();
    ASSERT_NO_THROW(exec_sql(q, QStringLiteral("select v from restart_probe")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "a");
    // A prepared read made before the restart runs too.
    QSqlQuery prepared(db);
    ASSERT_TRUE(prepared.prepare(QStringLiteral("select v from restart_probe where id = :id")));
    server->restart();
    prepared.bindValue(QStringLiteral(":id"), 1);
    ASSERT_TRUE(prepared.exec()) << prepared.lastError().text().toStdString();
    ASSERT_TRUE(prepared.next());
    EXPECT_EQ(prepared.value(0).toString(), "a");
    // The driver's words are in app.log.
    EXPECT_TRUE(appLog().contains(QStringLiteral("本地数据库连接中断"))) << appLog().toStdString();
    EXPECT_TRUE(appLog().contains(QStringLiteral("本地数据库已重新连接")));
}

TEST_F(LocalDbRestart, AWriteIsReportedNotRepeatedAndTheNextOneWorks)
{
    QSqlQuery q(db);
    QSqlQuery insert(db);
    ASSERT_TRUE(insert.prepare(QStringLiteral("insert into restart_probe values (:id, :v)")));
    server->restart();
    try {
        exec_sql(q, QStringLiteral("insert into restart_probe values (1, 'lost')"));
        ADD_FAILURE() << "a write on the lost connection was reported as done";
    } catch (const SqlError& e) {
        expectLostReport(e.text());
    }
    EXPECT_EQ(rows(), "NULL");
    ASSERT_NO_THROW(exec_sql(q, QStringLiteral("insert into restart_probe values (2, 'b')")));

    // A prepared write: reported once, then it works on the new connection.
    server->restart();
    insert.bindValue(QStringLiteral(":id"), 3);
    insert.bindValue(QStringLiteral(":v"), QStringLiteral("lost"));
    EXPECT_FALSE(insert.exec());
    expectLostReport(insert.lastError().text());
    insert.bindValue(QStringLiteral(":id"), 4);
    insert.bindValue(QStringLiteral(":v"), QStringLiteral("d"));
    EXPECT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
    EXPECT_EQ(rows(), "b,d");
}

TEST_F(LocalDbRestart, ATransactionCutByTheRestartFailsAsAWhole)
{
    QSqlQuery q(db);
    ASSERT_TRUE(db.transaction());
    exec_sql(q, QStringLiteral("insert into restart_probe values (1, 'a')"));
    server->restart();
    // Neither this statement nor a later one runs on a new connection, reads included.
    for (const QString& sql : {QStringLiteral("insert into restart_probe values (2, 'b')"),
                               QStringLiteral("select count(*) from restart_probe"),
                               QStringLiteral("insert into restart_probe values (3, 'c')")}) {
        try {
            exec_sql(q, sql);
            ADD_FAILURE() << sql.toStdString() << " ran outside the transaction";
        } catch (const SqlError& e) {
            expectLostReport(e.text());
        }
    }
    EXPECT_FALSE(db.commit());
    expectLostReport(db.lastError().text());
    EXPECT_TRUE(db.rollback());
    EXPECT_EQ(rows(), "NULL"); // the server rolled back the first row with the connection

    // The next transaction works.
    ASSERT_TRUE(db.transaction());
    exec_sql(q, QStringLiteral("insert into restart_probe values (4, 'd')"));
    EXPECT_TRUE(db.commit());
    EXPECT_EQ(rows(), "d");

    // A transaction begun after the restart starts on a new connection.
    server->restart();
    ASSERT_TRUE(db.transaction()) << db.lastError().text().toStdString();
    exec_sql(q, QStringLiteral("insert into restart_probe values (5, 'e')"));
    EXPECT_TRUE(db.commit());
    EXPECT_EQ(rows(), "d,e");
}

TEST_F(LocalDbRestart, WhileTheServerIsDownEachActionSaysSoAndWorksOnceItIsBack)
{
    QSqlQuery q(db);
    server->kill();
    EXPECT_FALSE(q.exec(QStringLiteral("select 1")));
    const auto [message, details] = split_details(q.lastError().text());
    EXPECT_TRUE(message.startsWith(QStringLiteral("本地数据库无法连接"))) << message.toStdString();
    EXPECT_FALSE(details.isEmpty());
    EXPECT_FALSE(db.transaction());
    ASSERT_TRUE(server->start());
    EXPECT_TRUE(q.exec(QStringLiteral("select 1"))) << q.lastError().text().toStdString();
    EXPECT_TRUE(db.transaction());
    EXPECT_TRUE(db.commit());
}

} // namespace
