#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

/**
 * A forwarding proxy on a free loopback port in front of a service, for failures at chosen
 * points of a request. Every request is read whole (the clients close the connection after
 * one), then forwarded to the service and its reply passed back, unless a rule matches it:
 *   - Before: the rule's action runs (say, the service is frozen), then the request is
 *     forwarded as any other;
 *   - DropBefore: the rule's action runs (say, the service is killed), and the connection is
 *     closed before anything reached the service;
 *   - DropAfter: the request is forwarded and the service's whole reply read, then the action
 *     runs and the connection is closed without the reply (the service did the work, the
 *     client never hears of it).
 * A service that does not answer keeps the proxy waiting as it keeps the client waiting.
 * Runs on threads of its own; the actions run there too.
 */
class FaultProxy
{
public:
    enum class Fault { Before, DropBefore, DropAfter };

    explicit FaultProxy(int upstream_port);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    int port() const;
    /// "http://127.0.0.1:PORT/"
    QString baseUrl() const;
    /// Where requests go from now on (a service started again listens elsewhere).
    void setUpstream(int port);

    /// The next request whose raw bytes (head and body) contain `marker` meets the fault once;
    /// the action runs at the fault's point.
    void failNext(const QByteArray& marker, Fault fault, std::function<void()> action = {});
    /// Requests seen so far.
    int requestCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
