#pragma once

#include "accounts/core/recharge_journal.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class per_http;

namespace accounts {

/** What a recharge needs from the selected account row and the dialog. */
struct RechargeInput
{
    QString id;      ///< the account's id (a plain number)
    QString name;    ///< the account's name, for the log line
    QString balance; ///< the balance the grid shows
    QString amount;  ///< the amount as typed
};

enum class RechargeOutcome {
    Done,       ///< new balance and log line written
    LogPending, ///< new balance written; the log line is kept here until the service takes it
    BadBalance, ///< the grid's balance is not a number: nothing sent
    BadAmount,  ///< amount unreadable, or the sum would lose digits: nothing sent
    NoId,       ///< no usable id: nothing sent
    Refused,    ///< the service answered and did not apply it: nothing changed
    Missing,    ///< the account no longer exists on the service
    Busy,       ///< the balance kept changing under concurrent recharges: nothing changed
    Unknown,    ///< no answer: it may or may not have applied; kept here and settled later
    Blocked,    ///< an earlier recharge of the account is not settled yet: nothing sent
    NotSaved,   ///< the local record of the recharge could not be written: nothing sent
};

struct RechargeResult
{
    RechargeOutcome outcome = RechargeOutcome::Refused;
    QString old_balance;                    ///< the balance the recharge was computed from (the service's)
    QString new_balance;                    ///< the balance it led to (general number format)
    QString points;                         ///< the balance read after the outcome was known; empty when none was
    QString detail;                         ///< the service's reason or the error text of a failed request
    int updates_sent = 0;                   ///< guarded balance updates sent (the two-statement way)
    bool by_action = false;                 ///< went through the service's recharge action
    std::optional<PendingRecharge> pending; ///< the entry kept (Unknown, LogPending, Blocked)
};

/// Writes one entry (title, description) to the program's log.
using LogWriter = std::function<void(const QString& title, const QString& description)>;

/** What a recharge uses around it. */
struct RechargeEnv
{
    RechargeJournal* journal = nullptr; ///< where unsettled recharges are kept (required)
    LogWriter log;
    /// The service's time budget of one request: a request it received ends within it.
    int budget_ms = 5000;
    /// Added to the budget before an outcome is read again (clocks, queues).
    int margin_ms = 1000;
    /// Waits that long; the default runs a local event loop that holds user input back.
    std::function<void(int ms)> wait;
    /// Progress texts while a recharge waits for its outcome.
    std::function<void(const QString&)> status;
    /// The clock in milliseconds since the epoch; the default is the system's.
    std::function<qint64()> now;
};

/**
 * Adds an amount to a personal account's balance on the service and writes its line in the
 * account log.
 *
 * Where the service offers its recharge action, both happen in one transaction there, and the
 * request carries an id of the client's choosing so that it applies once however often it
 * arrives. Otherwise the balance changes by a guarded update that only applies while the
 * service still holds the balance it was computed from; whether it applied is read back (it
 * did when the balance equals the new one), and the log line follows as a second statement.
 *
 * The recharge is recorded locally before its request leaves. A request that got no reply has
 * an unknown outcome: after the service's time budget has passed the outcome is established
 * (the action is sent again, or the balance read again) and, when it still cannot be, the
 * record stays until settle_pending() settles it; until then the account takes no further
 * recharge (Blocked). A log line the service has not taken stays recorded the same way.
 */
RechargeResult recharge(per_http& table, const RechargeInput& in, const RechargeEnv& env);

/** A recorded recharge looked at again. */
struct SettledRecharge
{
    enum class Outcome {
        Applied,    ///< it applied (its log line written, or kept when log_pending)
        NotApplied, ///< it did not apply and never will: the record is gone
        Logged,     ///< its log line, kept until now, is written
        Pending,    ///< still not settled
    };
    Outcome outcome = Outcome::Pending;
    PendingRecharge entry;
    QString points;           ///< Applied: the balance read after
    bool log_pending = false; ///< Applied: the log line is still kept here
    QString detail;
};

/**
 * Settles the recorded recharges whose next check is due (all of them when force is set): of
 * one account when uid is given, otherwise of all; only the kept log lines when logs_only is
 * set. Never throws for a service failure (the record stays); a local database failure throws
 * SqlError. Does nothing when called while a recharge or settlement runs on this thread (from
 * a timer inside one of its requests).
 */
QList<SettledRecharge> settle_pending(per_http& table, const RechargeEnv& env, const QString& uid = {},
                                      bool logs_only = false, bool force = false);

/// The messages the window shows for a result, in order (empty for nothing to show).
QStringList recharge_messages(const RechargeResult& result, const RechargeInput& in);
/// The message for a recharge settled later; empty when there is nothing to tell.
QString settled_message(const SettledRecharge& settled);
/// How the recharge log window names a kept entry ("待确认" / "待写入").
QString pending_state_text(const PendingRecharge& entry);

} // namespace accounts
