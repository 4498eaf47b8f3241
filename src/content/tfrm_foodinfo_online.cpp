/*
 * Lists the nutrition-knowledge articles of foodinfo_article in an ArticleListForm window. The
 * constructor builds the designer parts on a scratch widget, gives the heading a larger bold font,
 * and moves the heading and the four buttons into the shared bar and button row. New and change
 * open the article editor in knowledge mode through new_knowledge_article and
 * change_knowledge_article. reload_if_written decides from their result whether to reload the
 * list. Delete and view go to the base form's helpers, with this list's columns and the food_id=
 * page key.
 */
#include "content/tfrm_foodinfo_online.h"

#include "content/tfrm_help.h"
#include "content/tfrm_help_show.h"
#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "ui_tfrm_foodinfo_online.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Grid column indexes. This list has no category column, so change passes only id, title and
// content.
constexpr int col_id = 0;
constexpr int col_title = 1;
constexpr int col_content = 3;

} // namespace

Tfrm_foodinfo_online::Tfrm_foodinfo_online(const ServiceAccess& access, QWidget* parent)
    : ArticleListForm(std::make_unique<food_msg_help>(), QStringLiteral("foodinfo_article"),
                      TBrowserForm::Options::toolWindow(QStringLiteral("营养知识"), QSize(800, 400)), access, parent)
{
    setObjectName(QStringLiteral("Tfrm_foodinfo_online"));
    ui = std::make_unique<Ui::Tfrm_foodinfo_online>();
    QWidget parts;
    ui->setupUi(&parts);
    Label3 = ui->Label3;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    // The heading is three points larger than the label's own font, and bold.
    QFont heading = Label3->font();
    heading.setPointSize(heading.pointSize() + 3);
    heading.setBold(true);
    Label3->setFont(heading);
    topBar->insertWidget(0, Label3);
    // Buttons are added in the visual order new, change, delete, view, which is not their
    // numbering.
    addButton(Button1);
    addButton(Button3);
    addButton(Button2);
    addButton(Button4);

    connect(Button1, &QPushButton::clicked, this, &Tfrm_foodinfo_online::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfrm_foodinfo_online::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &Tfrm_foodinfo_online::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &Tfrm_foodinfo_online::Button4Click);
}

Tfrm_foodinfo_online::~Tfrm_foodinfo_online() = default;

void Tfrm_foodinfo_online::Button1Click()
{
    reload_if_written([&] { return new_knowledge_article(this, access()); });
}

void Tfrm_foodinfo_online::Button3Click()
{
    // A negative row means there is no row to change; the message text is handed over for that
    // case.
    const int row = row_with_id(col_id, QStringLiteral("没有记录可以修改"));
    if (row < 0)
        return;
    // The editor opens with the title and content as they stand in the grid cells of that row.
    reload_if_written([&] {
        return change_knowledge_article(this, access(), cell_text(row, col_id), cell_text(row, col_title),
                                        cell_text(row, col_content));
    });
}

void Tfrm_foodinfo_online::Button2Click()
{
    delete_selected_article(col_title);
}

void Tfrm_foodinfo_online::Button4Click()
{
    // The article page is url_help_show queried by food_id=; the last argument is false here,
    // where the help centre passes true.
    view_article(col_id, settings().url_help_show, QStringLiteral("food_id="), QStringLiteral("营养知识"), false);
}

Tfrm_foodinfo_online* open_knowledge_centre(QWidget* parent, const ServiceAccess& access)
{
    return ArticleListForm::open<Tfrm_foodinfo_online>(parent, access);
}
