// The weekly menu windows as real widgets on the test database: the list with creation, copy
// and deletion, the new-menu dialog, and the week designer with its slots, comparison,
// analysis, evaluation and undo history.

#include "menu/food_paper_list.h"
#include "menu/new_food_paper_info.h"
#include "menu/plan_food_week_form.h"
#include "modal_steps.h"
#include "platform/prompt.h"
#include "platform/report.h"
#include "testenv.h"

#include <QAbstractAxis>
#include <QApplication>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateEdit>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QValueAxis>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

/// The designer that opens for a menu just written is closed at once.
void closeDesignerWhenItOpens()
{
    // Registers the closer for the designer window; both callers run it inside a
    // Tnew_food_paper_info handler, after Button1Click, so it waits for the designer that
    // confirming the dialog opens rather than the dialog itself.
    onModal<Tplan_food_week_form>([](Tplan_food_week_form* w) { w->close(); });
}

// Each test starts from a reset local database holding one menu, sid 901, with a lunch dish and an
// 早点 dish on each of five weekdays, and with prompts scripted so that the test supplies every
// confirmation answer and can read back what was shown.
class WeekWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Resetting first keeps rows written by earlier tests, such as copies and deletions, out
        // of counts like the menu total compared in ListCreatesCopiesDeletesAndPrints.
        testenv::resetLocalDb();
        ctx.db = testenv::localDb();
        ctx.operator_name = QStringLiteral("管理员");
        ctx.program_dir = QStringLiteral("/opt/nutrition/");
        // Turns on m1, m0, n1, n0 and d1 in the school configuration; d0 is not assigned here, and
        // ASlotTheMenuServesIsLoadedWhateverTheSchoolServes later clears m0 to show that the
        // menu's own flags decide.
        ctx.config.m1 = ctx.config.m0 = ctx.config.n1 = ctx.config.n0 = ctx.config.d1 = 1;
        // Scripting must be paired with the disable in TearDown; until then answerConfirm sets the
        // reply, and shown(), texts() and lastText() read back the prompts.
        prompt::script::enable();
        // The single food every lunch uses; with it, the designer's 当前 row shows 200 for Monday,
        // the figure the designer tests expect.
        exec("insert into food_nutr (FOODID, FOODNAME, FOODISH, ENERGY, PROTEIN, xiancat) values "
             "('990001', '测试肉', 100, 200, 20, 1)");
        // The menu copies its DRIS name from the lowest-sid dris row, and its start falls inside
        // the range the list tests load. With m0 and d0 at 0, 早点 and 晚点 are not served, and
        // 30/40/30 are the meal rates.
        exec("insert into food_cookbook_main (sid, name, DRIS, sdate, engstand, m1, m0, n1, n0, d1, d0, m1rate, "
             "n1rate, d1rate) select 901, '测试周', called, '2030-01-07', 100, 1, 0, 1, 1, 1, 0, 30, 40, 30 from dris "
             "order by sid limit 1");
        // Lunch dishes take BH 1 to 5 and 早点 dishes take BH 101 to 105, so the two kinds never
        // share a BH within the menu.
        for (int day = 1; day <= 5; ++day) {
            exec(QStringLiteral("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`) values "
                                "(901, %1, '午餐', '午饭%1', %1), (901, %2, '早点', '点心%1', %1)")
                     .arg(day)
                     .arg(100 + day)
                     .toUtf8());
            // Only lunch BHs get an ingredient row, so each day's energy comes from lunch alone;
            // this is why Label2 reads "0%  100% 0%" and breakfast's share evaluates to 0.
            exec(QStringLiteral("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values (901, %1, '990001', "
                                "'测试肉', 100)")
                     .arg(day)
                     .toUtf8());
        }
    }
    // Turns scripting off after every test, matching the enable in SetUp.
    void TearDown() override { prompt::script::disable(); }

    // On failure the test gets the SQL and the driver error. ASSERT_TRUE inside a void helper
    // returns only from the helper, so the caller goes on running after a failed statement.
    void exec(const QByteArray& sql)
    {
        QSqlQuery q(ctx.db);
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql.constData() << ": " << q.lastError().text().toStdString();
    }
    // Returns the first column of the first row as a double. A failed exec or an empty result is
    // recorded as a non-fatal failure, and the value read from the unpositioned query then
    // converts to 0.
    double scalar(const QByteArray& sql)
    {
        QSqlQuery q(ctx.db);
        EXPECT_TRUE(q.exec(QString::fromUtf8(sql)) && q.next()) << sql.constData();
        return q.value(0).toDouble();
    }

    // Passed to every window: the database, the operator, program_dir (the base of the print
    // template path) and the school's slot flags.
    MenuContext ctx;
};

