#pragma once

#include <QSqlDatabase>
#include <QSqlRecord>
#include <QStringList>

struct ServedMeals;

/**
 * The meal slots a menu serves, read from its row of food_cookbook_main: each slot has a flag
 * column (早餐 m1, 早点 m0, 午餐 n1, 午点 n0, 晚餐 d1, 晚点 d0). A slot is served when its flag
 * is not 0. A flag that is not there (NULL, or no such column) serves nothing: a new menu takes
 * its flags from the school's configuration as numbers, and the column's default is 0, so a
 * missing flag stands for what the default stands for. Every view of a menu (the designer, its
 * evaluation, its cost and allergen pages, the printed menu and the workbook) lists these.
 */

/// The served slots of the menu row, in menu order: each meal, then its snack.
QStringList served_slots(const QSqlRecord& menu);
/// The served slots of menu sid (none when there is no such menu). SQL errors throw SqlError.
QStringList served_slots(const QSqlDatabase& db, qint64 sid);
/// Deletes the dishes (and so their ingredients) menu sid holds in the slots it does not serve.
/// SQL errors throw SqlError.
void delete_unserved_dishes(const QSqlDatabase& db, qint64 sid, const QStringList& served);
/// The meals among the served slots: a meal counts when its main meal or its snack is served.
ServedMeals served_meals(const QStringList& served);
