#include "report.h"

#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex g_lock;
ReportConnection g_connection;
constexpr int kReportComponentId = 20140301;
} // namespace

int getdllid()
{
    return kReportComponentId;
}

void configprn(QObject* app, int id, QString provider, QString host, int port, QString db, QString user,
               QString password)
{
    Q_UNUSED(app);
    Q_UNUSED(id);
    QMutexLocker guard(&g_lock);
    g_connection.provider = std::move(provider);
    g_connection.host = std::move(host);
    g_connection.port = port;
    g_connection.database = std::move(db);
    g_connection.user = std::move(user);
    g_connection.password = std::move(password);
    g_connection.configured = true;
}

ReportConnection report_connection()
{
    QMutexLocker guard(&g_lock);
    return g_connection;
}
