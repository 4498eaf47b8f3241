/*
 * Helpers for tests. Port and URL lookups pass through to testports; database resets and
 * administrator SQL run the project's scripts/db.sh through bash; local queries go through named
 * QSqlDatabase connections opened on first use. Errors become GoogleTest failures (EXPECT or
 * ADD_FAILURE), not exceptions, so callers keep running and get empty or placeholder results.
 */
#include "testenv.h"

#include "test_ports.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QVariant>
#include <gtest/gtest.h>

namespace testenv {

QString sourceDir()
{
    return qEnvironmentVariable("NA_SOURCE_DIR", QStringLiteral(NA_SOURCE_DIR_DEFAULT));
}

int dbPort()
{
    return testports::dbPort();
}

int servicePort()
{
    return testports::servicePort();
}

QString serviceBaseUrl()
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(servicePort());
}

// The input goes to the script's stdin and the channel is then closed, so a script reading SQL
// sees the end of it. The wait lasts up to 120 s, and stdout is returned even when the exit code
// check fails.
static QString runDbScript(const QStringList& args, const QByteArray& input = {})
{
    QProcess p;
    p.setProgram(QStringLiteral("bash"));
    p.setArguments(QStringList{sourceDir() + QStringLiteral("/scripts/db.sh")} + args);
    p.start();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << "db.sh " << args.join(' ').toStdString() << ": " << err.toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

void resetLocalDb()
{
    runDbScript({QStringLiteral("reset-local"), QStringLiteral("test")});
}

void resetServiceDb()
{
    runDbScript({QStringLiteral("reset-service"), QStringLiteral("test")});
}

QString adminSql(const QString& database, const QString& sql)
{
    return runDbScript({QStringLiteral("sql"), QStringLiteral("test"), database}, sql.toUtf8());
}

static QString openConnection(const QString& name, const QString& database, const QString& user,
                              const QString& password)
{
    // A name is registered only once; later calls with the same name keep its first database, user
    // and password.
    if (!QSqlDatabase::contains(name)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(dbPort());
        db.setDatabaseName(database);
        db.setUserName(user);
        db.setPassword(password);
    }
    // Passing false avoids an implicit open, so a failed open can be reported with the driver's
    // message; an already open connection is reused.
    QSqlDatabase db = QSqlDatabase::database(name, false);
    if (!db.isOpen() && !db.open())
        ADD_FAILURE() << "cannot open the test database " << database.toStdString() << ": "
                      << db.lastError().text().toStdString();
    return name;
}

QString openLocalConnection(const QString& name)
{
    return openConnection(name, QStringLiteral("school_manager"), QStringLiteral("brelquandorix"),
                          QStringLiteral("Tq3hVbNWkd"));
}

QString openServiceConnection(const QString& name)
{
    return openConnection(name, QStringLiteral("food_service"), QStringLiteral("food_service"),
                          QStringLiteral("Fs7pLm2QxWv9"));
}

QSqlDatabase localDb(const QString& name)
{
    return QSqlDatabase::database(openLocalConnection(name));
}

void localExec(const QString& sql)
{
    QSqlQuery q(localDb());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

QString localValue(const QString& sql)
{
    QSqlQuery q(localDb());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

QStringList localRows(const QString& sql)
{
    QSqlQuery q(localDb());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    QStringList out;
    while (q.next()) {
        QStringList cells;
        // Null cells turn into empty text.
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

QStringList serviceRows(const QString& sql)
{
    // Empty lines are dropped before the first line, which holds the column names, is removed; a
    // statement without a result set gives an empty list.
    QStringList lines = adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst(); // column names
    return lines;
}

int closedPort()
{
    // Listening on port 0 lets the system pick a free port, which is read and then released.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

} // namespace testenv
