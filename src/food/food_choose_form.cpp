/*
 * Runs the food chooser dialog: the category tree drives which rows the FoodTableModel shows in
 * the grid, the quick-search box narrows that model, and whatever row is current in the grid
 * becomes m_current through followGrid. The tree is filled on the first show only, and making its
 * start item current loads the first list. Confirming checks the food and weight with
 * check_food_choice and accepts; the one-call functions return chosen() only when the dialog was
 * accepted.
 */
#include "food/food_choose_form.h"

#include "platform/app_error.h"
#include "platform/decimal_box.h"
#include "platform/prompt.h"
#include "ui_food_choose_form.h"

#include <QLineEdit>
#include <QTreeWidget>

Tfood_choose_form::Tfood_choose_form(QWidget* parent, const QSqlDatabase& db, const ChosenFood& current,
                                     bool withWeight)
    : QDialog(parent), ui(std::make_unique<Ui::Tfood_choose_form>()), m_db(db), m_model(new FoodTableModel(this)),
      m_current(current), m_withWeight(withWeight)
{
    ui->setupUi(this);
    ui->Splitter1->setStretchFactor(0, 0);
    ui->Splitter1->setStretchFactor(1, 1);
    ui->Splitter1->setSizes({200, 760});
    ui->W->addItems({QStringLiteral("0.1"), QStringLiteral("0.2"), QStringLiteral("0.5"), QStringLiteral("1"),
                     QStringLiteral("2"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("20"),
                     QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("200"), QStringLiteral("500")});
    // NoInsert keeps typed weights out of the preset list.
    ui->W->setInsertPolicy(QComboBox::NoInsert);
    ui->W->setEditText(QStringLiteral("5"));
    // 2.5 g typed is 2.5 g: the amount box of every weight.
    make_decimal_box(ui->W->lineEdit());
    if (!m_withWeight) {
        ui->W->hide();
        ui->Label6->hide();
        // With the weight fixed at 1, it stays above 0, so showEvent still shows the name and
        // loadNode still looks for the given food.
        m_current.weight = 1;
    }
    ui->grid->setFoodModel(m_model, food_chooser_columns());
    ui->searchNote->hide();
    // The grid's selection model exists only once setFoodModel has set the model, so this
    // connection has to follow that call.
    connect(ui->grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { followGrid(); });

    connect(ui->S, &QLineEdit::textChanged, this, &Tfood_choose_form::SChange);
    connect(ui->tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) { treeChange(item); });
    connect(ui->grid, &QAbstractItemView::pressed, this, [this](const QModelIndex& i) { gridMouseDown(i.row()); });
    connect(ui->grid, &QAbstractItemView::activated, this, [this](const QModelIndex& i) { gridMouseDown(i.row()); });
    connect(ui->Button4, &QPushButton::clicked, this, &Tfood_choose_form::Button4Click);
    connect(ui->Button1, &QPushButton::clicked, this, &QDialog::reject);
}

Tfood_choose_form::~Tfood_choose_form() = default;

void Tfood_choose_form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent runs on every show; the tree is filled and the start node chosen only the first
    // time.
    if (m_opened)
        return;
    m_opened = true;
    if (m_current.weight > 0) {
        ui->Label2->setText(m_current.name);
        if (m_withWeight)
            ui->W->setEditText(weight_text(m_current.weight));
    }
    try {
        // Blocking the tree's signals keeps the item changes of fill_food_tree from reaching
        // treeChange; the list is loaded once, below, when the start item is made current.
        const QSignalBlocker block(ui->tree);
        fill_food_tree(ui->tree, load_food_category_tree(m_db));
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
    // A given food: the whole table, standing on it; otherwise the first statistics category.
    QTreeWidgetItem* start = ui->tree->topLevelItem(0);
    // Example: with no food code the start is the first child of the statistics root, the first
    // statistics category; with a code it stays the root, which lists the whole table.
    if (m_current.foodid.isEmpty() && start && start->childCount() > 0)
        start = start->child(0);
    // Making the item current emits currentItemChanged, which goes through treeChange to loadNode
    // and fills the grid.
    if (start)
        ui->tree->setCurrentItem(start);
    ui->S->setFocus();
}

void Tfood_choose_form::treeChange(QTreeWidgetItem* item)
{
    if (item)
        loadNode(item);
}

void Tfood_choose_form::loadNode(QTreeWidgetItem* item)
{
    const FoodNode node = food_node_of(item);
    try {
        m_model->showNode(m_db, node);
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
    // Only a root node, which lists the whole table, is searched for the given food; when findRow
    // finds none, selectRow ignores the out-of-range row.
    if (node.kind == FoodNode::Root && m_current.weight > 0 && !m_current.foodid.isEmpty())
        ui->grid->selectRow(m_model->findRow(QStringLiteral("FOODID"), m_current.foodid));
    // A weight of 0 from the caller means no earlier choice, so the first row is taken.
    if (m_current.weight == 0 && m_model->rowCount() > 0)
        ui->grid->selectRow(0);
    followGrid();
}

void Tfood_choose_form::SChange()
{
    QTreeWidgetItem* first = ui->tree->topLevelItem(0);
    // Typing moves to the first root (the whole table) so the search covers all foods; that switch
    // loads the node before the search is applied.
    if (first && ui->tree->currentItem() != first)
        ui->tree->setCurrentItem(first);
    m_model->setSearch(quick_search_needle(ui->S->text()));
    if (m_model->rowCount() > 0)
        ui->grid->selectRow(0);
    followGrid();
}

void Tfood_choose_form::takeRow(int row)
{
    // Rows out of range, such as -1, are ignored and the current food stays.
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (ui->grid->currentRow() != row)
        ui->grid->selectRow(row);
    followGrid();
}

void Tfood_choose_form::followGrid()
{
    const int row = ui->grid->currentRow();
    // With no current row the food is cleared, and confirming then gives kChooseNoFood.
    m_current.foodid = row >= 0 ? m_model->text(row, QStringLiteral("FOODID")) : QString();
    m_current.name = row >= 0 ? m_model->text(row, QStringLiteral("foodname")) : QString();
    ui->Label2->setText(m_current.name);
    // Both root nodes have kind Root, so the note speaks of the whole table under either of them.
    const bool wholeTable = food_node_of(ui->tree->currentItem()).kind == FoodNode::Root;
    const QString note = search_note(ui->S->text(), m_model->rowCount(), wholeTable);
    ui->searchNote->setText(note);
    ui->searchNote->setVisible(!note.isEmpty());
}

void Tfood_choose_form::gridMouseDown(int row)
{
    takeRow(row);
}

void Tfood_choose_form::Button4Click()
{
    double weight = 0;
    // With the weight box hidden, "1" is checked instead, so the result's weight is 1.
    const QString text = m_withWeight ? ui->W->currentText() : QStringLiteral("1");
    const std::optional<QString> failure = check_food_choice(m_current.foodid, text, weight);
    if (failure) {
        prompt::message(this, *failure);
        return;
    }
    // The weight is stored only when the check passes; after a cancel, chosen() still holds the
    // earlier weight.
    m_current.weight = weight;
    accept();
}

std::optional<ChosenFood> choose_food_with_weight(QWidget* parent, const QSqlDatabase& db, const ChosenFood& current)
{
    Tfood_choose_form dlg(parent, db, current, true);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.chosen();
}

std::optional<ChosenFood> choose_food(QWidget* parent, const QSqlDatabase& db, const QString& code, const QString& name)
{
    // Default weight 1 (above 0), so a given code is looked for and its name shown on opening.
    Tfood_choose_form dlg(parent, db, {code, name, 1}, false);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.chosen();
}
