/*
 * Lists the help articles of help_article, one help category at a time, in an ArticleListForm
 * window. beforeFirstPage fills the category box from help_class with its signals blocked, then
 * filters the category column on the selected name. c_catChange does the same filter and queries
 * page one again. The buttons write, change, delete and view an article through the help-mode
 * editor functions and the base form's helpers.
 */
#include "content/tfrm_help_online.h"

#include "content/tfrm_help.h"
#include "content/tfrm_help_show.h"
#include "food/food_combo.h"
#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"
#include "ui_tfrm_help_online.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>

namespace {

// Grid column indexes. col_catalog holds the category name that the filter compares with the box
// text.
constexpr int col_id = 0;
constexpr int col_title = 1;
constexpr int col_catalog = 3;
constexpr int col_content = 4;

} // namespace

Tfrm_help_online::Tfrm_help_online(const ServiceAccess& access, QWidget* parent)
    : ArticleListForm(std::make_unique<help_http>(), QStringLiteral("help_article"),
                      TBrowserForm::Options::toolWindow(QStringLiteral("帮助中心")), access, parent)
{
    setObjectName(QStringLiteral("Tfrm_help_online"));
    ui = std::make_unique<Ui::Tfrm_help_online>();
    QWidget parts;
    ui->setupUi(&parts);
    Label3 = ui->Label3;
    c_cat = ui->c_cat;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    topBar->insertWidget(0, Label3);
    topBar->insertWidget(1, c_cat);
    addButton(Button1);
    addButton(Button3);
    addButton(Button2);
    addButton(Button4);

    connect(c_cat, &QComboBox::currentIndexChanged, this, &Tfrm_help_online::c_catChange);
    connect(Button1, &QPushButton::clicked, this, &Tfrm_help_online::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_help_online::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &Tfrm_help_online::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &Tfrm_help_online::Button4Click);
}

Tfrm_help_online::~Tfrm_help_online() = default;

void Tfrm_help_online::beforeFirstPage()
{
    {
        // Blocking the box's signals while it is refilled keeps c_catChange from running a query
        // for every change during the fill. The blocker ends at the closing brace.
        const QSignalBlocker block(c_cat);
        QSqlQuery q(access().db);
        fill_combo_from_table(c_cat, QStringLiteral("help_class"), QStringLiteral("id"), QStringLiteral("name"), q);
    }
    // The filter uses whatever name the fill left selected; with an empty help_class it compares
    // against empty text.
    table().set_filter(col_catalog, QStringLiteral("="), c_cat->currentText());
    gridResize();
    table().pageno = 1;
}

void Tfrm_help_online::c_catChange()
{
    guarded([&] {
        table().set_filter(col_catalog, QStringLiteral("="), c_cat->currentText());
        gridResize();
        table().pageno = 1;
        table().query_page();
    });
}

void Tfrm_help_online::Button1Click()
{
    // reload_if_written decides from the editor's result whether the list is queried again.
    reload_if_written([&] { return new_help_article(this, access()); });
}

void Tfrm_help_online::Button3Click()
{
    const int row = row_with_id(col_id, QStringLiteral("没有记录可以查看"));
    if (row < 0)
        return;
    reload_if_written([&] {
        // The category passed to the editor is the catalog cell's name, which the editor looks up
        // in its own box.
        return change_help_article(this, access(), cell_text(row, col_id), cell_text(row, col_title),
                                   cell_text(row, col_catalog), cell_text(row, col_content));
    });
}

void Tfrm_help_online::Button2Click()
{
    delete_selected_article(col_title);
}

void Tfrm_help_online::Button4Click()
{
    // Viewing uses url_help_show with help_id=, and passes true as the last argument, unlike the
    // knowledge centre.
    view_article(col_id, settings().url_help_show, QStringLiteral("help_id="), QStringLiteral("帮助中心"), true);
}

Tfrm_help_online* open_help_centre(QWidget* parent, const ServiceAccess& access)
{
    return ArticleListForm::open<Tfrm_help_online>(parent, access);
}
