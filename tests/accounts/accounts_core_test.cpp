// The account rules without widgets: exact money, managed districts, the log search condition,
// the code-table checks; and the recharge against the test reference service, concurrent
// recharges and failures at each step included.

#include "accounts/core/account_rules.h"
#include "accounts/core/recharge.h"
#include "platform/money.h"
#include "remote/table/definitions.h"
#include "testenv.h"

#include "qt_print.h"
#include "service_urls.h"
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

namespace {

Tusegroup serviceSettings(const QString& prefix = {})
{
    // The seed comes from the service itself, the table and reports through the hooks of
    // prefix; no recharge action (the two statements).
    const Tusegroup hooked = serviceUrls(testenv::serviceBaseUrl() + prefix);
    Tusegroup s;
    s.url_gettoken = serviceUrls().url_gettoken;
    s.url_tbljson = hooked.url_tbljson;
    s.url_report = hooked.url_report;
    s.operator_name = QStringLiteral("管理员");
    return s;
}

QString serviceValue(const QString& sql)
{
    return testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n')).value(1);
}

} // namespace

// ---------------------------------------------------------------- money

TEST(Money, SumsAreExactAndWrittenInTheGeneralFormat)
{
    struct Case
    {
        QString balance;
        QString amount;
        QString sum; // empty: refused
    };
    const QList<Case> cases = {
        {"100", "50.5", "150.5"},
        {"0.1", "0.2", "0.3"},
        {"99999999999.99", "0.01", "100000000000"},
        {"100", "12.5", "112.5"},
        {"100", "0", "100"},
        {"345.25", "0.75", "346"},
        {"-5.5", "5.5", "0"},
        {"-10", "2.25", "-7.75"},
        {"0", "0.05", "0.05"},
        {"1.10", "1.000", "2.1"},
        {"9999999999999.98", "0.01", "9999999999999.99"},
        {"9999999999999.99", "0.01", ""}, // 16 significant digits
        {"1", "0.001", ""},               // more than two decimals
        {"1", "1e3", ""},
        {"1", "-1", ""},
        {"1", "", ""},
        {"1", " 2 ", "3"},
        {"1", "1,5", ""},
        {"1", ".5", "1.5"},
        {"1", "+2.", "3"},
        {"1", "12345678901234", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.balance + " + " + c.amount).toStdString());
        const auto b = money::parse(c.balance);
        ASSERT_TRUE(b.has_value());
        const auto a = money::parse_amount(c.amount);
        const auto sum = a ? money::add(*b, *a) : std::nullopt;
        EXPECT_EQ(sum ? money::format(*sum) : QString(), c.sum);
        EXPECT_EQ(accounts::validate_recharge(c.balance, c.amount), c.sum.isEmpty() ? "充值数值错误" : "");
    }
    for (const QString& bad : QStringList{"", "abc", "1.2.3", "NaN", "inf", "1e2", "--1", "0x10", "１２", "1.005"})
        EXPECT_FALSE(money::parse(bad).has_value()) << bad.toStdString();
    EXPECT_EQ(money::format(-5), "-0.05");
    EXPECT_EQ(money::format(0), "0");
}

// ---------------------------------------------------------------- managed districts

