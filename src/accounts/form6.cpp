#include "accounts/form6.h"

#include "accounts/city_tree.h"
#include "accounts/core/account_rules.h"
#include "accounts/frm_gov.h"
#include "accounts/grid_cells.h"
#include "app/data_module.h"
#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "ui_form6.h"

#include <QPushButton>
#include <QTreeWidget>

namespace {
TBrowserForm::Options form6_options()
{
    TBrowserForm::Options o;
    o.caption = QStringLiteral("用户列表");
    o.minimumSize = QSize(880, 400);
    o.filterBar = true;
    o.reportFile = QStringLiteral("school_manager.pdf");
    o.opener = TBrowserForm::Opener::PdfReader;
    o.reportButtonName = QStringLiteral("Button3");
    return o;
}

// A city node lists the units that manage any district of that city: their scope holds
// "<city>-". (Comparing the whole scope with the city's name would never match a list
// saved by the unit dialog.)
city_tree::Filter scope_filter()
{
    city_tree::Filter f;
    f.city_item = 3;     // 管理范围
    f.city_operator = 0; // 匹配
    f.city_suffix = QStringLiteral("-");
    return f;
}
} // namespace

TForm6::TForm6(QWidget* parent)
    : TBrowserForm(std::make_unique<edu_http>(), QStringLiteral("manager"), form6_options(), parent)
{
    setObjectName(QStringLiteral("TForm6"));
    ui = std::make_unique<Ui::TForm6>();
    QWidget parts;
    ui->setupUi(&parts);
    tree1 = ui->tree1;
    btn2 = ui->btn2;
    Button1 = ui->Button1;
    addSideWidget(tree1);
    addButton(btn2);
    addButton(Button1);
    Button3 = reportButton;

    connect(tree1, &QTreeWidget::itemClicked, this, &TForm6::tree1Click);
    connect(btn2, &QPushButton::clicked, this, &TForm6::btn2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
}

TForm6::~TForm6() = default;

void TForm6::afterFirstPage()
{
    tree_tag = no_node;
    build_tree();
}

void TForm6::build_tree()
{
    city_tree::build(tree1, DataModule1 ? DataModule1->conn : QSqlDatabase(), false);
}

void TForm6::tree1Click()
{
    city_tree::click(*this, tree1, tree_tag, scope_filter());
}

void TForm6::btn2Click()
{
    const int row = grid_cells::selected_row(*this);
    if (row < 0) {
        prompt::message(this, QStringLiteral("没有信息!!!!"));
        return;
    }
    const QString id = grid_cells::get(*this, row, QStringLiteral("id"));
    GovValues v;
    v.unitname = grid_cells::get(*this, row, QStringLiteral("unitname"));
    v.unitaddr = grid_cells::get(*this, row, QStringLiteral("unitaddr"));
    v.scope = grid_cells::get(*this, row, QStringLiteral("scope"));
    v.linker = grid_cells::get(*this, row, QStringLiteral("linker"));
    v.linkertel = grid_cells::get(*this, row, QStringLiteral("linkertel"));
    if (id.isEmpty())
        return;
    if (!Tfrm_gov::edit(this, v, DataModule1 ? DataModule1->conn : QSqlDatabase()))
        return;

    tbl_query& t = table();
    t.set_field(QStringLiteral("unitname"), v.unitname);
    t.set_field(QStringLiteral("unitaddr"), v.unitaddr);
    t.set_field(QStringLiteral("scope"), v.scope);
    t.set_field(QStringLiteral("linker"), v.linker);
    t.set_field(QStringLiteral("linkertel"), v.linkertel);
    t.set_field(QStringLiteral("id"), id);
    guarded([&] { t.update_row(); });
    // Whether or not the service took it, the grid shows what the service holds.
    t.query_page();
}

void TForm6::Button1Click()
{
    const int row = grid_cells::selected_row(*this);
    if (row < 0)
        return;
    const QString id = grid_cells::get(*this, row, QStringLiteral("id")).trimmed();
    const QString name = grid_cells::get(*this, row, QStringLiteral("unitname")).trimmed();
    const QString state = grid_cells::get(*this, row, QStringLiteral("state")).trimmed();
    if (state == QStringLiteral("正常")) {
        prompt::message(this, QStringLiteral("当前记录状态为 正常,不允许删除"));
        return;
    }
    if (id.isEmpty()) {
        prompt::message(this, QStringLiteral("没有信息!!!!"));
        return;
    }
    delete_with_confirmation(QStringLiteral("单位: ") + name + QStringLiteral("状态: ") + state);
}

void open_unit_accounts(QWidget* parent)
{
    TForm6 form(parent);
    form.exec();
}
