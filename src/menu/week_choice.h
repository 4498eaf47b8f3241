#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

/** A planned school week: Monday to Friday. */
struct PlanWeek
{
    QDate start; ///< the Monday
    QDate end;   ///< the Friday (start + 4)
    bool operator==(const PlanWeek&) const = default;
};

/// The week choices of the new-menu dialog, in their list order.
const QStringList& week_choice_texts();
/// Index of "自定义" in week_choice_texts().
inline constexpr int kCustomWeekChoice = 3;

/// The Monday of the week that holds day when weeks begin on Sunday: on a Sunday the
/// following day, otherwise the Monday before (or on) it.
QDate sunday_week_monday(const QDate& day);

/// The week of a choice (index into week_choice_texts()) seen on today. "自定义" and an
/// unknown index keep current.
PlanWeek week_for_choice(int choice, const QDate& today, const PlanWeek& current);

/// Whether the week of a choice seen on today belongs to the month the choice names: a month
/// choice ("本月第k周", "下月第k周") whose Monday to Friday holds no day of that month does not
/// (December's fifth week can be the first days of January). Other choices always fit.
bool week_choice_fits_month(int choice, const QDate& today);
/// What the new-menu dialog says when a choice does not fit its month.
QString week_outside_month_message(int choice);

/// A custom start date moved to the Monday of its (Sunday-started) week, and that week's Friday.
PlanWeek custom_week(const QDate& picked);

/// The parameter text the menu report receives: "food_paper_id=<sid>~~sdate=<date>~~",
/// the date in the given short date format.
QString menu_print_parameters(qint64 sid, const QDate& plan_date, const QString& short_date_format);