TEST_F(WeekWindows, NewMenuDialogWeekChoicesAndConfirm)
{
    // Today is a Wednesday, so the default 下周 choice gives the Monday-to-Friday span that follows
    // it.
    const QDate wednesday(2017, 7, 5);
    // A source id of 0 means a new menu, so source_id stays empty; the copy dialog below passes
    // 901 instead.
    Tnew_food_paper_info d(ctx.db, 0, wednesday);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("日期选择"));
    EXPECT_EQ(d.cb1->currentText(), QStringLiteral("下周"));
    EXPECT_EQ(d.week(), (PlanWeek{QDate(2017, 7, 10), QDate(2017, 7, 14)}));
    // The date field accepts input only while 自定义 is chosen.
    EXPECT_FALSE(d.sdate->isEnabled());
    EXPECT_GT(d.DRIS->count(), 0);
    EXPECT_TRUE(d.source_id->text().isEmpty());

    d.cb1->setCurrentText(QStringLiteral("本周"));
    EXPECT_EQ(d.week().start, QDate(2017, 7, 3));

    // A custom start moves to its Monday once the timer fires.
    d.cb1->setCurrentText(QStringLiteral("自定义"));
    EXPECT_TRUE(d.sdate->isEnabled());
    d.sdate->setDate(QDate(2017, 7, 13));
    // Setting a custom date only starts tmr1, and week() moves to that Monday once the timer
    // fires. The test therefore waits up to ten seconds for the timer to stop before it reads the
    // week.
    EXPECT_TRUE(d.tmr1.isActive());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.tmr1.isActive(); }, 10000));
    EXPECT_EQ(d.week(), (PlanWeek{QDate(2017, 7, 10), QDate(2017, 7, 14)}));

    // A week already planned asks; Cancel keeps the dialog open.
    d.sdate->setDate(QDate(2030, 1, 7));
    // The start now equals the fixture menu's start. With the confirm answered No, Button1Click
    // asks about the existing date and the dialog's result stays 0.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !d.tmr1.isActive(); }, 10000));
    prompt::script::answerConfirm(false);
    d.Button1Click();
    EXPECT_EQ(prompt::script::lastText(), QStringLiteral("已经存在此计划日期的食谱,继续吗"));
    EXPECT_EQ(d.result(), 0);

    // Passing sid 901 opens the dialog as a copy of that menu, and the source id is shown.
    Tnew_food_paper_info copy(ctx.db, 901, wednesday);
    EXPECT_EQ(copy.source_id->text(), QStringLiteral("901"));
}

