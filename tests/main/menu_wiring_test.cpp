#include "accounts/form5.h"
#include "app/data_module.h"
#include "app/ui/tformm.h"
#include "food/food_table.h"
#include "food/foodbase.h"
#include "main/menu_wiring.h"
#include "menu/food_one_mat.h"
#include "menu/form_dris.h"
#include "modal_steps.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "qt_print.h"
#include "sync/download_worker.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QVariant>
#include <gtest/gtest.h>
#include <thread>

// The menu as the program wires it, driven against the test database and the test service.

namespace {

class Wiring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::resetLocalDb();
        testenv::resetServiceDb();
        prompt::script::enable();
        AppSettings s = AppSettings::instance();
        ASSERT_TRUE(dir.isValid());
        dm = std::make_unique<TDataModule1>(s, dir.path());
        QString err;
        ASSERT_TRUE(dm->connect(err)) << err.toStdString();
        dm->load_school_config();
        form = std::make_unique<TFormM>(dm->usegroup, dm->conn);
        wire_menu(*form, *dm);
    }
    void TearDown() override
    {
        form.reset();
        dm.reset();
        prompt::script::disable();
    }

    int localFoods()
    {
        QSqlQuery q(dm->conn);
        q.exec(QStringLiteral("select count(*) from food_nutr"));
        return q.next() ? q.value(0).toInt() : -1;
    }

    QTemporaryDir dir;
    std::unique_ptr<TDataModule1> dm;
    std::unique_ptr<TFormM> form;
};

TEST_F(Wiring, FoodDownloadDisablesItsItemUntilTheWorkerEnds)
{
    QAction* n3 = form->menuItem(QStringLiteral("N3"));
    ASSERT_NE(n3, nullptr);
    ASSERT_TRUE(n3->isEnabled());
    auto* worker = form->findChild<FoodDownloadWorker*>(QStringLiteral("JvThread1"));
    ASSERT_NE(worker, nullptr);

    QStringList captions;
    QObject::connect(worker, &FoodDownloadWorker::statusChanged, [&captions](const QString& t) { captions << t; });
    QSqlQuery(dm->conn).exec(QStringLiteral("delete from food_nutr"));
    // An emptied table to fill, not deletions to upload first.
    QSqlQuery(dm->conn).exec(QStringLiteral("delete from food_delete_log"));

    n3->trigger();
    // Both stages run on the worker's thread; the item stays disabled while it runs,
    // so a second click cannot start another run.
    EXPECT_FALSE(n3->isEnabled());
    EXPECT_TRUE(worker->isRunning());
    n3->trigger();

    ASSERT_TRUE(worker->wait(60000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(worker->lastResult().ok) << worker->lastResult().error.toStdString();
    EXPECT_TRUE(n3->isEnabled());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("营养膳食管理后台管理端"));
    ASSERT_FALSE(captions.isEmpty());
    EXPECT_EQ(captions.first(), QStringLiteral("准备同步账户信息"));
    EXPECT_TRUE(captions.contains(QStringLiteral("本次同步完成.")));
    EXPECT_GT(localFoods(), 0);
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
    // The caption is back to normal; the outcome stays in the status bar until the next action.
    EXPECT_EQ(form->outcome(), QStringLiteral("本次同步完成."));
    form->menuItem(QStringLiteral("N6"))->setEnabled(true);
    form->setTerminator([](int) {});
    form->menuItem(QStringLiteral("N6"))->trigger();
    EXPECT_TRUE(form->outcome().isEmpty());
}

TEST_F(Wiring, FailedFoodDownloadLeavesItsErrorInTheStatusBar)
{
    // Nothing listens on port 1: both stages fail at the request, in Chinese.
    dm->usegroup.url_city_code = QStringLiteral("http://127.0.0.1:1/food_service/school/city_code.php");
    auto* worker = form->findChild<FoodDownloadWorker*>(QStringLiteral("JvThread1"));
    ASSERT_NE(worker, nullptr);
    form->menuItem(QStringLiteral("N3"))->trigger();
    ASSERT_TRUE(worker->wait(60000));
    QCoreApplication::processEvents();
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().startsWith(QStringLiteral("同步失败网络错误: 连接被拒绝")))
        << prompt::script::lastText().toStdString();
    EXPECT_TRUE(form->outcome().startsWith(QStringLiteral("同步错误: 网络错误: 连接被拒绝")))
        << form->outcome().toStdString();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("营养膳食管理后台管理端"));
}

