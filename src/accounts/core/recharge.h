#pragma once

#include <QString>
#include <functional>

class per_http;

namespace accounts {

/** What a recharge needs from the selected account row and the dialog. */
struct RechargeInput
{
    QString id;       ///< the account's id (a plain number)
    QString name;     ///< the account's name, for the log line
    QString balance;  ///< the balance the grid shows
    QString amount;   ///< the amount as typed
};

enum class RechargeOutcome {
    Done,         ///< new balance and log line written
    LogFailed,    ///< new balance written, the log line refused or lost
    BadBalance,   ///< the grid's balance is not a number: nothing sent
    BadAmount,    ///< amount unreadable, or the sum would lose digits: nothing sent
    NoId,         ///< no usable id: nothing sent
    Refused,      ///< the service refused the balance update: nothing changed
    Missing,      ///< the account no longer exists on the service
    Busy,         ///< the balance kept changing under concurrent recharges: nothing changed
    Unknown,      ///< the update's reply was lost and the balance could not be read back
};

struct RechargeResult
{
    RechargeOutcome outcome = RechargeOutcome::Refused;
    QString old_balance;  ///< the balance the update was computed from (the service's)
    QString new_balance;  ///< the balance written (general number format)
    QString detail;       ///< error text of a failed request, for the log
    int updates_sent = 0; ///< guarded updates sent
};

/// Writes one entry (title, description) to the program's log.
using LogWriter = std::function<void(const QString& title, const QString& description)>;

/**
 * Adds an amount to a personal account's balance on the service and logs it in the
 * account log table.
 *
 * The balance is changed by a guarded update that only applies while the service still holds
 * the balance it was computed from ("... where 1=1 and id=<id> and points=<old>"). When it
 * applies to no row, the balance is read back and the sum is computed again from the
 * service's value (a few times), so a recharge made meanwhile by another operator is never
 * lost. The log line is sent only after the balance changed; the program's log receives the
 * change and any failure of the log line.
 */
RechargeResult recharge(per_http& table, const RechargeInput& in, const LogWriter& log = {});

/// The messages the window shows for a result, in order (empty for nothing to show).
QStringList recharge_messages(const RechargeResult& result, const RechargeInput& in);

} // namespace accounts
