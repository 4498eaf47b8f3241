// The notice centre, the notice editor and the recipient selection against the test database
// and the test service, with real WebEngine pages (offscreen): the own unit's list, the rules of
// published notices, publishing (signing in first when the run has no session yet), a notice
// written and addressed through the selection trees, viewed and published; a refused notice
// opened again with what was written; a unit request failing while the service is down.
#include "content/tform23.h"
#include "content/tfrm_notice.h"
#include "content/tfrm_notice_online.h"
#include "content_windows.h"

#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

constexpr int col_title = 2;
constexpr int col_recipients = 3;
constexpr int col_authid = 5;
constexpr int col_develop = 8;

int rowOf(QTableWidget* grid, const QString& title)
{
    for (int r = 0; r < grid->rowCount(); ++r)
        if (cellOf(grid, r, col_title) == title)
            return r;
    return -1;
}

QTreeWidgetItem* node(QTreeWidget* t, const QString& city, const QString& district = {})
{
    for (int i = 0; i < t->topLevelItemCount(); ++i) {
        QTreeWidgetItem* c = t->topLevelItem(i);
        if (c->text(0) != city)
            continue;
        if (district.isEmpty())
            return c;
        for (int j = 0; j < c->childCount(); ++j)
            if (c->child(j)->text(0) == district)
                return c->child(j);
    }
    return nullptr;
}

bool treesFilled(TForm23* d)
{
    return d->tree1->topLevelItemCount() > 0;
}

class NoticeWindows : public ContentWindows
{
};

} // namespace

TEST_F(NoticeWindows, CentreListsTheOwnUnitAndGuardsPublishedNotices)
{
    auto* centre = open_notice_centre(nullptr, dm->access());
    QPointer<Tfrm_notice_online> guard(centre);
    ASSERT_TRUE(waitFor([&] { return centre->grid->rowCount() > 0; }));
    EXPECT_EQ(centre->windowTitle(), "通知中心");
    EXPECT_EQ(centre->minimumSize(), QSize(880, 400));
    // Only unit 1's notices, newest first; the other units' demo notices never show.
    EXPECT_EQ(centre->grid->rowCount(), serviceValue("SELECT COUNT(*) FROM system_notice WHERE authid = '1';").toInt());
    for (int r = 0; r < centre->grid->rowCount(); ++r)
        EXPECT_EQ(cellOf(centre->grid, r, col_authid), "1");
    EXPECT_EQ(cellOf(centre->grid, 0, col_title), "系统通知08");
    EXPECT_EQ(rowOf(centre->grid, "苏州市秋季食谱评比"), -1);

    // A published notice: nothing may be changed, deleted or published again; nothing is sent.
    const int published = rowOf(centre->grid, "系统通知05");
    ASSERT_GE(published, 0);
    EXPECT_EQ(cellOf(centre->grid, published, col_develop), "发布");
    centre->grid->selectRow(published);
    const int before = loggedActions("devlop_sys_artile_ok");
    prompt::script::clear();
    QTest::mouseClick(centre->Button5, Qt::LeftButton);
    QTest::mouseClick(centre->Button2, Qt::LeftButton);
    QTest::mouseClick(centre->Button3, Qt::LeftButton);
    EXPECT_EQ(prompt::script::texts(),
              (QStringList{"已经发布过了,不能进行修改", "已经发布过了,不能进行删除", "已经发布过了"}));
    EXPECT_EQ(loggedActions("devlop_sys_artile_ok"), before);

    // Publishing asks first (the row's category as caption); cancelled, nothing happens. This
    // run has no editor session yet: the action signs in and is repeated once.
    const int open = rowOf(centre->grid, "系统通知08");
    centre->grid->selectRow(open);
    prompt::script::clear();
    prompt::script::answerConfirm(false);
    QTest::mouseClick(centre->Button3, Qt::LeftButton);
    ASSERT_EQ(prompt::script::shown().size(), 1);
    EXPECT_EQ(prompt::script::shown()[0].text, "确认发布通知");
    EXPECT_EQ(prompt::script::shown()[0].caption, "系统管理");
    EXPECT_EQ(serviceValue("SELECT develop FROM system_notice WHERE title = '系统通知08';"), "");
    prompt::script::answerConfirm(true);
    QTest::mouseClick(centre->Button3, Qt::LeftButton);
    EXPECT_EQ(serviceValue("SELECT develop FROM system_notice WHERE title = '系统通知08';"), "发布");
    EXPECT_EQ(cellOf(centre->grid, rowOf(centre->grid, "系统通知08"), col_develop), "发布");

    // An unpublished notice is deleted after its confirmation.
    centre->grid->selectRow(rowOf(centre->grid, "系统通知07"));
    prompt::script::clear();
    prompt::script::answerConfirm(true);
    QTest::mouseClick(centre->Button2, Qt::LeftButton);
    EXPECT_EQ(prompt::script::shown().value(0).text, "标题: 系统通知07");
    EXPECT_EQ(serviceValue("SELECT COUNT(*) FROM system_notice WHERE title = '系统通知07';"), "0");
    EXPECT_EQ(rowOf(centre->grid, "系统通知07"), -1);
    centre->close();
    EXPECT_TRUE(waitFor([&] { return guard.isNull(); }, 5000));
}

