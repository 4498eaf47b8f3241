#include "accounts/form19.h"

#include "accounts/core/account_rules.h"
#include "accounts/grid_cells.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"
#include "ui_form19.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {
TBrowserForm::Options form19_options()
{
    TBrowserForm::Options o;
    o.caption = QStringLiteral("用户充值记录");
    o.minimumSize = QSize(650, 400);
    o.filterBar = false; // a name box only
    return o;
}
} // namespace

TForm19::TForm19(QWidget* parent)
    : TBrowserForm(std::make_unique<charge_http>(), QStringLiteral("school_log"), form19_options(), parent)
{
    setObjectName(QStringLiteral("TForm19"));
    ui = std::make_unique<Ui::TForm19>();
    QWidget parts;
    ui->setupUi(&parts);
    Label3 = ui->Label3;
    Button1 = ui->Button1;
    // The shared value box becomes the name box, between its label and "查找".
    if (QLayout* l = filterBar->layout())
        l->removeWidget(Edit1);
    topBar->insertWidget(0, Label3);
    topBar->insertWidget(1, Edit1);
    topBar->insertWidget(2, Button1);
    Edit1->setMinimumWidth(200);

    connect(Edit1, &QLineEdit::textChanged, this, &TForm19::Edit1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm19::Button1Click);
    connect(grid, &QTableWidget::cellDoubleClicked, this, &TForm19::gridDblClick);
}

TForm19::~TForm19() = default;

void TForm19::Edit1Change()
{
    table().fixed_where = accounts::log_search_condition(Edit1->text());
}

void TForm19::Button1Click()
{
    guarded([&] {
        Edit1Change();
        table().attach(remote_ui::grid_of(grid), shared_settings(), remote_ui::text_of(Label2));
        // attach puts the design widths back: keep the columns fitted to the grid.
        gridResize();
        table().pageno = 1;
        table().query_page();
    });
}

void TForm19::gridDblClick()
{
    const int row = grid_cells::selected_row(*this);
    if (row >= 0)
        Edit1->setText(grid_cells::get(*this, row, QStringLiteral("uname")));
}

void open_recharge_log(QWidget* parent)
{
    TForm19 form(parent);
    form.exec();
}
