#pragma once

#include <QSqlDatabase>
#include <QVariant>
#include <QVector>
#include <optional>

/**
 * The sums that the day comparison and the week analysis take over food_cookbook_view,
 * computed here from the rows the view joins instead of by the database.
 *
 * The view multiplies decimals per ingredient row and the database then sums and rounds them:
 * for a full week that is most of the time of both grids, and the view's three-table join is
 * planned from the table statistics, so stale statistics of food_nutr can make one week take
 * seconds. Here the menu's ingredient rows are read in a join order fixed in the statement
 * (dishes by menu and day, then their ingredients: the same plan whatever the statistics say),
 * their foods' values come from those held in memory while the food table's change counter
 * stands still (menu_foods; else joined by key in the same statement), and the view's
 * arithmetic is done on exact fixed-point numbers as the database does it: amount = W *
 * (FOODISH if > 0, else 100) / 10000 * value, exact at 16 places; sums exact; round(x, 2) half
 * away from zero, of sums and of quotients alike; NULL where the database has NULL (SUM of no
 * value, division by zero). The figures are the same as those of the view's statements to the
 * last digit; a value beyond the range of this arithmetic gives nullopt and the caller runs the
 * statement instead.
 *
 * Values come as the database driver gives decimals: a double read from the exact text, or a
 * null QVariant.
 */

/// The day comparison's row "当前" (columns a1, eng, pr, fat, carb, va, vb1, vb2, vc, ve, ca,
/// fe, zn, se, hlb, z1, z2, z3, ok1, ok2) over the menu's rows of one weekday.
std::optional<QVector<QVariant>> day_sums_row(const QSqlDatabase& db, qint64 sid, int weekday);

/// The week analysis's rows of the designed weekdays (in weekday order) followed by the row
/// "平均" (columns mday, Z1, z2, Z3, ok1, ok2, en, kj, PR, fat, carb, va, caro, th, ri, vc, ve,
/// ca, fe, zn, se; the average divides by 5).
std::optional<QVector<QVector<QVariant>>> week_sums_rows(const QSqlDatabase& db, qint64 sid);
