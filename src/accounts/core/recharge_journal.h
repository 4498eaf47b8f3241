#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

namespace accounts {

/**
 * A recharge whose outcome is not settled yet, kept in the local database until it is: the
 * entry is written before the request leaves, so that neither a lost reply nor the end of the
 * program loses it.
 */
struct PendingRecharge
{
    /// How the recharge reaches the service.
    enum class Mode {
        Action,     ///< the service's recharge action: balance and log line in one transaction
        Statements, ///< a guarded balance update, then the log line as a second statement
    };
    /// What is not known yet.
    enum class State {
        Unknown,  ///< whether the balance changed
        Unlogged, ///< the balance changed; the log line is not known to be written
    };

    QString request_id;  ///< chosen by the client; the service's action applies it once
    QString uid;         ///< the account's id (a plain number)
    QString uname;       ///< the account's name
    QString amount;      ///< the amount as typed
    QString old_balance; ///< the balance the recharge was computed from
    QString new_balance; ///< the balance it leads to
    QString sdate;       ///< the date and time of the log line
    QString person;      ///< the operator
    Mode mode = Mode::Action;
    State state = State::Unknown;
    /// When the last request of this recharge whose reply was lost left (ms since the epoch).
    qint64 sent_at = 0;
    /// When the service first answered a check after that request (0: not yet). A copy of the
    /// lost request waiting in the service cannot outlast one time budget after that answer.
    qint64 answered_at = 0;
    /// The earliest time of the next check.
    qint64 next_check = 0;
    QString detail; ///< the last failure, for the log window and app.log
};

/**
 * The pending recharges in the local database (table recharge_pending, created when missing).
 * Every call runs one statement; a failure throws SqlError.
 */
class RechargeJournal
{
public:
    /// table: where the entries are kept (one program's record; each program has its own).
    explicit RechargeJournal(QSqlDatabase db, const QString& table = QStringLiteral("recharge_pending"));

    /// Adds or replaces the entry of its request id.
    void put(const PendingRecharge& entry);
    void remove(const QString& request_id);
    /// Every entry, oldest first.
    QList<PendingRecharge> all() const;
    /// The oldest entry of one account.
    std::optional<PendingRecharge> of_account(const QString& uid) const;

private:
    void ensure_table() const;
    QSqlDatabase m_db;
    QString m_table;
    mutable bool m_ready = false;
};

} // namespace accounts
