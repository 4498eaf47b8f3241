// The account rules without widgets: exact money, managed districts, the log search condition,
// the code-table checks; and the recharge against the test reference service, concurrent
// recharges and failures at each step included.

#include "accounts/core/account_rules.h"
#include "platform/money.h"
#include "accounts/core/recharge.h"
#include "remote/table/definitions.h"
#include "testenv.h"

#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

Tusegroup serviceSettings(const QString& prefix = {})
{
    Tusegroup s;
    const QString b = testenv::serviceBaseUrl() + prefix;
    s.url_gettoken = testenv::serviceBaseUrl() + QStringLiteral("food_service/gettoken.php");
    s.url_tbljson = b + QStringLiteral("food_service/tbljson.php");
    s.url_report = b + QStringLiteral("food_service/admin/report.php");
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

class Recharge : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { testenv::resetServiceDb(); }

    void SetUp() override
    {
        testenv::adminSql("food_service",
                          "DELETE FROM school_log WHERE uid >= 900;"
                          "DELETE FROM school WHERE id >= 900;"
                          "INSERT INTO school (id, unitname, points, ent_type, state) VALUES "
                          "(901, '张''三\\\\', 100, '个人', ''), (902, '李四', 0.1, '个人', ''),"
                          "(903, '王五', 99999999999.99, '个人', '');");
        table = tbl_query::create<per_http>("school");
        table->settings = serviceSettings();
        logged.clear();
    }

    accounts::RechargeResult run(const QString& id, const QString& balance, const QString& amount,
                                 per_http* t = nullptr)
    {
        static const QMap<QString, QString> names = {{"901", "张'三\\"}, {"902", "李四"}, {"903", "王五"}};
        accounts::RechargeInput in{id, names.value(id), balance, amount};
        return accounts::recharge(t ? *t : *table, in, [this](const QString& title, const QString& text) {
            logged << title + ": " + text;
        });
    }
    QString points(const QString& id) { return serviceValue("SELECT points + 0 FROM school WHERE id=" + id); }
    QString logCount(const QString& id) { return serviceValue("SELECT COUNT(*) FROM school_log WHERE uid=" + id); }

    std::unique_ptr<per_http> table;
    QStringList logged;
};

TEST_F(Recharge, AddsExactlyAndLogsTheAmountAsTyped)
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
        EXPECT_EQ(points(c.id), c.stored);
        EXPECT_EQ(r.new_balance, money::format(*money::parse(c.stored)));
        EXPECT_EQ(logCount(c.id).toInt(), before.toInt() + 1);
        EXPECT_EQ(serviceValue("SELECT CONCAT(val,'|',action,'|',person,'|',oldval) FROM school_log WHERE uid=" + c.id +
                               " ORDER BY id DESC LIMIT 1"),
                  c.amount + "|充值|管理员|" + c.balance);
        EXPECT_EQ(r.updates_sent, 1);
    }
    // The name with a quote and a backslash is logged as it is.
    EXPECT_EQ(serviceValue("SELECT HEX(uname) FROM school_log WHERE uid=901 LIMIT 1"),
              QString::fromLatin1(QStringLiteral("张'三\\").toUtf8().toHex().toUpper()));
    EXPECT_EQ(logged.filter("充值: ").size(), 4);
}

TEST_F(Recharge, NothingIsSentForABadBalanceOrAmount)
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
    accounts::RechargeResult bad;
    bad.outcome = accounts::RechargeOutcome::BadAmount;
    EXPECT_EQ(accounts::recharge_messages(bad, {}), QStringList{"充值数值错误"});
}

TEST_F(Recharge, AStaleBalanceIsRecomputedFromTheService)
{
    // Two operators loaded the list when the balance was 100.
    auto second = tbl_query::create<per_http>("school");
    second->settings = serviceSettings();
    EXPECT_EQ(run("901", "100", "10").outcome, accounts::RechargeOutcome::Done);
    const accounts::RechargeResult r = run("901", "100", "20", second.get());
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Done);
    EXPECT_EQ(r.old_balance, "110");
    EXPECT_EQ(r.new_balance, "130");
    EXPECT_EQ(r.updates_sent, 2);
    EXPECT_EQ(points("901"), "130.00");
    EXPECT_EQ(logCount("901"), "2");

    // A recharge of 0 on a stale balance writes nothing wrong either.
    EXPECT_EQ(run("901", "100", "0").outcome, accounts::RechargeOutcome::Done);
    EXPECT_EQ(points("901"), "130.00");
}

