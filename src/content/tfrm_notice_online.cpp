/*
 * Shows the signed-in unit's system notices as a paged list, newest send date first, and lets the
 * user write, change, delete, publish and view them through five buttons. The constructor gives
 * the base list form an HTTP service for the "system_notice" table and sets the sort order. It
 * then builds the designer layout on a local widget and passes that layout's buttons to addButton.
 * beforeFirstPage limits the list to the unit and resets it to page 1. Each action reads the
 * current row through current_row and cell_text. Changing, deleting and publishing are refused
 * once the develop cell equals kPublished.
 */
#include "content/tfrm_notice_online.h"

#include "content/notice_actions.h"
#include "content/tfrm_help_show.h"
#include "content/tfrm_notice.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "ui_tfrm_notice_online.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Grid column positions read by cell_text; no constant here names column 6, so content sits at 7.
constexpr int col_id = 0;
constexpr int col_catalog = 1;
constexpr int col_title = 2;
constexpr int col_recipients = 3;
constexpr int col_sdate = 4;
constexpr int col_authid = 5;
constexpr int col_content = 7;
constexpr int col_develop = 8;

} // namespace

Tfrm_notice_online::Tfrm_notice_online(const ServiceAccess& access, QWidget* parent)
    : ArticleListForm(std::make_unique<notice_http>(), QStringLiteral("system_notice"),
                      TBrowserForm::Options::toolWindow(QStringLiteral("通知中心")), access, parent)
{
    setObjectName(QStringLiteral("Tfrm_notice_online"));
    // Sort on the send-date column, descending, so the newest notice comes first.
    table().order_col = col_sdate;
    table().order_dir = QStringLiteral(" DESC ");
    ui = std::make_unique<Ui::Tfrm_notice_online>();
    // The designer form is set up on this local widget only to create the buttons; the buttons are
    // handed to addButton before parts goes out of scope at the end of the constructor.
    QWidget parts;
    ui->setupUi(&parts);
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    Button5 = ui->Button5;
    // Bar order is new (1), change (5), delete (2), publish (3), view (4), so Button5 sits second
    // although it is declared last.
    addButton(Button1);
    addButton(Button5);
    addButton(Button2);
    addButton(Button3);
    addButton(Button4);

    connect(Button1, &QPushButton::clicked, this, &Tfrm_notice_online::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_notice_online::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &Tfrm_notice_online::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &Tfrm_notice_online::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &Tfrm_notice_online::Button5Click);
}

Tfrm_notice_online::~Tfrm_notice_online() = default;

void Tfrm_notice_online::beforeFirstPage()
{
    // Only the own unit's notices, from the first page on.
    table().set_filter(col_authid, QStringLiteral("="), settings().unit_id);
    // Every first page restarts at page 1, so a filter change never leaves the list on a later
    // page than the new result has.
    table().pageno = 1;
}

int Tfrm_notice_online::current_row() const
{
    const int row = grid->currentRow();
    // -1 means no usable row: no current row (currentRow gives -1), an index outside the grid, or
    // a row without an item in the id column, as in an empty grid.
    return row >= 0 && row < grid->rowCount() && grid->item(row, col_id) ? row : -1;
}

void Tfrm_notice_online::Button1Click()
{
    // The dialog runs inside reload_if_written, which receives its return value.
    reload_if_written([&] { return new_notice(this, access()); });
}

void Tfrm_notice_online::Button5Click()
{
    const int row = current_row();
    if (row < 0)
        return;
    const QString id = cell_text(row, col_id);
    // The published test comes before the empty-id test, so a published row always gets the
    // "cannot change" message, even if its id is empty.
    if (cell_text(row, col_develop) == notice_actions::kPublished) {
        prompt::message(this, QStringLiteral("已经发布过了,不能进行修改"));
        return;
    }
    if (id.isEmpty()) {
        prompt::message(this, QStringLiteral("没有记录可以查看"));
        return;
    }
    // The change dialog starts from the title, content and recipients the grid shows, not from a
    // fresh fetch.
    reload_if_written([&] {
        return change_notice(this, access(), id, cell_text(row, col_title), cell_text(row, col_content),
                             cell_text(row, col_recipients));
    });
}

void Tfrm_notice_online::Button2Click()
{
    // Exactly one selected row is required; zero or several selected rows do nothing and show no
    // message.
    if (grid->selectionModel()->selectedRows().size() != 1)
        return;
    if (cell_text(grid->currentRow(), col_develop) == notice_actions::kPublished) {
        prompt::message(this, QStringLiteral("已经发布过了,不能进行删除"));
        return;
    }
    delete_selected_article(col_title);
}

void Tfrm_notice_online::Button3Click()
{
    const int row = current_row();
    if (row < 0)
        return;
    const QString id = cell_text(row, col_id);
    if (cell_text(row, col_develop) == notice_actions::kPublished) {
        prompt::message(this, QStringLiteral("已经发布过了"));
        return;
    }
    // The confirmation shows the row's catalog cell as its text; declining stops before any
    // request is sent.
    if (!prompt::confirm(this, QStringLiteral("确认发布通知"), cell_text(row, col_catalog), prompt::Icon::Question,
                         true))
        return;
    // Both failures return before the reload: a nonzero result shows the server's message, or
    // "服务端拒绝" when the message is empty, and a thrown exception shows error_text. So the list is
    // requeried only after a result of 0.
    try {
        const notice_actions::Outcome o = notice_actions::post_publish(access().http, access().settings, id);
        if (o.result != 0) {
            prompt::message(this, QStringLiteral("无法发布通知: ") +
                                      (o.msg.isEmpty() ? QStringLiteral("服务端拒绝") : o.msg));
            return;
        }
    } catch (const std::exception& e) {
        prompt::message(this, error_text(e));
        return;
    }
    // Requery so that the develop column shows the notice as published; the query runs inside
    // guarded.
    guarded([&] { table().query_page(); });
}

void Tfrm_notice_online::Button4Click()
{
    // View needs a row with an id; without one the button does nothing.
    if (current_row() < 0)
        return;
    // A notice not yet published is shown to its own unit's signed-in editor only.
    view_article(col_id, settings().url_notice_show, QStringLiteral("help_id="), QStringLiteral("通知中心"), true,
                 true);
}

Tfrm_notice_online* open_notice_centre(QWidget* parent, const ServiceAccess& access)
{
    return ArticleListForm::open<Tfrm_notice_online>(parent, access);
}
