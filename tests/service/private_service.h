#pragma once

#include "service_client.h"

#include <QProcess>
#include <memory>
#include <string>
#include <vector>

namespace svctest {

/**
 * An instance of the reference service of its own, started by a test with settings of its
 * own (limits, lifetimes) against the test database on a free loopback port (or the port
 * given, to start it again where a stopped one listened: a service restart), and stopped (by
 * its process) when the object goes. The binary is the one built next to the test.
 */
class PrivateService
{
public:
    explicit PrivateService(const std::vector<std::string>& flags, int port = 0);
    ~PrivateService();
    PrivateService(const PrivateService&) = delete;
    PrivateService& operator=(const PrivateService&) = delete;

    bool running() const { return m_ready; }
    int port() const { return m_port; }
    /// The service's process id (for signals: freeze, kill), 0 when it did not start.
    qint64 pid() const { return m_process ? m_process->processId() : 0; }
    httplib::Client client() const;
    httplib::Result get(const std::string& path) const;
    httplib::Result post(const std::string& path, const Fields& fields) const;

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    bool m_ready = false;
};

} // namespace svctest