TEST_F(WeekWindows, ListCreatesCopiesDeletesAndPrints)
{
    // load() runs explicitly after the range is set; the range holds only the fixture menu, so a
    // single row is selected.
    Tfood_paper_list list(ctx);
    list.show();
    EXPECT_EQ(list.windowTitle(), QStringLiteral("带量食谱管理"));
    list.sdate1->setDate(QDate(2030, 1, 1));
    list.sdate2->setDate(QDate(2030, 12, 31));
    list.load();
    ASSERT_EQ(list.grid->rowCount(), 1);
    EXPECT_EQ(list.current_sid(), 901);

    // The print call: template below the program folder and the parameter text.
    EXPECT_EQ(list.print_template(), QStringLiteral("/opt/nutrition/report\\食谱制作.fr3"));
    // The template keeps a literal backslash before its file name whatever the platform, and the
    // parameters follow the food_paper_id=…~~sdate=…~~ form tested for menu_print_parameters.
    EXPECT_TRUE(list.print_parameters(901).startsWith(QStringLiteral("food_paper_id=901~~sdate=")));
    QMap<QString, QString> printed;
    // The registered callback keeps the map handed over for this template name, so the print is
    // checked by its parameters.
    register_report(QStringLiteral("食谱制作.fr3"), [&](const QMap<QString, QString>& p, int) { printed = p; });
    list.btn_print_or_showClick();
    EXPECT_EQ(printed.value(QStringLiteral("food_paper_id")), QStringLiteral("901"));

    // Menu count before the copy: the copy adds one and the confirmed delete removes it again.
    const double menus = scalar("select count(*) from food_cookbook_main");
    // Copy: the dialog confirmed; the designer that opens for the copy is closed at once.
    onModal<Tnew_food_paper_info>([](Tnew_food_paper_info* d) {
        // Names the copy and confirms; the designer closer is queued only after confirming, so it
        // applies to the window that follows.
        d->Edit1->setText(QStringLiteral("复制的周"));
        d->Button1Click();
        closeDesignerWhenItOpens();
    });
    list.bt_copy_newClick();
    EXPECT_EQ(scalar("select count(*) from food_cookbook_main"), menus + 1);
    // After the copy the list selects the new row, so current_sid and the name column both refer
    // to it, and the delete below acts on that row.
    const qint64 copy = list.current_sid();
    EXPECT_NE(copy, 901);
    EXPECT_EQ(list.grid->item(list.grid->currentRow(), 1)->text(), QStringLiteral("复制的周"));

    // Delete asks first; Cancel keeps the menu.
    prompt::script::answerConfirm(false);
    // The first delete is answered No; its prompt must carry the 警告 caption and no menu may
    // disappear.
    list.bt_delClick();
    EXPECT_EQ(prompt::script::shown().last().caption, QStringLiteral("警告"));
    EXPECT_EQ(scalar("select count(*) from food_cookbook_main"), menus + 1);
    prompt::script::answerConfirm(true);
    list.bt_delClick();
    EXPECT_EQ(scalar("select count(*) from food_cookbook_main"), menus);
    // A confirmed delete also removes the copy's food_cookbook_a rows, not just its main row.
    EXPECT_EQ(scalar(QStringLiteral("select count(*) from food_cookbook_a where sid = %1").arg(copy).toUtf8()), 0);

    // An empty list answers "修改" and "删除" with the same message.
    list.sdate1->setDate(QDate(1990, 1, 1));
    // A range with no menus leaves the grid empty; update and delete then both show the same
    // message instead of acting on a missing row.
    list.sdate2->setDate(QDate(1990, 1, 2));
    list.load();
    // Clearing first means texts() holds exactly the two messages from these clicks.
    prompt::script::clear();
    list.bt_updateClick();
    list.bt_delClick();
    EXPECT_EQ(prompt::script::texts(),
              (QStringList{QStringLiteral("没有食谱,请先建立!!1"), QStringLiteral("没有食谱,请先建立!!1")}));

    // Cancelling the dialog creates nothing.
    onModal<Tnew_food_paper_info>([](Tnew_food_paper_info* d) { d->reject(); });
    // A rejected dialog must write no menu.
    list.bt_newClick();
    EXPECT_EQ(scalar("select count(*) from food_cookbook_main"), menus);
}

