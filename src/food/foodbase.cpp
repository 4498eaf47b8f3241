/*
 * Pairs a category tree with a food grid over one FoodTableModel. Each show by the program
 * rebuilds the tree with its signals blocked, then selects an item, which reaches treeChange.
 * treeChange turns the item into a FoodNode, updates the statistics id that new foods preselect
 * and has the model show that node. Typing in the search box moves the tree to its first top-level
 * item before the needle is applied. The add and edit buttons open the record editor on the same
 * model and select the row it wrote.
 */
#include "food/foodbase.h"

#include "food/food_base_form.h"
#include "food/food_grid.h"
#include "food/food_table.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "ui_foodbase.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidget>

// The model is parented to the window, so it is freed with it.
Tfoodbase::Tfoodbase(QWidget* parent, const QSqlDatabase& db)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::Tfoodbase>()), m_db(db), m_model(new FoodTableModel(this))
{
    ui->setupUi(this);
    // Only the grid pane takes extra width when the window is resized; the tree keeps its share.
    ui->Splitter1->setStretchFactor(0, 0);
    ui->Splitter1->setStretchFactor(1, 1);
    ui->Splitter1->setSizes({220, 880});
    ui->tree->setFocusPolicy(Qt::StrongFocus);
    // The selection stays visible when the tree loses focus.
    QPalette pal = ui->tree->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    ui->tree->setPalette(pal);
    ui->grid->setFoodModel(m_model, food_browser_columns());

    connect(ui->tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { treeChange(item); });
    connect(ui->S, &QLineEdit::textChanged, this, &Tfoodbase::SChange);
    connect(ui->Button1, &QPushButton::clicked, this, &Tfoodbase::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &Tfoodbase::Button2Click);
    connect(ui->Button4, &QPushButton::clicked, this, &QWidget::close);
    // A double click edits the row, the same as the edit button.
    connect(ui->grid, &QAbstractItemView::doubleClicked, this, &Tfoodbase::Button2Click);
}

Tfoodbase::~Tfoodbase() = default;

void Tfoodbase::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimized window; only
    // shows made by the program reload the categories.
    if (!event->spontaneous())
        buildTree();
}

void Tfoodbase::buildTree()
{
    FoodCategoryTree categories;
    // After a load error the message is shown and the tree is filled from the empty categories.
    try {
        categories = load_food_category_tree(m_db);
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
    {
        // Blocking the signals means treeChange runs once, for the item selected below, and not
        // for each item as it is inserted.
        const QSignalBlocker block(ui->tree);
        fill_food_tree(ui->tree, categories);
    }
    if (QTreeWidgetItem* first = first_national_item(ui->tree))
        ui->tree->setCurrentItem(first);
    else if (ui->tree->topLevelItem(0))
        ui->tree->setCurrentItem(ui->tree->topLevelItem(0));
}

void Tfoodbase::treeChange(QTreeWidgetItem* item)
{
    if (!item)
        return;
    const FoodNode node = food_node_of(item);
    // A detail node or the root gives -1 and keeps the previous id; a national node gives 0 and
    // clears the preselection.
    const int id = statistics_id_after(node);
    if (id >= 0)
        m_statisticsId = id;
    try {
        m_model->showNode(m_db, node);
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
}

void Tfoodbase::SChange()
{
    // currentItemChanged is connected directly, so the node's rows are shown before the needle
    // filters them.
    QTreeWidgetItem* first = ui->tree->topLevelItem(0);
    if (first && ui->tree->currentItem() != first)
        ui->tree->setCurrentItem(first);
    m_model->setSearch(quick_search_needle(ui->S->text()));
}

void Tfoodbase::Button1Click()
{
    // kNewFood with row -1 asks for a new record.
    Tfood_base_form dlg(this, m_db, kNewFood, m_model, -1, m_statisticsId);
    if (dlg.exec() == QDialog::Accepted)
        ui->grid->selectRow(dlg.writtenRow());
}

void Tfoodbase::Button2Click()
{
    const int row = ui->grid->currentRow();
    if (row < 0) {
        prompt::message(this, QStringLiteral("请先选择一个记录"));
        return;
    }
    const QString code = m_model->text(row, QStringLiteral("FOODID"));
    // The row is selected again only when the editor reports a write.
    if (edit_food_record(this, m_db, code, m_model, row, m_statisticsId))
        ui->grid->selectRow(row);
}

Tfoodbase* show_food_browser(QWidget* parent, const QSqlDatabase& db)
{
    auto* w = new Tfoodbase(parent, db);
    w->setAttribute(Qt::WA_DeleteOnClose);
    // As large as designed, but within the screen, and centred on it.
    if (QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect avail = screen->availableGeometry();
        // Example: a designed 1200x900 window on a 1366x728 available area becomes 1200x668, but
        // never smaller than its minimum size.
        const QSize size = w->size().boundedTo(avail.size() - QSize(40, 60)).expandedTo(w->minimumSize());
        w->resize(size);
        w->move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
    }
    w->show();
    return w;
}
