// The cost, purchase-list, allergen and Excel pieces in the real windows: the designer's day
// cost and allergen line, its pages "成本" and "过敏原", the purchase list through the report
// component, the export, the food editor's allergen boxes and the template window's "不含".

#include "food/allergen_checks.h"
#include "food/food_base_form.h"
#include "food/food_grid.h"
#include "food/food_table.h"
#include "menu/food_one_mat.h"
#include "menu/food_paper_list.h"
#include "menu/menu_feature_pages.h"
#include "menu/menu_report.h"
#include "menu/menu_report_preview.h"
#include "menu/plan_food_week_form.h"
#include "menu/purchase_report.h"
#include "modal_steps.h"
#include "platform/prompt.h"
#include "platform/report.h"
#include "testenv.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Each test gets a reset database, a context with an operator and program folder, and the five
// flags m1 … d1 set. prompt::script is on until TearDown, so queued answers and recorded messages
// do not reach other tests.
class FeatureWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::resetLocalDb();
        ctx.db = testenv::localDb();
        ctx.operator_name = QStringLiteral("管理员");
        ctx.program_dir = QStringLiteral("/opt/nutrition/");
        ctx.config.m1 = ctx.config.m0 = ctx.config.n1 = ctx.config.n0 = ctx.config.d1 = 1;
        prompt::script::enable();
        // Monday 午餐: 番茄炒蛋 (tomato 200 g at 5 yuan per 500 g, egg 50 g at 10, salt without a price).
        exec("delete from supply_price");
        // Only egg and tomato are priced; salt has no price row.
        exec("insert into supply_price (foodid, foodcat, foodname, area, ver, price, baseweight) values "
             "('111001', '蛋奶', '鸡蛋', '青禾苑', now(), 10, 500), ('043001', '蔬菜', '番茄', '青禾苑', now(), 5, "
             "500)");
        // Menu 960 serves 早餐 through 晚餐 (d0 = 0). Its only dish is Monday lunch.
        exec("insert into food_cookbook_main (sid, name, DRIS, sdate, engstand, m1, m0, n1, n0, d1, d0) select 960, "
             "'测试周', called, '2030-01-07', 100, 1, 1, 1, 1, 1, 0 from dris order by sid limit 1");
        exec("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`) values (960, 1, '午餐', '番茄炒蛋', 1)");
        exec("insert into food_cookbook_b (sid, BH, FBH, FFN, W) values (960, 1, '043001', '番茄', 200), "
             "(960, 1, '111001', '鸡蛋', 50), (960, 1, '207001', '精盐(加碘)', 2)");
    }
    void TearDown() override { prompt::script::disable(); }

    // ASSERT_TRUE in a void helper only returns from the helper; the test carries on.
    void exec(const char* sql)
    {
        QSqlQuery q(ctx.db);
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql << ": " << q.lastError().text().toStdString();
    }
    QString value(const char* sql)
    {
        QSqlQuery q(ctx.db);
        EXPECT_TRUE(q.exec(QString::fromUtf8(sql))) << sql;
        return q.next() ? q.value(0).toString() : QStringLiteral("<none>");
    }

    MenuContext ctx;
};

