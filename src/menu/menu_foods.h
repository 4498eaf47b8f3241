#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

/** What the menu figures take of the food a menu row names, as its join with food_nutr gives it. */
struct MenuFood
{
    QString name;    ///< FOODNAME
    QString numbers; ///< FOODISH, the 15 values the day and week sums take and xiancat, comma-separated, NULL as ""
};

/// The food values' columns in the order of MenuFood::numbers.
const QStringList& menu_food_columns();

/// Foods by the code as menu rows write it (food_cookbook_b.FBH); a code that names no food has
/// no entry.
using MenuFoods = QHash<QString, MenuFood>;

/**
 * The foods of `codes` (codes of menu sid's rows), held in memory per database for as long as
 * the food table's change counter stands still, so that the figures of a menu do not look every
 * food up again after each dish change; the codes not held yet are read in one statement. A code
 * is matched as the database joins it (its collation), because the rows are read through the
 * menu's own rows. nullopt when the database keeps no change counter: the caller joins the food
 * table itself.
 */
std::optional<MenuFoods> menu_foods(const QSqlDatabase& db, qint64 sid, const QStringList& codes);
