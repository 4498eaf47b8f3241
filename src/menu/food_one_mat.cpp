/*
 * Lists dish templates with a search box, a sort by clicked column and an allergen filter, and
 * shows the ingredients of the selected template in a second grid. Data flows from the database
 * into m_all, then through fillGrid's filter and sort into m_shown, whose entries match the grid
 * rows one to one so that current() can map the grid's current row back to a template. Each change
 * of current row reloads m_items for grid11. Manage mode shows the buttons that add, change and
 * delete templates and ingredients and then reload; pick mode shows only the choose and cancel
 * buttons and hands the chosen template back. Failures inside handlers go through guarded, which
 * shows the message and keeps the window open.
 */
#include "menu/food_one_mat.h"

#include "food/allergen_checks.h"
#include "food/food_choose_form.h"
#include "menu/food_m_forma.h"
#include "menu/menu_allergens.h"
#include "platform/app_error.h"
#include "platform/collation.h"
#include "platform/prompt.h"
#include "ui_food_one_mat.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <algorithm>

namespace {
// Builds the item for one grid cell; the table takes ownership once the item is set.
QTableWidgetItem* cell(const QString& text, bool centred = false)
{
    auto* item = new QTableWidgetItem(text);
    if (centred)
        item->setTextAlignment(Qt::AlignCenter);
    return item;
}
} // namespace

Tfood_one_mat::Tfood_one_mat(QWidget* parent, const QSqlDatabase& db, Mode mode, const QString& operator_name)
    : QDialog(parent), ui(std::make_unique<Ui::Tfood_one_mat>()), m_db(db), m_mode(mode), m_operator(operator_name)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // The generated pointers are copied to public members so handlers and callers use the form
    // names.
    S = ui->S;
    grid = ui->grid;
    grid11 = ui->grid11;
    FD = ui->FD;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    Button5 = ui->Button5;
    Button6 = ui->Button6;
    Button8 = ui->Button8;
    Button9 = ui->Button9;
    btn1 = ui->btn1;

    const bool pick = m_mode == Mode::Pick;
    // Each mode hides the other mode's buttons, so those handlers can only be reached from their
    // own mode; gridDblClick checks the mode itself.
    for (QPushButton* b : {Button1, Button2, Button3, Button4, Button5, Button6})
        b->setVisible(!pick);
    Button8->setVisible(pick);
    Button9->setVisible(pick);

    for (QTableWidget* g : {grid, grid11})
        g->verticalHeader()->setDefaultSectionSize(22);
    grid->setColumnWidth(0, 60);
    grid->setColumnWidth(1, 180);
    grid->setColumnWidth(2, 80);
    grid11->setColumnWidth(0, 80);
    grid11->setColumnWidth(1, 160);
    grid->horizontalHeader()->setSectionsClickable(true);
    ui->splitter->setStretchFactor(0, 3);
    ui->splitter->setStretchFactor(1, 2);

    freeOf = new AllergenChecks(this);
    freeOf->setObjectName(QStringLiteral("freeOf"));
    freeOf->setCaption(QStringLiteral("不含:"));
    // Index 1 places the allergen row after the first widget of the main layout.
    ui->mainLayout->insertWidget(1, freeOf);
    connect(freeOf, &AllergenChecks::changed, this, &Tfood_one_mat::freeOfChange);

    connect(S, &QLineEdit::textChanged, this, &Tfood_one_mat::SChange);
    connect(grid->horizontalHeader(), &QHeaderView::sectionClicked, this, &Tfood_one_mat::gridTitleClick);
    connect(grid, &QTableWidget::currentCellChanged, this, &Tfood_one_mat::currentChanged);
    connect(grid, &QTableWidget::cellDoubleClicked, this, &Tfood_one_mat::gridDblClick);
    connect(Button1, &QPushButton::clicked, this, &Tfood_one_mat::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &Tfood_one_mat::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &Tfood_one_mat::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &Tfood_one_mat::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &Tfood_one_mat::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &Tfood_one_mat::Button6Click);
    connect(Button8, &QPushButton::clicked, this, &Tfood_one_mat::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &QDialog::reject);
    connect(btn1, &QPushButton::clicked, this, &QDialog::reject);

    // Runs after every connection is made, so the first fill also sets the name label and the
    // ingredient grid.
    reload();
    S->setFocus();
}

Tfood_one_mat::~Tfood_one_mat() = default;

