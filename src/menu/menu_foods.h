#pragma once

#include "food/allergens.h"

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

/** What the menu's figures and lists take of the food a menu row names, as the row's joins give it. */
struct MenuFood
{
    bool found = false; ///< food_nutr has the code
    QString name;       ///< FOODNAME
    QString numbers;    ///< FOODISH, the 15 values the day and week sums take and xiancat, comma-separated, NULL as ""
    /// The food's row of food_allergen; nullopt when it has none.
    std::optional<allergen::FoodAllergens> allergens;
};

/// The food values' columns in the order of MenuFood::numbers.
const QStringList& menu_food_columns();

/// Foods by the code as menu rows write it (food_cookbook_b.FBH).
using MenuFoods = QHash<QString, MenuFood>;

/**
 * The foods of `codes` (codes of menu sid's rows), held in memory per database for as long as
 * the foods' change counter stands still, so that the figures of a menu do not look every
 * food up again after each dish change; the codes not held yet are read in one statement. A code
 * is matched as the database joins it (its collation), because the rows are read through the
 * menu's own rows; a code the menu's rows no longer hold (a dish deleted meanwhile) has no entry.
 * nullopt when the database keeps no change counter: the caller joins the food tables itself.
 */
std::optional<MenuFoods> menu_foods(const QSqlDatabase& db, qint64 sid, const QStringList& codes);
