/*
 * Reads a menu's header and ingredient rows, prices each food from the price template, and sums
 * exact costs per dish, per slot of a day, per day and per week. load_menu_rows first reads the
 * rows without food joins and fills names and allergens from menu_foods; when those are not
 * available, or a code is missing from them, it reads everything again with the joins. load_prices
 * gathers the distinct codes and serves them through a held cache tied to the price change
 * counter, falling back to a direct read. compute_cost needs each dish's rows to be adjacent,
 * which the row statement's ordering by weekday, slot and BH gives. Money stays in fine units
 * until cost_text formats it.
 */
#include "menu/menu_cost.h"

#include "menu/held_rows.h"
#include "menu/menu_foods.h"
#include "menu/served_slots.h"
#include "platform/money.h"
#include "platform/sql_error.h"

#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <map>

QString weekday_name(int weekday)
{
    static const QStringList names{QStringLiteral("星期一"), QStringLiteral("星期二"), QStringLiteral("星期三"),
                                   QStringLiteral("星期四"), QStringLiteral("星期五")};
    // A weekday outside 1 to 5 is shown as its number, e.g. 6 gives "6".
    return weekday >= 1 && weekday <= 5 ? names[weekday - 1] : QString::number(weekday);
}

MenuHeader load_menu_header(const QSqlDatabase& db, qint64 sid)
{
    MenuHeader h;
    h.sid = sid;
    QSqlQuery q(db);
    // found stays false when no menu row has this sid; the kindergarten's name is read in either
    // case.
    exec_sql(
        q,
        QStringLiteral("select name, sdate, DRIS, foodkind, engstand, m1, m0, n1, n0, d1, d0 from food_cookbook_main "
                       "where sid=:A"),
        {{QStringLiteral(":A"), sid}});
    if (q.next()) {
        h.found = true;
        h.name = q.value(0).toString();
        h.start = q.value(1).toDate();
        h.dris = q.value(2).toString();
        h.foodkind = q.value(3).toString();
        h.engstand = q.value(4).toInt();
        // served_slots gets the whole record, including the m1 to d0 columns selected above.
        h.served = served_slots(q.record());
    }
    // The query object is reused; the unit comes from the school_config row with the lowest id and
    // stays empty when there is none.
    exec_sql(q, QStringLiteral("select unitname from school_config order by id limit 1"));
    if (q.next())
        h.unit = q.value(0).toString();
    return h;
}

namespace {

/// The menu's rows (one weekday, or all) in the order of the lists. With `joinFoods` the food's
/// names and allergen groups are joined; without, the columns after the weight are empty and
/// the caller takes them from the foods held in memory.
QString menuRowsStatement(bool oneDay, bool joinFoods)
{
    // The left join keeps a dish without ingredients as one row with NULL food columns. Without
    // the joins, columns 7 to 9 do not exist, so the reader must not touch them.
    QString sql = joinFoods
                      ? QStringLiteral("select a.`WEEKDAY`, a.CAT, a.BH, a.CNAME, b.FBH, b.FFN, cast(b.W as char), "
                                       "n.FOODNAME, fa.groups, fa.confirmed "
                                       "from food_cookbook_a a left join food_cookbook_b b on b.sid = a.sid and "
                                       "b.BH = a.BH left join food_nutr n on n.FOODID = b.FBH "
                                       "left join food_allergen fa on fa.FOODID = b.FBH where a.sid=:A")
                      : QStringLiteral("select a.`WEEKDAY`, a.CAT, a.BH, a.CNAME, b.FBH, b.FFN, cast(b.W as char) "
                                       "from food_cookbook_a a force index (ix_food_cookbook_a_day) "
                                       "left join food_cookbook_b b force index (ix_food_cookbook_b_dish) "
                                       "on b.sid = a.sid and b.BH = a.BH where a.sid=:A");
    // Only the one-day form uses :B, so the caller binds :B just then.
    if (oneDay)
        sql += QStringLiteral(" and a.`WEEKDAY`=:B");
    // field() puts the slots in meal order; a slot not in the list gets 0 and sorts before 早餐.
    // b.id keeps the ingredients of a dish in their stored order.
    return sql + QStringLiteral(
                     " order by a.`WEEKDAY`, field(a.CAT, '早餐', '早点', '午餐', '午点', '晚餐', '晚点'), a.BH, b.id");
}

/// The dish's own name for the food when it gives one (blanks are none), else the food table's,
/// else the code.
QString shownFoodName(const QString& dishName, const QString& tableName, bool inTable, const QString& code)
{
    // Any character other than a blank makes the dish's name win. An empty or all-blank name falls
    // through, e.g. "  " for a code missing from the food table gives the code.
    for (const QChar c : dishName)
        if (c != u' ')
            return dishName;
    return inTable && !tableName.isNull() ? tableName : code;
}

} // namespace

