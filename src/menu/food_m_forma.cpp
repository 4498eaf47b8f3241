/*
 * Edits one dish template's name, category and pinyin code in a modal dialog and stores it through
 * dish_templates. The constructor fills the category box from the database and the fields from the
 * given template, then takes a snapshot of the three texts into m_loaded, which reject compares
 * against to decide whether to ask before discarding. Typing a name regenerates the pinyin code.
 * Saving checks the name rules first and accepts only once save_template reports a stored row,
 * whose number savedBH then returns.
 */
#include "menu/food_m_forma.h"

#include "food/pinyin.h"
#include "menu/discard_changes.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "ui_food_m_forma.h"

#include <QPushButton>

// m_new and m_BH are fixed here from whether a template was passed; a new template goes to the
// save with BH 0.
Tfood_m_forma::Tfood_m_forma(QWidget* parent, const QSqlDatabase& db, const dish_templates::Template* current,
                             const QString& maker)
    : QDialog(parent), ui(std::make_unique<Ui::Tfood_m_forma>()), m_db(db), m_new(current == nullptr),
      m_BH(current ? current->BH : 0), m_maker(maker)
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    try {
        // A failed category read is reported, but the dialog still opens with an empty category
        // box.
        ui->CATNAME->addItems(dish_templates::dish_categories(m_db));
    } catch (const std::exception& e) {
        prompt::message(this, QStringLiteral("错误:") + error_text(e));
    }
    if (current) {
        ui->CNAME->setText(current->CNAME);
        ui->PYM->setText(current->PYM);
        // findText gives -1 when the stored category is no longer listed, which leaves no category
        // selected.
        ui->CATNAME->setCurrentIndex(ui->CATNAME->findText(current->CATNAME));
    } else {
        ui->CATNAME->setCurrentIndex(ui->CATNAME->count() > 0 ? 0 : -1);
    }
    ui->Button1->setDefault(true);
    // Taken after the fields are filled, so an untouched dialog compares equal in reject.
    m_loaded = texts();
    // Connected after loading: loading keeps the stored pinyin code.
    connect(ui->CNAME, &QLineEdit::textChanged, this, &Tfood_m_forma::CNAMEChange);
    connect(ui->CNAME, &QLineEdit::editingFinished, this, &Tfood_m_forma::CNAMEExit);
    connect(ui->Button1, &QPushButton::clicked, this, &Tfood_m_forma::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
}

Tfood_m_forma::~Tfood_m_forma() = default;

QStringList Tfood_m_forma::texts() const
{
    return {ui->CNAME->text(), ui->CATNAME->currentText(), ui->PYM->text()};
}

void Tfood_m_forma::reject()
{
    // Once a save has succeeded (m_savedBH non-zero), closing never asks. Otherwise a change to
    // any of the three texts asks first, and a refusal keeps the dialog open.
    if (m_savedBH == 0 && texts() != m_loaded && !may_discard_changes(this))
        return;
    QDialog::reject();
}

void Tfood_m_forma::CNAMEChange()
{
    // Runs on every keystroke in the name box, so a hand-typed code is overwritten whenever the
    // name changes.
    ui->PYM->setText(pinyin_initials(ui->CNAME->text(), kPinyinCodeFlags, kPinyinCodeLimit));
}

void Tfood_m_forma::CNAMEExit()
{
    // Fills the code on leaving the name box only when it is empty, so a code typed after the name
    // stays.
    if (ui->PYM->text().isEmpty())
        CNAMEChange();
}

void Tfood_m_forma::Button1Click()
{
    dish_templates::TemplateEdit e;
    e.is_new = m_new;
    e.BH = m_BH;
    e.name = ui->CNAME->text();
    e.category = ui->CATNAME->currentText();
    // -1 when no category is selected.
    e.category_position = ui->CATNAME->currentIndex();
    e.PYM = ui->PYM->text();
    e.maker = m_maker;
    try {
        // An empty text means the name passes; any other text is shown and focus returns to the
        // name box.
        const QString problem = dish_templates::check_name(m_db, e);
        if (!problem.isEmpty()) {
            prompt::message(this, problem);
            ui->CNAME->setFocus();
            return;
        }
    } catch (const std::exception& ex) {
        prompt::message(this, QStringLiteral("错误:") + error_text(ex));
        return;
    }
    const dish_templates::SaveResult r = dish_templates::save_template(m_db, e);
    if (!r.saved) {
        // The row was refused: say so; what was typed stays for another try.
        prompt::message(this, r.message);
        return;
    }
    // Set before accept, so savedBH is valid when exec returns and reject no longer asks.
    m_savedBH = r.BH;
    accept();
}
