#pragma once

#include <QSqlQuery>
#include <QString>

class QComboBox;

/// The query is the caller's, on the connection it works with.

/// Clears the list and adds `CNAME` of every dish category (food_e_cat by id); no item is
/// selected. The query is left closed; SQL errors throw SqlError.
void fill_dish_category_combo(QComboBox* combo, QSqlQuery& q);

/// Runs sql and adds the column's value of every row; clears the list first only when
/// clearFlag is 1; selects item 0.
void fill_combo_from_query(QComboBox* combo, const QString& column, int clearFlag, const QString& sql, QSqlQuery& q);

/// Clears the list and adds displayColumn of every row of table ordered by orderColumn
/// ascending; selects item 0. The names must be plain identifiers of the program's own
/// tables; anything else throws std::invalid_argument before a statement is built.
void fill_combo_from_table(QComboBox* combo, const QString& table, const QString& orderColumn,
                           const QString& displayColumn, QSqlQuery& q);