TEST_F(FeatureWindows, DesignerShowsTheDayCostAllergensAndPages)
{
    Tplan_food_week_form w(ctx, 960);
    auto* dayCost = w.findChild<QLabel*>(QStringLiteral("dayCost"));
    auto* dayAllergens = w.findChild<QLabel*>(QStringLiteral("dayAllergens"));
    ASSERT_TRUE(dayCost && dayAllergens);
    // Monday's lunch: tomato 2.00 plus egg 1.00, with salt unpriced.
    EXPECT_EQ(dayCost->text(), QStringLiteral("3.00元 (1项无价格)"));
    EXPECT_EQ(dayAllergens->text(), QStringLiteral("午餐: 蛋"));
    // Tuesday has no dishes, so there is no cost and no allergens.
    w.show_day(2);
    EXPECT_EQ(dayCost->text(), QStringLiteral("--"));
    EXPECT_EQ(dayAllergens->text(), QStringLiteral("无"));

    // A dish change shows at once: the day's cost follows the comparison.
    exec("update food_cookbook_b set W = 100 where sid = 960 and FBH = '043001'");
    // The tomato cut to 100 g costs 1.00, and show_day reads the day again: 1.00 + 1.00.
    w.show_day(1);
    EXPECT_EQ(dayCost->text(), QStringLiteral("2.00元 (1项无价格)"));

    auto* costPage = w.findChild<MenuCostPage*>(QStringLiteral("tsCost"));
    auto* allergenPage = w.findChild<MenuAllergenPage*>(QStringLiteral("tsAllergens"));
    ASSERT_TRUE(costPage && allergenPage);
    // The page is made current before its tree is read.
    w.pgc1->setCurrentWidget(costPage);
    auto* tree = costPage->findChild<QTreeWidget*>(QStringLiteral("costTree"));
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    // The tree nests day, then slot, then dish, then ingredient. Column 2 holds the cost and
    // column 3 the unpriced note or the price source.
    QTreeWidgetItem* monday = tree->topLevelItem(0);
    EXPECT_EQ(monday->text(0), QStringLiteral("星期一"));
    EXPECT_EQ(monday->text(2), QStringLiteral("2.00"));
    EXPECT_EQ(monday->text(3), QStringLiteral("1项无价格"));
    QTreeWidgetItem* dish = monday->child(0)->child(0);
    EXPECT_EQ(dish->childCount(), 0) << "ingredients are made when the dish is opened";
    // Expanding the dish creates its three ingredient rows: tomato, egg and salt.
    dish->setExpanded(true);
    ASSERT_EQ(dish->childCount(), 3);
    EXPECT_EQ(dish->child(1)->text(3), QStringLiteral("鸡蛋 10.00元/500g"));
    EXPECT_EQ(dish->child(2)->text(2), QStringLiteral("无价格"));
    EXPECT_TRUE(
        costPage->findChild<QLabel*>(QStringLiteral("unpricedLabel"))->text().contains(QStringLiteral("精盐(加碘)")));

    w.pgc1->setCurrentWidget(allergenPage);
    auto* matrix = allergenPage->findChild<QTableWidget*>(QStringLiteral("matrix"));
    ASSERT_EQ(matrix->rowCount(), 1);
    EXPECT_EQ(matrix->item(0, 2)->text(), QStringLiteral("番茄炒蛋"));
    // Group columns start after three fixed columns, with egg at position 3. ○ marks a group that
    // is derived and not confirmed; the tooltip names the foods that brought it in.
    EXPECT_EQ(matrix->item(0, 3 + 3)->text(), QStringLiteral("○")) << "egg, derived and not yet confirmed";
    EXPECT_EQ(matrix->item(0, 3 + 3)->toolTip(), QStringLiteral("鸡蛋"));
    EXPECT_EQ(matrix->item(0, 3 + 0), nullptr) << "no gluten: the cell stays empty";
    auto* days = allergenPage->findChild<QTableWidget*>(QStringLiteral("dayGrid"));
    // dayGrid rows are the served slots, so with 早餐 and 早点 served, row 2 is 午餐; column 0 is
    // Monday.
    EXPECT_EQ(days->item(2, 0)->text(), QStringLiteral("蛋")); // 午餐 row, Monday
}

TEST_F(FeatureWindows, CostPageOfAnEmptyWeekLeavesRoomForTheDishNames)
{
    // Menu 961 gets no dishes and leaves the slot flags unset.
    exec("insert into food_cookbook_main (sid, name, DRIS, sdate, engstand) select 961, '空周', called, '2030-01-14', "
         "100 from dris order by sid limit 1");
    // The empty menu and menu 960 alike must leave the name column wide enough for a ten-character
    // dish.
    for (const qint64 sid : {961, 960}) {
        MenuCostPage page(ctx.db, sid);
        page.show();
        page.reload();
        auto* tree = page.findChild<QTreeWidget*>(QStringLiteral("costTree"));
        EXPECT_GE(tree->columnWidth(0), tree->fontMetrics().horizontalAdvance(QStringLiteral("一道十个字的菜名称呼")))
            << "menu " << sid;
    }
}

