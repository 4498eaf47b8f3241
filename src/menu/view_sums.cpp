#include "menu/view_sums.h"

#include "platform/sql_error.h"

#include <QMap>
#include <QSqlQuery>
#include <array>

namespace {

using Int = __int128;

/// Places of the stored decimals (DECIMAL(12,4)) and of an ingredient's amount.
constexpr int kStoredScale = 4;
constexpr int kAmountScale = 16;

Int pow10(int n)
{
    Int p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

/** A decimal of a fixed scale, or SQL NULL. */
struct Value
{
    Int units = 0;
    bool null = true;
};

/// Reads the text of a stored decimal ("-12.5000", "3") as units of kStoredScale places; an
/// empty text is NULL. False for anything else (more places, exponents, no digits).
bool parseStored(QStringView text, Value& out)
{
    out = {};
    if (text.isEmpty())
        return true;
    Int units = 0;
    qsizetype i = 0;
    int places = -1, digits = 0;
    const bool negative = text.front() == u'-';
    if (negative)
        ++i;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u'.' && places < 0) {
            places = 0;
            continue;
        }
        if (c < u'0' || c > u'9' || digits >= 30)
            return false;
        units = units * 10 + (c - u'0');
        ++digits;
        if (places >= 0 && ++places > kStoredScale)
            return false;
    }
    if (digits == 0)
        return false;
    units *= pow10(kStoredScale - std::max(places, 0));
    out = {negative ? -units : units, false};
    return true;
}

/** Sums of one group of view rows, as SUM() keeps them: NULL until a value arrives. */
struct Sum
{
    Int units = 0;
    bool null = true;

    bool add(const Value& v)
    {
        if (v.null)
            return true;
        null = false;
        return !__builtin_add_overflow(units, v.units, &units);
    }
};

/// The view's columns that the grids sum, in this order.
enum Column {
    En,
    Kj,
    Pr,
    Fa,
    Carb,
    Va,
    Caro,
    Th,
    Ri,
    Vc,
    Ve,
    Ca,
    Fe,
    Zn,
    Se,
    Ok1,
    Ok2,
    Morning,
    Noon,
    Evening,
    kColumns
};
constexpr int kFoodValues = 15;

/** One ingredient row: its day, slot and the view's amounts (at kAmountScale places). */
struct ViewRow
{
    std::optional<int> weekday;
    std::array<Value, kColumns> values;
};

/// Morning, Noon or Evening for the view's w1..w6 (slot texts compared as the database does:
/// trailing blanks do not count), -1 for no slot.
int mealOf(QString cat)
{
    while (cat.endsWith(u' '))
        cat.chop(1);
    if (cat == QStringLiteral("早餐") || cat == QStringLiteral("早点"))
        return Morning;
    if (cat == QStringLiteral("午餐") || cat == QStringLiteral("午点"))
        return Noon;
    if (cat == QStringLiteral("晚餐") || cat == QStringLiteral("晚点"))
        return Evening;
    return -1;
}

/// The food values each amount is taken of, in the order the statement reads them after W and
/// FOODISH (xiancat follows them).
const char* const kFoodColumns[kFoodValues] = {"ENERGY", "ENERGY_KJ", "PROTEIN", "FAT",        "CARBOHYDRA",
                                               "VITA",   "CAROTENE",  "THIAMIN", "RIBOFLAVIN", "VITC",
                                               "VITE",   "Ca",        "Fe",      "Zn",         "Se"};
constexpr Column kFoodValueColumns[kFoodValues] = {En, Kj, Pr, Fa, Carb, Va, Caro, Th, Ri, Vc, Ve, Ca, Fe, Zn, Se};

/**
 * The menu's ingredient rows with their foods' values: the rows of the view, joined in a fixed
 * order - the menu's dishes by their (menu, weekday) index, each dish's ingredients by their
 * (menu, dish) index, each food by its key - so the plan cannot turn on the statistics. The
 * numbers of a row come as one text (a NULL as an empty field): one value per row to hand over
 * instead of twenty.
 */
