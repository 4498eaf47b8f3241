// The food-table upload against the test reference service and the test database: which rows
// go (by ver against upload_last, the database's clock), the preview and its cancel, the
// service's refusal, an unreachable service, and the code refresh in one transaction; renamed
// codes and clashing names; a preview whose comparison read fails; replies lost on the way
// back (through a proxy that drops them after the service answered).

#include "fault_proxy.h"
#include "sync/food_sync_state.h"
#include "sync/food_upload.h"
#include "testenv.h"

#include "qt_print.h"
#include "service_urls.h"
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

const auto urls = serviceUrls;
using testenv::closedPort;
using testenv::localDb;
using testenv::localValue;
const auto localSql = testenv::localExec;
const auto service = testenv::serviceRows;

QStringList ids(const QList<FoodChange>& changes)
{
    QStringList out;
    for (const FoodChange& c : changes)
        out << c.foodid;
    return out;
}

class Upload : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::resetLocalDb();
        testenv::resetServiceDb();
        // As at start-up: lastdownload exists. Nothing counts as changed yet.
        localSql(QStringLiteral("alter table sch_config add column lastdownload datetime"));
        localSql(QStringLiteral(
            "update sch_config set lastdownload='2024-01-01 00:00:00', upload_last=now() - interval 1 hour"));
        localSql(QStringLiteral("update food_nutr set ver='2020-01-01 00:00:00'"));
        // As at start-up: renamed and deleted codes are logged.
        ensure_food_sync_schema(localDb());
    }

    FoodUploadRun run(const QString& base = testenv::serviceBaseUrl(), bool confirm = true)
    {
        seen.clear();
        plan = {};
        HttpClient client(ClientProfile::serviceContext());
        return upload_code(localDb(), client, urls(base), [&](const UploadPlan& p) {
            plan = p;
            seen = p.foods;
            if (duringPreview)
                duringPreview();
            return confirm;
        });
    }

    UploadPlan plan;
    QList<FoodChange> seen;
    std::function<void()> duringPreview;
};

} // namespace

TEST_F(Upload, NoChangedRowStillSendsTheUploadAndRefreshesCodes)
{
    const FoodUploadRun r = run();
    EXPECT_EQ(r.outcome, FoodUploadRun::Accepted) << r.message.toStdString();
    EXPECT_EQ(r.message, "成功");
    EXPECT_EQ(r.rows, 0);
    EXPECT_TRUE(seen.isEmpty());
    EXPECT_EQ(service(QStringLiteral("select action, rows_received, bytes_received from upload_log")),
              QStringList{"upload_code\t0\t0"}); // "food_nutr" was an empty text
    EXPECT_TRUE(r.codes_refreshed);
    EXPECT_GT(r.cities, 0);
}

TEST_F(Upload, ASecondUploadSendsOnlyRowsEditedInBetween)
{
    localSql(QStringLiteral("update food_nutr set ENERGY=999, ver=now() - interval 2 second where FOODID='012001'"));
    const FoodUploadRun first = run();
    ASSERT_EQ(first.outcome, FoodUploadRun::Accepted) << first.message.toStdString();
    EXPECT_EQ(ids(seen), QStringList{"012001"});
    EXPECT_EQ(service(QStringLiteral("select ENERGY from food_nutr where FOODID='012001'")), QStringList{"999"});
    // upload_last is the database's time taken before the rows were read
    EXPECT_EQ(localValue(QStringLiteral(
                  "select upload_last <= now() and upload_last >= now() - interval 1 minute from sch_config")),
              "1");

    localSql(QStringLiteral("update food_nutr set ENERGY=111, ver=now() where FOODID='012002'"));
    const FoodUploadRun second = run();
    ASSERT_EQ(second.outcome, FoodUploadRun::Accepted);
    EXPECT_EQ(ids(seen), QStringList{"012002"});
    EXPECT_EQ(second.rows, 1);
}

TEST_F(Upload, AFoodEditedWhileTheUploadRunsGoesNextTime)
{
    localSql(QStringLiteral("update food_nutr set ENERGY=999, ver=now() - interval 2 second where FOODID='012001'"));
    // The preview is shown after the rows were read: an edit now is after the mark.
    duringPreview = [] {
        localSql(QStringLiteral("update food_nutr set ENERGY=123, ver=now() where FOODID='012002'"));
    };
    ASSERT_EQ(run().outcome, FoodUploadRun::Accepted);
    EXPECT_EQ(ids(seen), QStringList{"012001"});
    duringPreview = nullptr;
    ASSERT_EQ(run().outcome, FoodUploadRun::Accepted);
    EXPECT_EQ(ids(seen), QStringList{"012002"});
    EXPECT_EQ(service(QStringLiteral("select ENERGY from food_nutr where FOODID='012002'")), QStringList{"123"});
}