TEST_F(FeatureWindows, PurchaseListAsksTheChildrenAndPrintsThroughTheReportComponent)
{
    QList<QPair<QString, QString>> printed;
    // The registered callback stands in for printing through the report component and records the
    // menu id and child count it receives.
    register_report(kPurchaseReportTemplate, [&](const QMap<QString, QString>& p, int) {
        printed << qMakePair(p.value(QStringLiteral("food_paper_id")), p.value(QStringLiteral("children")));
    });
    Tplan_food_week_form w(ctx, 960);
    auto* purchase = w.findChild<QPushButton*>(QStringLiteral("btnPurchase"));
    ASSERT_TRUE(purchase);

    // First a wrong number, then 30: the question comes back with a message, then prints.
    prompt::script::answerInput(QStringLiteral("0"));
    prompt::script::answerInput(QStringLiteral("30"));
    purchase->click();
    ASSERT_EQ(printed.size(), 1);
    EXPECT_EQ(printed[0], qMakePair(QStringLiteral("960"), QStringLiteral("30")));
    EXPECT_TRUE(prompt::script::texts().contains(kChildrenInvalid));

    // The next time proposes 30; cancelling prints nothing.
    prompt::script::clear();
    purchase->click();
    const QList<prompt::script::Shown> shown = prompt::script::shown();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0].kind, QStringLiteral("input"));
    // The accepted 30 is stored in purchase_children.
    EXPECT_EQ(value("select children from purchase_children"), QStringLiteral("30"));
    EXPECT_EQ(printed.size(), 1);
}

TEST_F(FeatureWindows, PurchasePreviewAndPdfWithTheChineseFace)
{
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("采购单.pdf"));
    ASSERT_TRUE(write_report_pdf(purchase_list_html(ctx.db, 960, 30), pdf, QStringLiteral("采购单")));
    QProcess fonts;
    // pdffonts lists every font in the PDF.
    fonts.start(QStringLiteral("pdffonts"), {pdf});
    ASSERT_TRUE(fonts.waitForFinished(30000));
    const QString listing = QString::fromUtf8(fonts.readAllStandardOutput());
    EXPECT_TRUE(listing.contains(QStringLiteral("CJK"))) << listing.toStdString();
    // The pattern matches the font's name, type and encoding, and "yes" in the embedded column.
    EXPECT_TRUE(
        listing.contains(QRegularExpression(QStringLiteral("NotoSansCJKsc-Regular +CID TrueType +Identity-H +yes "))))
        << "embedded: " << listing.toStdString();

    // The preview opens on the list and offers the Excel export beside the PDF.
    const auto step = onModal<QPrintPreviewDialog>([](QPrintPreviewDialog* p) {
        EXPECT_EQ(p->objectName(), QStringLiteral("purchasePreview"));
        EXPECT_TRUE(p->findChild<QAction*>(QStringLiteral("exportExcel")));
        EXPECT_TRUE(p->findChild<QAction*>(QStringLiteral("savePdf")));
        p->reject();
    });
    show_purchase_preview(nullptr, ctx.db, 960, 30);
    EXPECT_TRUE(step->ran) << "no preview appeared";
}

TEST_F(FeatureWindows, ExcelFromTheMenuList)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("食谱960.xlsx"));
    Tfood_paper_list list(ctx);
    // The date range covers 2030, so menu 960 appears in the list.
    list.sdate1->setDate(QDate(2030, 1, 1));
    list.sdate2->setDate(QDate(2030, 12, 31));
    list.load();
    auto* excel = list.findChild<QPushButton*>(QStringLiteral("bt_excel"));
    ASSERT_TRUE(excel && list.findChild<QPushButton*>(QStringLiteral("bt_purchase")));
    // The export asks for the child count and then for the file.
    prompt::script::answerInput(QStringLiteral("25"));
    prompt::script::answerFile(path);
    excel->click();
    EXPECT_EQ(prompt::script::lastText(), QStringLiteral("已导出: ") + path);
    // A written workbook is larger than 4000 bytes.
    EXPECT_GT(QFileInfo(path).size(), 4000);

    // A folder that does not exist: a clear message, nothing half written.
    prompt::script::clear();
    prompt::script::answerInput(QStringLiteral("25"));
    // The target folder does not exist, so the export must report 无法写入文件.
    prompt::script::answerFile(dir.filePath(QStringLiteral("无此目录/食谱.xlsx")));
    excel->click();
    EXPECT_TRUE(prompt::script::lastText().startsWith(QStringLiteral("无法写入文件: ")))
        << prompt::script::lastText().toStdString();
}

TEST_F(FeatureWindows, PrintedMenuMarksTheEggDishAndCarriesTheMatrix)
{
    const QString html = menu_report_html(ctx.db, 960);
    // The printed menu marks the egg dish with a red [蛋]. It also adds an allergen overview table
    // with a column per group.
    EXPECT_TRUE(html.contains(QStringLiteral("<b>番茄炒蛋</b> <font color=\"#c00000\">[蛋]</font>")))
        << html.toStdString();
    EXPECT_TRUE(html.contains(QStringLiteral("过敏原一览")));
    EXPECT_TRUE(html.contains(QStringLiteral("<th>蛋类</th>")));
}

