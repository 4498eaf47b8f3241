/*
 * Lists the health-doctor change applications of the unit_doctor_apply table in a TBrowserForm
 * grid, newest application date first, showing one review state at a time. The constructor moves
 * the designer's label and buttons into the shared top bar and button row, and turns the shared
 * combo box into the state filter. beforeFirstPage and ComboBox1Change both filter the state
 * column on the box's text. review() puts the new state, the review date and the id into the
 * table's fields, calls update_row and queries again. Button4Click hands the current row's twelve
 * cells to a modal Tfrm_doctor.
 */
#include "content/tfrm_doctor_online.h"

#include "content/doctor_review.h"
#include "content/tfrm_doctor.h"
#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "ui_tfrm_doctor_online.h"

#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Grid column indexes in the order Tfrm_doctor's values use (id is 0, state is 10). column_count
// is how many cells Button4Click copies.
constexpr int col_id = 0;
constexpr int col_unit_name = 4;
constexpr int col_cname = 5;
constexpr int col_applydate = 8;
constexpr int col_state = 10;
constexpr int column_count = 12;

} // namespace

Tfrm_doctor_online::Tfrm_doctor_online(const ServiceAccess& access, QWidget* parent)
    : TBrowserForm(std::make_unique<doctor_http>(), QStringLiteral("unit_doctor_apply"),
                   TBrowserForm::Options::toolWindow(QStringLiteral("保健医生审核")), access.settings, parent),
      m_access(access)
{
    setObjectName(QStringLiteral("Tfrm_doctor_online"));
    // Sorting on the application date with " DESC " puts the newest applications on top.
    table().order_col = col_applydate;
    table().order_dir = QStringLiteral(" DESC ");

    ui = std::make_unique<Ui::Tfrm_doctor_online>();
    // The designer widgets are created on this stack widget. Destroying it at the end of the
    // constructor deletes every child still on it, so Label3 and the buttons must first be taken
    // over by topBar and addButton.
    QWidget parts;
    ui->setupUi(&parts);
    Label3 = ui->Label3;
    b_pass = ui->b_pass;
    b_nopass = ui->b_nopass;
    Button4 = ui->Button4;
    // The shared filter-field box, unused without the filter bar, becomes the state filter.
    ComboBox1->clear();
    // Index 0 is doctor_review::applied, so the window opens on pending applications.
    ComboBox1->addItems({doctor_review::applied, doctor_review::passed, doctor_review::rejected});
    ComboBox1->setCurrentIndex(0);
    ComboBox1->setMinimumWidth(100);
    topBar->insertWidget(0, Label3);
    topBar->insertWidget(1, ComboBox1);
    addButton(b_pass);
    addButton(b_nopass);
    addButton(Button4);

    // Connected after the box is filled and set to index 0, so filling it does not start a query
    // while the form is still being built.
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, &Tfrm_doctor_online::ComboBox1Change);
    connect(b_pass, &QPushButton::clicked, this, &Tfrm_doctor_online::b_passClick);
    connect(b_nopass, &QPushButton::clicked, this, &Tfrm_doctor_online::b_nopassClick);
    connect(Button4, &QPushButton::clicked, this, &Tfrm_doctor_online::Button4Click);
}

Tfrm_doctor_online::~Tfrm_doctor_online() = default;

void Tfrm_doctor_online::beforeFirstPage()
{
    // The same filter as ComboBox1Change, with page one, so the first page already shows only the
    // selected state.
    table().set_filter(col_state, QStringLiteral("="), ComboBox1->currentText());
    table().pageno = 1;
}

void Tfrm_doctor_online::afterFirstPage()
{
    table().fit_columns();
}

void Tfrm_doctor_online::ComboBox1Change()
{
    // review_enabled decides whether this state can still be approved or rejected. review() checks
    // the row's own state anyway.
    const bool enabled = doctor_review::review_enabled(ComboBox1->currentText());
    b_pass->setEnabled(enabled);
    b_nopass->setEnabled(enabled);
    guarded([&] {
        table().set_filter(col_state, QStringLiteral("="), ComboBox1->currentText());
        gridResize();
        table().pageno = 1;
        table().query_page();
    });
}

void Tfrm_doctor_online::review(bool pass)
{
    // currentRow() is -1 when no row is current, and then nothing happens.
    const int row = grid->currentRow();
    if (row < 0)
        return;
    const QString id = cell_text(row, col_id);
    const QString unit = cell_text(row, col_unit_name);
    const QString doctor = cell_text(row, col_cname);
    const QString state = cell_text(row, col_state);
    // An empty id means the current row holds no application.
    if (id.isEmpty()) {
        prompt::message(this, QStringLiteral("没有记录可以审核"));
        return;
    }
    // Only a row still in the applied state can be reviewed. For example, a row already marked
    // passed gets the refusal message and no write.
    if (state != doctor_review::applied) {
        prompt::message(this, QStringLiteral("当前申请不符合审核条件"));
        return;
    }
    const QString question =
        pass ? doctor_review::pass_question(unit, doctor) : doctor_review::reject_question(unit, doctor);
    if (!prompt::confirm(this, question, QStringLiteral("提示"), prompt::Icon::Question, true))
        return;
    tbl_query& t = table();
    // The new state, the review date of today and the row's id are set on the table before
    // update_row sends them.
    t.set_field(QStringLiteral("state"), pass ? doctor_review::passed : doctor_review::rejected);
    t.set_field(QStringLiteral("sdate"), doctor_review::review_date(QDate::currentDate()));
    t.set_field(QStringLiteral("id"), id);
    // done stays false unless update_row finishes inside guarded and returns true. In that case
    // there is no reload and no success message.
    bool done = false;
    guarded([&] { done = t.update_row(); });
    if (!done)
        return;
    // The filter is still on the applied state, so querying again drops the reviewed row from the
    // list.
    t.query_page();
    prompt::message(this, pass ? QStringLiteral("审核通过") : QStringLiteral("申请驳回"));
}

void Tfrm_doctor_online::b_passClick()
{
    review(true);
}

void Tfrm_doctor_online::b_nopassClick()
{
    review(false);
}

void Tfrm_doctor_online::Button4Click()
{
    const int row = grid->currentRow();
    if (row < 0)
        return;
    if (cell_text(row, col_id).isEmpty()) {
        prompt::message(this, QStringLiteral("没有记录可以查看"));
        return;
    }
    QStringList values;
    // Every cell in grid order, matching the twelve values Tfrm_doctor expects.
    for (int c = 0; c < column_count; ++c)
        values << cell_text(row, c);
    // The detail dialog lives on the stack and is destroyed when exec() returns.
    Tfrm_doctor detail(this, m_access, values);
    detail.exec();
}

Tfrm_doctor_online* open_doctor_review(QWidget* parent, const ServiceAccess& access)
{
    auto* w = new Tfrm_doctor_online(access, parent);
    w->show();
    return w;
}
