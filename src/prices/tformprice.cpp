/*
 * Shows the service's shared price list for one price area at a time in the shared browser window,
 * and adds an area chooser, a category tree and add, edit and delete buttons to it. The
 * constructor takes over the "查询" and ">|" buttons, so every query passes through query(). query()
 * sets the area restriction and the filter-bar filter before it reads page 1, sorted by foodid.
 * The category tree is rebuilt from the local supply_cat after the first page. A tree click only
 * writes the category into the filter bar and then calls query(). The add, edit and delete
 * handlers work on the grid's current row through the table's row calls, and after a change they
 * read the page again.
 */
#include "prices/tformprice.h"

#include "platform/app_error.h"
#include "platform/prompt.h"
#include "prices/frm_price.h"
#include "remote/table/definitions.h"
#include "remote/table/qt_views.h"
#include "ui_tformprice.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {
// Shared-window options for this list: its caption, a minimum size of 880 by 400, and the filter
// bar shown.
TBrowserForm::Options price_options()
{
    TBrowserForm::Options o;
    o.caption = QStringLiteral("常用食物库");
    o.minimumSize = QSize(880, 400);
    o.filterBar = true;
    return o;
}

constexpr int foodcat_item = 0;
constexpr int equals_item = 1;
constexpr int foodid_column = 1;

// Counts the items in iterator order until it reaches item: the root is 0 and its first category
// is 1. Returns -1 when the item is not in the tree.
int absolute_index(QTreeWidget* tree, const QTreeWidgetItem* item)
{
    int i = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it, ++i)
        if (*it == item)
            return i;
    return -1;
}
} // namespace

TFormPrice::TFormPrice(const ServiceAccess& access, QWidget* parent)
    : TBrowserForm(std::make_unique<prc_http>(), QStringLiteral("supply_price"), price_options(), access.settings,
                   parent),
      m_db(access.db)
{
    setObjectName(QStringLiteral("TFormPrice"));
    ui = std::make_unique<Ui::TFormPrice>();
    // parts is only a temporary parent for setupUi. It and any child still inside it are destroyed
    // when the constructor returns, so the widgets kept must be placed into the window below.
    QWidget parts;
    ui->setupUi(&parts);
    ComboBox3 = ui->ComboBox3;
    tree1 = ui->tree1;
    btn9 = ui->btn9;
    Button2 = ui->Button2;
    Button1 = ui->Button1;
    topBar->insertWidget(0, ui->areaBar);
    addSideWidget(tree1);
    addButton(btn9);
    addButton(Button2);
    addButton(Button1);

    // The areas are those the service has entries for.
    guarded(
        [&] { table().fill_combo(remote_ui::list_of(ComboBox3), settings(), QStringLiteral("area"), kAreaStatement); });

    // "查询" and ">|" do more here than in the shared window.
    disconnect(btn1, nullptr, this, nullptr);
    // Removes the shared window's own handlers first, so that a click runs only the handlers
    // connected here and not both.
    disconnect(btn10, nullptr, this, nullptr);
    connect(btn1, &QPushButton::clicked, this, &TFormPrice::query);
    connect(btn10, &QPushButton::clicked, this, &TFormPrice::lastPageClick);
    // Changing the area sends a query only while the window is shown.
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, [this] {
        if (isVisible())
            query();
    });
    connect(tree1, &QTreeWidget::itemClicked, this, &TFormPrice::tree1Click);
    connect(btn9, &QPushButton::clicked, this, &TFormPrice::btn9Click);
    connect(Button2, &QPushButton::clicked, this, &TFormPrice::Button2Click);
    connect(Button1, &QPushButton::clicked, this, &TFormPrice::Button1Click);
}

TFormPrice::~TFormPrice() = default;

QString TFormPrice::current_area() const
{
    return ComboBox3->currentText();
}

void TFormPrice::beforeFirstPage()
{
    // The area restriction is set before the grid is attached, so the first page already covers
    // only the chosen area.
    table().fixed_where = area_restriction(current_area());
    table().attach(remote_ui::grid_of(grid), settings(), remote_ui::text_of(Label2));
    gridResize();
}

void TFormPrice::afterFirstPage()
{
    // Resetting the mark makes the next tree click count as new, because the tree is about to be
    // rebuilt.
    tree_tag = no_node;
    build_tree();
}

void TFormPrice::build_tree()
{
    // With a closed database or a failed select, the tree keeps only its root. Each category node
    // keeps its supply_cat id in UserRole.
    tree1->clear();
    auto* root = new QTreeWidgetItem(tree1, QStringList{QStringLiteral("食物分类")});
    if (m_db.isOpen()) {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral(" select * from supply_cat order by id asc "))) {
            while (q.next()) {
                auto* node = new QTreeWidgetItem(root, QStringList{q.value(QStringLiteral("foodcat")).toString()});
                node->setData(0, Qt::UserRole, q.value(QStringLiteral("id")));
            }
        }
    }
    root->setExpanded(true);
    // Signals are blocked, so that selecting the root here emits no tree signals.
    const QSignalBlocker block(tree1);
    tree1->setCurrentItem(root);
}

