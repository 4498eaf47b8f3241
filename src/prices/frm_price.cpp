/*
 * Edits one price entry in a modal dialog: edit() builds it, loads the entry with setEntry, runs
 * it and, on acceptance, reads the fields back with entry(). The category list comes from
 * supply_cat on the given connection. A double-click on the food number is caught by the event
 * filter and opens the chooser set through setFoodPicker, or the local food chooser when none is
 * set. An entry that already has a food number skips this. While a check of validate_price_entry
 * fails, saving shows a message and keeps the dialog open.
 */
#include "prices/frm_price.h"

#include "food/food_choose_form.h"
#include "platform/dialog_place.h"
#include "platform/prompt.h"
#include "ui_frm_price.h"

#include <QEvent>
#include <QLayout>
#include <QPushButton>
#include <QSqlQuery>

namespace {
// One picker is shared by every dialog of the process. It starts empty, which makes foodidDblClick
// fall back to choose_food.
Tfrm_price::FoodPicker& picker()
{
    static Tfrm_price::FoodPicker p;
    return p;
}

// Selects the item whose text matches. An unknown text selects the first item, and an empty box
// gets -1, so a category missing from supply_cat shows, and is saved back, as the first category.
void select_or_first(QComboBox* box, const QString& text)
{
    const int i = box->findText(text);
    box->setCurrentIndex(i >= 0 ? i : (box->count() > 0 ? 0 : -1));
}
} // namespace

void Tfrm_price::setFoodPicker(FoodPicker p)
{
    picker() = std::move(p);
}

Tfrm_price::Tfrm_price(const QSqlDatabase& db, QWidget* parent)
    : QDialog(parent), m_db(db), ui(std::make_unique<Ui::Tfrm_price>())
{
    ui->setupUi(this);
    // A fixed dialog border: no resizing, no minimise or maximise buttons.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    ui->Combo_cat->addItems(price_categories(m_db));
    ui->foodid->installEventFilter(this);
    connect(ui->Button6, &QPushButton::clicked, this, &Tfrm_price::Button6Click);
    connect(ui->Button3, &QPushButton::clicked, this, &QDialog::reject);
}

Tfrm_price::~Tfrm_price() = default;

QStringList Tfrm_price::price_categories(const QSqlDatabase& db)
{
    QStringList out;
    if (!db.isOpen())
        return out;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("select foodcat from supply_cat order by id asc")))
        while (q.next())
            out << q.value(0).toString();
    return out;
}

void Tfrm_price::setEntry(const PriceEntry& e)
{
    select_or_first(ui->Combo_cat, e.foodcat);
    ui->foodid->setText(e.foodid);
    ui->foodname->setText(e.foodname);
    ui->price->setText(e.price);
    select_or_first(ui->Combo_w, e.baseweight);
    ui->supply->setText(e.supply);
    ui->area->setText(e.area);
    ui->url->setText(e.url);
    m_foodFixed = !e.foodid.isEmpty();
}

PriceEntry Tfrm_price::entry() const
{
    PriceEntry e;
    e.foodcat = ui->Combo_cat->currentText();
    e.foodid = ui->foodid->text();
    e.foodname = ui->foodname->text();
    e.price = ui->price->text();
    e.baseweight = ui->Combo_w->currentText();
    e.supply = ui->supply->text();
    e.area = ui->area->text();
    e.url = ui->url->text();
    return e;
}

bool Tfrm_price::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->foodid && event->type() == QEvent::MouseButtonDblClick) {
        foodidDblClick();
        // Consuming the double-click keeps the line edit from handling it as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrm_price::foodidDblClick()
{
    // The food of an existing entry is part of its key: it cannot change.
    if (m_foodFixed)
        return;
    std::optional<PickedFood> food;
    if (picker()) {
        food = picker()(this);
    } else {
        if (const std::optional<ChosenFood> chosen = choose_food(this, m_db))
            food = PickedFood{chosen->foodid, chosen->name};
    }
    if (!food)
        return;
    ui->foodid->setText(food->foodid);
    ui->foodname->setText(food->foodname);
}

void Tfrm_price::Button6Click()
{
    const QString problem = validate_price_entry(entry());
    if (!problem.isEmpty()) {
        prompt::message(this, problem);
        return;
    }
    accept();
}

bool Tfrm_price::edit(QWidget* parent, const QSqlDatabase& db, PriceEntry& entry)
{
    Tfrm_price dlg(db, parent);
    dlg.setEntry(entry);
    centre_on_main_window(dlg, parent);
    // The caller's entry is overwritten only on acceptance, so a cancelled dialog leaves its
    // values as they were.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    entry = dlg.entry();
    return true;
}
