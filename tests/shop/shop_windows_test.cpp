// The goods window and the article dialog as real widgets against the test reference service:
// a recipe package that cannot be read is refused at "确定" with its reason (and a stored recipe
// is never replaced by an empty one), and the package path keeps its form across edits.

#include "app/data_module.h"
#include "modal_steps.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "shop/tform12.h"
#include "shop/tform13.h"
#include "testenv.h"

#include "qt_print.h"
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

QString fixture(const QString& name)
{
    return testenv::sourceDir() + QStringLiteral("/tests/shop/fixtures/") + name;
}

QString serviceValue(const QString& sql)
{
    return testenv::adminSql(QStringLiteral("food_service"), sql).split(QLatin1Char('\n')).value(1);
}

class GoodsWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        testenv::resetServiceDb();
        ASSERT_TRUE(programDir.isValid());
        dm = std::make_unique<TDataModule1>(AppSettings::instance(), programDir.path());
        QString err;
        ASSERT_TRUE(dm->connect(err)) << err.toStdString();
        prompt::script::enable();
        saved = AppSettings::instance();
    }
    void TearDown() override
    {
        AppSettings::setInstance(saved);
        prompt::script::disable();
        dm.reset();
    }

    /// An article stored on the service as this program stores it; its id.
    QString storeArticle(const QString& type, const QString& name, const QString& fnStored)
    {
        testenv::adminSql(
            QStringLiteral("food_service"),
            QStringLiteral("INSERT INTO goods (goods_type, goods_name, goods_price, goods_desc, days, fn, xml) "
                           "VALUES ('%1', '%2', 60, '', 3, '%3', '{\"recipe\":\"stored\"}');")
                .arg(type, name, QString(fnStored).replace(QLatin1Char('\\'), QStringLiteral("\\\\"))));
        return serviceValue(QStringLiteral("SELECT id FROM goods WHERE goods_name = '%1';").arg(name));
    }

    int rowOf(TForm12& form, const QString& id)
    {
        for (int r = 0; r < form.grid->rowCount(); ++r)
            if (form.grid->item(r, 0) && form.grid->item(r, 0)->text() == id)
                return r;
        return -1;
    }

    QTemporaryDir programDir;
    std::unique_ptr<TDataModule1> dm;
    AppSettings saved;

    static void usePassword(const QString& password)
    {
        AppSettings s = AppSettings::instance();
        s.packagePassword = password;
        AppSettings::setInstance(s);
    }
};

} // namespace

TEST_F(GoodsWindow, APackageThatCannotBeReadIsRefusedAtConfirmWithItsReason)
{
    usePassword(QStringLiteral("not-the-packages-password"));
    TForm13 dlg;
    GoodsValues v;
    v.goods_type = QStringLiteral("食谱类");
    v.goods_name = QStringLiteral("春季食谱");
    v.goods_price = QStringLiteral("60");
    v.fn = fixture(QStringLiteral("good.cu"));
    dlg.setValues(v);
    dlg.show();
    QTest::mouseClick(child<QPushButton>(&dlg, "btn1"), Qt::LeftButton);
    EXPECT_EQ(prompt::script::lastText(), "食谱文件无法读取: 密码错误");
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_NE(static_cast<QDialog&>(dlg).result(), QDialog::Accepted);

    child<QLineEdit>(&dlg, "Edit4")->setText(fixture(QStringLiteral("no_entry.cu")));
    AppSettings::setInstance(saved);
    QTest::mouseClick(child<QPushButton>(&dlg, "btn1"), Qt::LeftButton);
    EXPECT_EQ(prompt::script::lastText(), "食谱文件无法读取: 包中没有 food.json");
    EXPECT_TRUE(dlg.isVisible());

    // The right package: confirmed with its recipe.
    child<QLineEdit>(&dlg, "Edit4")->setText(fixture(QStringLiteral("good.cu")));
    QTest::mouseClick(child<QPushButton>(&dlg, "btn1"), Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.result().package_text.contains(QStringLiteral("春季带量食谱")));
}

// Editing an article whose package no longer opens: refused at "确定"; cancelled, nothing is
// sent, and the stored recipe stays.
TEST_F(GoodsWindow, EditingAnArticleWhosePackageNoLongerOpensKeepsItsRecipe)
{
    const QString id =
        storeArticle(QStringLiteral("食谱类"), QStringLiteral("秋季食谱"), fixture(QStringLiteral("good.cu")));
    usePassword(QStringLiteral("changed-since"));
    TForm12 form(dm->usegroup);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const int row = rowOf(form, id);
    ASSERT_GE(row, 0);
    form.grid->selectRow(row);
    QString refusal;
    bool stayedOpen = false;
    onModal<TForm13>([&](TForm13* d) {
        QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);
        refusal = prompt::script::lastText();
        stayedOpen = d->isVisible();
        QTest::mouseClick(child<QPushButton>(d, "btn2"), Qt::LeftButton);
    });
    const int sent = form.table().request_count;
    form.Button1Click();
    EXPECT_EQ(refusal, "食谱文件无法读取: 密码错误");
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(form.table().request_count, sent);
    EXPECT_EQ(serviceValue(QStringLiteral("SELECT xml FROM goods WHERE id = %1;").arg(id)), "{\"recipe\":\"stored\"}");
}

// The service keeps the path with its backslashes doubled; edited and saved unchanged, the
// path is stored as before (doubled once), however often it is edited.
TEST_F(GoodsWindow, ThePackagePathKeepsItsFormAcrossEdits)
{
    const QString id =
        storeArticle(QStringLiteral("时长类"), QStringLiteral("包月"), QStringLiteral("C:\\\\pk\\\\menu.cu"));
    TForm12 form(dm->usegroup);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QStringList shown;
    for (int round = 0; round < 2; ++round) {
        const int row = rowOf(form, id);
        ASSERT_GE(row, 0);
        form.grid->selectRow(row);
        onModal<TForm13>([&](TForm13* d) {
            shown << child<QLineEdit>(d, "Edit4")->text();
            QTest::mouseClick(child<QPushButton>(d, "btn1"), Qt::LeftButton);
        });
        form.Button1Click();
        EXPECT_EQ(
            serviceValue(QStringLiteral("SELECT fn = 'C:\\\\\\\\pk\\\\\\\\menu.cu' FROM goods WHERE id = %1;").arg(id)),
            "1")
            << round;
    }
    EXPECT_EQ(shown, (QStringList{"C:\\pk\\menu.cu", "C:\\pk\\menu.cu"}));
    // A duration article reads no package and keeps its recipe column as it was.
    EXPECT_EQ(serviceValue(QStringLiteral("SELECT xml FROM goods WHERE id = %1;").arg(id)), "{\"recipe\":\"stored\"}");
}
