#include "accounts/form5.h"

#include "accounts/frm_school.h"
#include "ui_form5.h"
#include "app/data_module.h"
#include "platform/gbk.h"
#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"

#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {
TBrowserForm::Options form5_options()
{
    TBrowserForm::Options o;
    o.caption = QStringLiteral("用户列表");
    o.minimumSize = QSize(880, 400);
    o.filterBar = true;
    o.reportFile = QStringLiteral("school.pdf");
    o.opener = TBrowserForm::Opener::PdfReader;
    o.reportButtonName = QStringLiteral("Button2");
    return o;
}

// Filter-field items the tree selects: 市(县) and 区 of the definition.
constexpr int city_item = 3;
constexpr int area_item = 4;
constexpr int equals_item = 1;
} // namespace

TForm5::TForm5(QWidget* parent) : TBrowserForm(std::make_unique<tbl_http>(), QStringLiteral("school"), form5_options(), parent)
{
    setObjectName(QStringLiteral("TForm5"));
    table().fixed_where = QStringLiteral(" ent_type = '企业'");

    // The window's own controls come from its form and join the shared layout.
    ui = std::make_unique<Ui::TForm5>();
    QWidget parts;
    ui->setupUi(&parts);
    tree1 = ui->tree1;
    btn2 = ui->btn2;
    Button1 = ui->Button1;
    addSideWidget(tree1);
    addButton(btn2);
    addButton(Button1);
    Button2 = reportButton;

    connect(tree1, &QTreeWidget::itemClicked, this, &TForm5::tree1Click);
    connect(btn2, &QPushButton::clicked, this, &TForm5::btn2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm5::Button1Click);
}

TForm5::~TForm5() = default;

void TForm5::afterFirstPage()
{
    tree_tag = no_node;
    build_tree();
}

void TForm5::build_tree()
{
    tree1->clear();
    auto* root = new QTreeWidgetItem(tree1, QStringList{QStringLiteral("城市")});
    if (DataModule1 && DataModule1->conn.isOpen()) {
        QSqlQuery m(DataModule1->conn);
        QSqlQuery m1(DataModule1->conn);
        m1.prepare(QStringLiteral(" select * from code_area where city_id=:A order by area_id"));
        if (m.exec(QStringLiteral(" select * from code_city"))) {
            while (m.next()) {
                const QVariant city_id = m.value(QStringLiteral("city_id"));
                auto* city = new QTreeWidgetItem(root, QStringList{m.value(QStringLiteral("city_name")).toString()});
                city->setData(0, Qt::UserRole, city_id);
                m1.bindValue(QStringLiteral(":A"), city_id);
                if (!m1.exec())
                    continue;
                while (m1.next()) {
                    auto* area =
                        new QTreeWidgetItem(city, QStringList{m1.value(QStringLiteral("area_name")).toString()});
                    area->setData(0, Qt::UserRole, m1.value(QStringLiteral("area_id")));
                }
            }
        }
    }
    root->setExpanded(true);
    // Selecting the root here does not filter: only a click does.
    const QSignalBlocker block(tree1);
    tree1->setCurrentItem(root);
}

int TForm5::absolute_index(const QTreeWidget* tree, const QTreeWidgetItem* item)
{
    int i = 0;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it, ++i)
        if (*it == item)
            return i;
    return -1;
}