// A local edit that was never uploaded is not overwritten by "更新本地食材库" without the
// operator's answer: cancel, keep it, overwrite it, or upload it first.
TEST_F(Wiring, ADownloadOverAnUnsentEditAsksFirst)
{
    QSqlQuery q(dm->conn);
    ASSERT_TRUE(q.exec(QStringLiteral("update food_nutr set ver='2020-01-01 00:00:00'")));
    ASSERT_TRUE(q.exec(QStringLiteral("update sch_config set upload_last=now() - interval 1 hour")));
    ASSERT_TRUE(q.exec(QStringLiteral("update food_nutr set ENERGY=999, ver=now() where FOODID='012001'")));
    QAction* n3 = form->menuItem(QStringLiteral("N3"));
    auto* worker = form->findChild<FoodDownloadWorker*>(QStringLiteral("JvThread1"));
    ASSERT_NE(worker, nullptr);
    const auto energy = [this] {
        QSqlQuery e(dm->conn);
        e.exec(QStringLiteral("select ENERGY from food_nutr where FOODID='012001'"));
        return e.next() ? e.value(0).toInt() : -1;
    };
    const auto download = [&](int choice) {
        prompt::script::clear();
        prompt::script::answerChoice(choice);
        n3->trigger();
        EXPECT_TRUE(worker->wait(60000));
        QCoreApplication::processEvents();
        EXPECT_TRUE(n3->isEnabled());
    };

    download(3); // 取消: nothing runs
    ASSERT_FALSE(prompt::script::shown().isEmpty());
    EXPECT_EQ(prompt::script::shown().first().kind, QStringLiteral("choose"));
    EXPECT_TRUE(prompt::script::lastText().contains(QStringLiteral("1 个食物")))
        << prompt::script::lastText().toStdString();
    EXPECT_TRUE(prompt::script::lastText().contains(QStringLiteral("大米")))
        << prompt::script::lastText().toStdString();
    EXPECT_TRUE(form->outcome().isEmpty());
    EXPECT_EQ(energy(), 999);

    download(1); // 保留本地修改: the rest comes down
    EXPECT_EQ(form->outcome(), QStringLiteral("本次同步完成."));
    EXPECT_EQ(energy(), 999);

    // 先上传: the preview is confirmed, the upload succeeds, then the download runs.
    const auto preview = onModal<QDialog>([](QDialog* d) { d->accept(); });
    download(0);
    EXPECT_TRUE(preview->ran) << "the upload's preview was shown";
    EXPECT_TRUE(prompt::script::texts().contains(QStringLiteral("成功")))
        << prompt::script::texts().join('|').toStdString();
    EXPECT_EQ(energy(), 999);
    EXPECT_EQ(form->outcome(), QStringLiteral("本次同步完成."));

    // Uploaded: nothing to ask any more; a later edit can be overwritten on the operator's word.
    prompt::script::clear();
    n3->trigger();
    ASSERT_TRUE(worker->wait(60000));
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
    ASSERT_TRUE(q.exec(QStringLiteral("update food_nutr set ENERGY=5, ver=now() where FOODID='012001'")));
    download(2); // 覆盖本地修改
    EXPECT_EQ(energy(), 999);
}