TEST_F(WeekWindows, DesignerHidesUnservedSlotsAndShowsTheFigures)
{
    // Opening the designer with m0 and d0 at 0 deletes those slots' dishes from the database, not
    // just from the view, leaving the five lunch rows.
    Tplan_food_week_form w(ctx, 901);
    w.show();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("一周食谱"));
    // 早点 (m0 = 0) is hidden and its dishes of all five days are gone; 晚点 too.
    EXPECT_FALSE(w.slots_[3].grid->isVisible());
    EXPECT_FALSE(w.slots_[3].add->isVisible());
    EXPECT_TRUE(w.slots_[1].grid->isVisible());
    EXPECT_EQ(scalar("select count(*) from food_cookbook_a where sid = 901 and CAT = '早点'"), 0);
    EXPECT_EQ(scalar("select count(*) from food_cookbook_a where sid = 901"), 5);
    // "早%" stays while 早餐 is served.
    EXPECT_FALSE(w.grid11->isColumnHidden(1));

    // Monday: the lunch grid lists its dish; the comparison has two rows.
    EXPECT_EQ(w.slots_[1].grid->rowCount(), 1);
    // slots_[1] is lunch and lists the current tab's day, where tab 0 is Monday; the comparison
    // grid has a target row and the 当前 row.
    EXPECT_EQ(w.slots_[1].grid->item(0, 0)->text(), QStringLiteral("午饭1"));
    ASSERT_EQ(w.everyday->rowCount(), 2);
    EXPECT_EQ(w.everyday->item(1, 0)->text(), QStringLiteral("当前"));
    EXPECT_EQ(w.everyday->item(1, 1)->text(), QStringLiteral("200"));
    // The column header turns red while the current value is below its target.
    EXPECT_EQ(w.everyday->horizontalHeaderItem(1)->foreground().color(), QColor(Qt::red))
        << "200 kcal is under the target";
    // The day's meal shares: breakfast and dinner have no energy, so lunch holds all of it.
    EXPECT_EQ(w.Label2->text(), QStringLiteral("0%  100% 0%"));

    // Wednesday tab.
    w.tbc1->setCurrentIndex(2);
    // Tab index 2 is Wednesday, so the lunch grid reloads with that day's dish.
    EXPECT_EQ(w.slots_[1].grid->item(0, 0)->text(), QStringLiteral("午饭3"));

    // Analysis page: five days, average, standard row; the evaluation memo.
    w.pgc1->setCurrentIndex(1);
    // Five day rows, then 平均 at row 5 and the standard row at row 6, the layout that evaluate_menu
    // reads.
    EXPECT_EQ(w.grid11->rowCount(), 7);
    EXPECT_EQ(w.grid11->item(5, 0)->text(), QStringLiteral("平均"));
    EXPECT_TRUE(w.grid11->item(6, 0)->text().endsWith(QStringLiteral("% 标准值")));
    // Breakfast is served but carries no energy, so its 0 share falls below the 25 to 35 range and
    // becomes the first line.
    w.btn19Click();
    const QStringList memo = w.Memo1->toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(memo.first(), QStringLiteral("早饭能量比 0.00 超出合理范围  25.00 ~ 35.00"));
    EXPECT_TRUE(memo.contains(QStringLiteral("微量元素部分：")));
    EXPECT_NE(w.nutrientChart->chart(), nullptr);

    // A menu without breakfast at all hides the "早%" column.
    exec("update food_cookbook_main set m1 = 0, m0 = 0 where sid = 901");
    // A second designer reads the changed row: with m1 and m0 both 0, column 1 (早%) is hidden
    // while column 2 stays.
    Tplan_food_week_form noBreakfast(ctx, 901);
    EXPECT_TRUE(noBreakfast.grid11->isColumnHidden(1));
    EXPECT_FALSE(noBreakfast.grid11->isColumnHidden(2));
}