TEST_F(Upload, ThePreviewShowsWhatDiffersAndNewFoods)
{
    localSql(QStringLiteral("update food_nutr set ENERGY=999, REMARK='江苏', ver=now() where FOODID='012001'"));
    localSql(QStringLiteral("insert into food_nutr (FOODID, FOODNAME, ver) values ('999001', '测试新食物', now())"));
    const FoodUploadRun r = run(testenv::serviceBaseUrl(), false);
    EXPECT_EQ(r.outcome, FoodUploadRun::Cancelled);
    ASSERT_EQ(ids(seen), (QStringList{"012001", "999001"}));
    EXPECT_FALSE(seen[0].is_new);
    ASSERT_EQ(seen[0].fields.size(), 2);
    EXPECT_EQ(seen[0].fields[0].column, "ENERGY");
    EXPECT_EQ(seen[0].fields[0].local, "999");
    EXPECT_EQ(seen[0].fields[0].service, "346");
    EXPECT_EQ(seen[0].fields[1].column, "REMARK");
    EXPECT_TRUE(seen[1].is_new);
    EXPECT_EQ(seen[1].foodname, "测试新食物");
}

TEST_F(Upload, CancelSendsNothingAndChangesNothing)
{
    localSql(QStringLiteral("delete from sch_config"));
    localSql(QStringLiteral("update food_nutr set ver=now() where FOODID='012001'"));
    const FoodUploadRun r = run(testenv::serviceBaseUrl(), false);
    EXPECT_EQ(r.outcome, FoodUploadRun::Cancelled);
    EXPECT_EQ(localValue(QStringLiteral("select count(*) from sch_config")), "0");
    EXPECT_TRUE(service(QStringLiteral("select * from upload_log")).isEmpty());
}

TEST_F(Upload, AnEmptyConfigurationUploadsTheLastDay)
{
    localSql(QStringLiteral("delete from sch_config"));
    localSql(QStringLiteral("update food_nutr set ver=now() - interval 20 hour where FOODID='012001'"));
    localSql(QStringLiteral("update food_nutr set ver=now() - interval 30 hour where FOODID='012002'"));
    const FoodUploadRun r = run();
    EXPECT_EQ(ids(seen), QStringList{"012001"});
    // The row is created (id 1); the refresh fails without lastdownload in it? No: NULL is read as empty.
    EXPECT_EQ(localValue(QStringLiteral("select id from sch_config")), "1");
    EXPECT_EQ(r.outcome, FoodUploadRun::Accepted) << r.message.toStdString();
    EXPECT_FALSE(r.codes_refreshed); // an empty last_download is refused by the service: no code row replaced
}

TEST_F(Upload, ARefusedUploadIsReportedAndKeepsUploadLast)
{
    localSql(QStringLiteral("update food_nutr set ver=now() where FOODID='012001'"));
    const QString before = localValue(QStringLiteral("select upload_last from sch_config"));
    const FoodUploadRun r = run(testenv::serviceBaseUrl() + QStringLiteral("__test/code=7/"));
    EXPECT_EQ(r.outcome, FoodUploadRun::Refused);
    EXPECT_EQ(r.code, 7);
    EXPECT_NE(r.message, "成功");
    EXPECT_TRUE(r.message.contains("测试: 拒绝上传")) << r.message.toStdString();
    EXPECT_EQ(localValue(QStringLiteral("select upload_last from sch_config")), before);
    EXPECT_TRUE(service(QStringLiteral("select * from upload_log")).isEmpty());
}

TEST_F(Upload, AnUnreachableServiceIsANetworkError)
{
    localSql(QStringLiteral("update food_nutr set ver=now() where FOODID='012001'"));
    const QString before = localValue(QStringLiteral("select upload_last from sch_config"));
    const FoodUploadRun r = run(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort()));
    EXPECT_EQ(r.outcome, FoodUploadRun::Failed);
    EXPECT_TRUE(r.message.startsWith("网络错误")) << r.message.toStdString();
    EXPECT_EQ(localValue(QStringLiteral("select upload_last from sch_config")), before);
}

