#pragma once

// The shared settings record lives with the request conventions and the school configuration
// record with the platform pieces, so that the layers below the application can take them as
// parameters; this header keeps the old include working.
#include "platform/school_config.h"
#include "remote/usegroup.h"