QString rowsStatement(bool oneDay)
{
    QStringList values{QStringLiteral("ifnull(b.W, '')"), QStringLiteral("ifnull(n.FOODISH, '')")};
    for (const char* c : kFoodColumns)
        values << QStringLiteral("ifnull(n.%1, '')").arg(QLatin1String(c));
    values << QStringLiteral("ifnull(n.xiancat, '')");
    return QStringLiteral("select a.`WEEKDAY`, a.CAT, concat_ws(',', %1) "
                          "from food_cookbook_a a force index (ix_food_cookbook_a_day) "
                          "straight_join food_cookbook_b b force index (ix_food_cookbook_b_dish) "
                          "on b.sid = a.sid and b.BH = a.BH "
                          "straight_join food_nutr n force index (primary) on n.FOODID = b.FBH "
                          "where a.sid = :A")
               .arg(values.join(QStringLiteral(", "))) +
           (oneDay ? QStringLiteral(" and a.`WEEKDAY` = :B") : QString());
}

/// Reads the view's rows of a menu (one weekday, or all) and hands each to `take` (which
/// returns false to stop); false when a value cannot be held or `take` stopped.
template <class Take> bool readRows(const QSqlDatabase& db, qint64 sid, std::optional<int> weekday, Take&& take)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVariantMap values{{QStringLiteral(":A"), sid}};
    if (weekday)
        values.insert(QStringLiteral(":B"), *weekday);
    exec_sql(q, rowsStatement(weekday.has_value()), values);
    // The edible share: FOODISH when above 0, else 100 (a NULL FOODISH too).
    const Value hundred{100 * pow10(kStoredScale), false};
    const Value zero{0, false};
    constexpr int kFields = 2 + kFoodValues + 1;
    ViewRow row;
    while (q.next()) {
        row.weekday.reset();
        if (!q.value(0).isNull())
            row.weekday = q.value(0).toInt();
        const QString numbers = q.value(2).toString();
        // The fields, cut where the commas are (no list made per row).
        std::array<QStringView, kFields> fields;
        qsizetype from = 0;
        for (int f = 0; f < kFields; ++f) {
            const qsizetype comma = numbers.indexOf(u',', from);
            if ((comma < 0) != (f == kFields - 1))
                return false;
            fields[f] = QStringView(numbers).mid(from, (comma < 0 ? numbers.size() : comma) - from);
            from = comma + 1;
        }
        Value w, edible;
        if (!parseStored(fields[0], w) || !parseStored(fields[1], edible))
            return false;
        if (edible.null || edible.units <= 0)
            edible = hundred;
        // W * edible / 10000 is exact at 12 places: the product's units at 8 places are the
        // quotient's units at 12; times a value of 4 places gives 16.
        Int factor = 0;
        if (!w.null && __builtin_mul_overflow(w.units, edible.units, &factor))
            return false;
        for (int i = 0; i < kFoodValues; ++i) {
            Value v;
            if (!parseStored(fields[2 + i], v))
                return false;
            Value& amount = row.values[kFoodValueColumns[i]];
            amount = {};
            if (w.null || v.null)
                continue; // NULL
            amount.null = false;
            if (__builtin_mul_overflow(factor, v.units, &amount.units))
                return false;
        }
        bool isClass = false;
        const int cls = fields.back().toInt(&isClass);
        // IF(cond, amount, 0): the amount (maybe NULL) when the condition holds, else 0; a NULL
        // class fails both conditions.
        row.values[Ok1] = isClass && cls == 2 ? row.values[Pr] : zero;
        row.values[Ok2] = isClass && cls == 1 ? row.values[Pr] : zero;
        const int meal = mealOf(q.value(1).toString());
        for (const Column c : {Morning, Noon, Evening})
            row.values[c] = c == meal ? row.values[En] : zero;
        if (!take(row))
            return false;
    }
    return true;
}

/** The sums of one group of rows (a day, or the week). */
struct GroupSums
{
    std::array<Sum, kColumns> sums;

    bool add(const ViewRow& row)
    {
        for (int c = 0; c < kColumns; ++c)
            if (!sums[c].add(row.values[c]))
                return false;
        return true;
    }
};

/// Rounds units of `from` places to `to` places, half away from zero.
Int roundUnits(Int units, int from, int to)
{
    const Int step = pow10(from - to);
    const Int magnitude = units < 0 ? -units : units;
    const Int rounded = (magnitude + step / 2) / step;
    return units < 0 ? -rounded : rounded;
}