TEST_F(Upload, TheCodeRefreshIsAllOrNothing)
{
    localSql(QStringLiteral("update code_city set city_name='旧名字' where city_id='320100'"));
    // The district rows fail halfway: the cities written before them must be rolled back.
    testenv::adminSql(QStringLiteral("school_manager"),
                      QStringLiteral("CREATE TRIGGER refuse_street BEFORE INSERT ON code_street FOR EACH ROW "
                                     "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'street refused';"));
    const FoodUploadRun r = run();
    testenv::adminSql(QStringLiteral("school_manager"), QStringLiteral("DROP TRIGGER refuse_street;"));
    EXPECT_EQ(r.outcome, FoodUploadRun::Failed);
    EXPECT_TRUE(r.message.contains("street refused")) << r.message.toStdString();
    EXPECT_EQ(localValue(QStringLiteral("select city_name from code_city where city_id='320100'")), "旧名字");
    // and without the trigger the whole refresh goes in
    EXPECT_TRUE(run().codes_refreshed);
    EXPECT_EQ(localValue(QStringLiteral("select city_name from code_city where city_id='320100'")), "南京市");
}

TEST_F(Upload, ARenamedCodeIsUploadedWithItsOldCodeRemoved)
{
    // The food editor changes a code with an update of the row.
    localSql(
        QStringLiteral("update food_nutr set FOODID='012999', ver=now() - interval 2 second where FOODID='012001'"));
    const FoodUploadRun first = run();
    ASSERT_EQ(first.outcome, FoodUploadRun::Accepted) << first.message.toStdString();
    EXPECT_EQ(first.deletions, 1);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0].foodid, "012999");
    EXPECT_TRUE(seen[0].is_new);
    EXPECT_EQ(seen[1].foodid, "012001");
    EXPECT_TRUE(seen[1].deleted);
    EXPECT_FALSE(seen[1].is_new); // the service still has it
    EXPECT_EQ(service(QStringLiteral("select FOODID from food_nutr where FOODNAME='大米'")), QStringList{"012999"});
    EXPECT_EQ(service(QStringLiteral("select keyid from log_delete where keyid='012001'")), QStringList{"012001"});
    EXPECT_EQ(localValue(QStringLiteral("select count(*) from food_delete_log")), "0");

    // The next upload has nothing of it left to send, and is accepted too.
    const FoodUploadRun second = run();
    EXPECT_EQ(second.outcome, FoodUploadRun::Accepted) << second.message.toStdString();
    EXPECT_EQ(second.rows, 0);
    EXPECT_EQ(second.deletions, 0);
}

TEST_F(Upload, AClashingNameIsNamedAndGoesThroughOnceFixed)
{
    // The service has a food that the local table does not (added there since the download).
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("INSERT INTO food_nutr (FOODID, FOODNAME) VALUES ('012990', '冲突测试米');"));
    localSql(QStringLiteral("insert into food_nutr (FOODID, FOODNAME, ver) values ('012991', '冲突测试米', now())"));
    localSql(QStringLiteral("update food_nutr set ENERGY=111, ver=now() where FOODID='012002'"));
    const QString before = localValue(QStringLiteral("select upload_last from sch_config"));

    const FoodUploadRun refused = run();
    EXPECT_EQ(refused.outcome, FoodUploadRun::Refused) << refused.message.toStdString();
    ASSERT_EQ(refused.clashes.size(), 1);
    EXPECT_EQ(refused.clashes[0].foodid, "012991");
    EXPECT_EQ(refused.clashes[0].foodname, "冲突测试米");
    EXPECT_EQ(refused.clashes[0].other, "012990");
    for (const char* part : {"012991", "冲突测试米", "012990", "修改"})
        EXPECT_TRUE(refused.message.contains(QString::fromUtf8(part))) << refused.message.toStdString();
    EXPECT_EQ(localValue(QStringLiteral("select upload_last from sch_config")), before);
    EXPECT_EQ(service(QStringLiteral("select ENERGY from food_nutr where FOODID='012002'")), QStringList{"343"});

    // The operator renames the local food: both rows go.
    localSql(QStringLiteral("update food_nutr set FOODNAME='冲突测试米乙', ver=now() where FOODID='012991'"));
    const FoodUploadRun fixed = run();
    EXPECT_EQ(fixed.outcome, FoodUploadRun::Accepted) << fixed.message.toStdString();
    EXPECT_EQ(service(QStringLiteral("select FOODNAME from food_nutr where FOODID='012991'")),
              QStringList{"冲突测试米乙"});
    EXPECT_EQ(service(QStringLiteral("select ENERGY from food_nutr where FOODID='012002'")), QStringList{"111"});
}

TEST_F(Upload, ThePreviewListsChangedFoodsFirst)
{
    // Saved again without a change, changed, new, renamed away: changed values lead.
    localSql(QStringLiteral("update food_nutr set ver=now() where FOODID in ('012001', '012003')"));
    localSql(QStringLiteral("update food_nutr set ENERGY=1, ver=now() where FOODID='012004'"));
    localSql(QStringLiteral("insert into food_nutr (FOODID, FOODNAME, ver) values ('012000', '排序测试', now())"));
    localSql(QStringLiteral("update food_nutr set FOODID='012998', ver=now() where FOODID='012002'"));
    run(testenv::serviceBaseUrl(), false);
    EXPECT_EQ(ids(seen), (QStringList{"012004", "012000", "012998", "012002", "012001", "012003"}));
    EXPECT_TRUE(plan.comparisonError.isEmpty());
}

