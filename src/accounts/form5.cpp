#include "accounts/form5.h"

#include "accounts/city_tree.h"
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
#include <QTableWidget>
#include <QTreeWidget>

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
    city_tree::build(tree1, DataModule1 ? DataModule1->conn : QSqlDatabase(), true);
}

int TForm5::absolute_index(const QTreeWidget* tree, const QTreeWidgetItem* item)
{
    return city_tree::absolute_index(tree, item);
}

void TForm5::tree1Click()
{
    city_tree::click(*this, tree1, tree_tag);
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
