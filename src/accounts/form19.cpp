/*
 * Shows the school_log table, newest first, as a browse dialog whose filter is a single name box,
 * and below it the recharges still kept in the local journal. 查找 runs three steps in order:
 * writeKeptLines hands every kept log line to the service, the log page is queried with the name
 * condition, and showPending lists what the journal still holds, so the grid and the kept box
 * reflect the same moment. Typing in the name box only sets the condition; nothing is queried
 * until 查找 is pressed.
 */
#include "accounts/form19.h"

#include "accounts/core/account_rules.h"
#include "accounts/grid_cells.h"
#include "accounts/recharge_env.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"
#include "ui_form19.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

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

TForm19::TForm19(const ServiceAccess& context, QWidget* parent)
    : TBrowserForm(std::make_unique<charge_http>(), QStringLiteral("school_log"), form19_options(), context.settings,
                   parent),
      m_context(context)
{
    setObjectName(QStringLiteral("TForm19"));
    ui = std::make_unique<Ui::TForm19>();
    // The designed widgets are built on a temporary parent; those inserted into this form's
    // layouts below are reparented, and anything left on parts is deleted with it when the
    // constructor ends.
    QWidget parts;
    ui->setupUi(&parts);
    Label3 = ui->Label3;
    Button1 = ui->Button1;
    PendingBox = ui->PendingBox;
    gridPending = ui->gridPending;
    // Newest first.
    table().order_dir = QStringLiteral(" DESC ");
    // The shared value box becomes the name box, between its label and "查找".
    if (QLayout* l = filterBar->layout())
        l->removeWidget(Edit1);
    topBar->insertWidget(0, Label3);
    topBar->insertWidget(1, Edit1);
    topBar->insertWidget(2, Button1);
    Edit1->setMinimumWidth(200);
    // The kept recharges between the log's grid and the buttons.
    if (auto* main = qobject_cast<QVBoxLayout*>(layout()))
        main->insertWidget(main->count() - 1, PendingBox);
    gridPending->horizontalHeader()->setStretchLastSection(true);
    gridPending->verticalHeader()->hide();
    PendingBox->hide();

    connect(Edit1, &QLineEdit::textChanged, this, &TForm19::Edit1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm19::Button1Click);
    connect(grid, &QTableWidget::cellDoubleClicked, this, &TForm19::gridDblClick);
}

TForm19::~TForm19() = default;

void TForm19::Edit1Change()
{
    // Only stores the condition; the next query_page uses it.
    table().fixed_where = accounts::log_search_condition(Edit1->text());
}

void TForm19::Button1Click()
{
    writeKeptLines();
    guarded([&] {
        Edit1Change();
        table().attach(remote_ui::grid_of(grid), settings(), remote_ui::text_of(Label2));
        // attach puts the design widths back: keep the columns fitted to the grid.
        gridResize();
        // A new filter may yield fewer pages, so the query restarts at the first.
        table().pageno = 1;
        table().query_page();
    });
    showPending();
}

void TForm19::writeKeptLines()
{
    accounts::WindowRechargeEnv recharge(m_context);
    try {
        // Only the log lines: outcomes of recharges are told in the account window.
        auto accounts_table = tbl_query::create<per_http>(QStringLiteral("school"));
        accounts_table->settings = settings();
        // An empty uid means every account; logs_only and force make it write all kept log lines
        // now, whatever their next check time.
        accounts::settle_pending(*accounts_table, recharge.env, {}, true, true);
    } catch (const std::exception& e) {
        // A local database failure from settle_pending is logged here, so the log window still
        // queries and opens.
        recharge.env.log(QStringLiteral("无法写入本机暂存的充值记录"), error_text(e));
    }
}

void TForm19::showPending()
{
    accounts::WindowRechargeEnv recharge(m_context);
    QList<accounts::PendingRecharge> kept;
    try {
        kept = recharge.journal.all();
    } catch (const std::exception& e) {
        // On a read failure kept stays empty and the box is hidden.
        recharge.env.log(QStringLiteral("无法读取本机的待写入充值记录"), error_text(e));
    }
    // Compares sdate as text, newest first, to match the log grid's descending order.
    std::sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.sdate > b.sdate; });
    gridPending->setRowCount(int(kept.size()));
    for (int row = 0; row < kept.size(); ++row) {
        const accounts::PendingRecharge& e = kept[row];
        const QStringList cells = {
            e.sdate, e.uid, e.uname, QStringLiteral("充值"), e.old_balance, e.amount, accounts::pending_state_text(e)};
        for (int col = 0; col < cells.size(); ++col) {
            auto* item = new QTableWidgetItem(cells[col]);
            item->setTextAlignment(Qt::AlignCenter);
            if (!e.detail.isEmpty())
                item->setToolTip(e.detail);
            gridPending->setItem(row, col, item);
        }
    }
    PendingBox->setVisible(!kept.isEmpty());
}

void TForm19::gridDblClick()
{
    const int row = grid_cells::selected_row(*this);
    // Setting the text fires Edit1Change, so the next 查找 filters by that name.
    if (row >= 0)
        Edit1->setText(grid_cells::get(*this, row, QStringLiteral("uname")));
}

void open_recharge_log(QWidget* parent, const ServiceAccess& context)
{
    TForm19 form(context, parent);
    form.exec();
}