TEST_F(NoticeWindows, NoticeWrittenAddressedViewedAndPublished)
{
    auto* centre = open_notice_centre(nullptr, dm->access());
    ASSERT_TRUE(waitFor([&] { return centre->grid->rowCount() > 0; }));
    const QString title = QStringLiteral("冬季膳食安排😀");
    QStringList checks;
    QString box;
    EditorScript<Tfrm_notice> script([&](Tfrm_notice* e) {
        EXPECT_EQ(e->windowTitle(), "发布通知");
        QTest::mouseClick(e->Button1, Qt::LeftButton);
        checks << prompt::script::lastText();
        e->c_title->setText(title);
        QTest::mouseClick(e->Button1, Qt::LeftButton);
        checks << prompt::script::lastText();

        // First selection: a management unit of 南京市, loaded when the city is selected.
        onModalWhen<TForm23>(treesFilled, [&](TForm23* d) {
            EXPECT_EQ(d->windowTitle(), "选择用户");
            EXPECT_EQ(d->PageControl1->currentIndex(), 0);
            EXPECT_TRUE(d->radioItems[0]->isChecked());
            d->PageControl1->setCurrentIndex(1);
            d->tree->setCurrentItem(node(d->tree, "南京市"));
            QTreeWidgetItem* city = node(d->tree, "南京市");
            ASSERT_EQ(city->childCount(), 2);
            city->child(0)->setCheckState(0, Qt::Checked);
            QTest::mouseClick(d->Button2, Qt::LeftButton);
        });
        QTest::mouseClick(e->Button4, Qt::LeftButton);
        // Second: the whole of 苏州市, and one kindergarten of 南京市 玄武区.
        QString school;
        onModalWhen<TForm23>(treesFilled, [&](TForm23* d) {
            d->PageControl1->setCurrentIndex(2);
            node(d->tree1, "苏州市")->setCheckState(0, Qt::Checked);
            QTreeWidgetItem* district = node(d->tree1, "南京市", "玄武区");
            d->tree1->setCurrentItem(district);
            ASSERT_GT(district->childCount(), 0);
            school = district->child(0)->text(0);
            district->child(0)->setCheckState(0, Qt::Checked);
            QTest::mouseClick(d->Button3, Qt::LeftButton);
        });
        QTest::mouseClick(e->Button4, Qt::LeftButton);
        box = e->c_user_List->toPlainText();
        // The selection reads "<school>,(UC)苏州市," in tree order; merged, new entries come last first.
        EXPECT_EQ(box, QStringLiteral("南京市妇幼保健所一,(UC)苏州市,") + school + QStringLiteral(","));
        // The same selection again adds nothing; closing by the title bar changes nothing.
        onModalWhen<TForm23>(treesFilled, [&](TForm23* d) { d->close(); });
        QTest::mouseClick(e->Button4, Qt::LeftButton);
        EXPECT_EQ(e->c_user_List->toPlainText(), box);

        e->host->write_editor_content(QStringLiteral("<p>冬季膳食安排的通知内容。</p>"));
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    QTest::mouseClick(centre->Button1, Qt::LeftButton);
    ASSERT_TRUE(script.ran);
    EXPECT_EQ(checks, (QStringList{"题目没有输入", "接收人没有输入"}));

    // Stored: the title as typed (UTF-8 end to end), the list, the users it names.
    const int row = rowOf(centre->grid, title);
    ASSERT_GE(row, 0);
    EXPECT_EQ(cellOf(centre->grid, row, col_recipients), box);
    EXPECT_EQ(cellOf(centre->grid, row, 1), "系统管理");
    const QString id = cellOf(centre->grid, row, 0);
    EXPECT_EQ(serviceValue(QStringLiteral("SELECT COUNT(*) FROM system_notice_recipient WHERE notice_id = %1;").arg(id))
                  .toInt(),
              serviceValue("SELECT COUNT(*) FROM school WHERE city = '苏州市' AND ent_type = '企业';").toInt() + 2);

    // Viewed as its recipients will see it (a draft: shown to its own unit's editor).
    centre->grid->selectRow(row);
    QString viewed, caption;
    onModalWhen<Tfrm_help_show>(navigated<Tfrm_help_show>, [&](Tfrm_help_show* v) {
        caption = v->windowTitle();
        waitFor([&] { return pageText(v->host).contains(QStringLiteral("通知内容")); });
        viewed = pageText(v->host);
        v->close();
    });
    QTest::mouseClick(centre->Button4, Qt::LeftButton);
    EXPECT_EQ(caption, "通知中心");
    EXPECT_TRUE(viewed.contains(title)) << viewed.toStdString();

    // Published.
    prompt::script::answerConfirm(true);
    QTest::mouseClick(centre->Button3, Qt::LeftButton);
    EXPECT_EQ(cellOf(centre->grid, rowOf(centre->grid, title), col_develop), "发布");
    centre->close();
}

TEST_F(NoticeWindows, RefusedNoticeOpensAgainWithWhatWasWritten)
{
    // An unpublished notice with an empty recipient text: the editor opens with an empty box,
    // and a recipient naming nobody is refused by the service.
    testenv::adminSql(
        QStringLiteral("food_service"),
        QStringLiteral("INSERT INTO system_notice (catalog, title, to_user_list, sdate, authid, content, develop) "
                       "VALUES ('其他分类', '无接收人通知', '', '2030-01-01', '1', '<p>旧内容</p>', '');"));
    auto* centre = open_notice_centre(nullptr, dm->access());
    ASSERT_TRUE(waitFor([&] { return centre->grid->rowCount() > 0; }));
    centre->grid->selectRow(rowOf(centre->grid, "无接收人通知"));
    std::unique_ptr<EditorScript<Tfrm_notice>> again;
    QString reopenedBox, reopenedTitle;
    EditorScript<Tfrm_notice> first([&](Tfrm_notice* e) {
        EXPECT_EQ(e->c_user_List->toPlainText(), "");
        EXPECT_EQ(e->c_title->text(), "无接收人通知");
        QTest::mouseClick(e->Button1, Qt::LeftButton);
        EXPECT_EQ(prompt::script::lastText(), "接收人没有输入");
        e->c_user_List->setPlainText(QStringLiteral("不存在的园,"));
        again = std::make_unique<EditorScript<Tfrm_notice>>([&](Tfrm_notice* r) {
            reopenedBox = r->c_user_List->toPlainText();
            reopenedTitle = r->c_title->text();
            r->c_user_List->setPlainText(QStringLiteral("(@)所有用户"));
            QTest::mouseClick(r->Button1, Qt::LeftButton);
        });
        QTest::mouseClick(e->Button1, Qt::LeftButton);
    });
    prompt::script::clear();
    QTest::mouseClick(centre->Button5, Qt::LeftButton);
    ASSERT_TRUE(first.ran);
    ASSERT_TRUE(again && again->ran);
    EXPECT_TRUE(prompt::script::texts().contains(QStringLiteral("无法保存通知: 接收人无法识别: 不存在的园")))
        << prompt::script::texts().join('|').toStdString();
    EXPECT_EQ(reopenedBox, "不存在的园,");
    EXPECT_EQ(reopenedTitle, "无接收人通知");
    // Saved the second time, with the category every notice of this program carries.
    EXPECT_EQ(
        serviceValue("SELECT CONCAT(catalog, '|', to_user_list) FROM system_notice WHERE title = '无接收人通知';"),
        "系统管理|(@)所有用户");
    centre->close();
}

TEST_F(NoticeWindows, UnitRequestFailingLeavesTheNodeUnloaded)
{
    TForm23 d(nullptr, dm->access(), QStringLiteral("甲,"));
    d.show();
    ASSERT_TRUE(waitFor([&] { return treesFilled(&d); }));
    // The trees hold the local code tables; nothing is preset from the box.
    EXPECT_EQ(d.tree->topLevelItemCount(), d.tree1->topLevelItemCount());
    EXPECT_EQ(d.tree1->topLevelItemCount(), d.tree2->topLevelItemCount());
    const QString saved = dm->usegroup.url_action;
    dm->usegroup.url_action = QStringLiteral("http://127.0.0.1:9/food_service/school/action.php");
    prompt::script::clear();
    QTreeWidgetItem* district = node(d.tree2, "南京市", "玄武区");
    d.tree2->setCurrentItem(district);
    EXPECT_EQ(prompt::script::shown().size(), 1);
    EXPECT_EQ(district->childCount(), 0);
    // Asked again when selected again, once the service answers.
    dm->usegroup.url_action = saved;
    d.tree2->setCurrentItem(node(d.tree2, "南京市"));
    d.tree2->setCurrentItem(district);
    EXPECT_EQ(
        district->childCount(),
        serviceValue("SELECT COUNT(*) FROM school WHERE city = '南京市' AND area = '玄武区' AND ent_type = '个人';")
            .toInt());
    // Ticking a district ticks the units under it; "确定" writes the district alone.
    district->setCheckState(0, Qt::Checked);
    for (int i = 0; i < district->childCount(); ++i)
        EXPECT_EQ(district->child(i)->checkState(0), Qt::Checked);
    // Opening a kindergarten district by its arrow loads it too.
    QTreeWidgetItem* kindergartens = node(d.tree1, "南京市", "秦淮区");
    EXPECT_EQ(kindergartens->childCount(), 0);
    kindergartens->setExpanded(true);
    EXPECT_EQ(
        kindergartens->childCount(),
        serviceValue("SELECT COUNT(*) FROM school WHERE city = '南京市' AND area = '秦淮区' AND ent_type = '企业';")
            .toInt());
    QTest::mouseClick(d.Button4, Qt::LeftButton);
    EXPECT_EQ(d.result.kind, "3");
    EXPECT_EQ(d.result.text, "(PC)南京市-玄武区,");
}

TEST(NoticeEditor, FieldChecksOfSave)
{
    EXPECT_EQ(Tfrm_notice::check_fields("", "甲,"), "题目没有输入");
    EXPECT_EQ(Tfrm_notice::check_fields("标题", ""), "接收人没有输入");
    // The title travels as UTF-8 and may hold anything; the recipients travel as GBK.
    EXPECT_EQ(Tfrm_notice::check_fields("标题😀", "甲,"), "");
    EXPECT_EQ(Tfrm_notice::check_fields("标题", "园😀,"), "接收人中的字符“😀”(U+1F600)无法保存，请删除或替换后再保存");
}
