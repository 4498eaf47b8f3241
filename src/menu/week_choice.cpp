/*
 * Turns the new-menu dialog's week choices into Monday-to-Friday weeks. Relative choices count 0,
 * 7 or 14 days from the Monday of today's Sunday-started week. "This month" choices count whole
 * weeks from the first Monday on or after the 1st, and "next month" choices from that month's
 * first planned Monday. week_choice_fits_month recomputes a month choice's week and checks that it
 * still holds a day of the month it names.
 */
#include "menu/week_choice.h"

const QStringList& week_choice_texts()
{
    static const QStringList texts{
        QStringLiteral("本周"),       QStringLiteral("下周"),       QStringLiteral("下下周"),
        QStringLiteral("自定义"),     QStringLiteral("本月第一周"), QStringLiteral("本月第二周"),
        QStringLiteral("本月第三周"), QStringLiteral("本月第四周"), QStringLiteral("本月第五周"),
        QStringLiteral("下月第一周"), QStringLiteral("下月第二周"), QStringLiteral("下月第三周"),
        QStringLiteral("下月第四周")};
    return texts;
}

QDate sunday_week_monday(const QDate& day)
{
    // Day numbers counted from Sunday = 1 to Saturday = 7.
    const int fromSunday = day.dayOfWeek() % 7 + 1;
    // Sunday (dayOfWeek 7) gives fromSunday 1, which moves forward one day to Monday; Wednesday
    // (3) gives 4, which moves back two days.
    return day.addDays(2 - fromSunday);
}

namespace {

PlanWeek weekFrom(const QDate& monday)
{
    return {monday, monday.addDays(4)};
}

/// The first Monday on or after day.
QDate mondayOnOrAfter(const QDate& day)
{
    // A Monday stays put, a Sunday (7) moves ahead 1 day, and a Tuesday (2) moves ahead 6.
    return day.addDays((8 - day.dayOfWeek()) % 7);
}

/// The first planned Monday of the month that begins on first: the Monday of its week when the
/// month begins on a weekday, the Monday after when it begins on a weekend.
QDate firstPlannedMonday(const QDate& first)
{
    const int dow = first.dayOfWeek();
    // A month beginning on a Wednesday (3) gets the Monday two days earlier, in the previous
    // month; one beginning on a Saturday (6) gets the Monday two days later.
    return dow <= 5 ? first.addDays(1 - dow) : first.addDays(8 - dow);
}

} // namespace

PlanWeek week_for_choice(int choice, const QDate& today, const PlanWeek& current)
{
    const QDate monday = sunday_week_monday(today);
    const QDate monthStart(today.year(), today.month(), 1);
    switch (choice) {
    case 0:
        return weekFrom(monday);
    case 1:
        return weekFrom(monday.addDays(7));
    case 2:
        return weekFrom(monday.addDays(14));
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        // Choice 4 is the first week and choice 8 the fifth; a fifth Monday can land in the next
        // month, which week_choice_fits_month detects.
        return weekFrom(mondayOnOrAfter(monthStart).addDays((choice - 4) * 7));
    case 9:
    case 10:
    case 11:
    case 12:
        return weekFrom(firstPlannedMonday(monthStart.addMonths(1)).addDays((choice - 9) * 7));
    default:
        return current;
    }
}

bool week_choice_fits_month(int choice, const QDate& today)
{
    const bool thisMonth = choice >= 4 && choice <= 8;
    const bool nextMonth = choice >= 9 && choice <= 12;
    if (!thisMonth && !nextMonth)
        return true;
    const QDate month = QDate(today.year(), today.month(), 1).addMonths(nextMonth ? 1 : 0);
    // An empty current is enough here, because month choices never return it.
    const PlanWeek w = week_for_choice(choice, today, {});
    for (QDate d = w.start; d <= w.end; d = d.addDays(1))
        if (d.year() == month.year() && d.month() == month.month())
            return true;
    return false;
}

QString week_outside_month_message(int choice)
{
    // For an index outside the list, value() gives an empty string, so the sentence then names no
    // choice.
    return QStringLiteral("%1的周一到周五已不在该月内，请另选").arg(week_choice_texts().value(choice));
}

PlanWeek custom_week(const QDate& picked)
{
    return weekFrom(sunday_week_monday(picked));
}

QString menu_print_parameters(qint64 sid, const QDate& plan_date, const QString& short_date_format)
{
    return QStringLiteral("food_paper_id=%1~~sdate=%2~~").arg(sid).arg(plan_date.toString(short_date_format));
}
