// Local food edits that were never uploaded, before "更新本地食材库" replaces food rows: which
// edits a download would overwrite (compared with the service's copies, or all of them when
// that read fails), and both download stages keeping them or overwriting them.

#include "fault_proxy.h"
#include "sync/food_download.h"
#include "sync/food_sync_state.h"
#include "sync/unsent_edits.h"
#include "testenv.h"

#include "qt_print.h"
#include "service_urls.h"
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>

namespace {

const auto urls = serviceUrls;

class Guard : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::resetLocalDb();
        testenv::resetServiceDb();
        db = testenv::localDb();
        exec(QStringLiteral("alter table sch_config add column lastdownload datetime"));
        exec(QStringLiteral(
            "update sch_config set lastdownload='2024-01-01 00:00:00', upload_last=now() - interval 1 hour"));
        exec(QStringLiteral("update food_nutr set ver='2020-01-01 00:00:00'"));
        ensure_food_sync_schema(db);
        // A food the service has and the local table not (added there since the last download).
        testenv::adminSql(
            QStringLiteral("food_service"),
            QStringLiteral("INSERT INTO food_nutr (FOODID, FOODNAME) VALUES ('012990', '服务端新食物');"));

        // The edits: a changed value; a row saved without a change; a new food; a new food
        // with the name of the service's new food; a renamed code.
        exec(QStringLiteral("update food_nutr set ENERGY=999, ver=now() where FOODID='012001'"));
        exec(QStringLiteral("update food_nutr set ver=now() where FOODID='012003'"));
        exec(
            QStringLiteral("insert into food_nutr (FOODID, FOODNAME, ver) values ('999001', '只在本地的食物', now())"));
        exec(QStringLiteral("insert into food_nutr (FOODID, FOODNAME, ver) values ('999002', '服务端新食物', now())"));
        exec(QStringLiteral("update food_nutr set FOODID='012998', ver=now() where FOODID='012002'"));
    }

    void exec(const QString& sql) { testenv::localExec(sql); }

    QString text(const QString& sql)
    {
        QSqlQuery q(db);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }

    UnsentFoodEdits unsent(const QString& base = testenv::serviceBaseUrl())
    {
        HttpClient client(ClientProfile::serviceContext());
        return find_unsent_food_edits(db, client, urls(base));
    }

    /// Both stages of "更新本地食材库", as the main window runs them.
    void download(const FoodKeep& keep)
    {
        const QString url = urls(testenv::serviceBaseUrl()).url_city_code;
        const FoodDownloadResult run =
            download_food_table({DbParams::of(db), url, 0, keep, /*codeTables=*/true}, [](const QString&) {});
        ASSERT_TRUE(run.codes);
        ASSERT_EQ(run.codes->outcome, CodeDownloadResult::Applied) << run.codes->error.toStdString();
        ASSERT_TRUE(run.ok) << run.error.toStdString();
        EXPECT_EQ(run.codes->kept > 0, !keep.isEmpty());
        EXPECT_EQ(run.kept, run.codes->kept);
    }

    QSqlDatabase db;
};

} // namespace

TEST_F(Guard, TheEditsADownloadWouldOverwriteAreFound)
{
    // Not the row saved unchanged, nor the new food whose name the service does not have.
    const UnsentFoodEdits compared = unsent();
    EXPECT_TRUE(compared.comparisonError.isEmpty()) << compared.comparisonError.toStdString();
    EXPECT_EQ(compared.count(), 3);
    EXPECT_EQ(compared.firstNames(2), (QStringList{"大米", "服务端新食物"}));
    EXPECT_EQ(compared.firstNames(5), (QStringList{"大米", "服务端新食物", "粳米(标一)"}));

    // Without the service's copies, every changed row and removed code counts.
    FaultProxy proxy(testenv::servicePort());
    proxy.dropRepliesTo("simpleselect");
    const UnsentFoodEdits blind = unsent(proxy.baseUrl());
    EXPECT_FALSE(blind.comparisonError.isEmpty());
    EXPECT_EQ(blind.count(), 5);
}