QList<MenuRow> load_menu_rows(const QSqlDatabase& db, qint64 sid, int weekday)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QVariantMap values{{QStringLiteral(":A"), sid}};
    // weekday 0 or below reads all days and leaves :B unbound.
    if (weekday > 0)
        values.insert(QStringLiteral(":B"), weekday);
    QList<MenuRow> rows;
    QStringList dishNames;
    // Weights as text, so that the four decimals arrive exactly.
    const auto read = [&](bool joinFoods) {
        // Clearing both lists lets the second read replace the first. dishNames gets one entry per
        // row, so index i of both lists always refers to the same row.
        rows.clear();
        dishNames.clear();
        exec_sql(q, menuRowsStatement(weekday > 0, joinFoods), values);
        while (q.next()) {
            MenuRow r;
            r.weekday = q.value(0).toInt();
            r.slot = q.value(1).toString();
            r.BH = q.value(2).toLongLong();
            r.dish = q.value(3).toString();
            // A NULL food code marks a dish without ingredients: foodid stays null and the weight
            // 0.
            if (!q.value(4).isNull()) {
                r.foodid = q.value(4).toString();
                // DECIMAL(12,4) always reads; a negative weight is kept as written.
                r.grams_e4 = money::parse_scaled(q.value(6).toString(), 4, money::max_fine).value_or(0);
                if (joinFoods) {
                    r.tableName = q.value(7).toString();
                    // A NULL FOODNAME means the food is not in the food table.
                    r.food = shownFoodName(q.value(5).toString(), r.tableName, !q.value(7).isNull(), r.foodid);
                    // Without a food_allergen row the allergens stay nullopt.
                    if (!q.value(8).isNull())
                        r.allergens =
                            allergen::FoodAllergens{allergen::Groups(q.value(8).toInt()), q.value(9).toInt() != 0};
                }
            }
            rows << r;
            dishNames << q.value(5).toString();
        }
    };
    read(false);
    QStringList codes;
    for (const MenuRow& r : rows)
        if (!r.foodid.isNull())
            codes << r.foodid;
    // menu_foods returning nullopt sends the whole read through the joined statement instead.
    const std::optional<MenuFoods> foods = menu_foods(db, sid, codes);
    if (!foods) {
        read(true);
        return rows;
    }
    for (int i = 0; i < rows.size(); ++i) {
        MenuRow& r = rows[i];
        if (r.foodid.isNull())
            continue;
        // Each looked-up row uses the same code list the first read produced, so a miss means the
        // foods changed between the two reads.
        const auto food = foods->constFind(r.foodid);
        if (food == foods->cend()) {
            // The dish went meanwhile: read everything as the database has it now.
            read(true);
            return rows;
        }
        // A food not in the table gets a null tableName, as the joined read gives for a NULL
        // FOODNAME.
        r.tableName = food->found ? food->name : QString();
        r.food = shownFoodName(dishNames[i], food->name, food->found, r.foodid);
        r.allergens = food->allergens;
    }
    return rows;
}

namespace {

/// The prices of `codes` as the price template gives them (see load_prices).
QHash<QString, FoodPrice> readPrices(const QSqlDatabase& db, const QStringList& codes)
{
    QVariantMap values;
    // bind_list puts one placeholder per code, prefixed with f, into values and returns their list
    // for the in clause.
    const QString list = bind_list(QStringLiteral("f"), codes, values);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Ordered so that the first row of each food is its newest version, and within it the first
    // area in sort order.
    exec_sql(q,
             QStringLiteral("select foodid, foodname, foodcat, price, baseweight, area, supply from supply_price "
                            "where foodid in (%1) order by foodid, ver desc, area")
                 .arg(list),
             values);
    QHash<QString, FoodPrice> prices;
    while (q.next()) {
        const QString foodid = q.value(0).toString();
        // A food already priced skips its later rows. A NULL, out-of-range or non-positive price,
        // or a base weight of 0 or less, does not insert, so an older row of the same food can
        // still price it.
        if (prices.contains(foodid) || q.value(3).isNull())
            continue;
        const std::optional<qint64> price = money::fine_of_double(q.value(3).toDouble());
        const int base = q.value(4).toInt();
        if (!price || *price <= 0 || base <= 0)
            continue;
        prices.insert(foodid, {foodid, q.value(1).toString(), q.value(2).toString(), *price, base,
                               q.value(5).toString(), q.value(6).toString()});
    }
    return prices;
}

} // namespace

QHash<QString, FoodPrice> load_prices(const QSqlDatabase& db, const QList<MenuRow>& rows)
{
    // Distinct non-empty codes, in the order they first appear.
    QStringList codes;
    QSet<QString> listed;
    for (const MenuRow& r : rows)
        if (!r.foodid.isEmpty() && !listed.contains(r.foodid)) {
            listed.insert(r.foodid);
            codes << r.foodid;
        }
    // No codes means no query and no prices.
    if (codes.isEmpty())
        return {};
    // Held in memory while the price template stands still.
    static HeldRows<FoodPrice> held(change_counter::kPrices, true);
    // The held rows ask the lambda only for codes they lack; nullopt from them sends every code to
    // a direct read.
    if (std::optional<QHash<QString, FoodPrice>> prices =
            held.get(db, codes, [&](const QStringList& missing) { return readPrices(db, missing); }))
        return *prices;
    return readPrices(db, codes);
}

