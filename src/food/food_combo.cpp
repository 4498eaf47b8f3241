/*
 * Fills Qt combo boxes from SQL results on the caller's query: each filler runs its statement,
 * adds one named column of every row through addColumn, and then sets the current item. Before
 * fill_combo_from_table puts table and column names into its statement, it checks each one against
 * a plain-identifier pattern.
 */
#include "food/food_combo.h"

#include "platform/sql_error.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QVariant>
#include <stdexcept>

namespace {

void requireIdentifier(const QString& name)
{
    // A letter or underscore, then up to 63 letters, digits or underscores: "food_e_cat" passes,
    // while a name with a space, quote or dot throws.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,63}$"));
    if (!identifier.match(name).hasMatch())
        throw std::invalid_argument("not a plain table or column name: " + name.toStdString());
}

/// Adds the named column of every row of the query's result; a missing column is an error.
void addColumn(QComboBox* combo, QSqlQuery& q, const QString& column)
{
    // Looked up before any row is read; on a miss the query is finished before the throw, so the
    // connection is not left with an open result.
    const int index = q.record().indexOf(column);
    if (index < 0) {
        q.finish();
        throw SqlError(QStringLiteral("Field '%1' not found").arg(column));
    }
    while (q.next())
        combo->addItem(q.value(index).toString());
    q.finish();
}

} // namespace

void fill_dish_category_combo(QComboBox* combo, QSqlQuery& q)
{
    combo->clear();
    exec_sql(q, QStringLiteral("select * from  food_e_cat  order by id "));
    addColumn(combo, q, QStringLiteral("CNAME"));
    combo->setCurrentIndex(-1);
}

void fill_combo_from_query(QComboBox* combo, const QString& column, int clearFlag, const QString& sql, QSqlQuery& q)
{
    exec_sql(q, sql);
    // Any other flag, such as 0, appends to the items already in the list.
    if (clearFlag == 1)
        combo->clear();
    addColumn(combo, q, column);
    // Index -1 on an empty list, so no item is selected rather than an invalid one.
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}

void fill_combo_from_table(QComboBox* combo, const QString& table, const QString& orderColumn,
                           const QString& displayColumn, QSqlQuery& q)
{
    requireIdentifier(table);
    requireIdentifier(orderColumn);
    requireIdentifier(displayColumn);
    combo->clear();
    exec_sql(q, QStringLiteral("select * from ") + table + QStringLiteral(" order by ") + orderColumn +
                    QStringLiteral(" asc "));
    addColumn(combo, q, displayColumn);
    combo->setCurrentIndex(combo->count() > 0 ? 0 : -1);
}