TEST_F(WeekWindows, DeleteIsUndoneAndRedoneExactly)
{
    // Joins every dish and ingredient of the menu in BH and id order, so undo must restore ids and
    // weights exactly, not just row counts.
    const char* state = "select group_concat(concat_ws('|', a.BH, a.CAT, a.`WEEKDAY`, b.id, b.W) order by a.BH, b.id) "
                        "from food_cookbook_a a left join food_cookbook_b b on b.sid = a.sid and b.BH = a.BH "
                        "where a.sid = 901";
    Tplan_food_week_form w(ctx, 901);
    w.show();
    auto text = [&] {
        QSqlQuery q(ctx.db);
        EXPECT_TRUE(q.exec(QString::fromUtf8(state)) && q.next());
        return q.value(0).toString();
    };
    const QString before = text();
    w.tbc1->setCurrentIndex(1); // Tuesday
    // A cancelled delete must change nothing and must leave no undo step behind.
    prompt::script::answerConfirm(false);
    w.removeClick(1);
    EXPECT_EQ(text(), before) << "cancelled";
    EXPECT_FALSE(w.history().canUndo());

    prompt::script::answerConfirm(true);
    w.removeClick(1);
    const QString after = text();
    EXPECT_NE(after, before);
    EXPECT_EQ(w.slots_[1].grid->rowCount(), 0);
    ASSERT_TRUE(w.history().canUndo());

    // Moving to Friday before undoing checks that undo brings back the tab of the day it changed.
    w.tbc1->setCurrentIndex(4);
    w.history().undo();
    EXPECT_EQ(text(), before);
    EXPECT_EQ(w.tbc1->currentIndex(), 1) << "the undone day is shown";
    EXPECT_EQ(w.slots_[1].grid->rowCount(), 1);
    // Redo, then undo again, must reach the same two states, so each step can be repeated without
    // drifting.
    w.history().redo();
    EXPECT_EQ(text(), after);
    w.history().undo();
    EXPECT_EQ(text(), before);
}

TEST_F(WeekWindows, ASlotTheMenuServesIsLoadedWhateverTheSchoolServes)
{
    // The kindergarten's configuration has no 早点; this menu serves it.
    ctx.config.m0 = 0;
    // The configuration drops m0 but the menu row sets it. The menu's flag wins: the 早点 slot is
    // shown and its dish is loaded rather than deleted.
    exec("update food_cookbook_main set m0 = 1 where sid = 901");
    Tplan_food_week_form w(ctx, 901);
    w.show();
    // slots_[3] is the 早点 slot, the one hidden in the fixture's default setup.
    Tplan_food_week_form::Slot& snack = w.slots_[3];
    ASSERT_EQ(snack.text, QStringLiteral("早点"));
    EXPECT_TRUE(snack.grid->isVisible());
    ASSERT_EQ(snack.grid->rowCount(), 1) << "the dish counted in 当前 is listed";
    EXPECT_EQ(snack.grid->item(0, 0)->text(), QStringLiteral("点心1"));
    // "删除" works on it.
    snack.grid->setCurrentCell(0, 0);
    prompt::script::answerConfirm(true);
    // Removes Monday's selected snack from both the database and the grid.
    w.removeClick(3);
    EXPECT_EQ(scalar("select count(*) from food_cookbook_a where sid = 901 and CAT = '早点' and `WEEKDAY` = 1"), 0);
    EXPECT_EQ(snack.grid->rowCount(), 0);
}

TEST_F(WeekWindows, EveryDishOfAFullSlotCanBeSeenAndSelected)
{
    // Six extra Monday lunch dishes make seven rows for the smallest window to show.
    for (int i = 1; i <= 6; ++i)
        exec(QStringLiteral("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`) values "
                            "(901, %1, '午餐', '加菜%2', 1)")
                 .arg(200 + i)
                 .arg(i)
                 .toUtf8());
    Tplan_food_week_form w(ctx, 901);
    // The minimum size leaves the least room for the rows.
    w.resize(w.minimumSize());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTableWidget* lunch = w.slots_[1].grid;
    ASSERT_EQ(lunch->rowCount(), 7);
    // Either all rows fit, or a vertical scroll bar must show; after scrolling to the end the last
    // row must lie wholly in the viewport, so a click at its centre selects row 6.
    const bool fits = lunch->verticalHeader()->length() <= lunch->viewport()->height();
    EXPECT_TRUE(fits || lunch->verticalScrollBar()->isVisible()) << "seven dishes, none hidden";
    // The last dish: brought into view by the scroll bar, then clicked.
    lunch->verticalScrollBar()->setValue(lunch->verticalScrollBar()->maximum());
    const QRect last = lunch->visualItemRect(lunch->item(6, 0));
    EXPECT_TRUE(lunch->viewport()->rect().contains(last)) << "the last dish shows whole";
    QTest::mouseClick(lunch->viewport(), Qt::LeftButton, {}, last.center());
    EXPECT_EQ(lunch->currentRow(), 6);
}

