/*
 * Builds the personal account window on the "school" table, restricted to personal rows, with
 * recharge. A recharge goes through accounts::recharge with the window's WindowRechargeEnv, whose
 * journal keeps recharges with an open outcome. settleDue settles the due ones after the first
 * page and then on each two-second tick, and writes any balance it learns into that account's row.
 * m_busy keeps a recharge and a settlement from overlapping, including a tick that arrives while
 * the recharge dialog is open. LabelPending is refreshed from the journal after each of them.
 */
#include "accounts/form7.h"

#include "accounts/core/recharge.h"
#include "accounts/form2.h"
#include "accounts/grid_cells.h"
#include "accounts/recharge_env.h"
#include "platform/app_error.h"
#include "platform/money.h"
#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "ui_form7.h"

#include <QLabel>
#include <QPushButton>
#include <QScopedValueRollback>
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

TForm7::TForm7(const ServiceAccess& context, QWidget* parent)
    : AccountListForm(std::make_unique<per_http>(), QStringLiteral("school"), form7_options(), context,
                      {
                          .no_node = TForm7::no_node,
                          .with_districts = true,
                          .filter = {},
                          .label = QStringLiteral("个人: "),
                          .missing_text = QStringLiteral("没有个体信息!!!!"),
                      },
                      parent)
{
    setObjectName(QStringLiteral("TForm7"));
    table().fixed_where = QStringLiteral(" ent_type='个人'");

    ui = std::make_unique<Ui::TForm7>();
    QWidget parts;
    ui->setupUi(&parts);
    btn6 = ui->btn6;
    Button1 = ui->Button1;
    LabelPending = ui->LabelPending;
    attach_tree(ui->tree1);
    addSideWidget(LabelPending);
    LabelPending->setMaximumWidth(tree1->maximumWidth());
    addButton(btn6);
    addButton(Button1);
    Button3 = reportButton;

    m_recharge = std::make_unique<accounts::WindowRechargeEnv>(context, LabelPending);
    // The interval only sets the polling pace; settle_pending decides which kept recharges are
    // due, and the timer is started only after the first page.
    m_settleTimer.setInterval(2000);

    connect(btn6, &QPushButton::clicked, this, &TForm7::btn6Click);
    connect(Button1, &QPushButton::clicked, this, &TForm7::Button1Click);
    connect(&m_settleTimer, &QTimer::timeout, this, [this] { settleDue(); });
}

TForm7::~TForm7() = default;

void TForm7::afterFirstPage()
{
    // The base class fills the grid first, so settled balances can be written into rows that
    // already exist.
    AccountListForm::afterFirstPage();
    // Recharges left open by an earlier run or window are settled as soon as they are due.
    settleDue();
    m_settleTimer.start();
}

int TForm7::rowOfAccount(const QString& uid) const
{
    // The scan covers only the loaded page and compares trimmed ids; an account on another page
    // gives -1.
    const int rows = remote_ui::grid_of(grid)->rowCount();
    for (int row = 0; row < rows; ++row)
        if (grid_cells::get(*this, row, QStringLiteral("id")).trimmed() == uid)
            return row;
    return -1;
}

void TForm7::showPending()
{
    QString text;
    try {
        int unknown = 0, unlogged = 0;
        for (const accounts::PendingRecharge& e : m_recharge->journal.all())
            (e.state == accounts::PendingRecharge::State::Unknown ? unknown : unlogged) += 1;
        if (unknown > 0)
            text += QStringLiteral("有 %1 笔充值结果待确认，服务恢复后自动确认。").arg(unknown);
        if (unlogged > 0)
            text += QStringLiteral("有 %1 笔充值记录待写入服务。").arg(unlogged);
    } catch (const std::exception& e) {
        text = QStringLiteral("无法读取本机的待确认充值: ") + error_text(e);
    }
    LabelPending->setText(text);
}

void TForm7::settleDue(const QString& uid, bool force)
{
    // A request that comes while another settlement or a recharge is running is dropped, not
    // queued; a later timer tick tries again.
    if (m_busy)
        return;
    // The rollback resets m_busy on every return, including the early one from the catch.
    QScopedValueRollback busy(m_busy, true);
    QList<accounts::SettledRecharge> settled;
    try {
        // The cast relies on the constructor having created the table as per_http.
        settled = accounts::settle_pending(static_cast<per_http&>(table()), m_recharge->env, uid, false, force);
    } catch (const std::exception& e) {
        LabelPending->setText(QStringLiteral("无法读取本机的待确认充值: ") + error_text(e));
        return;
    }
    for (const accounts::SettledRecharge& s : settled) {
        const QString text = accounts::settled_message(s);
        // Settlements with no message are skipped entirely, grid update included.
        if (text.isEmpty())
            continue;
        // Only a known balance is written, and only into that account's row when the page shows
        // it.
        if (!s.points.isEmpty()) {
            const int row = rowOfAccount(s.entry.uid);
            if (row >= 0)
                grid_cells::set(*this, row, QStringLiteral("points"), s.points);
        }
        prompt::message(this, text);
    }
    showPending();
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
    // This check comes after the id check, so a row without an id is still reported during a
    // settlement.
    if (m_busy)
        return;
    // An earlier recharge of this account whose outcome was open is settled first (the operator
    // asks now, whatever the timer's pace), and until it is known the account takes no other.
    settleDue(in.id, true);
    QScopedValueRollback busy(m_busy, true);
    // The balance is read again because the settlement just run may have written a new one into
    // this row.
    in.balance = grid_cells::get(*this, row, QStringLiteral("points")).trimmed();
    try {
        const std::optional<accounts::PendingRecharge> earlier = m_recharge->journal.of_account(in.id);
        // Only an outcome still Unknown blocks; a kept entry whose log line is unwritten does not
        // stop a new recharge.
        if (earlier && earlier->state == accounts::PendingRecharge::State::Unknown) {
            accounts::RechargeResult blocked;
            blocked.outcome = accounts::RechargeOutcome::Blocked;
            blocked.pending = earlier;
            for (const QString& text : accounts::recharge_messages(blocked, in))
                prompt::message(this, text);
            return;
        }
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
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

    const accounts::RechargeResult r = accounts::recharge(static_cast<per_http&>(table()), in, m_recharge->env);
    // The summary is refreshed at once, because the recharge can leave or change an entry in the
    // journal.
    showPending();
    // The grid shows the balance read once the outcome was known, nothing before.
    if (!r.points.isEmpty())
        grid_cells::set(*this, row, QStringLiteral("points"), r.points);
    for (const QString& text : accounts::recharge_messages(r, in))
        prompt::message(this, text);
    // Other outcomes keep the page as it is, with only the points cell changed above.
    if (r.outcome == accounts::RechargeOutcome::Missing || r.outcome == accounts::RechargeOutcome::Busy)
        table().query_page(); // the grid no longer shows what the service holds
}

void open_personal_accounts(QWidget* parent, const ServiceAccess& context)
{
    TForm7 form(context, parent);
    form.exec();
}
