// Recharges through a reference service that is slowed (a row lock held longer than the
// client waits), frozen (SIGSTOP) and killed at the points of a recharge (a forwarding proxy
// that kills it right before or right after a request), once through the service's recharge
// action and once through a service without it (the guarded update and the log line as two
// statements). For every account afterwards: the balance change, the sum of its log lines and
// what the operator was told succeeded are the same.
//
// Each test runs a private service (its own time budget, killed and started again at will)
// on the test database; the recharges are recorded in the test's local database.

#include "accounts/core/recharge.h"
#include "fault_proxy.h"
#include "platform/money.h"
#include "private_service.h"
#include "remote/table/definitions.h"
#include "testenv.h"

#include "qt_print.h"
#include "service_urls.h"
#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using accounts::RechargeOutcome;
using accounts::SettledRecharge;

/// The service's budget in these tests, and what the client is told of it.
constexpr int kBudgetMs = 3000;
const QString kLockConnection = QStringLiteral("recharge_faults_lock");
constexpr int kMarginMs = 500;

enum class Way { Action, Statements };

std::string wayName(const ::testing::TestParamInfo<Way>& info)
{
    return info.param == Way::Action ? "ByAction" : "ByStatements";
}

QString serviceValue(const QString& sql)
{
    return testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n')).value(1);
}

qint64 hundredths(const QString& text)
{
    return money::parse(text.isEmpty() ? QStringLiteral("0") : text).value_or(-1);
}

class RechargeFaults : public ::testing::TestWithParam<Way>
{
protected:
    static void SetUpTestSuite() { testenv::resetServiceDb(); }

    void SetUp() override
    {
        testenv::adminSql("food_service", "DELETE FROM school_log WHERE uid >= 900;"
                                          "DELETE FROM school WHERE id >= 900;"
                                          "INSERT INTO school (id, unitname, points, ent_type, state) VALUES "
                                          "(901, '张三', 100, '个人', ''), (902, '李四', 0.1, '个人', ''),"
                                          "(903, '王五', 50, '个人', '');");
        start = {{"901", hundredths("100")}, {"902", hundredths("0.1")}, {"903", hundredths("50")}};
        told.clear();
        db = testenv::localDb(QStringLiteral("recharge_faults"));
        journal = std::make_unique<accounts::RechargeJournal>(db);
        for (const accounts::PendingRecharge& e : journal->all())
            journal->remove(e.request_id);

        startService();
        proxy = std::make_unique<FaultProxy>(service->port());
        table = tbl_query::create<per_http>("school");
        const QString base = proxy->baseUrl();
        const QString hooks = GetParam() == Way::Statements ? QStringLiteral("__test/no_recharge/") : QString();
        // The seed comes from the service itself; the table and the recharge through the hooks.
        const Tusegroup hooked = serviceUrls(base + hooks);
        table->settings.url_gettoken = serviceUrls(base).url_gettoken;
        table->settings.url_tbljson = hooked.url_tbljson;
        table->settings.url_recharge = hooked.url_recharge;
        table->settings.operator_name = QStringLiteral("管理员");

        env.journal = journal.get();
        env.budget_ms = kBudgetMs;
        env.margin_ms = kMarginMs;
        env.log = [this](const QString& title, const QString& text) { logged << title + ": " + text; };
        env.status = [this](const QString& text) { statuses << text; };
    }

    void TearDown() override
    {
        if (releaser.joinable())
            releaser.join();
        if (frozen)
            ::kill(pid_t(service->pid()), SIGCONT);
        dropLockConnection();
        table.reset();
        proxy.reset();
        service.reset();
    }

    void startService()
    {
        service = std::make_unique<svctest::PrivateService>(
            std::vector<std::string>{"--request-budget-ms=" + std::to_string(kBudgetMs)});
        ASSERT_TRUE(service->running());
        if (proxy)
            proxy->setUpstream(service->port());
    }

    /// Kills the service from the proxy's thread (by its process id).
    std::function<void()> killer()
    {
        const pid_t pid = pid_t(service->pid());
        return [pid] { ::kill(pid, SIGKILL); };
    }

    /// Freezes the service (from the proxy's thread, when the request that changes the balance
    /// arrives, before it is passed on).
    void freezeAtTheRequest()
    {
        const pid_t pid = pid_t(service->pid());
        frozen = true;
        proxy->failNext(balanceRequest(), FaultProxy::Fault::Before, [pid] { ::kill(pid, SIGSTOP); });
    }
    void thaw()
    {
        frozen = false;
        ::kill(pid_t(service->pid()), SIGCONT);
    }

    /// The request that changes the balance (the action, or the guarded update).
    QByteArray balanceRequest() const
    {
        return GetParam() == Way::Action ? QByteArrayLiteral("request_id") : QByteArrayLiteral("set points=");
    }

