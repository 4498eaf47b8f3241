/*
 * Stores unsettled recharges as rows of one MySQL-style table, one row per request id, and reads
 * them back as PendingRecharge values. Every public method first calls ensure_table, which creates
 * the table at most once per RechargeJournal object, then runs one statement through exec_sql. The
 * kColumns list fixes both the insert order and the positions read_entry reads by, so the two must
 * change together. put inserts or overwrites by request id, remove deletes by it, and all and
 * of_account read in order of creation.
 */
#include "accounts/core/recharge_journal.h"

#include "platform/sql_error.h"

#include <QSqlQuery>
#include <QVariant>

namespace accounts {

namespace {

// Column order matters: read_entry reads values by position in this list, so index 0 is request_id
// and 13 is detail.
const QString kColumns = QStringLiteral(
    "request_id, uid, uname, amount, old_balance, new_balance, sdate, person, mode, state, sent_at, answered_at, "
    "next_check, detail");

/// A text for a NOT NULL column: an empty text, never NULL.
QString text(const QString& s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

QString mode_text(PendingRecharge::Mode m)
{
    // Mode and state are stored as words; read_entry maps any word other than "statements" back to
    // Action.
    return m == PendingRecharge::Mode::Action ? QStringLiteral("action") : QStringLiteral("statements");
}

QString state_text(PendingRecharge::State s)
{
    // Likewise any stored state other than "unlogged" reads back as Unknown, so a row with an
    // unexpected word is treated as a recharge whose outcome is unknown.
    return s == PendingRecharge::State::Unknown ? QStringLiteral("unknown") : QStringLiteral("unlogged");
}

PendingRecharge read_entry(const QSqlQuery& q)
{
    PendingRecharge e;
    e.request_id = q.value(0).toString();
    e.uid = q.value(1).toString();
    e.uname = q.value(2).toString();
    e.amount = q.value(3).toString();
    e.old_balance = q.value(4).toString();
    e.new_balance = q.value(5).toString();
    e.sdate = q.value(6).toString();
    e.person = q.value(7).toString();
    e.mode = q.value(8).toString() == QLatin1String("statements") ? PendingRecharge::Mode::Statements
                                                                  : PendingRecharge::Mode::Action;
    e.state = q.value(9).toString() == QLatin1String("unlogged") ? PendingRecharge::State::Unlogged
                                                                 : PendingRecharge::State::Unknown;
    // A NULL or non-numeric time reads as 0, the same as a time never set.
    e.sent_at = q.value(10).toLongLong();
    e.answered_at = q.value(11).toLongLong();
    e.next_check = q.value(12).toLongLong();
    e.detail = q.value(13).toString();
    return e;
}

} // namespace

// The table name is joined into the statement text rather than bound, so it must be a plain SQL
// identifier.
RechargeJournal::RechargeJournal(QSqlDatabase db, const QString& table) : m_db(std::move(db)), m_table(table) {}

void RechargeJournal::ensure_table() const
{
    // A database made before the table existed gains it on first use.
    if (m_ready)
        return;
    QSqlQuery q(m_db);
    exec_sql(q,
             QStringLiteral("CREATE TABLE IF NOT EXISTS ") + m_table +
                 QStringLiteral(
                     " ("
                     " request_id VARCHAR(64) NOT NULL PRIMARY KEY, uid VARCHAR(20) NOT NULL,"
                     " uname VARCHAR(100) NOT NULL DEFAULT '', amount VARCHAR(40) NOT NULL,"
                     " old_balance VARCHAR(40) NOT NULL DEFAULT '', new_balance VARCHAR(40) NOT NULL DEFAULT '',"
                     " sdate VARCHAR(40) NOT NULL, person VARCHAR(50) NOT NULL DEFAULT '',"
                     " mode VARCHAR(12) NOT NULL, state VARCHAR(12) NOT NULL, sent_at BIGINT NOT NULL DEFAULT 0,"
                     " answered_at BIGINT NOT NULL DEFAULT 0, next_check BIGINT NOT NULL DEFAULT 0,"
                     " detail VARCHAR(500) NOT NULL DEFAULT '', created TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,"
                     " KEY ix_uid (uid)) DEFAULT CHARSET=utf8mb4"));
    // Set only after the CREATE succeeded: when exec_sql throws, the next call tries again.
    m_ready = true;
}

// Because request_id is the primary key, a second put with the same id overwrites every stored
// field, for example changing state from unknown to unlogged.
void RechargeJournal::put(const PendingRecharge& e)
{
    ensure_table();
    // detail is cut to 500 characters below to fit its VARCHAR(500) column; the other texts are
    // passed whole.
    QSqlQuery q(m_db);
    // An update keeps the entry's place (created) among the others.
    exec_sql(q,
             QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" (") + kColumns +
                 QStringLiteral(") VALUES (:rid, :uid, :uname, :amount, :old, :new, :sdate, :person, :mode, :state, "
                                ":sent, :answered, :next, :detail) ON DUPLICATE KEY UPDATE uid = VALUES(uid), "
                                "uname = VALUES(uname), amount = VALUES(amount), old_balance = VALUES(old_balance), "
                                "new_balance = VALUES(new_balance), sdate = VALUES(sdate), person = VALUES(person), "
                                "mode = VALUES(mode), state = VALUES(state), sent_at = VALUES(sent_at), "
                                "answered_at = VALUES(answered_at), next_check = VALUES(next_check), "
                                "detail = VALUES(detail)"),
             {{QStringLiteral(":rid"), text(e.request_id)},
              {QStringLiteral(":uid"), text(e.uid)},
              {QStringLiteral(":uname"), text(e.uname)},
              {QStringLiteral(":amount"), text(e.amount)},
              {QStringLiteral(":old"), text(e.old_balance)},
              {QStringLiteral(":new"), text(e.new_balance)},
              {QStringLiteral(":sdate"), text(e.sdate)},
              {QStringLiteral(":person"), text(e.person)},
              {QStringLiteral(":mode"), mode_text(e.mode)},
              {QStringLiteral(":state"), state_text(e.state)},
              {QStringLiteral(":sent"), e.sent_at},
              {QStringLiteral(":answered"), e.answered_at},
              {QStringLiteral(":next"), e.next_check},
              {QStringLiteral(":detail"), text(e.detail.left(500))}});
}

void RechargeJournal::remove(const QString& request_id)
{
    ensure_table();
    QSqlQuery q(m_db);
    // Deleting an id that has no row changes nothing and is not an error.
    exec_sql(q, QStringLiteral("DELETE FROM ") + m_table + QStringLiteral(" WHERE request_id = :rid"),
             {{QStringLiteral(":rid"), request_id}});
}

QList<PendingRecharge> RechargeJournal::all() const
{
    ensure_table();
    QSqlQuery q(m_db);
    // Rows are read once, in order, so a forward-only query is enough.
    q.setForwardOnly(true);
    // created orders rows by insert time, and sdate orders rows created within the same second,
    // since a plain TIMESTAMP keeps whole seconds.
    exec_sql(q, QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM ") + m_table +
                    QStringLiteral(" ORDER BY created, sdate"));
    QList<PendingRecharge> out;
    while (q.next())
        out << read_entry(q);
    return out;
}

std::optional<PendingRecharge> RechargeJournal::of_account(const QString& uid) const
{
    ensure_table();
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    exec_sql(q,
             QStringLiteral("SELECT ") + kColumns + QStringLiteral(" FROM ") + m_table +
                 QStringLiteral(" WHERE uid = :uid ORDER BY created, sdate LIMIT 1"),
             {{QStringLiteral(":uid"), uid}});
    // An account with no row yields nullopt; one with several rows yields only the oldest, in the
    // same order as all.
    if (!q.next())
        return std::nullopt;
    return read_entry(q);
}

} // namespace accounts