// AppError carries its own user text, which is shown as it is; any other exception gets the error
// prefix.
void Tfood_one_mat::guarded(const std::function<void()>& body)
{
    try {
        body();
    } catch (const AppError& e) {
        prompt::message(this, e.text());
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
}

const dish_templates::Template* Tfood_one_mat::current() const
{
    const int row = grid->currentRow();
    // The pointer goes into m_shown, which fillGrid clears, so callers copy what they need before
    // anything refills the grid.
    return row >= 0 && row < m_shown.size() ? &m_shown[row] : nullptr;
}

void Tfood_one_mat::reload(qint64 bh)
{
    guarded([&] {
        m_all = dish_templates::load_templates(m_db);
        // The allergen map is read only while at least one group is ticked; freeOfChange refreshes
        // it when a group gets ticked.
        if (freeOf->groups() != 0)
            m_templateGroups = template_allergens(m_db);
    });
    // The grid is refilled even when loading failed, from whatever m_all still holds.
    fillGrid(bh);
}

void Tfood_one_mat::fillGrid(qint64 stand_on)
{
    // Read before m_shown is cleared. With no explicit target, the current template stays current
    // across a refill; for example, a search that still lists BH 12 keeps BH 12 selected.
    if (stand_on == 0 && current())
        stand_on = current()->BH;
    m_shown.clear();
    const allergen::Groups excluded = freeOf->groups();
    for (const dish_templates::Template& t : m_all)
        if (dish_templates::matches_search(t, S->text()) && free_of(m_templateGroups.value(t.BH), excluded))
            m_shown << t;
    if (m_sortColumn >= 0) {
        const int c = m_sortColumn;
        // Ascending only, so clicking the same header again gives the same order. The stable sort
        // keeps the load order among equal keys, and any column past 2 sorts by pinyin code.
        std::stable_sort(m_shown.begin(), m_shown.end(),
                         [c](const dish_templates::Template& a, const dish_templates::Template& b) {
                             // Names in the order a Chinese reader looks them up, by pinyin.
                             switch (c) {
                             case 0:
                                 return a.BH < b.BH;
                             case 1:
                                 return chinese_less(a.CNAME, b.CNAME);
                             case 2:
                                 return chinese_less(a.CATNAME, b.CATNAME);
                             default:
                                 return chinese_less(a.PYM, b.PYM);
                             }
                         });
    }

    // Blocked so that currentChanged does not run for each intermediate row against a half-filled
    // grid; it is called once at the end instead.
    const QSignalBlocker block(grid);
    grid->setRowCount(0);
    grid->setRowCount(int(m_shown.size()));
    // Falls back to the first row when stand_on is not listed, for example after a delete. It is
    // -1 when the list is empty, which leaves no current row.
    int stand_row = m_shown.isEmpty() ? -1 : 0;
    for (int r = 0; r < m_shown.size(); ++r) {
        const dish_templates::Template& t = m_shown[r];
        grid->setItem(r, 0, cell(QString::number(t.BH), true));
        grid->setItem(r, 1, cell(t.CNAME));
        grid->setItem(r, 2, cell(t.CATNAME));
        grid->setItem(r, 3, cell(t.PYM));
        if (t.BH == stand_on)
            stand_row = r;
    }
    if (stand_row >= 0)
        grid->setCurrentCell(stand_row, 0);
    // Called by hand because the blocker suppressed currentCellChanged. With nothing listed, this
    // sets the label to "--" and empties grid11.
    currentChanged();
}

void Tfood_one_mat::SChange()
{
    fillGrid(0);
}

void Tfood_one_mat::freeOfChange()
{
    // Unticking every group refills without a query.
    if (freeOf->groups() != 0)
        guarded([&] { m_templateGroups = template_allergens(m_db); });
    fillGrid(0);
}

void Tfood_one_mat::gridTitleClick(int column)
{
    m_sortColumn = column;
    fillGrid(0);
}

void Tfood_one_mat::currentChanged()
{
    const dish_templates::Template* t = current();
    FD->setText(t ? t->CNAME : QStringLiteral("--"));
    loadIngredients();
}

void Tfood_one_mat::loadIngredients()
{
    const dish_templates::Template* t = current();
    m_items.clear();
    // With no current template, or a failed read, the ingredient grid is simply left empty.
    if (t)
        guarded([&] { m_items = dish_templates::load_ingredients(m_db, t->BH); });
    grid11->setRowCount(0);
    grid11->setRowCount(int(m_items.size()));
    for (int r = 0; r < m_items.size(); ++r) {
        grid11->setItem(r, 0, cell(m_items[r].FBH, true));
        grid11->setItem(r, 1, cell(m_items[r].FFN));
        grid11->setItem(r, 2, cell(weight_text(m_items[r].W), true));
    }
    if (!m_items.isEmpty())
        grid11->setCurrentCell(0, 0);
}

void Tfood_one_mat::Button1Click()
{
    // Mode 0 opens the dialog for a new template; when it is saved, the reload makes it the
    // current row.
    if (const std::optional<qint64> bh = edit_dish_template(this, m_db, m_operator, 0, nullptr))
        reload(*bh);
}

void Tfood_one_mat::Button2Click()
{
    // Without a template the dialog would save a new row under number 0.
    const dish_templates::Template* t = current();
    if (!t) {
        prompt::message(this, dish_templates::kSelectOne);
        return;
    }
    // Copied so the dialog works on its own template rather than an entry of m_shown.
    const dish_templates::Template edited = *t;
    if (const std::optional<qint64> bh = edit_dish_template(this, m_db, m_operator, 1, &edited))
        reload(*bh);
}

void Tfood_one_mat::Button3Click()
{
    const dish_templates::Template* t = current();
    if (!t)
        return;
    if (!prompt::confirm(this, QStringLiteral("确认删除 [") + t->CNAME + QLatin1Char(']'),
                         QStringLiteral("确认删除当前的记录"), prompt::Icon::Information, true))
        return;
    // Copied because reload clears m_shown, which t points into.
    const qint64 bh = t->BH;
    guarded([&] { dish_templates::delete_template(m_db, bh); });
    // After the delete, fillGrid takes the deleted template's number from the still-current row.
    // That number is no longer listed, so the first row becomes current.
    reload();
}

void Tfood_one_mat::Button4Click()
{
    const dish_templates::Template* t = current();
    if (!t) {
        prompt::message(this, dish_templates::kNoTemplate);
        return;
    }
    const qint64 bh = t->BH;
    const std::optional<ChosenFood> food = choose_food_with_weight(this, m_db);
    if (!food)
        return;
    guarded([&] { dish_templates::add_ingredient(m_db, bh, {food->foodid, food->name, food->weight}); });
    loadIngredients();
    // With no ingredients this is row -1, which leaves no current cell.
    grid11->setCurrentCell(int(m_items.size()) - 1, 0);
}

void Tfood_one_mat::Button5Click()
{
    const dish_templates::Template* t = current();
    const int row = grid11->currentRow();
    if (!t || row < 0 || row >= m_items.size())
        return;
    const qint64 bh = t->BH;
    const dish_templates::Ingredient old = m_items[row];
    // The chooser opens on the old food and weight.
    const std::optional<ChosenFood> food = choose_food_with_weight(this, m_db, {old.FBH, old.FFN, old.W});
    if (!food)
        return;
    // The old food number identifies the row, so both the food and the weight can be replaced.
    guarded([&] { dish_templates::update_ingredient(m_db, bh, old.FBH, {food->foodid, food->name, food->weight}); });
    loadIngredients();
    // Stays on the same row, or moves to the last row when the list got shorter.
    grid11->setCurrentCell(qMin(row, int(m_items.size()) - 1), 0);
}

void Tfood_one_mat::Button6Click()
{
    const dish_templates::Template* t = current();
    const int row = grid11->currentRow();
    if (!t || row < 0 || row >= m_items.size())
        return;
    const dish_templates::Ingredient item = m_items[row];
    if (!prompt::confirm(this, QStringLiteral("确认删除 [") + item.FFN + QLatin1Char(']'),
                         QStringLiteral("确认删除当前的记录"), prompt::Icon::Information, true))
        return;
    const qint64 bh = t->BH;
    guarded([&] { dish_templates::delete_ingredient(m_db, bh, item.FBH); });
    loadIngredients();
}

void Tfood_one_mat::Button8Click()
{
    const dish_templates::Template* t = current();
    if (!t) {
        prompt::message(this, dish_templates::kSelectOne);
        return;
    }
    // Number and name are copied so the result outlives the dialog's lists.
    m_picked = PickedTemplate{t->BH, t->CNAME};
    accept();
}

void Tfood_one_mat::gridDblClick()
{
    // In manage mode a double click does nothing.
    if (m_mode == Mode::Pick)
        Button8Click();
}

void show_dish_templates(QWidget* parent, const QSqlDatabase& db, const QString& operator_name)
{
    Tfood_one_mat form(parent, db, Tfood_one_mat::Mode::Manage, operator_name);
    form.exec();
}

std::optional<PickedTemplate> choose_dish_template(QWidget* parent, const QSqlDatabase& db)
{
    Tfood_one_mat form(parent, db, Tfood_one_mat::Mode::Pick);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.picked();
}

std::optional<qint64> edit_dish_template(QWidget* parent, const QSqlDatabase& db, const QString& operator_name,
                                         int mode, const dish_templates::Template* current)
{
    // Mode 1 without a template returns nullopt without opening the dialog; any other mode opens
    // it for a new template.
    if (mode == 1 && !current)
        return std::nullopt;
    Tfood_m_forma dlg(parent, db, mode == 1 ? current : nullptr, operator_name);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    // The number that the save gave back.
    return dlg.savedBH();
}