    /// Releases the row lock held by holdRowLock `ms` after the request that changes the
    /// balance reached the service (the holding connection is ended, so its transaction rolls
    /// back), wherever the client spent its time before sending it.
    void releaseLockAfterTheRequest(const QString& holder, int ms)
    {
        ASSERT_FALSE(holder.isEmpty());
        proxy->failNext(balanceRequest(), FaultProxy::Fault::Before, [this, holder, ms] {
            releaser = std::thread([holder, ms] {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                testenv::adminSql(QStringLiteral("food_service"), QStringLiteral("KILL %1;").arg(holder));
            });
        });
    }

    /// A recharge as the window makes it, with what the operator is told counted.
    accounts::RechargeResult recharge(const QString& id, const QString& amount)
    {
        const accounts::RechargeInput in{id, names.at(id), currentBalance(id), amount};
        const accounts::RechargeResult r = accounts::recharge(*table, in, env);
        if (r.outcome == RechargeOutcome::Done || r.outcome == RechargeOutcome::LogPending) {
            told[id] += hundredths(amount);
            EXPECT_TRUE(accounts::recharge_messages(r, in).first().startsWith("充值成功!"));
        }
        return r;
    }

    /// Settles what is kept until nothing is (or a bound of rounds), counting what is told.
    void settleAll()
    {
        for (int round = 0; round < 8; ++round) {
            const QList<SettledRecharge> settled = accounts::settle_pending(*table, env, {}, false, true);
            for (const SettledRecharge& s : settled) {
                if (s.outcome == SettledRecharge::Outcome::Applied) {
                    told[s.entry.uid] += hundredths(s.entry.amount);
                    EXPECT_TRUE(accounts::settled_message(s).startsWith("上一笔充值已确认到账"))
                        << accounts::settled_message(s).toStdString();
                }
            }
            if (journal->all().isEmpty())
                return;
            QThread::msleep(kBudgetMs + kMarginMs);
        }
        ADD_FAILURE() << "recharges still kept after settling";
    }

    /// What the service holds now.
    QString currentBalance(const QString& id)
    {
        return money::format(hundredths(serviceValue("SELECT points FROM school WHERE id=" + id)));
    }

    /// For every account: balance change = sum of its log lines = what was told succeeded.
    void expectBooksBalance()
    {
        for (const auto& [id, before] : start) {
            SCOPED_TRACE(id.toStdString());
            const qint64 now = hundredths(serviceValue("SELECT points FROM school WHERE id=" + id));
            const qint64 logs = hundredths(
                serviceValue("SELECT COALESCE(SUM(CAST(val AS DECIMAL(16,2))), 0) FROM school_log WHERE uid=" + id));
            const qint64 said = told.count(id) ? told.at(id) : 0;
            EXPECT_EQ(now - before, logs);
            EXPECT_EQ(logs, said);
        }
    }

    /// Locks the account's row in a transaction of a connection of the test's own and returns
    /// that connection's id; the lock is held once this returns, until the connection ends.
    QString holdRowLock(const QString& id)
    {
        QSqlDatabase lockDb = QSqlDatabase::database(testenv::openServiceConnection(kLockConnection));
        QSqlQuery q(lockDb);
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next()) << q.lastError().text().toStdString();
        const QString holder = q.value(0).toString();
        EXPECT_TRUE(lockDb.transaction()) << lockDb.lastError().text().toStdString();
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT points FROM school WHERE id=%1 FOR UPDATE").arg(id)) && q.next())
            << q.lastError().text().toStdString();
        return holder;
    }

    /// Forgets the connection of holdRowLock (ended by the release, or rolled back here).
    static void dropLockConnection()
    {
        if (!QSqlDatabase::contains(kLockConnection))
            return;
        {
            QSqlDatabase lockDb = QSqlDatabase::database(kLockConnection, false);
            if (lockDb.isOpen())
                lockDb.rollback();
            lockDb.close();
        }
        QSqlDatabase::removeDatabase(kLockConnection);
    }

    const std::map<QString, QString> names = {{"901", "张三"}, {"902", "李四"}, {"903", "王五"}};
    std::map<QString, qint64> start;
    std::map<QString, qint64> told;
    QSqlDatabase db;
    std::unique_ptr<accounts::RechargeJournal> journal;
    std::unique_ptr<svctest::PrivateService> service;
    std::unique_ptr<FaultProxy> proxy;
    std::unique_ptr<per_http> table;
    accounts::RechargeEnv env;
    std::thread releaser; ///< ends a held row lock (releaseLockAfterTheRequest)
    QStringList logged, statuses;
    bool frozen = false;
};

} // namespace

INSTANTIATE_TEST_SUITE_P(Ways, RechargeFaults, ::testing::Values(Way::Action, Way::Statements), wayName);

