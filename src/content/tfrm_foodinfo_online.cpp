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

constexpr int col_id = 0;
constexpr int col_title = 1;
constexpr int col_content = 3;

} // namespace

Tfrm_foodinfo_online::Tfrm_foodinfo_online(QWidget* parent)
    : TBrowserForm(std::make_unique<food_msg_help>(), QStringLiteral("foodinfo_article"),
                   TBrowserForm::Options::toolWindow(QStringLiteral("营养知识"), QSize(800, 400)), parent)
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
    QFont heading = Label3->font();
    heading.setPointSize(heading.pointSize() + 3);
    heading.setBold(true);
    Label3->setFont(heading);
    topBar->insertWidget(0, Label3);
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
    if (new_knowledge_article(this, shared_settings().url_edit) == 0)
        table().query_page();
}

void Tfrm_foodinfo_online::Button3Click()
{
    const int row = grid->currentRow();
    if (row < 0)
        return;
    const QString title = cell_text(row, col_title);
    const QString id = cell_text(row, col_id);
    const QString content = cell_text(row, col_content);
    if (id.isEmpty()) {
        prompt::message(this, QStringLiteral("没有记录可以修改"));
        return;
    }
    if (change_knowledge_article(this, shared_settings().url_edit, id, title, content) == 0)
        table().query_page();
}

void Tfrm_foodinfo_online::Button2Click()
{
    delete_selected_with_confirmation(col_title, QStringLiteral("标题: "));
}

void Tfrm_foodinfo_online::Button4Click()
{
    const int row = grid->currentRow();
    if (row < 0)
        return;
    const QString id = cell_text(row, col_id);
    if (id.isEmpty()) {
        prompt::message(this, QStringLiteral("没有记录可以查看"));
        return;
    }
    show_page(this, shared_settings().url_help_show, QStringLiteral("food_id=") + id, QStringLiteral("营养知识"));
}

Tfrm_foodinfo_online* open_knowledge_centre(QWidget* parent)
{
    auto* w = new Tfrm_foodinfo_online(parent);
    w->show();
    return w;
}
