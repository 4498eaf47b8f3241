#pragma once

#include "food/allergens.h"
#include "menu/menu_cost.h"

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>

/**
 * The allergen groups of a weekly menu: per dish (the week matrix dish x group), per slot of
 * a day and per day. A food's groups are its food_allergen row, or the derived defaults when
 * it has none; groups that only unconfirmed (derived) foods bring are kept apart so that the
 * windows can say so.
 */

struct DishAllergens
{
    int weekday = 0;
    QString slot;
    qint64 BH = 0;
    QString dish;
    allergen::Groups groups = 0;
    allergen::Groups derivedOnly = 0;                     ///< groups no confirmed food of the dish brings
    std::array<QStringList, allergen::kGroupCount> foods; ///< which foods bring each group
};

struct WeekAllergens
{
    QList<DishAllergens> dishes;                 ///< in menu order
    QHash<QString, allergen::Groups> slotGroups; ///< key MenuCost::slot_key(weekday, slot)
    std::array<allergen::Groups, 6> days{};      ///< index = weekday
    allergen::Groups week = 0;

    allergen::Groups slot(int weekday, const QString& slot) const;
    /// The dishes that hold a group.
    int dishes_with(int group) const;
};

/// The groups of the rows (a row without a stored row is derived from its code and table name).
WeekAllergens compute_week_allergens(const QList<MenuRow>& rows);
/// The groups of a menu. SQL errors throw SqlError.
WeekAllergens week_allergens(const QSqlDatabase& db, qint64 sid);
/// The groups of every dish template by its BH (its foods' rows, or their derived defaults).
/// SQL errors throw SqlError.
QHash<qint64, allergen::Groups> template_allergens(const QSqlDatabase& db);
/// Whether a template is free of every chosen group.
inline bool free_of(allergen::Groups templateGroups, allergen::Groups chosen)
{
    return (templateGroups & chosen) == 0;
}

/// The week matrix for the printed menu: one row per dish that holds a group, a column per
/// group, with the groups' full names; a line saying so when no dish holds any.
QString allergen_matrix_html(const WeekAllergens& week);
/// The groups of each dish, by MenuCost::slot_key(weekday, slot) + "/" + BH.
QHash<QString, allergen::Groups> dish_groups(const WeekAllergens& week);

/// A dish line's mark: "[蛋、麸质]" with the short names, "" without groups.
QString dish_mark(allergen::Groups groups);
