#pragma once

#include "accounts/core/recharge.h"
#include "remote/service_access.h"

class QLabel;

namespace accounts {

/**
 * The surroundings of a recharge in the account windows: the record of unsettled recharges in
 * the local database of the context, its log, the service's time budget from the settings,
 * and waits that keep the window painted (input held back, a busy cursor) while their
 * progress shows in a label (none: not shown).
 */
class WindowRechargeEnv
{
public:
    explicit WindowRechargeEnv(const ServiceAccess& context, QLabel* status_label = nullptr);

    RechargeJournal journal;
    RechargeEnv env;
};

} // namespace accounts