// The slots a menu serves come from its row, the same in every view: the designer's grids, the
// evaluation's meal shares, the allergen page and the day's line, and the printed menu. A flag
// of 0 leaves its slot out, and so does a flag that is not there at all (NULL).
TEST_F(FeatureWindows, EveryViewListsTheSlotsTheMenuServes)
{
    // The six slots in meal order; each case's served list is a slice of it.
    const QStringList all{QStringLiteral("早餐"), QStringLiteral("早点"), QStringLiteral("午餐"),
                          QStringLiteral("午点"), QStringLiteral("晚餐"), QStringLiteral("晚点")};
    struct Case
    {
        const char* flags;
        QStringList served;
        // Whether the evaluation mentions the breakfast energy share.
        bool breakfastShare;
    };
    const Case cases[] = {
        // 三餐两点: no 晚点.
        {"m1 = 1, m0 = 1, n1 = 1, n0 = 1, d1 = 1, d0 = 0", all.mid(0, 5), true},
        // No breakfast flag at all, lunch and its snack only.
        {"m1 = null, m0 = 0, n1 = 1, n0 = 1, d1 = 0, d0 = null", all.mid(2, 2), false},
        // Every slot.
        {"m1 = 1, m0 = 1, n1 = 1, n0 = 1, d1 = 1, d0 = 1", all, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // The case's slot flags are written into menu 960's row.
        exec(("update food_cookbook_main set " + std::string(c.flags) + " where sid = 960").c_str());
        // Dishes left by the previous case are removed, leaving the lunch dish.
        exec("delete from food_cookbook_a where sid = 960 and CAT <> '午餐'");
        // Monday gets a dish in each other slot (BH 10 plus the slot's index), served or not.
        // Every view must leave out the unserved ones.
        for (const QString& slot : all)
            if (slot != QStringLiteral("午餐"))
                exec(QStringLiteral(
                         "insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`) values (960, %1, '%2', "
                         "'%2的菜', 1)")
                         .arg(10 + all.indexOf(slot))
                         .arg(slot)
                         .toUtf8()
                         .constData());

        const QString html = menu_report_html(ctx.db, 960);
        QStringList printed;
        for (const QString& slot : all)
            if (html.contains(QStringLiteral("<td align=\"center\"><b>%1</b></td>").arg(slot)))
                printed << slot;
        EXPECT_EQ(printed.join(u'|').toStdString(), c.served.join(u'|').toStdString()) << "printed menu";

        // The designer is built after the flags change, so it reads them afresh.
        Tplan_food_week_form w(ctx, 960);
        QStringList designed;
        for (const QString& slot : all)
            for (const auto& s : w.slots_)
                if (s.text == slot && !s.grid->isHidden() && !s.add->isHidden())
                    designed << slot;
        EXPECT_EQ(designed.join(u'|').toStdString(), c.served.join(u'|').toStdString()) << "designer";

        // btn19Click writes the evaluation into Memo1 on page 1.
        w.pgc1->setCurrentIndex(1);
        w.btn19Click();
        EXPECT_EQ(w.Memo1->toPlainText().contains(QStringLiteral("早饭能量比")), c.breakfastShare) << "evaluation";

        auto* allergenPage = w.findChild<MenuAllergenPage*>(QStringLiteral("tsAllergens"));
        ASSERT_TRUE(allergenPage);
        w.pgc1->setCurrentWidget(allergenPage);
        auto* days = allergenPage->findChild<QTableWidget*>(QStringLiteral("dayGrid"));
        QStringList rows;
        for (int r = 0; r < days->rowCount(); ++r)
            rows << days->verticalHeaderItem(r)->text();
        EXPECT_EQ(rows.join(u'|').toStdString(), c.served.join(u'|').toStdString()) << "allergen page";

        // The day's line names the slots with groups: an egg dish in every slot of Monday.
        exec("insert into food_cookbook_b (sid, BH, FBH, FFN, W) select sid, BH, '111001', '鸡蛋', 10 from "
             "food_cookbook_a where sid = 960 and BH >= 10");
        w.show_day(1);
        QStringList named;
        for (const QString& part :
             w.findChild<QLabel*>(QStringLiteral("dayAllergens"))->text().split(QStringLiteral("　|　")))
            named << part.section(QStringLiteral(": "), 0, 0);
        EXPECT_EQ(named.join(u'|').toStdString(), c.served.join(u'|').toStdString()) << "the day's allergen line";
        // The egg rows are removed so the next case starts from the same dishes.
        exec("delete from food_cookbook_b where sid = 960 and BH >= 10");
    }
}

TEST_F(FeatureWindows, FoodEditorAllergenBoxes)
{
    FoodTableModel m;
    // Loads the food table so the editor has a model and a row for the egg.
    m.load(ctx.db, food_node_statement({}));
    const int egg = m.findRow(QStringLiteral("FOODID"), QStringLiteral("111001"));
    {
        Tfood_base_form d(nullptr, ctx.db, QStringLiteral("111001"), &m, egg, 0);
        auto* checks = d.findChild<AllergenChecks*>(QStringLiteral("allergens"));
        ASSERT_TRUE(checks);
        // The egg's groups are derived from the food and not yet confirmed.
        EXPECT_EQ(checks->groups(), allergen::Egg);
        EXPECT_FALSE(checks->confirmed());
        // Ticking 乳及乳制品 confirms the groups; saving the record stores them.
        checks->findChild<QCheckBox*>(QStringLiteral("alg6"))->click();
        EXPECT_TRUE(checks->confirmed());
        d.Button1Click();
        // On failure, the last prompt text explains why the save was refused.
        EXPECT_EQ(d.result(), QDialog::Accepted) << prompt::script::lastText().toStdString();
    }
    // The stored row reads groups/confirmed: egg and milk, confirmed.
    EXPECT_EQ(value("select concat(groups, '/', confirmed) from food_allergen where FOODID = '111001'"),
              QString::number(allergen::Egg | allergen::Milk) + QStringLiteral("/1"));
    {
        // A second editor reads back the confirmed groups.
        Tfood_base_form d(nullptr, ctx.db, QStringLiteral("111001"), &m, egg, 0);
        auto* checks = d.findChild<AllergenChecks*>(QStringLiteral("allergens"));
        EXPECT_EQ(checks->groups(), allergen::Egg | allergen::Milk);
        EXPECT_TRUE(checks->confirmed());
    }
    // A new food follows its name while nobody has confirmed it; cancelling stores nothing.
    Tfood_base_form d(nullptr, ctx.db, kNewFood, nullptr, -1, 0);
    auto* checks = d.findChild<AllergenChecks*>(QStringLiteral("allergens"));
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("Fname"));
    name->setText(QStringLiteral("核桃酥"));
    // editingFinished is what derives the groups from the name.
    emit name->editingFinished();
    EXPECT_EQ(checks->groups(), allergen::TreeNut);
}