TEST_F(WeekWindows, OneStandardRowPerDrisName)
{
    // "4岁男" under a second standard year: the later row (highest sid) is the standard.
    exec("insert into dris (called, AGE, sex, ENGK, PR, FA_W, VA, CARB, Vb1, VB2, VC, CA, ZN, Fe, SE, VE, sid) "
         "values ('4岁男', 4, '男', 1400, 35, 45, 360, 150, 0.8, 0.7, 50, 800, 5.5, 10, 30, 7, 2023040)");
    // Points the menu at the name that now has two dris rows; the designer must take the
    // highest-sid row, whose energy is 1400.
    exec("update food_cookbook_main set DRIS = '4岁男' where sid = 901");

    Tplan_food_week_form w(ctx, 901);
    w.show();
    ASSERT_EQ(w.everyday->rowCount(), 2);
    EXPECT_EQ(w.everyday->item(0, 0)->text(), QStringLiteral("设定"));
    EXPECT_DOUBLE_EQ(w.everyday->item(0, 1)->text().toDouble(), 1400);
    EXPECT_EQ(w.Label2->text(), QStringLiteral("0%  100% 0%")) << "the labels follow the day";
    EXPECT_EQ(w.everyday->horizontalHeaderItem(1)->foreground().color(), QColor(Qt::red));

    w.pgc1->setCurrentIndex(1);
    ASSERT_EQ(w.grid11->rowCount(), 7);
    EXPECT_EQ(w.grid11->item(5, 0)->text(), QStringLiteral("平均"));
    // The standard row's value at column 4 is that 1400.
    EXPECT_DOUBLE_EQ(w.grid11->item(6, 4)->text().toDouble(), 1400);
    w.btn19Click();
    // The evaluation compares the 200 kcal average with the chosen standard's 1400.
    EXPECT_TRUE(w.Memo1->toPlainText().contains(QStringLiteral("能量不达标（KCAL)  200.00 < 1400.00")))
        << w.Memo1->toPlainText().toStdString();

    // The new-menu dialog lists the name once.
    Tnew_food_paper_info d(ctx.db, 0, QDate(2017, 7, 5));
    // Counts the name in the dialog's DRIS list, which must not repeat a name shared by several
    // dris rows.
    int named = 0;
    for (int i = 0; i < d.DRIS->count(); ++i)
        named += d.DRIS->itemText(i) == QStringLiteral("4岁男") ? 1 : 0;
    EXPECT_EQ(named, 1);
}

TEST_F(WeekWindows, ACopyKeepsTheSourceBasis)
{
    QSqlQuery q(ctx.db);
    ASSERT_TRUE(q.exec("select DRIS from food_cookbook_main where sid = 901") && q.next());
    const QString basis = q.value(0).toString();
    Tnew_food_paper_info first(ctx.db, 0, QDate(2017, 7, 5));
    // The later checks depend on this: a dialog for a new menu starts on the list's first basis,
    // and that must differ from the fixture's.
    ASSERT_NE(first.DRIS->currentText(), basis) << "the fixture's basis is not the list's first";

    Tnew_food_paper_info copy(ctx.db, 901, QDate(2017, 7, 5));
    // A copy dialog preselects the source menu's basis.
    EXPECT_EQ(copy.DRIS->currentText(), basis);

    // Through the list: the copy is written with the source's basis.
    Tfood_paper_list list(ctx);
    list.sdate1->setDate(QDate(2030, 1, 1));
    list.sdate2->setDate(QDate(2030, 12, 31));
    list.load();
    onModal<Tnew_food_paper_info>([](Tnew_food_paper_info* d) {
        // Confirms without touching DRIS, so the written copy takes the dialog's preselected
        // basis.
        d->Button1Click();
        closeDesignerWhenItOpens();
    });
    list.bt_copy_newClick();
    const qint64 made = list.current_sid();
    ASSERT_NE(made, 901);
    ASSERT_TRUE(q.exec(QStringLiteral("select DRIS from food_cookbook_main where sid = %1").arg(made)) && q.next());
    EXPECT_EQ(q.value(0).toString(), basis);
}

