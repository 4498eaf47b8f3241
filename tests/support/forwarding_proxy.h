#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

/**
 * A forwarding proxy on a free loopback port in front of an HTTP service, for tests that
 * lose replies. Each connection carries one request: the proxy passes it on whole, reads the
 * whole reply and passes it back. A drop rule makes it swallow the reply instead: the service
 * has answered (and so done its work) when the proxy closes the client's connection without
 * a byte of the reply.
 */
class ForwardingProxy
{
public:
    explicit ForwardingProxy(int upstreamPort);
    ~ForwardingProxy();
    ForwardingProxy(const ForwardingProxy&) = delete;
    ForwardingProxy& operator=(const ForwardingProxy&) = delete;

    int port() const;
    /// "http://127.0.0.1:PORT/"
    QString baseUrl() const;

    /// The replies to requests whose raw bytes contain marker are dropped (empty: none).
    void dropRepliesTo(const QByteArray& marker);
    /// How many requests containing marker were passed on, and how many of their replies dropped.
    int forwarded(const QByteArray& marker) const;
    int dropped() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
