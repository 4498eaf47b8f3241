#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

/**
 * The figures of a weekly menu against its reference intakes: the day comparison (target row
 * "设定" and the day's sums "当前") and the week analysis (one row per designed weekday, the
 * average "平均" always divided by five, and the standard row). Both are single statements on
 * the local database over the view food_cookbook_view, the menu row and the dris row the menu
 * names. Those statements are the reference; day_comparison and week_analysis give the same
 * figures with the view's sums taken in memory (view_sums.h) and only the targets read by
 * their statement, so that neither depends on the table statistics.
 */

/** The rows of a statement with their column names; a NULL reads as an empty value. */
struct ResultTable
{
    QStringList columns;
    QVector<QVector<QVariant>> rows;

    int columnIndex(const QString& name) const;
    /// The value as a number; empty and NULL give 0.
    double number(int row, const QString& column) const;
    /// The value as the grid shows it; NULL gives "".
    QString text(int row, const QString& column) const;
};

/// The value columns of the day comparison, in grid order, with their captions.
struct ColumnCaption
{
    QString column;
    QString caption;
};
const QVector<ColumnCaption>& day_comparison_columns();
/// The columns of the week analysis grid, in grid order, with their captions.
const QVector<ColumnCaption>& week_analysis_columns();

/// The statement of the day comparison (parameters :A = menu, :B = weekday, :C = menu, :D = DRIs name).
QString day_comparison_sql();
/// The statement of the week analysis (parameters :A, :B, :C = menu, :D = DRIs name).
QString week_analysis_sql();

/// The day comparison. SQL errors throw SqlError.
ResultTable day_comparison(const QSqlDatabase& db, qint64 sid, int weekday, const QString& dris);
/// The week analysis. SQL errors throw SqlError.
ResultTable week_analysis(const QSqlDatabase& db, qint64 sid, const QString& dris);
/// The same two by their statements alone, as the database computes them.
ResultTable day_comparison_reference(const QSqlDatabase& db, qint64 sid, int weekday, const QString& dris);
ResultTable week_analysis_reference(const QSqlDatabase& db, qint64 sid, const QString& dris);

/** What the labels under the day comparison show, and which value titles turn red. */
struct DayFigures
{
    bool complete = false; ///< both rows present; otherwise the labels stay as they are
    QString mealShares;    ///< Label2
    QString goodProtein;   ///< Label6
    QString animalProtein; ///< Label4
    QVector<bool> below;   ///< per day_comparison_columns() entry: the day is under its target
};
DayFigures day_figures(const ResultTable& comparison);

/** A value axis from 0: its end and its step, 1, 2, 2.5 or 5 times a power of ten. */
struct ValueScale
{
    double max = 0;
    double step = 0;
};
/// The smallest such axis that holds top in at most maxSteps steps (top 0 or below gives 0 to 1).
ValueScale round_value_scale(double top, int maxSteps = 8);