TEST_F(WeekWindows, AMonthWeekOutsideItsMonthIsRefused)
{
    // December 2017: the fifth week would be 2018-01-01 to 2018-01-05.
    Tnew_food_paper_info d(ctx.db, 0, QDate(2017, 12, 5));
    // Clearing first makes the refusal the only recorded prompt.
    prompt::script::clear();
    d.cb1->setCurrentText(QStringLiteral("本月第五周"));
    // The fifth week would start outside December, so it is refused: the week stays in December,
    // the combo moves off the choice, and one message names 第五周.
    EXPECT_EQ(d.week().start.month(), 12) << d.week().start.toString(Qt::ISODate).toStdString();
    EXPECT_NE(d.cb1->currentText(), QStringLiteral("本月第五周"));
    ASSERT_EQ(prompt::script::texts().size(), 1);
    EXPECT_TRUE(prompt::script::lastText().contains(QStringLiteral("第五周")))
        << prompt::script::lastText().toStdString();

    // July 2017 has one: 2017-07-31 to 2017-08-04.
    prompt::script::clear();
    // July's fifth week starts in July, so it is accepted without a prompt.
    Tnew_food_paper_info july(ctx.db, 0, QDate(2017, 7, 5));
    july.cb1->setCurrentText(QStringLiteral("本月第五周"));
    EXPECT_EQ(july.week(), (PlanWeek{QDate(2017, 7, 31), QDate(2017, 8, 4)}));
    EXPECT_TRUE(prompt::script::texts().isEmpty());
}

