#pragma once

#include "food/allergens.h"

#include <QSqlDatabase>
#include <QWidget>
#include <memory>

namespace Ui {
class AllergenChecks;
}
class QDialog;

/**
 * The eight allergen groups as check boxes in a row. The food editor shows a food's groups
 * with whether they are confirmed; the dish templates use the row to choose the groups a
 * template must be free of.
 */
class AllergenChecks : public QWidget
{
    Q_OBJECT
public:
    explicit AllergenChecks(QWidget* parent = nullptr);
    ~AllergenChecks() override;

    allergen::Groups groups() const;
    /// Shows groups without emitting changed().
    void setGroups(allergen::Groups groups);
    void setCaption(const QString& caption);
    /// The state label and the "已确认" box (the food editor's).
    void setConfirmVisible(bool visible);
    bool confirmed() const;
    void setConfirmed(bool confirmed);

signals:
    /// The user ticked or cleared a group.
    void changed(allergen::Groups groups);

private:
    void showState();

    std::unique_ptr<Ui::AllergenChecks> ui;
};

/// Adds the allergen row to the food record editor (above its buttons): it shows the food's
/// groups (derived from code and name while unconfirmed, following what is typed), and when
/// the editor saves with "已确认" ticked, stores them as confirmed. mode: kNewFood or the code
/// the food had when the editor opened.
AllergenChecks* attach_allergen_checks(QDialog* editor, const QSqlDatabase& db, const QString& mode);