TEST_F(Guard, KeepingTheEditsLeavesThemThroughBothStages)
{
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("UPDATE food_nutr SET ENERGY=1 WHERE FOODID='012005';"));
    download(unsent().keep());
    EXPECT_EQ(text(QStringLiteral("select ENERGY from food_nutr where FOODID='012001'")), "999");
    EXPECT_EQ(text(QStringLiteral("select FOODNAME from food_nutr where FOODID='012998'")), "粳米(标一)");
    EXPECT_EQ(text(QStringLiteral("select FOODID from food_nutr where FOODID='012002'")), "<none>");
    EXPECT_EQ(text(QStringLiteral("select FOODID from food_nutr where FOODNAME='服务端新食物'")), "999002");
    // Everything else still comes down, and the removal still waits for the upload.
    EXPECT_EQ(text(QStringLiteral("select ENERGY from food_nutr where FOODID='012005'")), "1");
    EXPECT_EQ(text(QStringLiteral("select group_concat(FOODID) from food_delete_log")), "012002");
}

TEST_F(Guard, OverwritingTheEditsForgetsTheirRemovals)
{
    download({});
    EXPECT_EQ(text(QStringLiteral("select ENERGY from food_nutr where FOODID='012001'")), "346");
    EXPECT_EQ(text(QStringLiteral("select FOODNAME from food_nutr where FOODID='012002'")), "粳米(标一)");
    EXPECT_EQ(text(QStringLiteral("select FOODID from food_nutr where FOODID='012998'")), "<none>");
    EXPECT_EQ(text(QStringLiteral("select FOODID from food_nutr where FOODNAME='服务端新食物'")), "012990");
    EXPECT_EQ(text(QStringLiteral("select FOODNAME from food_nutr where FOODID='999001'")), "只在本地的食物");
    // What the download replaced is not a local deletion to upload.
    EXPECT_EQ(text(QStringLiteral("select count(*) from food_delete_log")), "0");
}

TEST_F(Guard, DownloadsLeaveTheLogToOneStatementAfterTheirRows)
{
    // A database whose insert trigger an earlier version made (it cleared the log row by row for
    // every writer) gets the current one at start-up.
    exec(QStringLiteral("drop trigger food_nutr_log_insert"));
    exec(QStringLiteral("create trigger food_nutr_log_insert after insert on food_nutr for each row "
                        "delete from food_delete_log where FOODID = NEW.FOODID"));
    ensure_food_sync_schema(db);
    exec(QStringLiteral("delete from food_nutr where FOODID in ('012004', '012005')"));
    ASSERT_EQ(text(QStringLiteral("select group_concat(FOODID order by FOODID) from food_delete_log")),
              "012002,012004,012005");

    // A download's rows leave the log alone; the download then takes out every code present again.
    mark_download_connection(db, true);
    exec(QStringLiteral("insert into food_nutr (FOODID, FOODNAME) values ('012004', '回来的食物')"));
    EXPECT_EQ(text(QStringLiteral("select group_concat(FOODID order by FOODID) from food_delete_log")),
              "012002,012004,012005");
    forget_returned_deletions(db);
    EXPECT_EQ(text(QStringLiteral("select group_concat(FOODID order by FOODID) from food_delete_log")),
              "012002,012005");

    // Any other writer's code in use again leaves the log at once.
    mark_download_connection(db, false);
    exec(QStringLiteral("insert into food_nutr (FOODID, FOODNAME) values ('012005', '又回来的食物')"));
    EXPECT_EQ(text(QStringLiteral("select group_concat(FOODID order by FOODID) from food_delete_log")), "012002");

    // Once they are current, start-up runs no DDL (which would commit an open transaction).
    ASSERT_TRUE(db.transaction());
    exec(QStringLiteral("insert into food_nutr (FOODID, FOODNAME) values ('999003', '未提交的食物')"));
    ensure_food_sync_schema(db);
    ASSERT_TRUE(db.rollback());
    EXPECT_EQ(text(QStringLiteral("select FOODID from food_nutr where FOODID = '999003'")), "<none>");
}