TEST_F(WeekWindows, TheAnalysisPageReadsWhole)
{
    Tplan_food_week_form w(ctx, 901);
    w.resize(w.minimumSize());
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.pgc1->setCurrentIndex(1);
    w.btn19Click();
    // Processing events lets layout settle, so scroll bar ranges and chart items match the shown
    // window.
    QApplication::processEvents();

    // The evaluation shows whole, without a box to scroll.
    EXPECT_GT(w.Memo1->toPlainText().split(QLatin1Char('\n')).size(), 20);
    EXPECT_TRUE(w.Memo1->isVisible());
    // A scroll range of 0 means the memo is tall enough for all of its more than 20 lines.
    EXPECT_EQ(w.Memo1->verticalScrollBar()->maximum(), 0);

    // The day's series is named after its day; no axis label is cut; value axes step roundly.
    QChart* chart = w.nutrientChart->chart();
    ASSERT_NE(chart, nullptr);
    QStringList sets;
    // Collects bar-set labels; the day's series must carry its weekday name, not the generic 当天.
    for (QAbstractSeries* s : chart->series())
        if (auto* bars = qobject_cast<QBarSeries*>(s))
            for (QBarSet* set : bars->barSets())
                sets << set->label();
    EXPECT_TRUE(sets.contains(QStringLiteral("星期一"))) << sets.join(u',').toStdString();
    EXPECT_FALSE(sets.contains(QStringLiteral("当天")));
    for (QChartView* view : {w.nutrientChart, w.mealChart}) {
        for (QGraphicsItem* item : view->scene()->items())
            if (auto* text = dynamic_cast<QGraphicsTextItem*>(item)) {
                const QString t = text->toPlainText();
                // Text with "..." or U+2026 would mean a label was cut short.
                EXPECT_FALSE(t.contains(QStringLiteral("...")) || t.contains(QChar(0x2026))) << t.toStdString();
            }
        for (QAbstractAxis* axis : view->chart()->axes(Qt::Vertical)) {
            auto* value = qobject_cast<QValueAxis*>(axis);
            ASSERT_NE(value, nullptr);
            // With dynamic ticks the step is the interval; otherwise it is the span over tickCount
            // − 1 gaps, so 0 to 120 with 7 ticks gives 20.
            const double step = value->tickType() == QValueAxis::TicksDynamic
                                    ? value->tickInterval()
                                    : (value->max() - value->min()) / (value->tickCount() - 1);
            // Dividing by the power of ten at or below the step gives its mantissa: 20 gives 10
            // and 2, and 250 gives 100 and 2.5; only 1, 2, 2.5 and 5 pass.
            const double scale = std::pow(10.0, std::floor(std::log10(step)));
            const double mantissa = step / scale;
            EXPECT_TRUE(std::fabs(mantissa - 1) < 1e-9 || std::fabs(mantissa - 2) < 1e-9 ||
                        std::fabs(mantissa - 2.5) < 1e-9 || std::fabs(mantissa - 5) < 1e-9)
                << "tick step " << step;
        }
    }

    // Scrolled sideways to the far end, the first column still shows the day.
    QScrollBar* sideways = w.grid11->horizontalScrollBar();
    // Without horizontal scrolling the first-column check below would prove nothing.
    ASSERT_GT(sideways->maximum(), 0) << "the fixture needs a grid wider than the window";
    sideways->setValue(sideways->maximum());
    QApplication::processEvents();
    // A point just inside the top-left data cell, past the frame and the header. After scrolling
    // fully right, the view that owns the widget under it must still show row 0 column 0, at the
    // grid's column width.
    const QPoint firstCell(w.grid11->frameWidth() + 8,
                           w.grid11->frameWidth() + w.grid11->horizontalHeader()->height() + 6);
    QWidget* under = w.grid11->childAt(firstCell);
    ASSERT_NE(under, nullptr);
    auto* view = qobject_cast<QAbstractItemView*>(under->parentWidget());
    ASSERT_NE(view, nullptr);
    const QModelIndex shown = view->indexAt(under->mapFrom(w.grid11, firstCell));
    EXPECT_EQ(shown.data().toString(), w.grid11->item(0, 0)->text());
    EXPECT_EQ(view->visualRect(shown).width(), w.grid11->visualRect(w.grid11->model()->index(0, 0)).width())
        << "the whole column, as wide as the grid's";

    // Reloading the page clears the previous evaluation.
    w.pgc1->setCurrentIndex(0);
    // Leaving the analysis page and returning reloads it, which must empty Memo1.
    w.pgc1->setCurrentIndex(1);
    EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());
}

TEST_F(WeekWindows, UndoStepsAreNamedAndCtrlYRedoes)
{
    Tplan_food_week_form w(ctx, 901);
    w.show();
    w.activateWindow();
    // Key shortcuts reach the window only once it is active, so the test waits for that before
    // sending them.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.tbc1->setCurrentIndex(1); // Tuesday
    const double before = scalar("select count(*) from food_cookbook_a where sid = 901");
    prompt::script::answerConfirm(true);
    w.removeClick(1);
    // The undo tooltip names the action and Tuesday's lunch dish.
    EXPECT_EQ(w.undoButton->toolTip(), QStringLiteral("撤销: 删除 午饭2"));
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(scalar("select count(*) from food_cookbook_a where sid = 901"), before);
    EXPECT_EQ(w.redoButton->toolTip(), QStringLiteral("重做: 删除 午饭2"));
    QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
    // Ctrl+Y redoes, alongside Ctrl+Shift+Z.
    EXPECT_EQ(scalar("select count(*) from food_cookbook_a where sid = 901"), before - 1) << "Ctrl+Y redoes";
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    // With nothing left to redo, Ctrl+Shift+Z must leave the count unchanged.
    EXPECT_EQ(scalar("select count(*) from food_cookbook_a where sid = 901"), before - 1) << "nothing left to redo";
    w.history().undo();
    // After a fresh undo, Ctrl+Shift+Z redoes again.
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(scalar("select count(*) from food_cookbook_a where sid = 901"), before - 1)
        << "Ctrl+Shift+Z still redoes";
}

} // namespace
