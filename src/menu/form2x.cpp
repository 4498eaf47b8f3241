/*
 * Edits one dish of a menu slot: its name and its ingredient list in a tree view, which can be
 * filled from a dish template, extended with chosen foods, re-weighed and pruned. edit_dish builds
 * the dialog, loads the existing dish in mode 1, sets the slot and the dish to replace through
 * setTarget, runs it, and reports success only when Button5Click actually wrote the dish.
 * m_changed records any edit and decides both whether a modified dish is written and whether
 * cancelling asks first. m_written marks a successful save.
 */
#include "menu/form2x.h"

#include "food/food_choose_form.h"
#include "menu/discard_changes.h"
#include "menu/food_one_mat.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "ui_form2x.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

TForm2X::TForm2X(QWidget* parent, const QSqlDatabase& db)
    : QDialog(parent), ui(std::make_unique<Ui::TForm2X>()), m_db(db)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    Edit1 = ui->Edit1;
    ListView1 = ui->ListView1;
    Button1 = ui->Button1;
    Button2 = ui->Button2;
    Button3 = ui->Button3;
    Button4 = ui->Button4;
    Button5 = ui->Button5;
    Button6 = ui->Button6;
    ListView1->setColumnWidth(0, 90);
    ListView1->setColumnWidth(1, 260);

    connect(Edit1, &QLineEdit::textChanged, this, &TForm2X::Edit1Change);
    connect(Button1, &QPushButton::clicked, this, &TForm2X::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2X::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm2X::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm2X::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm2X::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm2X::reject);
}

TForm2X::~TForm2X() = default;

void TForm2X::load(qint64 sid, const CurrentDish& dish)
{
    m_BH = dish.BH;
    m_remembered = dish.CNAME;
    {
        // Blocked so that loading the stored name does not count as a change.
        const QSignalBlocker block(Edit1);
        Edit1->setText(dish.CNAME);
    }
    setItems(dish_store::load_dish_ingredients(m_db, sid, dish.BH));
}

void TForm2X::setTarget(const dish_store::DishSlot& slot, qint64 replaceBh)
{
    m_slot = slot;
    m_replace = replaceBh;
    // A non-zero replaceBh means an existing dish is being modified.
    m_modify = replaceBh != 0;
}

QString TForm2X::dishName() const
{
    return Edit1->text();
}

QList<dish_store::Ingredient> TForm2X::items() const
{
    QList<dish_store::Ingredient> out;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* it = ListView1->topLevelItem(i);
        bool ok = false;
        const double w = it->text(2).toDouble(&ok);
        // Weight text that does not parse becomes 0.
        out << dish_store::Ingredient{it->text(0), it->text(1), ok ? w : 0};
    }
    return out;
}

void TForm2X::setItems(const QList<dish_store::Ingredient>& items)
{
    ListView1->clear();
    for (const dish_store::Ingredient& item : items)
        appendItem(item);
}

void TForm2X::appendItem(const dish_store::Ingredient& item)
{
    // Constructing with the tree as parent appends the item as the last top-level row.
    auto* it = new QTreeWidgetItem(ListView1, QStringList{item.FBH, item.FFN, weight_text(item.W)});
    it->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
}

void TForm2X::Edit1Change()
{
    // Once set, m_changed stays true even if the name is typed back to the remembered text.
    if (Edit1->text() != m_remembered)
        m_changed = true;
}

