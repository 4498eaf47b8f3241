#pragma once

#include <QtGlobal>

/// Registers the pictures of the application shell. They live in a static library, so their
/// registration is not pulled in by the linker unless something calls it.
inline void app_ui_init_resources()
{
    Q_INIT_RESOURCE(app_ui);
}