void TFormPrice::query()
{
    guarded([&] {
        tbl_query& t = table();
        // The settings apply in this order: area, filter, page 1, sort column; only then
        // query_page reads the page.
        t.fixed_where = area_restriction(current_area());
        t.set_filter(ComboBox1->currentIndex(), ComboBox2->currentText(), Edit1->text());
        gridResize();
        t.pageno = 1;
        t.order_col = foodid_column;
        t.query_page();
    });
}

void TFormPrice::lastPageClick()
{
    table().order_col = foodid_column;
    btn10Click();
}

void TFormPrice::tree1Click()
{
    QTreeWidgetItem* node = tree1->currentItem();
    if (!node)
        return;
    const int index = absolute_index(tree1, node);
    // Clicking the node already in force again sends no second query.
    if (index == tree_tag)
        return;
    tree_tag = index;
    // The root clears the filter text, which widens the list to all categories. current_category
    // keeps its last value.
    if (!node->parent()) {
        Edit1->clear();
        ComboBox2->setCurrentIndex(equals_item);
    } else {
        ComboBox1->setCurrentIndex(foodcat_item);
        ComboBox2->setCurrentIndex(equals_item);
        Edit1->setText(node->text(0));
        current_category = node->text(0);
    }
    query();
}

QString TFormPrice::cell_of(int row, const QString& column) const
{
    const int c = table().column_index(column);
    // A row of -1 (no current row), an unknown column or an empty cell all give an empty text.
    const QTableWidgetItem* item = (row >= 0 && c >= 0) ? grid->item(row, c) : nullptr;
    return item ? item->text() : QString();
}

void TFormPrice::btn9Click()
{
    PriceEntry e;
    e.foodcat = current_category;
    e.area = current_area();
    // The new entry starts with the last clicked category and the chosen area. A cancelled dialog
    // shows the "nothing" message.
    if (!Tfrm_price::edit(this, m_db, e)) {
        prompt::message(this, price_entry_text::kNothing);
        return;
    }
    tbl_query& t = table();
    // The values are filled by position, 0 to 7, in the order the table's columns expect them.
    t.set_value(0, e.foodcat);
    t.set_value(1, e.foodid);
    t.set_value(2, e.foodname);
    t.set_value(3, e.supply);
    t.set_value(4, e.area);
    t.set_value(5, e.price);
    t.set_value(6, e.baseweight);
    t.set_value(7, e.url);
    QString msg;
    bool added = false;
    try {
        added = t.add_row(msg);
    } catch (const std::exception& e) {
        // The request failed on its way: that is the one message, not also the duplicate hint.
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
        return;
    }
    // add_row returns false with its own text in msg; the duplicate hint is then added to that
    // text.
    if (added)
        t.query_page();
    else
        prompt::message(this, msg + price_entry_text::kDuplicateSuffix);
}

void TFormPrice::Button2Click()
{
    const int row = grid->currentRow();
    PriceEntry e;
    e.foodcat = cell_of(row, QStringLiteral("foodcat"));
    e.foodid = cell_of(row, QStringLiteral("foodid"));
    e.foodname = cell_of(row, QStringLiteral("foodname"));
    e.supply = cell_of(row, QStringLiteral("supply"));
    e.area = cell_of(row, QStringLiteral("area"));
    e.price = cell_of(row, QStringLiteral("price"));
    e.baseweight = cell_of(row, QStringLiteral("baseweight"));
    e.url = cell_of(row, QStringLiteral("url"));
    // With no current row every cell is empty, so this catches that case too.
    if (e.foodid.isEmpty()) {
        prompt::message(this, price_entry_text::kNothing);
        return;
    }
    if (!Tfrm_price::edit(this, m_db, e))
        return;
    tbl_query& t = table();
    t.set_field(QStringLiteral("foodid"), e.foodid);
    t.set_field(QStringLiteral("foodname"), e.foodname);
    t.set_field(QStringLiteral("foodcat"), e.foodcat);
    t.set_field(QStringLiteral("baseweight"), e.baseweight);
    t.set_field(QStringLiteral("supply"), e.supply);
    t.set_field(QStringLiteral("url"), e.url);
    t.set_field(QStringLiteral("area"), e.area);
    t.set_field(QStringLiteral("price"), e.price);
    guarded([&] { t.update_row(); });
    t.query_page();
}

void TFormPrice::Button1Click()
{
    // Acts only when exactly one row is selected, so a multi-row selection deletes nothing.
    if (grid->selectionModel()->selectedRows().size() != 1)
        return;
    const int row = grid->currentRow();
    const QString name = cell_of(row, QStringLiteral("foodname")).trimmed();
    const QString id = cell_of(row, QStringLiteral("foodid")).trimmed();
    if (id.isEmpty()) {
        prompt::message(this, price_entry_text::kNothing);
        return;
    }
    delete_with_confirmation(QStringLiteral("食物: ") + name + QStringLiteral("  编号: ") + id);
}

void open_price_table(QWidget* parent, const ServiceAccess& access)
{
    // The form lives on the stack: exec() blocks until the window closes, and the form is
    // destroyed on return.
    TFormPrice form(access, parent);
    form.exec();
}
