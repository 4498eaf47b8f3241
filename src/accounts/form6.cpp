/*
 * Builds the administrative-unit account window on the "manager" table. It is set up as a shared
 * list form with a city-only tree whose filter matches a unit's managed scope, plus its own edit
 * button and the shared report button. btn2Click edits the selected unit through Tfrm_gov, which
 * is also given the local database. It then writes the five columns back and reads the page again.
 */
#include "accounts/form6.h"

#include "accounts/frm_gov.h"
#include "accounts/grid_cells.h"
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

// with_districts is false, so the tree offers cities only; the scope filter matches a unit per
// city.
TForm6::TForm6(const ServiceAccess& context, QWidget* parent)
    : AccountListForm(std::make_unique<edu_http>(), QStringLiteral("manager"), form6_options(), context,
                      {
                          .no_node = TForm6::no_node,
                          .with_districts = false,
                          .filter = scope_filter(),
                          .label = QStringLiteral("单位: "),
                          .missing_text = QStringLiteral("没有信息!!!!"),
                      },
                      parent)
{
    setObjectName(QStringLiteral("TForm6"));
    ui = std::make_unique<Ui::TForm6>();
    // parts only hosts setupUi; the tree and buttons are passed on to the shared layout before it
    // is destroyed when the constructor ends.
    QWidget parts;
    ui->setupUi(&parts);
    btn2 = ui->btn2;
    Button1 = ui->Button1;
    attach_tree(ui->tree1);
    addButton(btn2);
    addButton(Button1);
    // Button3 is the shared report button that form6_options names.
    Button3 = reportButton;

    connect(btn2, &QPushButton::clicked, this, &TForm6::btn2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm6::Button1Click);
}

TForm6::~TForm6() = default;

void TForm6::btn2Click()
{
    const int row = selected_row_or_tell();
    if (row < 0)
        return;
    const QString id = grid_cells::get(*this, row, QStringLiteral("id"));
    GovValues v;
    v.unitname = grid_cells::get(*this, row, QStringLiteral("unitname"));
    v.unitaddr = grid_cells::get(*this, row, QStringLiteral("unitaddr"));
    v.scope = grid_cells::get(*this, row, QStringLiteral("scope"));
    v.linker = grid_cells::get(*this, row, QStringLiteral("linker"));
    v.linkertel = grid_cells::get(*this, row, QStringLiteral("linkertel"));
    // The id is checked after the cells are read, and a row without an id is skipped silently.
    if (id.isEmpty())
        return;
    // Cancelling the editor leaves both the service and the grid untouched.
    if (!Tfrm_gov::edit(this, v, m_context.db))
        return;

    write_row(id, {{QStringLiteral("unitname"), v.unitname},
                   {QStringLiteral("unitaddr"), v.unitaddr},
                   {QStringLiteral("scope"), v.scope},
                   {QStringLiteral("linker"), v.linker},
                   {QStringLiteral("linkertel"), v.linkertel}});
    // Whether or not the service took it, the grid shows what the service holds.
    table().query_page();
}

void open_unit_accounts(QWidget* parent, const ServiceAccess& context)
{
    TForm6 form(context, parent);
    form.exec();
}