TEST_F(Recharge, ConcurrentRechargesAreNeverLost)
{
    // Two threads, each with its own table object (its own client and token), recharge the same
    // account 10 times from the balance they loaded at the start.
    constexpr int per_thread = 10;
    std::atomic<int> done{0};
    auto worker = [&done](QString amount) {
        auto t = tbl_query::create<per_http>("school");
        t->settings = serviceSettings();
        for (int i = 0; i < per_thread; ++i) {
            accounts::RechargeInput in{"902", "李四", "0.1", amount};
            if (accounts::recharge(*t, in).outcome == accounts::RechargeOutcome::Done)
                ++done;
        }
    };
    QThread* a = QThread::create(worker, QStringLiteral("1.25"));
    QThread* b = QThread::create(worker, QStringLiteral("0.05"));
    a->start();
    b->start();
    ASSERT_TRUE(a->wait(120000));
    ASSERT_TRUE(b->wait(120000));
    delete a;
    delete b;
    // Every recharge either applied or was refused as busy; none was lost or doubled.
    const int applied = done.load();
    EXPECT_GE(applied, per_thread); // at least one thread's worth; normally all 20
    EXPECT_EQ(logCount("902").toInt(), applied);
    const QString sum = serviceValue("SELECT SUM(CAST(val AS DECIMAL(14,2))) FROM school_log WHERE uid=902");
    EXPECT_EQ(money::parse(points("902")), money::add(*money::parse("0.1"), *money::parse(sum)));
}

TEST_F(Recharge, FailuresAtEachStepAreToldAndLeaveNothingHalfWritten)
{
    // The service refuses the balance update (a constraint of its own): nothing changes, no log line.
    testenv::adminSql("food_service", "ALTER TABLE school ADD CONSTRAINT ck_recharge_test CHECK (unitname <> '李四' OR points < 1);");
    accounts::RechargeResult r = run("902", "0.1", "5");
    testenv::adminSql("food_service", "ALTER TABLE school DROP CONSTRAINT ck_recharge_test;");
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Refused);
    EXPECT_EQ(accounts::recharge_messages(r, {}), QStringList{"充值失败!"});
    EXPECT_EQ(points("902"), "0.10");
    EXPECT_EQ(logCount("902"), "0");

    // The service cannot be reached: nothing was sent, so nothing changed.
    table = tbl_query::create<per_http>("school");
    table->settings = serviceSettings();
    table->settings.url_gettoken = QStringLiteral("http://127.0.0.1:1/food_service/gettoken.php");
    table->settings.url_tbljson = QStringLiteral("http://127.0.0.1:1/food_service/tbljson.php");
    r = run("901", "100", "5");
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Refused);
    EXPECT_FALSE(r.detail.isEmpty());
    EXPECT_EQ(points("901"), "100.00");

    // The update runs but every reply is an error status: the balance may have changed and
    // cannot be read back, so the outcome is unknown and said to be (nothing is claimed done),
    // and app.log records it.
    table = tbl_query::create<per_http>("school");
    table->settings = serviceSettings("__test/status=500/");
    logged.clear();
    r = run("901", "100", "5");
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Unknown);
    EXPECT_TRUE(accounts::recharge_messages(r, {}).first().startsWith("充值结果未知"));
    EXPECT_EQ(logged.filter("充值结果未知").size(), 1);
    EXPECT_EQ(logCount("901"), "0");
    testenv::adminSql("food_service", "UPDATE school SET points=100 WHERE id=901;");
    table = tbl_query::create<per_http>("school");
    table->settings = serviceSettings();

    // The log line is refused after the balance changed: the operator is told, app.log has both.
    testenv::adminSql("food_service", "ALTER TABLE school_log ADD CONSTRAINT ck_recharge_test CHECK (uid <> 902);");
    logged.clear();
    r = run("902", "0.1", "1");
    testenv::adminSql("food_service", "ALTER TABLE school_log DROP CONSTRAINT ck_recharge_test;");
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::LogFailed);
    EXPECT_EQ(points("902"), "1.10");
    EXPECT_EQ(logCount("902"), "0");
    const QStringList shown = accounts::recharge_messages(r, {"902", "李四", "0.1", "1"});
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0], "充值成功!");
    EXPECT_TRUE(shown[1].startsWith("充值记录写入失败!")) << shown[1].toStdString();
    EXPECT_EQ(logged.filter(QRegularExpression("^充值: ")).size(), 1);
    EXPECT_EQ(logged.filter("充值记录写入失败").size(), 1);

    // The account is gone.
    testenv::adminSql("food_service", "DELETE FROM school WHERE id=903;");
    r = run("903", "99999999999.99", "1");
    EXPECT_EQ(r.outcome, accounts::RechargeOutcome::Missing);
}