TEST_F(Wiring, ClosingTheMainWindowDuringADownloadLeavesTheFoodTableWhole)
{
    const int before = localFoods();
    ASSERT_GT(before, 0);
    // A local change the code tables of the service undo once the lock is gone.
    QSqlQuery(dm->conn).exec(QStringLiteral("update code_city set city_name = '本地改过' where city_id = '320100'"));
    // The food rows are locked by a connection of the test's own, so the download is held in
    // the middle of its write when the window closes; the lock ends once the close has begun.
    const QString lockName = QStringLiteral("wiring_food_lock");
    QString holder;
    {
        QSqlDatabase lockDb = testenv::localDb(lockName);
        QSqlQuery q(lockDb);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT CONNECTION_ID()")) && q.next()) << q.lastError().text().toStdString();
        holder = q.value(0).toString();
        ASSERT_TRUE(lockDb.transaction()) << lockDb.lastError().text().toStdString();
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM food_nutr FOR UPDATE")) && q.next())
            << q.lastError().text().toStdString();
    }
    auto* worker = form->findChild<FoodDownloadWorker*>(QStringLiteral("JvThread1"));
    ASSERT_NE(worker, nullptr);
    form->menuItem(QStringLiteral("N3"))->trigger();
    ASSERT_TRUE(worker->isRunning());
    // A write of food rows that has waited for over a second: held by the lock. (The server's
    // INNODB_LOCK_WAITS stays empty for this wait, though its InnoDB status shows it.)
    const auto lockWaits = [] {
        return testenv::adminSql(QStringLiteral("information_schema"),
                                 QStringLiteral("SELECT count(*) FROM PROCESSLIST WHERE INFO LIKE 'REPLACE INTO "
                                                "food_nutr%' AND TIME_MS > 1000"))
            .split(QLatin1Char('\n'))
            .value(1)
            .toInt();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return lockWaits() > 0; }, 60000)) << "the download never reached its write";
    EXPECT_TRUE(worker->isRunning());
    // The wait is the worker's: the menu item returned at once, and nothing failed meanwhile.
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
    // Destroying the window waits for its worker: the run either committed or rolled back.
    std::thread releaser(
        [holder] { testenv::adminSql(QStringLiteral("school_manager"), QStringLiteral("KILL %1;").arg(holder)); });
    form.reset();
    releaser.join();
    {
        QSqlDatabase lockDb = QSqlDatabase::database(lockName, false);
        lockDb.close();
    }
    QSqlDatabase::removeDatabase(lockName);
    QSqlQuery city(dm->conn);
    ASSERT_TRUE(city.exec(QStringLiteral("select city_name from code_city where city_id = '320100'")) && city.next());
    EXPECT_EQ(city.value(0).toString(), QStringLiteral("南京市")) << "the code tables did not come down";
    const int after = localFoods();
    EXPECT_GE(after, before);
    QSqlQuery q(dm->conn);
    ASSERT_TRUE(q.exec(QStringLiteral("select count(*) from food_nutr where FOODNAME is null or FOODNAME = ''")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
}

TEST_F(Wiring, KindergartenAccountsOpenModallyOnTheFirstPage)
{
    QAction* n8 = form->menuItem(QStringLiteral("N8"));
    ASSERT_NE(n8, nullptr);
    ASSERT_TRUE(n8->isEnabled());
    QString caption, page;
    int rows = -1;
    // The window loads its first page while it is being shown; look for it once it runs modally.
    onModal<TForm5>([&](TForm5* w) {
        caption = w->windowTitle();
        page = w->findChild<QLabel*>(QStringLiteral("Label2"))->text();
        rows = w->findChild<QTableWidget*>(QStringLiteral("grid"))->rowCount();
        w->close();
    });
    n8->trigger();
    EXPECT_EQ(caption, QStringLiteral("用户列表"));
    EXPECT_TRUE(page.startsWith(QStringLiteral("1/"))) << page.toStdString();
    EXPECT_GT(rows, 0);
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
}

TEST_F(Wiring, ModalItemsOpenTheirWindows)
{
    struct Case
    {
        QString item;
        QString caption;
        int rows; ///< -1: at least one row
    };
    // Two menus: the menu list shows the one of this year, not the one of 2001.
    QSqlQuery q(dm->conn);
    for (const char* menu : {"961, '今年', curdate()", "962, '往年', '2001-01-01'"})
        ASSERT_TRUE(
            q.exec(QStringLiteral("insert into food_cookbook_main (sid, name, sdate, DRIS, engstand, m1, m0, n1, "
                                  "n0, d1, d0) select %1, called, 100, 1, 1, 1, 1, 1, 0 from dris order by sid "
                                  "limit 1")
                       .arg(QString::fromUtf8(menu))))
            << q.lastError().text().toStdString();
    const QList<Case> cases = {
        {"N9", "用户列表", -1},        {"N10", "个人用户", -1},     {"N20", "用户充值记录", -1},
        {"N18", "城市/区县/街道", -1}, {"DRIs1", "常用食物库", 12}, {"N16", "食物模板", 12},
        {"N15", "带量食谱管理", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item.toStdString());
        QAction* action = form->menuItem(c.item);
        ASSERT_NE(action, nullptr);
        // 餐品制作 and 食谱制作 are hidden (and so inert) unless the hidden-items setting shows them.
        action->setVisible(true);
        ASSERT_TRUE(action->isEnabled());
        QString caption;
        int rows = -1;
        onModal<QWidget>([&](QWidget* w) {
            caption = w->windowTitle();
            rows = w->findChild<QTableWidget*>(QStringLiteral("grid"))->rowCount();
            w->close();
        });
        action->trigger();
        EXPECT_EQ(caption, c.caption);
        if (c.rows == -1)
            EXPECT_GT(rows, 0);
        else
            EXPECT_EQ(rows, c.rows);
    }
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
}

TEST_F(Wiring, ContentWindowsOpenWithoutBlockingOnTheirFirstPage)
{
    struct Item
    {
        const char* name;
        const char* caption;
        int rows;
    };
    // "帮助信息" twice gives two help centres.
    for (const Item& item : {Item{"N13", "帮助中心", 3}, Item{"N13", "帮助中心", 3}, Item{"N11", "营养知识", 7},
                             Item{"N23", "保健医生审核", 6}}) {
        QAction* action = form->menuItem(QString::fromLatin1(item.name));
        ASSERT_NE(action, nullptr);
        ASSERT_TRUE(action->isEnabled()) << item.name;
        const QWidgetList existing = QApplication::topLevelWidgets();
        const QSet<QWidget*> before(existing.begin(), existing.end());
        action->trigger();
        QWidget* opened = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (!before.contains(w) && w->isVisible() && w->windowTitle() == QString::fromUtf8(item.caption))
                opened = w;
        ASSERT_NE(opened, nullptr) << item.name;
        EXPECT_FALSE(opened->isModal());
        EXPECT_EQ(opened->findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("1/1"));
        EXPECT_EQ(opened->findChild<QTableWidget*>(QStringLiteral("grid"))->rowCount(), item.rows) << item.name;
        EXPECT_TRUE(opened->testAttribute(Qt::WA_DeleteOnClose));
    }
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
}

TEST_F(Wiring, FoodBrowserOpensWithoutBlocking)
{
    QAction* item = form->menuItem(QStringLiteral("foodbaseshowfoodbase1"));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(item->isEnabled());
    item->trigger();
    // The browser is not modal: the trigger returns with the window open.
    Tfoodbase* w = form->findChild<Tfoodbase*>();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("食物材料国家标准库"));
    auto* tree = w->findChild<QTreeWidget*>(QStringLiteral("tree"));
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("统计分类"));
    EXPECT_EQ(tree->currentItem(), tree->topLevelItem(1)->child(0));
    EXPECT_GT(w->model()->rowCount(), 0);
    QPointer<Tfoodbase> guard(w);
    w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull()) << "closing frees the window";
    EXPECT_TRUE(prompt::script::shown().isEmpty()) << prompt::script::lastText().toStdString();
}

} // namespace

TEST_F(Wiring, PriceAndShopWindowsOpenFromTheirItems)
{
    const struct
    {
        const char* item;
        const char* caption;
    } cases[] = {{"N27", "常用食物库"}, {"EXCEL1", "食材价格模板管理"}, {"N19", "商品管理"}};
    for (const auto& c : cases) {
        QAction* action = form->menuItem(QString::fromLatin1(c.item));
        ASSERT_NE(action, nullptr) << c.item;
        ASSERT_TRUE(action->isEnabled()) << c.item;
        QString caption;
        onModalWhen<QWidget>([&](QWidget* w) { return w != form.get(); },
                             [&](QWidget* w) {
                                 caption = w->windowTitle();
                                 w->close();
                             });
        action->trigger();
        EXPECT_EQ(caption, QString::fromUtf8(c.caption)) << c.item;
    }
    QAction* n22 = form->menuItem(QStringLiteral("N22"));
    ASSERT_NE(n22, nullptr);
    EXPECT_TRUE(n22->isEnabled());
}