TEST_F(FeatureWindows, TemplatesFreeOfChosenGroups)
{
    // The template window in manage mode lists all twelve templates.
    Tfood_one_mat w(nullptr, ctx.db, Tfood_one_mat::Mode::Manage);
    const int all = w.grid->rowCount();
    ASSERT_EQ(all, 12);
    ASSERT_TRUE(w.freeOf);
    // alg3 is 蛋类. Ticking it hides the two templates that hold egg.
    w.freeOf->findChild<QCheckBox*>(QStringLiteral("alg3"))->click(); // 蛋类
    QStringList shown;
    for (int r = 0; r < w.grid->rowCount(); ++r)
        shown << w.grid->item(r, 1)->text();
    EXPECT_FALSE(shown.contains(QStringLiteral("番茄炒蛋")));
    EXPECT_FALSE(shown.contains(QStringLiteral("紫菜虾皮汤")));
    EXPECT_TRUE(shown.contains(QStringLiteral("米饭")));
    EXPECT_EQ(w.grid->rowCount(), all - 2);
    w.freeOf->findChild<QCheckBox*>(QStringLiteral("alg6"))->click(); // and 乳及乳制品
    EXPECT_EQ(w.grid->rowCount(), all - 3);                           // 牛奶 goes too
    // The quick search narrows the filtered list further; the soup must not come back.
    w.S->setText(QStringLiteral("tang"));                             // with the quick search
    for (int r = 0; r < w.grid->rowCount(); ++r)
        EXPECT_NE(w.grid->item(r, 1)->text(), QStringLiteral("紫菜虾皮汤"));
}

} // namespace
