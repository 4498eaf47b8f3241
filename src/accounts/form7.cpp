#include "accounts/form7.h"

#include "accounts/city_tree.h"
#include "platform/money.h"
#include "accounts/core/recharge.h"
#include "accounts/form2.h"
#include "accounts/grid_cells.h"
#include "app/data_module.h"
#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "ui_form7.h"

#include <QPushButton>
#include <QTreeWidget>

namespace {
TBrowserForm::Options form7_options()
{
    TBrowserForm::Options o;
    o.caption = QStringLiteral("个人用户");
    o.minimumSize = QSize(880, 400);
    o.filterBar = true;
    o.reportFile = QStringLiteral("personal.pdf");
    o.opener = TBrowserForm::Opener::DefaultProgram;
    o.reportButtonName = QStringLiteral("Button3");
    return o;
}
} // namespace

TForm7::TForm7(QWidget* parent)
    : TBrowserForm(std::make_unique<per_http>(), QStringLiteral("school"), form7_options(), parent)
{
    setObjectName(QStringLiteral("TForm7"));
    table().fixed_where = QStringLiteral(" ent_type='个人'");

    ui = std::make_unique<Ui::TForm7>();
    QWidget parts;
    ui->setupUi(&parts);
    tree1 = ui->tree1;
    btn6 = ui->btn6;
    Button1 = ui->Button1;
    addSideWidget(tree1);
    addButton(btn6);
    addButton(Button1);
    Button3 = reportButton;

    connect(tree1, &QTreeWidget::itemClicked, this, &TForm7::tree1Click);
    connect(btn6, &QPushButton::clicked, this, &TForm7::btn6Click);
    connect(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
}

TForm7::~TForm7() = default;

void TForm7::afterFirstPage()
{
    tree_tag = no_node;
    build_tree();
}

void TForm7::build_tree()
{
    city_tree::build(tree1, DataModule1 ? DataModule1->conn : QSqlDatabase(), true);
}

void TForm7::tree1Click()
{
    city_tree::click(*this, tree1, tree_tag);
}

void TForm7::btn6Click()
{
    const int row = grid_cells::selected_row(*this);
    if (row < 0)
        return;
    accounts::RechargeInput in;
    in.id = grid_cells::get(*this, row, QStringLiteral("id")).trimmed();
    in.name = grid_cells::get(*this, row, QStringLiteral("unitname")).trimmed();
    in.balance = grid_cells::get(*this, row, QStringLiteral("points")).trimmed();
    if (in.id.isEmpty()) {
        prompt::message(this, QStringLiteral("没有个体信息!!!!"));
        return;
    }
    // A balance that is not a number cannot be added to: say so before any amount is typed.
    if (!money::parse(in.balance)) {
        accounts::RechargeResult bad;
        bad.outcome = accounts::RechargeOutcome::BadBalance;
        for (const QString& text : accounts::recharge_messages(bad, in))
            prompt::message(this, text);
        return;
    }
    const std::optional<QString> amount = TForm2::charge(this, in.id, in.name, in.balance);
    if (!amount)
        return;
    in.amount = *amount;

    const accounts::RechargeResult r = accounts::recharge(
        static_cast<per_http&>(table()), in, [](const QString& title, const QString& text) {
            if (DataModule1)
                DataModule1->write_log(title, text);
        });
    for (const QString& text : accounts::recharge_messages(r, in))
        prompt::message(this, text);
    switch (r.outcome) {
    case accounts::RechargeOutcome::Done:
    case accounts::RechargeOutcome::LogFailed:
        grid_cells::set(*this, row, QStringLiteral("points"), r.new_balance);
        break;
    case accounts::RechargeOutcome::Missing:
    case accounts::RechargeOutcome::Busy:
        // The grid no longer shows what the service holds.
        table().query_page();
        break;
    default:
        break;
    }
}

void TForm7::Button1Click()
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
        prompt::message(this, QStringLiteral("没有个体信息!!!!"));
        return;
    }
    delete_with_confirmation(QStringLiteral("个人: ") + name + QStringLiteral("状态: ") + state);
}

void open_personal_accounts(QWidget* parent)
{
    TForm7 form(parent);
    form.exec();
}