TEST_F(Upload, TheUploadGoesOnWithoutTheComparisonRead)
{
    FaultProxy proxy(testenv::servicePort());
    proxy.dropRepliesTo("simpleselect"); // the comparison read gets no reply
    localSql(QStringLiteral("update food_nutr set ENERGY=222, ver=now() where FOODID='012001'"));
    const FoodUploadRun r = run(proxy.baseUrl());
    EXPECT_EQ(r.outcome, FoodUploadRun::Accepted) << r.message.toStdString();
    EXPECT_FALSE(plan.comparisonError.isEmpty());
    ASSERT_EQ(ids(seen), QStringList{"012001"});
    EXPECT_FALSE(seen[0].compared);
    EXPECT_EQ(service(QStringLiteral("select ENERGY from food_nutr where FOODID='012001'")), QStringList{"222"});
}

// A reply lost after the service stored the upload (or refused it): the outcome is unknown,
// never a network failure; the service is asked, at once and before the next upload, and
// upload_last advances when it has the upload, so that its rows are not sent again.
TEST_F(Upload, ALostReplyIsAnUnknownOutcomeCheckedWithTheService)
{
    const struct
    {
        const char* name;
        const char* drop;  // replies dropped in the first run
        const char* hooks; // test hooks of the first run's path
        FoodUploadRun::Outcome first;
        FoodUploadRun::Earlier earlier; // what the second run learns first
        int rowsSecond;                 // rows the second run sends
    } cases[] = {
        {"upload reply lost, asked at once", "upload_code", "", FoodUploadRun::Accepted, FoodUploadRun::NoEarlier, 0},
        {"both replies lost, asked next time", "code_upload.php", "", FoodUploadRun::Unknown,
         FoodUploadRun::EarlierConfirmed, 0},
        {"refused upload, reply lost", "code_upload.php", "__test/code=7/", FoodUploadRun::Unknown,
         FoodUploadRun::EarlierNotReceived, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from no upload on either side.
        testenv::adminSql(
            QStringLiteral("food_service"),
            QStringLiteral("DELETE FROM upload_log; UPDATE food_nutr SET ENERGY=346 WHERE FOODID='012001';"));
        localSql(QStringLiteral("delete from food_sync_state"));
        localSql(QStringLiteral("update sch_config set upload_last=now() - interval 1 hour"));
        localSql(
            QStringLiteral("update food_nutr set ENERGY=555, ver=now() - interval 2 second where FOODID='012001'"));
        const QString before = localValue(QStringLiteral("select upload_last from sch_config"));
        FaultProxy proxy(testenv::servicePort());
        proxy.dropRepliesTo(c.drop);

        const FoodUploadRun first = run(proxy.baseUrl() + QString::fromLatin1(c.hooks));
        EXPECT_EQ(first.outcome, c.first) << first.message.toStdString();
        EXPECT_TRUE(first.reply_lost);
        EXPECT_GE(proxy.dropped(), 1);
        EXPECT_FALSE(first.message.contains(QStringLiteral("网络错误"))) << first.message.toStdString();
        if (c.first == FoodUploadRun::Unknown) {
            EXPECT_TRUE(first.message.startsWith(QStringLiteral("上传结果未知"))) << first.message.toStdString();
            EXPECT_EQ(localValue(QStringLiteral("select upload_last from sch_config")), before);
        } else {
            EXPECT_NE(localValue(QStringLiteral("select upload_last from sch_config")), before);
        }
        // However often the request went out, the service stored it at most once.
        EXPECT_LE(service(QStringLiteral("select count(*) from upload_log")).value(0).toInt(), 1);

        proxy.dropRepliesTo({});
        const FoodUploadRun second = run(proxy.baseUrl());
        EXPECT_EQ(second.outcome, FoodUploadRun::Accepted) << second.message.toStdString();
        EXPECT_EQ(second.earlier, c.earlier);
        EXPECT_EQ(second.rows, c.rowsSecond);
        EXPECT_EQ(localValue(QStringLiteral("select count(*) from food_sync_state where pending_upload is not null")),
                  "0");
        EXPECT_EQ(service(QStringLiteral("select ENERGY from food_nutr where FOODID='012001'")), QStringList{"555"});
        EXPECT_EQ(service(QStringLiteral("select sum(rows_received) from upload_log")), QStringList{"1"});
    }
}