void TForm2X::Button1Click()
{
    // Taking a template makes a new dish, even when the choice is then cancelled.
    m_BH = 0;
    const std::optional<PickedTemplate> t = choose_dish_template(this, m_db);
    if (!t)
        return;
    try {
        const QList<dish_store::Ingredient> items = dish_store::load_template_ingredients(m_db, t->BH);
        // Remembered before setText so the name change itself is not what marks the edit;
        // m_changed is set below in any case.
        m_remembered = t->CNAME;
        Edit1->setText(t->CNAME);
        setItems(items);
        m_changed = true;
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
}

void TForm2X::Button2Click()
{
    const std::optional<ChosenFood> food = choose_food_with_weight(this, m_db);
    if (!food)
        return;
    appendItem({food->foodid, food->name, food->weight});
    m_changed = true;
}

void TForm2X::Button3Click()
{
    // Changes the weight (or the food) of the selected ingredient through the chooser.
    QTreeWidgetItem* it = ListView1->currentItem();
    // The current item may not be selected, so a selection is required.
    if (!it || !it->isSelected()) {
        prompt::message(this, dish_templates::kSelectOne);
        return;
    }
    const std::optional<ChosenFood> food =
        choose_food_with_weight(this, m_db, {it->text(0), it->text(1), it->text(2).toDouble()});
    if (!food)
        return;
    it->setText(0, food->foodid);
    it->setText(1, food->name);
    it->setText(2, weight_text(food->weight));
    m_changed = true;
}

void TForm2X::Button4Click()
{
    if (!prompt::confirm(this, dish_store::kConfirmRemove, dish_store::kConfirmRemove, prompt::Icon::Information, true))
        return;
    // Deleting a tree item removes it from the tree; every selected row goes, and with none
    // selected nothing changes but m_changed is still set.
    qDeleteAll(ListView1->selectedItems());
    m_changed = true;
}

void TForm2X::Button5Click()
{
    int limit = 0;
    try {
        // On failure limit stays 0 and is passed on as it is.
        limit = dish_templates::name_limit(m_db, QStringLiteral("food_cookbook_a"));
    } catch (const std::exception&) {
        // Without the schema's width the database itself refuses an over-long name.
    }
    // An empty text means the dish passes.
    const QString problem = dish_store::check_dish(Edit1->text(), ListView1->topLevelItemCount(), limit);
    if (!problem.isEmpty()) {
        prompt::message(this, problem);
        return;
    }
    // A dish opened for "修改" and left as it was is not written again.
    if (m_modify && !m_changed) {
        accept();
        return;
    }
    dish_store::DishSave save;
    save.slot = m_slot;
    save.replace_bh = m_replace;
    // 0 after a template was taken, so the save makes a new dish.
    save.BH = m_BH;
    save.name = dishName();
    save.items = items();
    const dish_store::SaveResult r = dish_store::save_dish(m_db, save);
    if (!r.written) {
        // Nothing was stored: the dialog keeps what was typed for another try.
        prompt::message(this, r.error);
        return;
    }
    // Lets reject close without asking, and lets edit_dish report a write.
    m_written = true;
    m_savedBH = r.BH;
    accept();
}

void TForm2X::reject()
{
    // Asks only when something changed and nothing has been written.
    if (m_changed && !m_written && !may_discard_changes(this))
        return;
    QDialog::reject();
}

bool edit_dish(QWidget* parent, const QSqlDatabase& db, int mode, qint64 sid, const QString& cat, int weekday,
               const QDate& sdate, const CurrentDish& current, qint64* saved_bh)
{
    const bool modify = mode == 1;
    // Modifying needs a current dish; BH 0 means there is none.
    if (modify && current.BH == 0) {
        prompt::message(parent, dish_templates::kSelectOne);
        return false;
    }
    TForm2X dlg(parent, db);
    if (modify) {
        try {
            // A failed load stops before the dialog is shown.
            dlg.load(sid, current);
        } catch (const std::exception& e) {
            prompt::message(parent, QStringLiteral("错误:") + error_text(e));
            return false;
        }
    }
    dlg.setTarget({sid, cat, weekday, sdate}, modify ? current.BH : 0);
    // An accept without a write, such as an unchanged modified dish, counts as not saved.
    if (dlg.exec() != QDialog::Accepted || !dlg.written())
        return false;
    // saved_bh may be null when the caller does not need the number.
    if (saved_bh)
        *saved_bh = dlg.savedBH();
    return true;
}
