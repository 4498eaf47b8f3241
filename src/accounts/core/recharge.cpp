#include "accounts/core/recharge.h"

#include "platform/app_error.h"
#include "platform/money.h"
#include "remote/service_helpers.h"
#include "remote/table/definitions.h"

#include <QEventLoop>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <optional>

namespace accounts {

namespace {

/// Attempts of the guarded update before the recharge gives up under concurrent changes.
constexpr int max_attempts = 3;
/// An answered_at that says: no request of this recharge can still be on its way.
constexpr qint64 nothing_in_flight = 1;

const QString kAction = QStringLiteral("充值");

/// Recharges and settlements under way on this thread. Their requests wait in local event
/// loops, where a timer may start another settlement; that one does nothing, so no record is
/// worked on twice at once.
thread_local int t_running = 0;

struct Running
{
    Running() { ++t_running; }
    ~Running() { --t_running; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

// ---------------------------------------------------------------- surroundings

qint64 now_ms(const RechargeEnv& env)
{
    return env.now ? env.now() : QDateTime::currentMSecsSinceEpoch();
}

/// How long after a lost request (or after the first answer that follows it) its outcome is settled.
qint64 settle_delay(const RechargeEnv& env)
{
    return qint64(env.budget_ms) + env.margin_ms;
}

void wait_ms(const RechargeEnv& env, qint64 ms)
{
    if (ms <= 0)
        return;
    if (env.wait) {
        env.wait(int(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void say(const RechargeEnv& env, const QString& text)
{
    if (env.status)
        env.status(text);
}

void write_log(const RechargeEnv& env, const QString& title, const QString& text)
{
    if (env.log)
        env.log(title, text);
}

QString describe(const PendingRecharge& e)
{
    return QStringLiteral("编号 %1 名称 %2 充值 %3 余额 %4 -> %5 时间 %6 请求 %7")
        .arg(e.uid, e.uname, e.amount, e.old_balance, e.new_balance, e.sdate, e.request_id);
}

// ---------------------------------------------------------------- what a request established

/// How a request ended.
enum class Heard {
    Answered,   ///< a reply came
    NotArrived, ///< it never reached the service (refused connection, no seed)
    Refused,    ///< the service refused it before doing anything (4xx, busy)
    Lost,       ///< no reply: it may have run
};

/// What a failed request of the table's client tells (requests_before: the count before it).
Heard failure_kind(const per_http& table, int requests_before)
{
    if (table.request_count == requests_before || !table.client ||
        table.client->lastFate() == HttpClient::Fate::NotSent)
        return Heard::NotArrived;
    const int status = table.client->lastStatus();
    const QByteArray& body = table.client->lastBodyStart();
    if ((status >= 400 && status < 500) ||
        (status == 503 && (body.startsWith("ERR_BUSY") || body.startsWith("ERR_UNAVAILABLE"))))
        return Heard::Refused;
    return Heard::Lost;
}

/// Services known not to offer the recharge action (by its address), so that later recharges
/// go straight to the two statements instead of asking every time.
class NotOffered
{
public:
    static bool known(const QString& url)
    {
        QMutexLocker guard(&lock());
        return set().contains(url);
    }
    static void note(const QString& url)
    {
        QMutexLocker guard(&lock());
        set().insert(url);
    }

private:
    static QMutex& lock()
    {
        static QMutex m;
        return m;
    }
    static QSet<QString>& set()
    {
        static QSet<QString> s;
        return s;
    }
};

/// The answer of the service's recharge action.
struct ActionAnswer
{
    enum Kind { Applied, Repeated, Missing, Refused, NotOffered, NotArrived, Lost } kind = Lost;
    QString old_balance, new_balance, points, message, detail;
};

ActionAnswer send_action(per_http& table, const PendingRecharge& e)
{
    ActionAnswer a;
    if (table.settings.url_recharge.isEmpty() || NotOffered::known(table.settings.url_recharge)) {
        a.kind = ActionAnswer::NotOffered;
        return a;
    }
    const int before = table.request_count;
    HttpReply reply;
    try {
        reply = table.post_signed(table.settings.url_recharge,
                                  {{QStringLiteral("action"), QStringLiteral("recharge"), false},
                                   {QStringLiteral("request_id"), e.request_id, false},
                                   {QStringLiteral("id"), e.uid, false},
                                   {QStringLiteral("amount"), e.amount, true},
                                   {QStringLiteral("sdate"), e.sdate, true},
                                   {QStringLiteral("person"), e.person, true}});
    } catch (const std::exception& ex) {
        a.detail = error_text(ex);
        switch (failure_kind(table, before)) {
        case Heard::NotArrived:
            a.kind = ActionAnswer::NotArrived;
            break;
        case Heard::Refused:
            a.kind = ActionAnswer::Refused;
            if (table.client && table.client->lastStatus() == 404) {
                a.kind = ActionAnswer::NotOffered;
                NotOffered::note(table.settings.url_recharge);
            }
            break;
        default:
            a.kind = ActionAnswer::Lost;
            break;
        }
        return a;
    }
    bool ok = false;
    const int code = extract_tag(reply.text, QStringLiteral("code")).toInt(&ok);
    a.message = extract_tag(reply.text, QStringLiteral("msg"));
    a.old_balance = extract_tag(reply.text, QStringLiteral("old"));
    a.new_balance = extract_tag(reply.text, QStringLiteral("new"));
    a.points = extract_tag(reply.text, QStringLiteral("points"));
    if (!ok) {
        // A reply cut or garbled on its way: the service may have applied it.
        a.detail = QStringLiteral("应答无法识别: ") + reply.text.left(80);
        a.kind = ActionAnswer::Lost;
        return a;
    }
    switch (code) {
    case 0:
        a.kind = ActionAnswer::Applied;
        break;
    case 5:
        a.kind = ActionAnswer::Repeated;
        break;
    case 1:
        a.kind = ActionAnswer::Missing;
        break;
    case 2:
    case 3:
    case 6:
        a.kind = ActionAnswer::Refused;
        break;
    default:
        a.detail = QStringLiteral("未知的应答代码 %1").arg(code);
        a.kind = ActionAnswer::Lost;
        break;
    }
    if (a.detail.isEmpty())
        a.detail = a.message;
    return a;
}

/// Rows of a select sent as "simpleselect"; nullopt when no usable answer came.
std::optional<QJsonArray> select_rows(per_http& table, const QString& statement, QString& error)
{
    HttpReply reply;
    try {
        reply = table.post_signed(table.settings.url_tbljson,
                                  {{QStringLiteral("action"), QStringLiteral("simpleselect"), false},
                                   {QStringLiteral("sql"), statement, true}});
    } catch (const std::exception& e) {
        error = error_text(e);
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(reply.text.toUtf8());
    if (!doc.isArray()) {
        error = QStringLiteral("应答不是数据: ") + reply.text.left(80);
        return std::nullopt;
    }
    return doc.array();
}

enum class Read { Ok, NoRow, Failed };

/// The account's balance as the service holds it now.
Read read_balance(per_http& table, const QString& id, QString& points, QString& error)
{
    const std::optional<QJsonArray> rows = select_rows(
        table, QStringLiteral(" select points from ") + table.tblname + QStringLiteral(" where 1=1 and id=") + id,
        error);
    if (!rows)
        return Read::Failed;
    if (rows->isEmpty())
        return Read::NoRow;
    // In the general number format, as the grid shows balances ("112.50" -> "112.5").
    points = rows->first().toObject().value(QStringLiteral("points")).toString().trimmed();
    if (const std::optional<qint64> value = money::parse(points))
        points = money::format(*value);
    return Read::Ok;
}

QString quoted(const QString& text)
{
    return QLatin1Char('\'') + tbl_query::quote_value(text) + QLatin1Char('\'');
}

enum class Exists { Yes, No, Failed };

/// Whether the service's log holds lines matching the condition.
Exists log_lines_exist(per_http& table, const QString& condition, QString& error)
{
    const std::optional<QJsonArray> rows = select_rows(
        table, QStringLiteral(" select id from ") + table.tblname + QStringLiteral("_log where ") + condition, error);
    if (!rows)
        return Exists::Failed;
    return rows->isEmpty() ? Exists::No : Exists::Yes;
}

/// Whether the recharge's own log line is there.
Exists log_line_exists(per_http& table, const PendingRecharge& e, QString& error)
{
    return log_lines_exist(table,
                           QStringLiteral("uid=") + e.uid + QStringLiteral(" and sdate=") + quoted(e.sdate) +
                               QStringLiteral(" and action=") + quoted(kAction) + QStringLiteral(" and val=") +
                               quoted(e.amount) + QStringLiteral(" and oldval=") + quoted(e.old_balance),
                           error);
}

QString guarded_update(const per_http& table, const QString& id, qint64 old_value, qint64 new_value)
{
    return QStringLiteral(" update ") + table.tblname + QStringLiteral(" set points=") + money::format(new_value) +
           QStringLiteral(" where 1=1 and id=") + id + QStringLiteral(" and points=") + money::format(old_value);
}

bool same_money(const QString& a, const QString& b)
{
    const std::optional<qint64> x = money::parse(a), y = money::parse(b);
    return x && y && *x == *y;
}

// ---------------------------------------------------------------- the log line of a guarded update

enum class LogWrite { Written, Kept };

/// Sends the log line of an applied recharge; the record stays (state Unlogged) unless the
/// service confirmed it.
LogWrite write_log_line(per_http& table, const RechargeEnv& env, PendingRecharge& e)
{
    e.state = PendingRecharge::State::Unlogged;
    e.sent_at = now_ms(env);
    e.answered_at = 0;
    e.next_check = e.sent_at + settle_delay(env);
    env.journal->put(e);
    const QString line = table.build_log_sql(e.uid, e.uname, kAction, e.amount,
                                             QDateTime::fromString(e.sdate, QStringLiteral("yyyy/MM/dd HH:mm:ss")),
                                             e.old_balance, e.person);
    const int before = table.request_count;
    QString error;
    try {
        if (table.update_sql(line)) {
            env.journal->remove(e.request_id);
            return LogWrite::Written;
        }
        error = QStringLiteral("服务拒绝了充值记录");
        e.answered_at = nothing_in_flight; // refused: it did not run
    } catch (const std::exception& ex) {
        error = error_text(ex);
        if (failure_kind(table, before) != Heard::Lost)
            e.answered_at = nothing_in_flight;
    }
    e.detail = error;
    env.journal->put(e);
    write_log(env, QStringLiteral("充值记录暂存本机"), describe(e) + QStringLiteral(": ") + error);
    return LogWrite::Kept;
}

// ---------------------------------------------------------------- settling one record

SettledRecharge settle_action(per_http& table, const RechargeEnv& env, PendingRecharge e)
{
    SettledRecharge s;
    // The same request again: the service applies it once, whenever the first copy arrived.
    e.sent_at = now_ms(env);
    const ActionAnswer a = send_action(table, e);
    switch (a.kind) {
    case ActionAnswer::Applied:
    case ActionAnswer::Repeated:
        env.journal->remove(e.request_id);
        e.old_balance = a.old_balance;
        e.new_balance = a.new_balance;
        s.outcome = SettledRecharge::Outcome::Applied;
        s.points = a.points;
        write_log(env, QStringLiteral("充值结果已确认: 已到账"), describe(e));
        break;
    case ActionAnswer::Missing:
    case ActionAnswer::Refused:
    case ActionAnswer::NotOffered:
        // The service answered for this request id (or has no such action, so the first copy
        // found none either): no copy of it applied, and none will.
        env.journal->remove(e.request_id);
        s.outcome = SettledRecharge::Outcome::NotApplied;
        s.detail = a.detail;
        write_log(env, QStringLiteral("充值结果已确认: 未执行"), describe(e) + QStringLiteral(": ") + a.detail);
        break;
    default:
        e.detail = a.detail;
        e.next_check = now_ms(env) + settle_delay(env);
        env.journal->put(e);
        s.outcome = SettledRecharge::Outcome::Pending;
        s.detail = a.detail;
        break;
    }
    s.entry = e;
    return s;
}

SettledRecharge settle_statement(per_http& table, const RechargeEnv& env, PendingRecharge e)
{
    SettledRecharge s;
    s.outcome = SettledRecharge::Outcome::Pending;
    const qint64 now = now_ms(env);
    QString points, error;
    const Read read = read_balance(table, e.uid, points, error);
    if (read == Read::NoRow) {
        env.journal->remove(e.request_id);
        s.outcome = SettledRecharge::Outcome::NotApplied;
        s.detail = QStringLiteral("该用户已不存在");
        s.entry = e;
        return s;
    }
    bool applied = false;
    if (read == Read::Ok) {
        applied = same_money(points, e.new_balance);
        if (!applied && !same_money(points, e.old_balance)) {
            // Changed since: a later recharge computed from this one's result says it applied.
            QString ignored;
            applied = log_lines_exist(table,
                                      QStringLiteral("uid=") + e.uid + QStringLiteral(" and oldval=") +
                                          quoted(e.new_balance) + QStringLiteral(" and sdate>=") + quoted(e.sdate),
                                      ignored) == Exists::Yes;
        }
        if (!applied) {
            if (e.answered_at == 0) {
                // The first answer since the lost update: a copy of it may still be running.
                e.answered_at = now;
            } else if (now >= e.answered_at + settle_delay(env)) {
                env.journal->remove(e.request_id);
                s.outcome = SettledRecharge::Outcome::NotApplied;
                s.points = points;
                s.entry = e;
                write_log(env, QStringLiteral("充值结果已确认: 未执行"),
                          describe(e) + QStringLiteral(" 现余额 ") + points);
                return s;
            }
        }
    } else {
        e.detail = error;
    }
    if (applied) {
        s.outcome = SettledRecharge::Outcome::Applied;
        s.points = points;
        write_log(env, QStringLiteral("充值结果已确认: 已到账"), describe(e));
        s.log_pending = write_log_line(table, env, e) == LogWrite::Kept;
        s.entry = e;
        return s;
    }
    e.next_check = now + settle_delay(env);
    env.journal->put(e);
    s.entry = e;
    return s;
}

SettledRecharge settle_log_line(per_http& table, const RechargeEnv& env, PendingRecharge e)
{
    SettledRecharge s;
    s.outcome = SettledRecharge::Outcome::Pending;
    const qint64 now = now_ms(env);
    QString error;
    const Exists exists = log_line_exists(table, e, error);
    if (exists == Exists::Yes) {
        env.journal->remove(e.request_id);
        s.outcome = SettledRecharge::Outcome::Logged;
        write_log(env, QStringLiteral("充值记录已写入"), describe(e));
    } else if (exists == Exists::No && e.answered_at != 0 && now >= e.answered_at + settle_delay(env)) {
        // No copy of an earlier insert can still arrive: write it now.
        if (write_log_line(table, env, e) == LogWrite::Written) {
            s.outcome = SettledRecharge::Outcome::Logged;
            write_log(env, QStringLiteral("充值记录已补写"), describe(e));
        } else {
            s.detail = e.detail;
        }
    } else {
        if (exists == Exists::No && e.answered_at == 0)
            e.answered_at = now;
        if (exists == Exists::Failed)
            e.detail = error;
        e.next_check = now + settle_delay(env);
        env.journal->put(e);
        s.detail = e.detail;
    }
    s.entry = e;
    return s;
}

SettledRecharge settle_one(per_http& table, const RechargeEnv& env, const PendingRecharge& e)
{
    if (e.state == PendingRecharge::State::Unlogged)
        return settle_log_line(table, env, e);
    if (e.mode == PendingRecharge::Mode::Action)
        return settle_action(table, env, e);
    return settle_statement(table, env, e);
}

// ---------------------------------------------------------------- the two ways of a recharge

/// Waits until the service's budget has passed since the request left, saying why.
void wait_for_outcome(const RechargeEnv& env, qint64 since)
{
    const qint64 left = since + settle_delay(env) - now_ms(env);
    if (left <= 0)
        return;
    say(env, QStringLiteral("服务未应答，充值结果未知。正在等待服务的处理时限(%1 秒)过后确认结果…")
                 .arg((left + 999) / 1000));
    wait_ms(env, left);
}

void keep_unknown(const RechargeEnv& env, PendingRecharge& e, RechargeResult& r)
{
    e.next_check = now_ms(env) + settle_delay(env);
    e.detail = r.detail;
    env.journal->put(e);
    r.outcome = RechargeOutcome::Unknown;
    r.pending = e;
    write_log(env, QStringLiteral("充值结果未知"), describe(e) + QStringLiteral(": ") + r.detail);
}

/// The recharge through the service's action. False when the service does not offer it.
bool recharge_by_action(per_http& table, const RechargeEnv& env, PendingRecharge& e, RechargeResult& r)
{
    for (int round = 0; round < 2; ++round) {
        e.sent_at = now_ms(env);
        const ActionAnswer a = send_action(table, e);
        r.detail = a.detail;
        switch (a.kind) {
        case ActionAnswer::Applied:
        case ActionAnswer::Repeated:
            env.journal->remove(e.request_id);
            r.outcome = RechargeOutcome::Done;
            r.by_action = true;
            r.old_balance = a.old_balance;
            r.new_balance = a.new_balance;
            r.points = a.points;
            return true;
        case ActionAnswer::Missing:
            env.journal->remove(e.request_id);
            r.outcome = RechargeOutcome::Missing;
            return true;
        case ActionAnswer::Refused:
            env.journal->remove(e.request_id);
            r.outcome = RechargeOutcome::Refused;
            return true;
        case ActionAnswer::NotOffered:
            // No such action: the first copy found none either; the two statements instead.
            return false;
        case ActionAnswer::NotArrived:
            if (round == 0) {
                env.journal->remove(e.request_id);
                r.outcome = RechargeOutcome::Refused;
                return true;
            }
            keep_unknown(env, e, r);
            return true;
        case ActionAnswer::Lost:
            if (round > 0) {
                keep_unknown(env, e, r);
                return true;
            }
            write_log(env, QStringLiteral("充值应答丢失"), describe(e) + QStringLiteral(": ") + a.detail);
            // Once the service's budget has passed, the first copy has ended one way or the
            // other; the same request again tells which, and applies it if it had not.
            wait_for_outcome(env, e.sent_at);
            say(env, QStringLiteral("正在确认充值结果…"));
            break;
        }
    }
    return true;
}

/// Reads the balance after a guarded update whose reply was lost, until the outcome is settled
/// or cannot be: applied, not applied (current holds the balance read), or unknown.
enum class Settled { Applied, NotApplied, Missing, Unknown };

Settled settle_lost_update(per_http& table, const RechargeEnv& env, PendingRecharge& e, QString& current,
                           RechargeResult& r)
{
    qint64 since = e.sent_at;
    for (int read_no = 0; read_no < 2; ++read_no) {
        wait_for_outcome(env, since);
        say(env, QStringLiteral("正在确认充值结果…"));
        QString points, error;
        const Read read = read_balance(table, e.uid, points, error);
        if (read == Read::NoRow)
            return Settled::Missing;
        if (read == Read::Failed) {
            r.detail += QStringLiteral("; ") + error;
            return Settled::Unknown;
        }
        if (same_money(points, e.new_balance)) {
            current = points;
            return Settled::Applied;
        }
        if (read_no == 1) {
            current = points;
            return Settled::NotApplied;
        }
        // The service answered, so the lost update has left its queue; it ends within one
        // budget from now.
        e.answered_at = since = now_ms(env);
        env.journal->put(e);
    }
    return Settled::Unknown;
}

/// The recharge as a guarded update followed by the log line.
void recharge_by_statements(per_http& table, const RechargeEnv& env, PendingRecharge& e, qint64 old_value,
                            qint64 amount, RechargeResult& r)
{
    e.mode = PendingRecharge::Mode::Statements;
    bool applied = false;
    std::optional<qint64> new_value;
    QString current;
    // The sum starts from the balance the service holds now, not from the grid's: whether the
    // update applied is judged from the balance read back (it did when that is the new one),
    // and a new balance computed from a stale one may already be there by chance.
    {
        QString error;
        const Read read = read_balance(table, e.uid, current, error);
        if (read != Read::Ok) {
            env.journal->remove(e.request_id);
            r.detail = error;
            r.outcome = read == Read::NoRow ? RechargeOutcome::Missing : RechargeOutcome::Refused;
            return;
        }
        const std::optional<qint64> held = money::parse(current);
        if (!held) {
            env.journal->remove(e.request_id);
            r.outcome = RechargeOutcome::BadBalance;
            return;
        }
        old_value = *held;
    }
    for (int attempt = 0; attempt < max_attempts && !applied; ++attempt) {
        new_value = money::add(old_value, amount);
        if (!new_value) {
            env.journal->remove(e.request_id);
            r.outcome = RechargeOutcome::BadAmount;
            return;
        }
        e.old_balance = money::format(old_value);
        e.new_balance = money::format(*new_value);
        e.state = PendingRecharge::State::Unknown;
        e.sent_at = now_ms(env);
        e.answered_at = 0;
        e.next_check = e.sent_at + settle_delay(env);
        env.journal->put(e);

        ++r.updates_sent;
        const int before = table.request_count;
        bool answered_ok = false;
        Heard heard = Heard::Answered;
        try {
            answered_ok = table.update_sql(guarded_update(table, e.uid, old_value, *new_value));
        } catch (const std::exception& ex) {
            r.detail = error_text(ex);
            heard = failure_kind(table, before);
        }
        if (heard == Heard::NotArrived || heard == Heard::Refused || (heard == Heard::Answered && !answered_ok)) {
            // Nothing ran ("ERR_", a refusal, or it never reached the service).
            env.journal->remove(e.request_id);
            r.outcome = RechargeOutcome::Refused;
            return;
        }
        if (heard == Heard::Answered) {
            // The statement ran; whether it changed the balance is read back, never taken from
            // the number after "OK_": it applied when the balance is the new one.
            e.answered_at = nothing_in_flight;
            QString points, error;
            const Read read = read_balance(table, e.uid, points, error);
            if (read == Read::NoRow) {
                env.journal->remove(e.request_id);
                r.outcome = RechargeOutcome::Missing;
                return;
            }
            if (read == Read::Failed) {
                r.detail = error;
                keep_unknown(env, e, r);
                return;
            }
            current = points;
            if (same_money(points, e.new_balance)) {
                applied = true;
                break;
            }
            // Neither the new balance nor the one the update was guarded by: another recharge
            // changed it between our update and the read-back, after ours or instead of it. The
            // balance cannot tell which, so here alone the number of rows the update changed
            // decides (retrying an update that applied would add the amount twice).
            if (!same_money(points, e.old_balance) && table.last_id > 0) {
                applied = true;
                break;
            }
        } else {
            write_log(env, QStringLiteral("充值应答丢失"), describe(e) + QStringLiteral(": ") + r.detail);
            switch (settle_lost_update(table, env, e, current, r)) {
            case Settled::Applied:
                applied = true;
                continue;
            case Settled::Missing:
                env.journal->remove(e.request_id);
                r.outcome = RechargeOutcome::Missing;
                return;
            case Settled::Unknown:
                keep_unknown(env, e, r);
                return;
            case Settled::NotApplied:
                break;
            }
        }
        // Not applied (another recharge came first): compute again from the service's balance.
        const std::optional<qint64> now_value = money::parse(current);
        if (!now_value) {
            env.journal->remove(e.request_id);
            r.outcome = RechargeOutcome::BadBalance;
            return;
        }
        old_value = *now_value;
    }
    if (!applied) {
        env.journal->remove(e.request_id);
        r.outcome = RechargeOutcome::Busy;
        return;
    }
    r.old_balance = e.old_balance;
    r.new_balance = e.new_balance;
    r.points = current;
    if (write_log_line(table, env, e) == LogWrite::Written) {
        r.outcome = RechargeOutcome::Done;
        return;
    }
    r.outcome = RechargeOutcome::LogPending;
    r.detail = e.detail;
    r.pending = e;
}

} // namespace

RechargeResult recharge(per_http& table, const RechargeInput& in, const RechargeEnv& env)
{
    RechargeResult r;
    if (in.id.isEmpty() || !tbl_query::is_plain_number(in.id)) {
        r.outcome = RechargeOutcome::NoId;
        return r;
    }
    const std::optional<qint64> amount = money::parse_amount(in.amount);
    const std::optional<qint64> old_value = money::parse(in.balance);
    if (!old_value) {
        r.outcome = RechargeOutcome::BadBalance;
        return r;
    }
    if (!amount || !money::add(*old_value, *amount)) {
        r.outcome = RechargeOutcome::BadAmount;
        return r;
    }

    const Running running;
    PendingRecharge e;
    e.request_id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    e.uid = in.id;
    e.uname = in.name;
    e.amount = in.amount.trimmed();
    e.old_balance = money::format(*old_value);
    e.new_balance = money::format(*money::add(*old_value, *amount));
    e.sdate = per_http::log_date(QDateTime::currentDateTime());
    e.person = table.settings.operator_name;
    e.sent_at = now_ms(env);
    const int requests_at_start = table.request_count;
    try {
        // An earlier recharge of this account whose outcome is not known yet comes first.
        const std::optional<PendingRecharge> earlier = env.journal->of_account(in.id);
        if (earlier && earlier->state == PendingRecharge::State::Unknown) {
            r.outcome = RechargeOutcome::Blocked;
            r.pending = earlier;
            return r;
        }
        // Recorded before anything leaves: a lost reply, or the end of the program, loses nothing.
        env.journal->put(e);
        if (!recharge_by_action(table, env, e, r))
            recharge_by_statements(table, env, e, *old_value, *amount, r);
    } catch (const AppError& ex) {
        // The local record could not be written; what left already is kept in app.log.
        if (r.outcome == RechargeOutcome::Done || r.outcome == RechargeOutcome::LogPending)
            return r;
        r.detail = ex.text();
        r.outcome = table.request_count > requests_at_start ? RechargeOutcome::Unknown : RechargeOutcome::NotSaved;
        write_log(env, QStringLiteral("充值本机记录失败"), describe(e) + QStringLiteral(": ") + r.detail);
        return r;
    }
    if (r.outcome == RechargeOutcome::Done || r.outcome == RechargeOutcome::LogPending)
        write_log(env, kAction,
                  QStringLiteral("编号 %1 名称 %2 余额 %3 -> %4 充值 %5 操作员 %6")
                      .arg(in.id, in.name, r.old_balance, r.new_balance, e.amount, e.person));
    return r;
}

QList<SettledRecharge> settle_pending(per_http& table, const RechargeEnv& env, const QString& uid, bool logs_only,
                                      bool force)
{
    QList<SettledRecharge> out;
    if (t_running > 0)
        return out;
    const Running running;
    for (const PendingRecharge& e : env.journal->all()) {
        if (!uid.isEmpty() && e.uid != uid)
            continue;
        if ((logs_only && e.state != PendingRecharge::State::Unlogged) || (!force && e.next_check > now_ms(env))) {
            SettledRecharge s;
            s.entry = e;
            out << s;
            continue;
        }
        out << settle_one(table, env, e);
    }
    return out;
}

QStringList recharge_messages(const RechargeResult& r, const RechargeInput& in)
{
    const QString balance = r.points.isEmpty() ? QString() : QStringLiteral("\n当前余额: ") + r.points;
    switch (r.outcome) {
    case RechargeOutcome::Done:
        return {QStringLiteral("充值成功!") + balance};
    case RechargeOutcome::LogPending:
        return {QStringLiteral("充值成功!") + balance,
                QStringLiteral("充值记录暂未写入服务: %1\n单位编号: %2  余额: %3 -> %4  充值: %5\n"
                               "该记录已保存在本机，服务恢复后自动补写；在此之前“用户充值记录”中显示为待写入。")
                    .arg(r.detail, in.id, r.old_balance, r.new_balance, in.amount)};
    case RechargeOutcome::BadBalance:
        return {QStringLiteral("现有余额不是有效数值,不能充值!")};
    case RechargeOutcome::BadAmount:
        return {QStringLiteral("充值数值错误")};
    case RechargeOutcome::NoId:
        return {QStringLiteral("没有个体信息!!!!")};
    case RechargeOutcome::Refused:
        return {QStringLiteral("充值失败!") + (r.detail.isEmpty() ? QString() : QStringLiteral("\n") + r.detail)};
    case RechargeOutcome::Missing:
        return {QStringLiteral("充值失败!该用户已不存在。")};
    case RechargeOutcome::Busy:
        return {QStringLiteral("充值失败!余额正被其他操作修改,请稍后重试。")};
    case RechargeOutcome::Unknown:
        return {QStringLiteral("充值结果未知!服务没有应答，该笔充值可能已执行，也可能没有执行。\n"
                               "单位编号: %1  充值: %2\n"
                               "本机已记下该笔充值，服务恢复后自动确认结果；确认之前不能再为该用户充值。")
                    .arg(in.id, in.amount)};
    case RechargeOutcome::Blocked:
        return {QStringLiteral("该用户上一笔充值(%1 充值 %2)的结果尚未确认，确认之前不能再为该用户充值。\n"
                               "服务恢复后自动确认，请稍后再试。")
                    .arg(r.pending ? r.pending->sdate : QString(), r.pending ? r.pending->amount : QString())};
    case RechargeOutcome::NotSaved:
        return {QStringLiteral("充值未执行: 本机无法记录该笔充值。\n") + r.detail};
    }
    return {};
}

QString settled_message(const SettledRecharge& s)
{
    const PendingRecharge& e = s.entry;
    switch (s.outcome) {
    case SettledRecharge::Outcome::Applied:
        return QStringLiteral("上一笔充值已确认到账: 单位编号 %1 %2 充值 %3(%4)%5。")
                   .arg(e.uid, e.uname, e.amount, e.sdate,
                        s.points.isEmpty() ? QString() : QStringLiteral("，当前余额 ") + s.points) +
               (s.log_pending ? QStringLiteral("\n充值记录暂存本机，服务恢复后自动补写。") : QString());
    case SettledRecharge::Outcome::NotApplied:
        return QStringLiteral("上一笔充值未执行: 单位编号 %1 %2 充值 %3(%4)没有记入余额%5，可重新充值。")
            .arg(e.uid, e.uname, e.amount, e.sdate,
                 s.detail.isEmpty() ? QString() : QStringLiteral("(") + s.detail + u')');
    default:
        return {};
    }
}

QString pending_state_text(const PendingRecharge& e)
{
    return e.state == PendingRecharge::State::Unknown ? QStringLiteral("待确认") : QStringLiteral("待写入");
}

} // namespace accounts