TEST(Scope, SplitAndJoinRoundTrip)
{
    struct Case
    {
        QString scope;
        QStringList entries;
        QString joined;
    };
    const QList<Case> cases = {
        {"A市-甲区/A市-乙区/", {"A市-甲区", "A市-乙区"}, "A市-甲区/A市-乙区/"},
        {"", {}, ""},
        {"南京市-玄武区/", {"南京市-玄武区"}, "南京市-玄武区/"},
        {"A-x//B-y/", {"A-x", "", "B-y"}, "A-x//B-y/"},
        {"A-x/B-y", {"A-x", "B-y"}, "A-x/B-y/"}, // written by another program: saved with the "/"
        {"福州市-/", {"福州市-"}, "福州市-/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(accounts::split_scope(c.scope), c.entries) << c.scope.toStdString();
        EXPECT_EQ(accounts::join_scope(c.entries), c.joined) << c.scope.toStdString();
    }
    EXPECT_EQ(accounts::district_entry("南京市", "鼓楼区"), "南京市-鼓楼区");
    EXPECT_EQ(accounts::validate_unit("", ""), "名称必须输入");
    EXPECT_EQ(accounts::validate_unit("甲", ""), "地址必须输入");
    EXPECT_EQ(accounts::validate_unit(" ", " "), "");
}

// ---------------------------------------------------------------- deleting an account

TEST(AccountDeletion, AnActiveAccountIsNeverDeletedAndARowWithoutIdHasNothingToDelete)
{
    struct Case
    {
        const char* id;
        const char* name;
        const char* state;
        bool allowed;
        const char* text;
    };
    const Case cases[] = {
        {"7", "阳光幼儿园", "正常", false, "当前记录状态为 正常,不允许删除"},
        {"7", "阳光幼儿园", " 正常 ", false, "当前记录状态为 正常,不允许删除"},
        // The state decides before the id: an active row without id is refused as active.
        {"", "", "正常", false, "当前记录状态为 正常,不允许删除"},
        {"", "阳光幼儿园", "停用", false, "没有信息!!!!"},
        {"  ", "阳光幼儿园", "停用", false, "没有信息!!!!"},
        {"7", " 阳光幼儿园 ", " 停用 ", true, "单位: 阳光幼儿园状态: 停用"},
        {"7", "阳光幼儿园", "", true, "单位: 阳光幼儿园状态: "},
        {"7", "阳光幼儿园", "正常停用", true, "单位: 阳光幼儿园状态: 正常停用"},
    };
    for (const Case& c : cases) {
        const accounts::AccountDeletion d =
            accounts::account_deletion(QString::fromUtf8(c.id), QString::fromUtf8(c.name), QString::fromUtf8(c.state),
                                       QStringLiteral("单位: "), QStringLiteral("没有信息!!!!"));
        EXPECT_EQ(d.allowed, c.allowed) << c.id << "|" << c.state;
        EXPECT_EQ(d.text, QString::fromUtf8(c.text)) << c.id << "|" << c.state;
    }
}

// ---------------------------------------------------------------- log search and codes

TEST(LogSearch, TypedTextIsMatchedLiterally)
{
    const QList<QPair<QString, QString>> cases = {
        {"", ""},
        {"王", " uname like '%王%'"},
        {"O'Neil", " uname like '%O\\'Neil%'"},
        {"100%_", " uname like '%100\\\\%\\\\_%'"},
        {"a\\b", " uname like '%a\\\\\\\\b%'"},
        {"x' or '1'='1", " uname like '%x\\' or \\'1\\'=\\'1%'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accounts::log_search_condition(c.first), c.second) << c.first.toStdString();
}

TEST(CityCodes, StatementsAndTheDuplicateCheck)
{
    EXPECT_EQ(accounts::district_restriction("320100"), " city_id = '320100'");
    EXPECT_EQ(accounts::district_restriction("1' or '1"), " city_id = '1\\' or \\'1'");
    EXPECT_EQ(accounts::delete_districts_statement("code_area", "320100"),
              " delete from code_area where 1=1 and city_id = '320100'");
    EXPECT_EQ(accounts::delete_district_statement("code_area", 7), " delete from code_area where 1=1 and area_id = 7");
    EXPECT_TRUE(accounts::delete_district_statement("code_area", 0).isEmpty());

    PlainGrid g;
    g.setColumnCount(2);
    g.setRowCount(2);
    g.setCell(1, 0, "南京市");
    g.setCell(1, 1, "苏州市 ");
    EXPECT_TRUE(accounts::name_listed(g, 1, "南京市"));
    EXPECT_FALSE(accounts::name_listed(g, 1, "苏州市")); // compared untrimmed
    EXPECT_FALSE(accounts::name_listed(g, 1, " 南京市"));
    EXPECT_TRUE(accounts::name_listed(g, 1, ""));
    EXPECT_FALSE(accounts::name_listed(g, 1, "杭州市"));
}

// ---------------------------------------------------------------- recharge against the service

// Every case runs twice: through the service's recharge action (balance and log line in one
// transaction) and, for a service without it, as the guarded update and the log statement.
enum class Way { Action, Statements };

std::string wayName(const ::testing::TestParamInfo<Way>& info)
{
    return info.param == Way::Action ? "ByAction" : "ByStatements";
}

class Recharge : public ::testing::TestWithParam<Way>
{
protected:
    static void SetUpTestSuite() { testenv::resetServiceDb(); }

    void SetUp() override
    {
        testenv::adminSql("food_service", "DELETE FROM school_log WHERE uid >= 900;"
                                          "DELETE FROM school WHERE id >= 900;"
                                          "INSERT INTO school (id, unitname, points, ent_type, state) VALUES "
                                          "(901, '张''三\\\\', 100, '个人', ''), (902, '李四', 0.1, '个人', ''),"
                                          "(903, '王五', 99999999999.99, '个人', '');");
        db = testenv::localDb(QStringLiteral("recharge_core"));
        journal = std::make_unique<accounts::RechargeJournal>(db);
        for (const accounts::PendingRecharge& e : journal->all())
            journal->remove(e.request_id);
        table = newTable();
        logged.clear();
        env.journal = journal.get();
        env.log = [this](const QString& title, const QString& text) { logged << title + ": " + text; };
        // The shared test service's budget; the waits after a lost reply are kept short here.
        env.budget_ms = 300;
        env.margin_ms = 100;
    }

    bool byAction() const { return GetParam() == Way::Action; }

    /// A table as the personal-account window has it; hooks go in front of the table and
    /// recharge endpoints.
    std::unique_ptr<per_http> newTable(const QString& hooks = {})
    {
        auto t = tbl_query::create<per_http>("school");
        t->settings = serviceSettings(hooks);
        if (byAction())
            t->settings.url_recharge =
                testenv::serviceBaseUrl() + hooks + QStringLiteral("food_service/admin/recharge.php");
        return t;
    }

    accounts::RechargeResult run(const QString& id, const QString& balance, const QString& amount,
                                 per_http* t = nullptr)
    {
        static const QMap<QString, QString> names = {{"901", "张'三\\"}, {"902", "李四"}, {"903", "王五"}};
        accounts::RechargeInput in{id, names.value(id), balance, amount};
        return accounts::recharge(t ? *t : *table, in, env);
    }
    QString points(const QString& id) { return serviceValue("SELECT points + 0 FROM school WHERE id=" + id); }
    QString logCount(const QString& id) { return serviceValue("SELECT COUNT(*) FROM school_log WHERE uid=" + id); }

    QSqlDatabase db;
    std::unique_ptr<accounts::RechargeJournal> journal;
    accounts::RechargeEnv env;
    std::unique_ptr<per_http> table;
    QStringList logged;
};

INSTANTIATE_TEST_SUITE_P(Ways, Recharge, ::testing::Values(Way::Action, Way::Statements), wayName);

TEST_P(Recharge, AddsExactlyAndLogsTheAmountAsTyped)
{
    struct Case
    {
        QString id;
        QString balance;
        QString amount;
        QString stored;
    };
    const QList<Case> cases = {
        {"901", "100", "12.5", "112.50"},
        {"901", "112.5", "0", "112.50"},
        {"902", "0.1", "0.2", "0.30"},
        {"903", "99999999999.99", "0.01", "100000000000.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.id + " " + c.amount).toStdString());
        const QString before = logCount(c.id);
        const accounts::RechargeResult r = run(c.id, c.balance, c.amount);
        EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Done) << r.detail.toStdString();
        EXPECT_EQ(r.by_action, byAction());
        EXPECT_EQ(points(c.id), c.stored);
        EXPECT_EQ(r.new_balance, money::format(*money::parse(c.stored)));
        // The balance shown afterwards is the one read once the outcome was known.
        EXPECT_EQ(r.points, money::format(*money::parse(c.stored)));
        EXPECT_EQ(logCount(c.id).toInt(), before.toInt() + 1);
        EXPECT_EQ(serviceValue("SELECT CONCAT(val,'|',action,'|',person,'|',oldval) FROM school_log WHERE uid=" + c.id +
                               " ORDER BY id DESC LIMIT 1"),
                  c.amount + "|充值|管理员|" + c.balance);
        // The date in the form of the log's other rows, so that they sort together.
        EXPECT_TRUE(
            QRegularExpression("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2}$")
                .match(serviceValue("SELECT sdate FROM school_log WHERE uid=" + c.id + " ORDER BY id DESC LIMIT 1"))
                .hasMatch());
        EXPECT_EQ(r.updates_sent, byAction() ? 0 : 1);
        EXPECT_EQ(accounts::recharge_messages(r, {}), QStringList{"充值成功!\n当前余额: " + r.points});
    }
    // The name with a quote and a backslash is logged as it is.
    EXPECT_EQ(serviceValue("SELECT HEX(uname) FROM school_log WHERE uid=901 LIMIT 1"),
              QString::fromLatin1(QStringLiteral("张'三\\").toUtf8().toHex().toUpper()));
    EXPECT_EQ(logged.filter("充值: ").size(), 4);
    EXPECT_TRUE(journal->all().isEmpty());
}

TEST_P(Recharge, NothingIsSentForABadBalanceOrAmount)
{
    struct Case
    {
        QString id;
        QString balance;
        QString amount;
        accounts::RechargeOutcome outcome;
    };
    const QList<Case> cases = {
        {"901", "abc", "1", accounts::RechargeOutcome::BadBalance},
        {"901", "", "1", accounts::RechargeOutcome::BadBalance},
        {"901", "100", "1.001", accounts::RechargeOutcome::BadAmount},
        {"901", "100", "-1", accounts::RechargeOutcome::BadAmount},
        {"903", "9999999999999.99", "0.01", accounts::RechargeOutcome::BadAmount},
        {"901 or 1=1", "100", "1", accounts::RechargeOutcome::NoId},
        {"", "100", "1", accounts::RechargeOutcome::NoId},
    };
    for (const Case& c : cases) {
        const int sent = table->request_count;
        EXPECT_EQ(run(c.id, c.balance, c.amount).outcome, c.outcome) << c.balance.toStdString();
        EXPECT_EQ(table->request_count, sent);
    }
    EXPECT_EQ(points("901"), "100.00");
    EXPECT_EQ(logCount("901"), "0");
    EXPECT_TRUE(journal->all().isEmpty());
    accounts::RechargeResult bad;
    bad.outcome = accounts::RechargeOutcome::BadAmount;
    EXPECT_EQ(accounts::recharge_messages(bad, {}), QStringList{"充值数值错误"});
}

TEST_P(Recharge, AStaleBalanceIsRecomputedFromTheService)
{
    // Two operators loaded the list when the balance was 100.
    auto second = newTable();
    EXPECT_EQ(run("901", "100", "10").outcome, accounts::RechargeOutcome::Done);
    const accounts::RechargeResult r = run("901", "100", "20", second.get());
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Done);
    EXPECT_EQ(r.old_balance, "110");
    EXPECT_EQ(r.new_balance, "130");
    EXPECT_EQ(r.points, "130");
    // Computed from the service's balance, read first: one update.
    EXPECT_EQ(r.updates_sent, byAction() ? 0 : 1);
    EXPECT_EQ(points("901"), "130.00");
    EXPECT_EQ(logCount("901"), "2");

    // A recharge of 0 on a stale balance writes nothing wrong either.
    EXPECT_EQ(run("901", "100", "0").outcome, accounts::RechargeOutcome::Done);
    EXPECT_EQ(points("901"), "130.00");
}

// A service whose number after "OK_UPD" is not the rows changed: success is judged from the
// balance read back, never from that number. Answering 0 for an applied update must not add
// the amount a second time; answering 1 for an update that changed nothing must not hide it.
TEST_P(Recharge, SuccessIsJudgedFromTheBalanceReadBack)
{
    if (byAction())
        GTEST_SKIP() << "the action answers with the balance itself";
    testenv::adminSql("food_service", "UPDATE school SET points=100 WHERE id=901;");
    auto t = newTable(QStringLiteral("__test/ok_number=0/"));
    accounts::RechargeResult r = run("901", "100", "10", t.get());
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Done) << r.detail.toStdString();
    EXPECT_EQ(points("901"), "110.00");
    EXPECT_EQ(r.points, "110");
    EXPECT_EQ(logCount("901"), "1");
    EXPECT_EQ(serviceValue("SELECT CONCAT(oldval, '+', val) FROM school_log WHERE uid=901"), "100+10");

    // Every update of the balance is lost on the service's side (a trigger keeps the old
    // value) while the reply says one row: no success is claimed and no log line written.
    testenv::adminSql("food_service", "CREATE TRIGGER keep_points_test BEFORE UPDATE ON school FOR EACH ROW "
                                      "SET NEW.points = IF(OLD.id = 901, OLD.points, NEW.points);");
    t = newTable(QStringLiteral("__test/ok_number=1/"));
    r = run("901", "110", "5", t.get());
    testenv::adminSql("food_service", "DROP TRIGGER keep_points_test;");
    EXPECT_NE(r.outcome, accounts::RechargeOutcome::Done);
    EXPECT_TRUE(accounts::recharge_messages(r, {}).first().startsWith("充值失败!"));
    EXPECT_EQ(points("901"), "110.00");
    EXPECT_EQ(logCount("901"), "1");
    EXPECT_TRUE(journal->all().isEmpty());
}

TEST_P(Recharge, ConcurrentRechargesAreNeverLost)
{
    // Two threads, each a program of its own (its own table object, client, token and local
    // record), recharge the same account 10 times from the balance they loaded at the start.
    constexpr int per_thread = 10;
    std::atomic<int> done{0};
    const bool action = byAction();
    const QString way = action ? QStringLiteral("_action") : QStringLiteral("_statements");
    auto worker = [&done, action, way](QString amount, QString name) {
        name += way; // a connection belongs to the thread that made it
        try {
            auto t = tbl_query::create<per_http>("school");
            t->settings = serviceSettings();
            if (action)
                t->settings.url_recharge =
                    testenv::serviceBaseUrl() + QStringLiteral("food_service/admin/recharge.php");
            accounts::RechargeJournal own(testenv::localDb(name), QStringLiteral("recharge_pending_") + name);
            for (const accounts::PendingRecharge& e : own.all())
                own.remove(e.request_id);
            accounts::RechargeEnv env;
            env.journal = &own;
            for (int i = 0; i < per_thread; ++i) {
                accounts::RechargeInput in{"902", "李四", "0.1", amount};
                if (accounts::recharge(*t, in, env).outcome == accounts::RechargeOutcome::Done)
                    ++done;
            }
            EXPECT_TRUE(own.all().isEmpty());
            testenv::adminSql("school_manager", "DROP TABLE IF EXISTS recharge_pending_" + name + ";");
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
        QSqlDatabase::removeDatabase(name);
    };
    QThread* a = QThread::create(worker, QStringLiteral("1.25"), QStringLiteral("thread_a"));
    QThread* b = QThread::create(worker, QStringLiteral("0.05"), QStringLiteral("thread_b"));
    a->start();
    b->start();
    ASSERT_TRUE(a->wait(120000));
    ASSERT_TRUE(b->wait(120000));
    delete a;
    delete b;
    // Every recharge either applied or was refused as busy; none was lost or doubled.
    const int applied = done.load();
    EXPECT_GE(applied, per_thread); // at least one thread's worth; normally all 20
    if (action) {
        EXPECT_EQ(applied, 2 * per_thread); // the service runs them one after the other
    }
    EXPECT_EQ(logCount("902").toInt(), applied);
    const QString sum = serviceValue("SELECT SUM(CAST(val AS DECIMAL(14,2))) FROM school_log WHERE uid=902");
    EXPECT_EQ(money::parse(points("902")), money::add(*money::parse("0.1"), *money::parse(sum)));
}

TEST_P(Recharge, FailuresAtEachStepAreToldAndLeaveNothingHalfWritten)
{
    // The service refuses the balance update (a constraint of its own): nothing changes, no log line.
    testenv::adminSql("food_service",
                      "ALTER TABLE school ADD CONSTRAINT ck_recharge_test CHECK (unitname <> '李四' OR points < 1);");
    accounts::RechargeResult r = run("902", "0.1", "5");
    testenv::adminSql("food_service", "ALTER TABLE school DROP CONSTRAINT ck_recharge_test;");
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Refused);
    EXPECT_TRUE(accounts::recharge_messages(r, {}).first().startsWith("充值失败!"));
    EXPECT_EQ(accounts::recharge_messages(r, {}).size(), 1);
    EXPECT_EQ(points("902"), "0.10");
    EXPECT_EQ(logCount("902"), "0");

    // The service cannot be reached: nothing was sent, so nothing changed.
    table = newTable();
    table->settings.url_gettoken = QStringLiteral("http://127.0.0.1:1/food_service/gettoken.php");
    table->settings.url_tbljson = QStringLiteral("http://127.0.0.1:1/food_service/tbljson.php");
    if (byAction())
        table->settings.url_recharge = QStringLiteral("http://127.0.0.1:1/food_service/admin/recharge.php");
    r = run("901", "100", "5");
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Refused);
    EXPECT_FALSE(r.detail.isEmpty());
    EXPECT_EQ(points("901"), "100.00");
    EXPECT_TRUE(journal->all().isEmpty());

    // Every reply is an error status. The two statements start with a read of the balance,
    // which fails: nothing was sent that changes anything, and that is said.
    table = newTable("__test/status=500/");
    logged.clear();
    if (!byAction()) {
        r = run("901", "100", "5");
        EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Refused);
        EXPECT_TRUE(accounts::recharge_messages(r, {}).first().startsWith("充值失败!"));
        EXPECT_EQ(points("901"), "100.00");
        EXPECT_TRUE(journal->all().isEmpty());
        testenv::adminSql("food_service",
                          "UPDATE school SET points=105 WHERE id=901;"
                          "INSERT INTO school_log (uid, uname, action, val) VALUES (901, 'x', '充值', '5');");
    }
    // The action runs but its reply is an error status: the balance may have changed, so the
    // outcome is unknown and said to be (never "充值失败!"), app.log records it, and the
    // recharge is kept until the outcome is known. (A lost reply of the two statements' update
    // is in recharge_faults_test.)
    if (byAction()) {
        r = run("901", "100", "5");
        EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Unknown);
        EXPECT_TRUE(accounts::recharge_messages(r, {}).first().startsWith("充值结果未知"));
        EXPECT_EQ(logged.filter("充值结果未知").size(), 1);
        EXPECT_EQ(points("901"), "105.00"); // it did apply, with its log line
        EXPECT_EQ(logCount("901"), "1");
        ASSERT_EQ(journal->all().size(), 1);
        // The account takes no other recharge until then; once the service answers, it is settled.
        EXPECT_EQ(run("901", "105", "1").outcome, accounts::RechargeOutcome::Blocked);
        table = newTable();
        const QList<accounts::SettledRecharge> settled = accounts::settle_pending(*table, env, {}, false, true);
        ASSERT_EQ(settled.size(), 1);
        EXPECT_EQ(settled[0].outcome, accounts::SettledRecharge::Outcome::Applied);
        EXPECT_EQ(settled[0].points, "105");
        EXPECT_EQ(logCount("901"), "1");
        EXPECT_TRUE(journal->all().isEmpty());
    }
    table = newTable();

    // The log line is refused: with the action nothing is applied (one transaction); with the
    // two statements the balance changed, the operator is told so, and the line is kept here
    // and written once the service takes it.
    testenv::adminSql("food_service", "ALTER TABLE school_log ADD CONSTRAINT ck_recharge_test CHECK (uid <> 902);");
    logged.clear();
    r = run("902", "0.1", "1");
    if (byAction()) {
        EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Refused);
        EXPECT_EQ(points("902"), "0.10");
    } else {
        EXPECT_EQ(r.outcome, accounts::RechargeOutcome::LogPending);
        EXPECT_EQ(points("902"), "1.10");
        const QStringList shown = accounts::recharge_messages(r, {"902", "李四", "0.1", "1"});
        ASSERT_EQ(shown.size(), 2);
        EXPECT_EQ(shown[0], "充值成功!\n当前余额: 1.1");
        EXPECT_TRUE(shown[1].startsWith("充值记录暂未写入服务")) << shown[1].toStdString();
        EXPECT_EQ(logged.filter(QRegularExpression("^充值: ")).size(), 1);
        EXPECT_EQ(logged.filter("充值记录暂存本机").size(), 1);
        ASSERT_EQ(journal->all().size(), 1);
        EXPECT_EQ(accounts::pending_state_text(journal->all().first()), "待写入");
    }
    EXPECT_EQ(logCount("902"), "0");
    testenv::adminSql("food_service", "ALTER TABLE school_log DROP CONSTRAINT ck_recharge_test;");
    accounts::settle_pending(*table, env, {}, true, true);
    EXPECT_EQ(logCount("902"), byAction() ? "0" : "1");
    EXPECT_TRUE(journal->all().isEmpty());

    // The account is gone.
    testenv::adminSql("food_service", "DELETE FROM school WHERE id=903;");
    r = run("903", "99999999999.99", "1");
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Missing);
    EXPECT_TRUE(journal->all().isEmpty());
}
