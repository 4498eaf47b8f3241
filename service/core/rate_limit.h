#pragma once

#include <chrono>
#include <string>
#include <unordered_map>

namespace svc {

/**
 * Token buckets by key (a client address, a unit): `burst` at once, then `perMinute` a minute.
 * Keys whose bucket has filled up again are forgotten when the table grows, so it stays small.
 * Not synchronised: its owner calls it under its own lock.
 */
class RateLimit
{
public:
    using Clock = std::chrono::steady_clock;

    RateLimit(int perMinute = 30, int burst = 60) { set(perMinute, burst); }
    void set(int perMinute, int burst);

    /// True when the key may take one now (nothing is taken).
    bool available(const std::string& key, Clock::time_point now);
    /// Takes one (call after available()).
    void take(const std::string& key);
    /// available() and take() in one.
    bool tryTake(const std::string& key, Clock::time_point now);

private:
    struct Bucket
    {
        double available = 0;
        Clock::time_point last;
    };
    Bucket& refilled(const std::string& key, Clock::time_point now);

    double m_perSecond = 0.5;
    double m_burst = 60;
    std::unordered_map<std::string, Bucket> m_buckets;
};

} // namespace svc
