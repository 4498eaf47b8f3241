#include "remote/usegroup.h"

namespace shared_settings {

namespace {
const Tusegroup* g_published = nullptr;
}

void publish(const Tusegroup* settings)
{
    g_published = settings;
}

const Tusegroup* published()
{
    return g_published;
}

} // namespace shared_settings
