/*
 * Provides a row of eight allergen check boxes and wires it into the food record editor. The
 * widget packs the ticked boxes into a Groups bit mask, where box i is bit 1<<i. It emits changed
 * only on user clicks, and a separate confirmed box drives a state label. attach_allergen_checks
 * places the row above the editor's buttons and fills it from the stored record or from the
 * derived defaults. While the groups are unconfirmed it re-derives them as the code and name are
 * edited. A click on any group confirms them, and they are stored when the editor is accepted with
 * confirmation ticked.
 */
#include "food/allergen_checks.h"

#include "food/food_record.h"
#include "platform/app_error.h"
#include "platform/prompt.h"
#include "ui_allergen_checks.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLineEdit>

namespace {
QCheckBox* box(Ui::AllergenChecks& ui, int group)
{
    // Index order must match allergen::group_names and the Group bits; callers pass 0 to
    // kGroupCount-1.
    QCheckBox* boxes[] = {ui.alg0, ui.alg1, ui.alg2, ui.alg3, ui.alg4, ui.alg5, ui.alg6, ui.alg7};
    return boxes[group];
}
} // namespace

AllergenChecks::AllergenChecks(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::AllergenChecks>())
{
    ui->setupUi(this);
    for (int g = 0; g < allergen::kGroupCount; ++g) {
        QCheckBox* b = box(*ui, g);
        b->setText(allergen::group_names()[g]);
        // clicked, not toggled, so only a user's click emits changed; setGroups from code stays
        // silent.
        connect(b, &QCheckBox::clicked, this, [this] { emit changed(groups()); });
    }
    // toggled fires for user clicks and for setChecked alike, so the label follows every state
    // change.
    connect(ui->confirmedBox, &QCheckBox::toggled, this, &AllergenChecks::showState);
    // Hidden unless a caller opts in, as attach_allergen_checks does.
    setConfirmVisible(false);
}

AllergenChecks::~AllergenChecks() = default;

allergen::Groups AllergenChecks::groups() const
{
    allergen::Groups g = 0;
    for (int i = 0; i < allergen::kGroupCount; ++i)
        if (box(*ui, i)->isChecked())
            g |= allergen::Groups(1 << i);
    return g;
}

void AllergenChecks::setGroups(allergen::Groups groups)
{
    for (int i = 0; i < allergen::kGroupCount; ++i)
        box(*ui, i)->setChecked(groups & (1 << i));
}

void AllergenChecks::setCaption(const QString& caption)
{
    ui->caption->setText(caption);
}

void AllergenChecks::setConfirmVisible(bool visible)
{
    ui->state->setVisible(visible);
    ui->confirmedBox->setVisible(visible);
}

bool AllergenChecks::confirmed() const
{
    return ui->confirmedBox->isChecked();
}

void AllergenChecks::setConfirmed(bool confirmed)
{
    ui->confirmedBox->setChecked(confirmed);
    // Called directly because toggled does not fire when the state is unchanged;
    // setConfirmed(false) on an unticked box must still write the label.
    showState();
}

void AllergenChecks::showState()
{
    const bool c = ui->confirmedBox->isChecked();
    // Unconfirmed groups show an amber hint; confirming clears both the text and the colour.
    ui->state->setText(c ? QString() : QStringLiteral("(按分类和名称推断，未确认)"));
    ui->state->setStyleSheet(c ? QString() : QStringLiteral("color: #b36b00;"));
}

AllergenChecks* attach_allergen_checks(QDialog* editor, const QSqlDatabase& db, const QString& mode)
{
    auto* group = new QGroupBox(QStringLiteral("过敏原"), editor);
    group->setObjectName(QStringLiteral("GroupBoxAllergens"));
    auto* layout = new QHBoxLayout(group);
    auto* checks = new AllergenChecks(group);
    checks->setObjectName(QStringLiteral("allergens"));
    checks->setCaption(QString());
    checks->setConfirmVisible(true);
    layout->addWidget(checks);
    // The row goes just before buttonLayout in mainLayout. If buttonLayout is absent, indexOf
    // gives -1 and the row is appended. If mainLayout is absent, the group stays an unplaced child
    // of the editor.
    if (auto* main = editor->findChild<QVBoxLayout*>(QStringLiteral("mainLayout"))) {
        const int buttons = main->indexOf(editor->findChild<QLayout*>(QStringLiteral("buttonLayout")));
        main->insertWidget(buttons >= 0 ? buttons : main->count(), group);
    }

    // The editor must contain line edits named BH and Fname; both are used below without a null
    // test.
    QLineEdit* code = editor->findChild<QLineEdit*>(QStringLiteral("BH"));
    QLineEdit* name = editor->findChild<QLineEdit*>(QStringLiteral("Fname"));
    try {
        // A new food has no row yet, so its groups are derived from what is typed, unconfirmed.
        // Otherwise mode holds the code the food had when the editor opened, and load_food looks
        // up that code.
        const allergen::FoodAllergens a =
            mode == kNewFood ? allergen::FoodAllergens{allergen::derive(code->text().trimmed(), name->text()), false}
                             : allergen::load_food(db, mode, name->text());
        checks->setGroups(a.groups);
        checks->setConfirmed(a.confirmed);
    } catch (const std::exception& e) {
        prompt::message(editor, QStringLiteral("错误:") + error_text(e));
    }
    // While nobody has confirmed them, the groups follow the code and the name as typed.
    auto rederive = [checks, code, name] {
        if (!checks->confirmed())
            checks->setGroups(allergen::derive(code->text().trimmed(), name->text()));
    };
    QObject::connect(code, &QLineEdit::editingFinished, checks, rederive);
    QObject::connect(name, &QLineEdit::editingFinished, checks, rederive);
    // The first user click on a group confirms the row, which turns the label off and stops the
    // re-derivation above.
    QObject::connect(checks, &AllergenChecks::changed, checks, [checks] { checks->setConfirmed(true); });
    // The record is written before the editor accepts; its groups follow under its code.
    QObject::connect(editor, &QDialog::accepted, checks, [editor, checks, code, db] {
        if (!checks->confirmed())
            return;
        try {
            allergen::save_confirmed(db, code->text().trimmed(), checks->groups());
        } catch (const std::exception& e) {
            prompt::message(editor, QStringLiteral("错误:") + error_text(e));
        }
    });
    return checks;
}