void TForm5::tree1Click()
{
    QTreeWidgetItem* node = tree1->currentItem();
    if (!node)
        return;
    const int index = absolute_index(tree1, node);
    if (index == tree_tag)
        return;
    tree_tag = index;

    int level = 0;
    for (const QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        ++level;
    if (level == 0) {
        Edit1->clear();
        ComboBox2->setCurrentIndex(equals_item);
    } else {
        ComboBox1->setCurrentIndex(level == 1 ? city_item : area_item);
        ComboBox2->setCurrentIndex(equals_item);
        Edit1->setText(node->text(0));
    }
    btn1Click();
}

QString TForm5::cell_of(int row, const QString& column) const
{
    const int c = table().column_index(column);
    const QTableWidgetItem* item = c >= 0 ? grid->item(row, c) : nullptr;
    return item ? item->text() : QString();
}

void TForm5::set_cell_of(int row, const QString& column, const QString& text)
{
    const int c = table().column_index(column);
    if (c >= 0)
        remote_ui::grid_of(grid)->setCell(c, row, text);
}

void TForm5::btn2Click()
{
    const int row = remote_ui::grid_of(grid)->selectedRow();
    if (row < 0) {
        prompt::message(this, QStringLiteral("没有学校信息!!!!"));
        return;
    }
    const QString id = cell_of(row, QStringLiteral("id"));
    SchoolValues v;
    v.unitname = cell_of(row, QStringLiteral("unitname"));
    v.unitaddr = cell_of(row, QStringLiteral("unitaddr"));
    v.city = cell_of(row, QStringLiteral("city"));
    v.area = cell_of(row, QStringLiteral("area"));
    v.street = cell_of(row, QStringLiteral("street"));
    v.manager = cell_of(row, QStringLiteral("manager"));
    v.manager_mob = cell_of(row, QStringLiteral("manager_mob"));
    v.manager_tel = cell_of(row, QStringLiteral("manager_tel"));
    v.doctor = cell_of(row, QStringLiteral("doctor"));
    v.doctor_tel = cell_of(row, QStringLiteral("doctor_tel"));
    if (id.isEmpty())
        return;
    if (!Tfrm_school::edit(this, v))
        return;

    tbl_query& t = table();
    t.set_field(QStringLiteral("unitname"), v.unitname);
    t.set_field(QStringLiteral("unitaddr"), v.unitaddr);
    t.set_field(QStringLiteral("street"), v.street);
    t.set_field(QStringLiteral("city"), v.city);
    t.set_field(QStringLiteral("area"), v.area);
    t.set_field(QStringLiteral("doctor"), v.doctor);
    t.set_field(QStringLiteral("doctor_tel"), v.doctor_tel);
    t.set_field(QStringLiteral("manager"), v.manager);
    t.set_field(QStringLiteral("manager_tel"), v.manager_tel);
    t.set_field(QStringLiteral("manager_mob"), v.manager_mob);
    t.set_field(QStringLiteral("id"), id);
    bool saved = false;
    guarded([&] { saved = t.update_row(); });
    if (!saved)
        return;
    prompt::message(this, QStringLiteral("修改 成功"));
    set_cell_of(row, QStringLiteral("unitname"), v.unitname);
    set_cell_of(row, QStringLiteral("unitaddr"), v.unitaddr);
    set_cell_of(row, QStringLiteral("city"), v.city);
    set_cell_of(row, QStringLiteral("area"), v.area);
    set_cell_of(row, QStringLiteral("street"), v.street);
    set_cell_of(row, QStringLiteral("manager"), v.manager);
    set_cell_of(row, QStringLiteral("manager_mob"), v.manager_mob);
    set_cell_of(row, QStringLiteral("manager_tel"), v.manager_tel);
    set_cell_of(row, QStringLiteral("doctor"), v.doctor);
    set_cell_of(row, QStringLiteral("doctor_tel"), v.doctor_tel);
}

void TForm5::Button1Click()
{
    const int row = remote_ui::grid_of(grid)->selectedRow();
    if (row < 0)
        return;
    const QString id = cell_of(row, QStringLiteral("id")).trimmed();
    const QString name = cell_of(row, QStringLiteral("unitname")).trimmed();
    const QString state = cell_of(row, QStringLiteral("state")).trimmed();
    if (state == QStringLiteral("正常")) {
        prompt::message(this, QStringLiteral("当前记录状态为 正常,不允许删除"));
        return;
    }
    if (id.isEmpty()) {
        prompt::message(this, QStringLiteral("没有学校信息!!!!"));
        return;
    }
    delete_with_confirmation(QStringLiteral("单位: ") + name + QStringLiteral("状态: ") + state);
}

void TForm5::beforeReport(const QString& report_dir)
{
    const QString csv = grid_to_csv(*remote_ui::grid_of(grid));
    if (QClipboard* cb = QGuiApplication::clipboard())
        cb->setText(csv);
    QFile f(report_dir + QStringLiteral("school.csv"));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(gbk::encode(csv)) < 0) {
        prompt::message(this, QStringLiteral("错误:") + f.errorString());
        return;
    }
}

void open_kindergarten_accounts(QWidget* parent)
{
    TForm5 form(parent);
    form.exec();
}