// The balance row is locked longer than the client waits for a reply: the reply is lost while
// the service still works on it, or gives up at its budget. The recharge is not called failed;
// the client waits until the service's budget has passed and then learns whether it applied,
// and it applies once.
TEST_P(RechargeFaults, ASlowedServiceIsWaitedForNotCalledFailed)
{
    // Released within the service's budget, and after it (counted from the request's arrival).
    for (const int lockMs : {2600, 4200}) {
        SCOPED_TRACE(lockMs);
        statuses.clear();
        const QString before = currentBalance("901");
        releaseLockAfterTheRequest(holdRowLock("901"), lockMs);
        const accounts::RechargeResult r = recharge("901", "10");
        if (releaser.joinable())
            releaser.join();
        dropLockConnection();
        EXPECT_EQ(r.outcome, RechargeOutcome::Done) << r.detail.toStdString();
        EXPECT_EQ(r.points, money::format(hundredths(before) + 1000));
        EXPECT_TRUE(statuses.join('\n').contains("充值结果未知")) << statuses.join('\n').toStdString();
        EXPECT_TRUE(journal->all().isEmpty());
        expectBooksBalance();
    }
    // The next recharge of the account is not held back.
    EXPECT_EQ(recharge("901", "5").outcome, RechargeOutcome::Done);
    expectBooksBalance();
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM school_log WHERE uid=901"), "3");
}

// The service is frozen as the request arrives: the request waits in it. The operator is told
// the outcome is unknown (never "充值失败!"), the account takes no second recharge until it is
// known, and once the service runs again the kept recharge is settled: it applied once, with
// its log line.
TEST_P(RechargeFaults, AFrozenServiceLeavesTheOutcomeUnknownUntilItRunsAgain)
{
    freezeAtTheRequest();
    const accounts::RechargeResult r = recharge("902", "10");
    EXPECT_EQ(r.outcome, RechargeOutcome::Unknown);
    const QStringList shown = accounts::recharge_messages(r, {"902", "李四", "0.1", "10"});
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown[0].startsWith("充值结果未知")) << shown[0].toStdString();
    EXPECT_TRUE(r.points.isEmpty()); // no balance is shown before the outcome is known

    const int sent = table->request_count;
    const accounts::RechargeResult again = recharge("902", "10");
    EXPECT_EQ(again.outcome, RechargeOutcome::Blocked);
    EXPECT_EQ(table->request_count, sent);
    // Another account is not held back by it (its own outcome is unknown too while frozen).
    thaw();
    EXPECT_EQ(recharge("903", "1").outcome, RechargeOutcome::Done);

    settleAll();
    EXPECT_EQ(currentBalance("902"), "10.1");
    expectBooksBalance();
    EXPECT_EQ(recharge("902", "2").outcome, RechargeOutcome::Done);
    expectBooksBalance();
}

// The service is killed right before the request reaches it (the action), or right before
// the log line reaches it (the two statements: the balance changed, the line did not).
TEST_P(RechargeFaults, KilledBeforeTheRequest)
{
    const bool action = GetParam() == Way::Action;
    proxy->failNext(action ? QByteArrayLiteral("request_id") : QByteArrayLiteral("_log (uid"),
                    FaultProxy::Fault::DropBefore, killer());
    const accounts::RechargeResult r = recharge("901", "12.5");
    if (action) {
        // Nothing applied, but the client cannot know that: unknown, kept.
        EXPECT_EQ(r.outcome, RechargeOutcome::Unknown) << r.detail.toStdString();
        EXPECT_EQ(currentBalance("901"), "100");
    } else {
        // The balance changed and the operator is told so; the log line is kept here.
        EXPECT_EQ(r.outcome, RechargeOutcome::LogPending) << r.detail.toStdString();
        EXPECT_EQ(r.points, "112.5");
        ASSERT_EQ(journal->all().size(), 1);
        EXPECT_EQ(accounts::pending_state_text(journal->all().first()), "待写入");
    }
    startService();
    settleAll();
    EXPECT_EQ(currentBalance("901"), "112.5");
    expectBooksBalance();
}

// The service is killed right after it did the work, before the reply left: the balance and
// (with the action) the log line are written, the client hears nothing.
TEST_P(RechargeFaults, KilledAfterTheRequest)
{
    const bool action = GetParam() == Way::Action;
    proxy->failNext(action ? QByteArrayLiteral("request_id") : QByteArrayLiteral("set points="),
                    FaultProxy::Fault::DropAfter, killer());
    const accounts::RechargeResult r = recharge("903", "7");
    EXPECT_EQ(r.outcome, RechargeOutcome::Unknown) << r.detail.toStdString();
    EXPECT_EQ(currentBalance("903"), "57");
    ASSERT_EQ(journal->all().size(), 1);
    EXPECT_EQ(accounts::pending_state_text(journal->all().first()), "待确认");
    // Until the outcome is known the account takes no other recharge.
    EXPECT_EQ(recharge("903", "1").outcome, RechargeOutcome::Blocked);
    startService();
    settleAll();
    EXPECT_EQ(currentBalance("903"), "57");
    expectBooksBalance();
}
