/*
 * Builds the goods window on TBrowserForm over the service table "goods". It adds a label and
 * three buttons for new, edit and delete, and connects each button to its handler. New and edit
 * open TForm13 for the values, save through add_goods or update_goods inside guarded, report a
 * recipe that was not written, then reload the page with query_page. Delete asks for confirmation
 * first. Button1Click reads the article from the grid columns in the order id, type, name, price,
 * description, days, path.
 */
#include "shop/tform12.h"

#include "platform/prompt.h"
#include "remote/table/definitions.h"
#include "shop/goods_rules.h"
#include "shop/tform13.h"
#include "ui_tform12.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
TBrowserForm::Options goods_options()
{
    TBrowserForm::Options o;
    o.caption = QStringLiteral("商品管理");
    o.minimumSize = QSize(600, 400);
    o.filterBar = false;
    return o;
}
} // namespace

TForm12::TForm12(const Tusegroup& settings, QWidget* parent)
    : TBrowserForm(std::make_unique<good_http>(), QStringLiteral("goods"), goods_options(), settings, parent)
{
    setObjectName(QStringLiteral("TForm12"));
    ui = std::make_unique<Ui::TForm12>();
    // setupUi builds the designed widgets on this local widget; afterwards only the pointers
    // copied below are used.
    QWidget parts;
    ui->setupUi(&parts);
    Label1 = ui->Label1;
    btn2 = ui->btn2;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    topBar->insertWidget(0, Label1);
    addButton(btn2);
    addButton(Button1);
    addButton(Button2);
    connect(btn2, &QPushButton::clicked, this, &TForm12::btn2Click);
    connect(Button1, &QPushButton::clicked, this, &TForm12::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm12::Button2Click);
}

TForm12::~TForm12() = default;

QString TForm12::cell_of(int row, int column) const
{
    // A row of -1, as currentRow gives with no current row, yields empty text.
    const QTableWidgetItem* item = row >= 0 ? grid->item(row, column) : nullptr;
    return item ? item->text() : QString();
}

void TForm12::btn2Click()
{
    GoodsValues v;
    // A new article starts in the recipe category.
    v.goods_type = goods_text::kRecipe;
    const std::optional<GoodsDialogResult> r = TForm13::edit(this, v);
    if (!r)
        return;
    guarded([&] {
        const GoodsSave s = add_goods(table(), *r);
        // A refused insert shows its error and leaves the page as it was.
        if (!s.ok) {
            prompt::message(this, s.error);
            return;
        }
        if (!s.xml_error.isEmpty())
            prompt::message(this, goods_xml_failure_text(s));
        table().query_page();
    });
}

void TForm12::Button1Click()
{
    // Exactly one selected row is required; none or several do nothing.
    if (grid->selectionModel()->selectedRows().size() != 1)
        return;
    const int row = grid->currentRow();
    const QString id = cell_of(row, 0);
    GoodsValues v;
    v.goods_type = cell_of(row, 1);
    v.goods_name = cell_of(row, 2);
    v.goods_price = cell_of(row, 3);
    v.goods_desc = cell_of(row, 4);
    v.days = cell_of(row, 5);
    // The service keeps the path with its backslashes doubled: the dialog shows it as picked.
    v.fn = single_backslashes(cell_of(row, 6));
    const std::optional<GoodsDialogResult> r = TForm13::edit(this, v);
    if (!r)
        return;
    guarded([&] {
        const GoodsSave s = update_goods(table(), id, *r);
        // A failed update returns without a message or a reload.
        if (!s.ok)
            return;
        if (!s.xml_error.isEmpty())
            prompt::message(this, goods_xml_failure_text(s));
        table().query_page();
    });
}

void TForm12::Button2Click()
{
    if (grid->selectionModel()->selectedRows().size() != 1)
        return;
    const int row = grid->currentRow();
    const QString id = cell_of(row, 0).trimmed();
    const QString name = cell_of(row, 2).trimmed();
    // A row without an id cannot be deleted, so nothing is asked.
    if (id.isEmpty())
        return;
    if (!prompt::confirm(
            this, QStringLiteral("确认删除\r编号:") + id + QStringLiteral(" 商品: ") + name + QStringLiteral(" ?"),
            QStringLiteral("删除"), prompt::Icon::Information, true))
        return;
    guarded([&] { table().delete_row(); });
}

void open_goods(QWidget* parent, const Tusegroup& settings)
{
    // The form lives on the stack: exec runs it modally and it is destroyed when this returns.
    TForm12 form(settings, parent);
    form.exec();
}
