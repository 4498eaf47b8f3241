#pragma once

#include "food/allergens.h"
#include "menu/dish_templates.h"

#include <QDialog>
#include <QSqlDatabase>
#include <memory>
#include <optional>

class AllergenChecks;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace Ui {
class Tfood_one_mat;
}

/** A template picked in the template window. */
struct PickedTemplate
{
    qint64 BH = 0;
    QString CNAME;
};

/**
 * The dish templates ("食物模板"): the template list with a quick search and the ingredients
 * of the selected template. In manage mode the templates and their ingredients are edited;
 * in pick mode the user only chooses a template for a caller.
 */
class Tfood_one_mat : public QDialog
{
    Q_OBJECT
public:
    enum class Mode { Manage, Pick };

    /// operator_name: written as the maker of a template saved from this window.
    Tfood_one_mat(QWidget* parent, const QSqlDatabase& db, Mode mode, const QString& operator_name = {});
    ~Tfood_one_mat() override;

    /// The template chosen in pick mode (after "确认" or a double click).
    std::optional<PickedTemplate> picked() const { return m_picked; }
    /// The current template, nullptr when there is none.
    const dish_templates::Template* current() const;
    /// Reloads the templates (keeping the search and the sort) and stands on bh when listed.
    void reload(qint64 bh = 0);

    // Controls, by their form names.
    QLineEdit* S = nullptr;
    QTableWidget* grid = nullptr;
    QTableWidget* grid11 = nullptr;
    QLabel* FD = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
    QPushButton *Button4 = nullptr, *Button5 = nullptr, *Button6 = nullptr;
    QPushButton *Button8 = nullptr, *Button9 = nullptr, *btn1 = nullptr;
    /// "不含": the allergen groups a listed template must be free of.
    AllergenChecks* freeOf = nullptr;

    void SChange();
    void gridTitleClick(int column);
    void currentChanged();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button8Click();
    void gridDblClick();
    void freeOfChange();

private:
    void fillGrid(qint64 stand_on);
    void loadIngredients();
    /// Runs a handler body; a failure is shown with its text and the window stays open.
    void guarded(const std::function<void()>& body);

    std::unique_ptr<Ui::Tfood_one_mat> ui;
    QSqlDatabase m_db;
    Mode m_mode;
    QString m_operator;
    QList<dish_templates::Template> m_all;
    QList<dish_templates::Template> m_shown;
    QList<dish_templates::Ingredient> m_items;
    int m_sortColumn = -1;
    std::optional<PickedTemplate> m_picked;
    QHash<qint64, allergen::Groups> m_templateGroups; ///< read while a "不含" group is ticked
};

/// The template window in manage mode, modal.
void show_dish_templates(QWidget* parent, const QSqlDatabase& db, const QString& operator_name);
/// The template window in pick mode, modal: the chosen template, nullopt when none was chosen.
std::optional<PickedTemplate> choose_dish_template(QWidget* parent, const QSqlDatabase& db);
/// The template dialog: mode 0 a new template, 1 the given current one. Returns the stored
/// template's number when it was saved.
std::optional<qint64> edit_dish_template(QWidget* parent, const QSqlDatabase& db, const QString& operator_name,
                                         int mode, const dish_templates::Template* current);