/// A decimal as the driver gives it: the double of its exact text with `places` decimals.
QVariant driverValue(Int units, int places)
{
    const bool negative = units < 0;
    Int magnitude = negative ? -units : units;
    QByteArray digits;
    do {
        digits.prepend(char('0' + int(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude > 0);
    while (digits.size() <= places)
        digits.prepend('0');
    if (places > 0)
        digits.insert(digits.size() - places, '.');
    if (negative)
        digits.prepend('-');
    return QVariant(digits.toDouble());
}

const QVariant kNull = QVariant(QMetaType(QMetaType::Double));

/// round(sum, 2); NULL stays NULL.
QVariant rounded(const Sum& s)
{
    return s.null ? kNull : driverValue(roundUnits(s.units, kAmountScale, 2), 2);
}

/// round(sum / divisor, 2) for a whole divisor (the week's average: sum / 5).
QVariant roundedQuotient(const Sum& s, int divisor, bool& ok)
{
    if (s.null)
        return kNull;
    // sum / 5 has 20 places, exact; round to 2.
    Int scaled = 0;
    if (__builtin_mul_overflow(s.units, Int(10000), &scaled)) {
        ok = false;
        return {};
    }
    return driverValue(roundUnits(scaled / divisor, kAmountScale + 4, 2), 2);
}

/**
 * round(part / whole, 2) * 100 as the database gives it: the quotient, cut after many places
 * (more than the 20 it shows), rounded half away from zero to 2 places - which is the exact
 * quotient rounded, as cutting never crosses a half at the third place; NULL when either sum
 * is NULL or the whole is 0.
 */
QVariant share(const Sum& part, const Sum& whole, bool& ok)
{
    if (part.null || whole.null || whole.units == 0)
        return kNull;
    const bool negative = (part.units < 0) != (whole.units < 0);
    const Int num = part.units < 0 ? -part.units : part.units;
    const Int den = whole.units < 0 ? -whole.units : whole.units;
    // The quotient in thousandths, cut.
    Int scaled = 0;
    if (__builtin_mul_overflow(num, Int(1000), &scaled)) {
        ok = false;
        return {};
    }
    Int hundredths = (scaled / den + 5) / 10;
    if (negative)
        hundredths = -hundredths;
    // round(q, 2) * 100: the hundredths as a whole number with two places.
    return driverValue(hundredths * 100, 2);
}

/// The three meal shares of a group, then whether all went well.
std::array<QVariant, 3> mealShares(const GroupSums& g, bool& ok)
{
    return {share(g.sums[Morning], g.sums[En], ok), share(g.sums[Noon], g.sums[En], ok),
            share(g.sums[Evening], g.sums[En], ok)};
}

} // namespace

std::optional<QVector<QVariant>> day_sums_row(const QSqlDatabase& db, qint64 sid, int weekday)
{
    GroupSums day;
    if (!readRows(db, sid, weekday, [&](const ViewRow& r) { return day.add(r); }))
        return std::nullopt;
    bool ok = true;
    const auto shares = mealShares(day, ok);
    QVector<QVariant> out{QStringLiteral("当前")};
    for (const Column c : {En, Pr, Fa, Carb, Va, Th, Ri, Vc, Ve, Ca, Fe, Zn, Se, Caro})
        out << rounded(day.sums[c]);
    out << shares[0] << shares[1] << shares[2] << share(day.sums[Ok1], day.sums[Pr], ok)
        << share(day.sums[Ok2], day.sums[Pr], ok);
    if (!ok)
        return std::nullopt;
    return out;
}

std::optional<QVector<QVector<QVariant>>> week_sums_rows(const QSqlDatabase& db, qint64 sid)
{
    // Days in the order of the grouping (a NULL weekday first), then the week.
    QMap<std::optional<int>, GroupSums> days;
    GroupSums week;
    if (!readRows(db, sid, std::nullopt, [&](const ViewRow& r) { return days[r.weekday].add(r) && week.add(r); }))
        return std::nullopt;
    static constexpr Column sums[] = {Ok1, Ok2, En, Kj, Pr, Fa, Carb, Va, Caro, Th, Ri, Vc, Ve, Ca, Fe, Zn, Se};
    bool ok = true;
    QVector<QVector<QVariant>> out;
    for (auto it = days.cbegin(); it != days.cend(); ++it) {
        QVector<QVariant> row{it.key() ? QVariant(QString::number(*it.key()))
                                       : QVariant(QMetaType(QMetaType::QString))};
        for (const QVariant& s : mealShares(it.value(), ok))
            row << s;
        for (const Column c : sums)
            row << rounded(it.value().sums[c]);
        out << row;
    }
    QVector<QVariant> average{QStringLiteral("平均")};
    for (const QVariant& s : mealShares(week, ok))
        average << s;
    for (const Column c : sums)
        average << roundedQuotient(week.sums[c], 5, ok);
    out << average;
    if (!ok)
        return std::nullopt;
    return out;
}
