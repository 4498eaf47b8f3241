/*
 * Runs the food_service_server built beside the test as a child process on loopback, pointed at
 * the test database with test hooks, test mode and the token offset, plus the caller's flags. The
 * constructor waits until the server answers HTTP before setting the ready flag, and the
 * destructor stops the process. Each request helper builds a new client with fixed timeouts.
 */
#include "private_service.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QThread>

namespace svctest {

PrivateService::PrivateService(const std::vector<std::string>& flags, int port)
{
    m_port = port;
    // Port 0 means a free one: a throwaway listener on port 0 gets a number from the system and
    // releases it when it goes out of scope, before the server binds it. If that fails, no process
    // starts, so running() is false and pid() is 0.
    if (m_port == 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return;
        m_port = probe.serverPort();
    }
    QStringList args = {QStringLiteral("--listen=127.0.0.1"),
                        QStringLiteral("--port=%1").arg(m_port),
                        QStringLiteral("--db-host=127.0.0.1"),
                        QStringLiteral("--db-port=%1").arg(testenv::dbPort()),
                        QStringLiteral("--test-hooks"),
                        QStringLiteral("--mode=test"),
                        QStringLiteral("--token-offset=%1").arg(offset())};
    for (const auto& f : flags)
        args << QString::fromStdString(f);
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process->start(QCoreApplication::applicationDirPath() + QStringLiteral("/food_service_server"), args);
    if (!m_process->waitForStarted(5000))
        return;
    // Ready when it answers; an unknown path costs no token seed.
    for (int i = 0; i < 100 && m_process->state() == QProcess::Running; ++i) {
        auto r = client().Get("/food_service/ready");
        if (r) {
            m_ready = true;
            return;
        }
        QThread::msleep(100);
    }
}

PrivateService::~PrivateService()
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return;
    // Asks the process to end, and forces it if it has not exited after 5 s.
    m_process->terminate();
    if (!m_process->waitForFinished(5000)) {
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

httplib::Client PrivateService::client() const
{
    httplib::Client c("127.0.0.1", m_port);
    // 5 s to connect and 30 s to read.
    c.set_connection_timeout(5, 0);
    c.set_read_timeout(30, 0);
    return c;
}

httplib::Result PrivateService::get(const std::string& path) const
{
    auto c = client();
    return c.Get(path);
}

httplib::Result PrivateService::post(const std::string& path, const Fields& fields) const
{
    httplib::MultipartFormDataItems items;
    for (const auto& [name, value] : fields)
        items.push_back({name, value, "", ""});
    auto c = client();
    return c.Post(path, items);
}

} // namespace svctest