std::optional<qint64> price_per_jin(const FoodPrice& price)
{
    // 500 g in ten-thousandths of a gram, the scale of grams_e4, so the share of the base price is
    // the price of one 斤; e.g. 5.20 yuan per 500 g gives 5.20 yuan.
    return money::price_share(price.price_fine, 500 * 10'000LL, price.baseweight);
}

QString price_source_text(const FoodPrice& price)
{
    return QStringLiteral("%1 %2元/%3g")
        .arg(price.name.isEmpty() ? price.foodid : price.name, money::format_fen(price.price_fine))
        .arg(price.baseweight);
}

QString MenuCost::slot_key(int weekday, const QString& slot)
{
    // e.g. weekday 3 and 午餐 give "3/午餐".
    return QString::number(weekday) + QLatin1Char('/') + slot;
}

namespace {

void add_to(CostSum& sum, const CostLine& line, bool& overflow)
{
    // Every row counts, priced or not. An unpriced row adds no cost, and on overflow the sum keeps
    // its old cost while the flag is set.
    ++sum.rows;
    if (!line.price) {
        ++sum.unpriced;
        return;
    }
    const std::optional<qint64> total = money::add_fine(sum.cost, line.cost);
    if (!total)
        overflow = true;
    else
        sum.cost = *total;
}

} // namespace

MenuCost compute_cost(const QList<MenuRow>& rows, const QHash<QString, FoodPrice>& prices)
{
    MenuCost c;
    std::map<QString, UnpricedFood> unpriced;
    for (const MenuRow& r : rows) {
        // A new dish starts whenever BH, slot or weekday differs from the last one; a dish without
        // ingredients still gets an entry with an empty sum.
        if (c.dishes.isEmpty() || c.dishes.last().BH != r.BH || c.dishes.last().slot != r.slot ||
            c.dishes.last().weekday != r.weekday)
            c.dishes << DishCost{r.weekday, r.slot, r.BH, r.dish, {}};
        // Rows without a food code join no sum and no line.
        if (r.foodid.isEmpty())
            continue;
        CostLine line{r, std::nullopt, 0};
        const auto it = prices.constFind(r.foodid);
        if (it != prices.cend()) {
            if (const std::optional<qint64> share = money::price_share(it->price_fine, r.grams_e4, it->baseweight)) {
                line.price = *it;
                line.cost = *share;
            } else {
                // A share that leaves the exact range sets overflow and leaves the row unpriced,
                // so it is also listed among the unpriced foods.
                c.overflow = true;
            }
        }
        if (!line.price) {
            // The map keyed by code orders unpricedFoods by code; each row of the same code adds
            // one to its count.
            UnpricedFood& u = unpriced[r.foodid];
            u.foodid = r.foodid;
            u.name = r.tableName.isEmpty() ? r.food : r.tableName;
            ++u.rows;
        }
        add_to(c.dishes.last().sum, line, c.overflow);
        add_to(c.slotCosts[MenuCost::slot_key(r.weekday, r.slot)], line, c.overflow);
        // A weekday outside 1 to 5 still counts toward its slot and the week, but toward no day.
        if (r.weekday >= 1 && r.weekday <= 5)
            add_to(c.days[r.weekday], line, c.overflow);
        add_to(c.week, line, c.overflow);
        c.lines << line;
    }
    for (const auto& [id, u] : unpriced)
        c.unpricedFoods << u;
    return c;
}

MenuCost menu_cost(const QSqlDatabase& db, qint64 sid)
{
    // Weekday 0 reads all five days.
    const QList<MenuRow> rows = load_menu_rows(db, sid);
    return compute_cost(rows, load_prices(db, rows));
}

CostSum day_cost(const QSqlDatabase& db, qint64 sid, int weekday)
{
    // An out-of-range weekday returns an empty sum without any query.
    if (weekday < 1 || weekday > 5)
        return {};
    const QList<MenuRow> rows = load_menu_rows(db, sid, weekday);
    return compute_cost(rows, load_prices(db, rows)).days[weekday];
}

QString cost_text(const CostSum& sum)
{
    // A day with no ingredient rows shows "--", while one whose rows are all unpriced shows the 0
    // cost with the count.
    if (sum.rows == 0)
        return QStringLiteral("--");
    QString text = money::format_fen(sum.cost) + QStringLiteral("元");
    if (sum.unpriced > 0)
        text += QStringLiteral(" (%1项无价格)").arg(sum.unpriced);
    return text;
}
