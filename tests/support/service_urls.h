#pragma once

#include "remote/usegroup.h"
#include "testenv.h"

/// The settings record's service addresses for a service at base ("http://HOST:PORT/"), the
/// test service by default (tests that link the request conventions).
inline Tusegroup serviceUrls(const QString& base = testenv::serviceBaseUrl())
{
    Tusegroup s;
    set_base_url(s, base);
    return s;
}
