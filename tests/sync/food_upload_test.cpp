// The food-table upload against the test reference service and the test database: which rows
// go (by ver against upload_last, the database's clock), the preview and its cancel, the
// service's refusal, an unreachable service, and the code refresh in one transaction.

#include "sync/food_upload.h"
#include "testenv.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QVariant>
#include <gtest/gtest.h>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

Tusegroup urls(const QString& base)
{
    Tusegroup s;
    s.base_url = base;
    s.url_gettoken = base + QStringLiteral("food_service/gettoken.php");
    s.url_tbljson = base + QStringLiteral("food_service/tbljson.php");
    s.url_code_upload = base + QStringLiteral("food_service/admin/code_upload.php");
    s.url_city_code = base + QStringLiteral("food_service/school/city_code.php");
    return s;
}

QSqlDatabase localDb()
{
    return QSqlDatabase::database(testenv::openLocalConnection());
}

void localSql(const QString& sql)
{
    QSqlQuery q(localDb());
    ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
}

QString localValue(const QString& sql)
{
    QSqlQuery q(localDb());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
    return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
}

QStringList service(const QString& sql)
{
    QStringList lines = testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!lines.isEmpty())
        lines.removeFirst();
    return lines;
}

int closedPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const int port = s.serverPort();
    s.close();
    return port;
}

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
        localSql(QStringLiteral("update sch_config set lastdownload='2024-01-01 00:00:00', upload_last=now() - interval 1 hour"));
        localSql(QStringLiteral("update food_nutr set ver='2020-01-01 00:00:00'"));
    }

    FoodUploadRun run(const QString& base = testenv::serviceBaseUrl(), bool confirm = true)
    {
        seen.clear();
        HttpClient client(ClientProfile::serviceContext());
        return upload_code(localDb(), client, urls(base), [&](const QList<FoodChange>& changes) {
            seen = changes;
            if (duringPreview)
                duringPreview();
            return confirm;
        });
    }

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
    EXPECT_EQ(localValue(QStringLiteral("select upload_last <= now() and upload_last >= now() - interval 1 minute from sch_config")), "1");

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
    duringPreview = [] { localSql(QStringLiteral("update food_nutr set ENERGY=123, ver=now() where FOODID='012002'")); };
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
