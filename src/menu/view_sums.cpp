#include "menu/view_sums.h"

#include "menu/menu_foods.h"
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

/// Where the food values sit among MenuFood::numbers (FOODISH first, xiancat last).
constexpr Column kFoodValueColumns[kFoodValues] = {En, Kj, Pr, Fa, Carb, Va, Caro, Th, Ri, Vc, Ve, Ca, Fe, Zn, Se};
constexpr int kFoodFields = 1 + kFoodValues + 1;

/** One ingredient row as read: its day, slot, weight and its food's numbers. */
struct RawRow
{
    QVariant weekday;
    QString cat;
    QString weight;  ///< W as text, NULL as ""
    QString numbers; ///< MenuFood::numbers
};

/// The menu's rows (one weekday, or all): the menu's dishes by their (menu, weekday) index, each
/// dish's ingredients by their (menu, dish) index - a join order fixed in the statement, so the
/// plan cannot turn on the statistics. With `joinFoods` each food is joined by its key and its
/// numbers come as one text (one value per row to hand over instead of seventeen); without,
/// the last column is the food's code.
QString rowsStatement(bool oneDay, bool joinFoods)
{
    QString last = QStringLiteral("b.FBH");
    QString foods;
    if (joinFoods) {
        QStringList numbers;
        for (const QString& c : menu_food_columns())
            numbers << QStringLiteral("ifnull(n.%1, '')").arg(c);
        last = QStringLiteral("concat_ws(',', %1)").arg(numbers.join(QStringLiteral(", ")));
        foods = QStringLiteral("straight_join food_nutr n force index (primary) on n.FOODID = b.FBH ");
    }
    return QStringLiteral("select a.`WEEKDAY`, a.CAT, ifnull(cast(b.W as char), ''), %1 "
                          "from food_cookbook_a a force index (ix_food_cookbook_a_day) "
                          "straight_join food_cookbook_b b force index (ix_food_cookbook_b_dish) "
                          "on b.sid = a.sid and b.BH = a.BH %2"
                          "where a.sid = :A")
               .arg(last, foods) +
           (oneDay ? QStringLiteral(" and a.`WEEKDAY` = :B") : QString());
}

/// The view's rows of a menu (one weekday, or all) with their foods: the foods from those held
/// in memory while the food table stands still, else joined by the statement. A row whose code
/// names no food is not a row of the view.
QVector<RawRow> rawRows(const QSqlDatabase& db, qint64 sid, std::optional<int> weekday)
{
    QVariantMap values{{QStringLiteral(":A"), sid}};
    if (weekday)
        values.insert(QStringLiteral(":B"), *weekday);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVector<RawRow> rows;
    // Without the foods the last column is the code, put in place of the numbers below.
    const auto read = [&](bool joinFoods) {
        rows.clear();
        exec_sql(q, rowsStatement(weekday.has_value(), joinFoods), values);
        while (q.next())
            rows.push_back({q.value(0), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()});
    };
    read(false);
    QStringList codes;
    codes.reserve(rows.size());
    for (const RawRow& r : rows)
        codes << r.numbers;
    const std::optional<MenuFoods> foods = menu_foods(db, sid, codes);
    if (!foods) {
        read(true);
        return rows;
    }
    QVector<RawRow> joined;
    joined.reserve(rows.size());
    for (RawRow& r : rows) {
        const auto food = foods->constFind(r.numbers);
        if (food == foods->cend() || !food->found)
            continue;
        r.numbers = food->numbers;
        joined.push_back(std::move(r));
    }
    return joined;
}

/// Reads the view's rows of a menu (one weekday, or all) and hands each to `take` (which
/// returns false to stop); false when a value cannot be held or `take` stopped.
template <class Take> bool readRows(const QSqlDatabase& db, qint64 sid, std::optional<int> weekday, Take&& take)
{
    // The edible share: FOODISH when above 0, else 100 (a NULL FOODISH too).
    const Value hundred{100 * pow10(kStoredScale), false};
    const Value zero{0, false};
    ViewRow row;
    for (const RawRow& raw : rawRows(db, sid, weekday)) {
        row.weekday.reset();
        if (!raw.weekday.isNull())
            row.weekday = raw.weekday.toInt();
        // The fields, cut where the commas are (no list made per row).
        std::array<QStringView, kFoodFields> fields;
        qsizetype from = 0;
        for (int f = 0; f < kFoodFields; ++f) {
            const qsizetype comma = raw.numbers.indexOf(u',', from);
            if ((comma < 0) != (f == kFoodFields - 1))
                return false;
            fields[f] = QStringView(raw.numbers).mid(from, (comma < 0 ? raw.numbers.size() : comma) - from);
            from = comma + 1;
        }
        Value w, edible;
        if (!parseStored(raw.weight, w) || !parseStored(fields[0], edible))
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
            if (!parseStored(fields[1 + i], v))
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
        const int meal = mealOf(raw.cat);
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
