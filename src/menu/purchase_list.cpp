/*
 * Turns a menu's ingredient rows and the local price template into a purchase list, and keeps the
 * number of children each kindergarten last asked for. build_purchase_list does all the arithmetic
 * on rows already loaded, and purchase_list loads the rows, prices and categories and hands them
 * to it. Weights stay exact in ten-thousandths of a gram until kg_text and jin_text round them for
 * display. The children helpers read and write purchase_children, which ensure_children_table
 * creates when missing, and prepare_menu_tables calls it with the other table steps.
 */
#include "menu/purchase_list.h"

#include "food/food_changes.h"
#include "platform/collation.h"
#include "platform/money.h"
#include "platform/sql_error.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QVariant>

#include <map>

PurchaseList build_purchase_list(const QList<MenuRow>& rows, const QHash<QString, FoodPrice>& prices, int children,
                                 const QStringList& categories)
{
    PurchaseList list;
    list.children = children;
    // Keyed by food code, so rows of the same food from different dishes and days add into one
    // item, and iterating the map later yields each group's foods in code order.
    std::map<QString, PurchaseItem> items; // by food code
    for (const MenuRow& r : rows) {
        // Rows with no food code have nothing to buy and are left out.
        if (r.foodid.isEmpty())
            continue;
        PurchaseItem& item = items[r.foodid];
        // Only the first row of a code sets its id and name; later rows only add weight. The
        // template's name wins over the menu's when it is not empty.
        if (item.foodid.isEmpty()) {
            item.foodid = r.foodid;
            item.name = r.tableName.isEmpty() ? r.food : r.tableName;
        }
        // grams_e4 is per child: 25.5 g (255000) for 30 children gives 7650000, i.e. 765 g. A
        // weekday outside 1..5 still counts in the week's total but in no day column.
        const qint64 grams = r.grams_e4 * children;
        if (r.weekday >= 1 && r.weekday <= 5)
            item.grams_e4[r.weekday] += grams;
        item.week_e4 += grams;
    }

    // Categories supply_cat does not list, by their Chinese reading.
    struct ChineseOrder
    {
        bool operator()(const QString& a, const QString& b) const { return chinese_less(a, b); }
    };
    // Categories supply_cat does not list get a group each, created on first use by operator[] and
    // ordered by chinese_less.
    std::map<QString, PurchaseGroup, ChineseOrder> others;
    QList<PurchaseGroup> listed;
    // One group per supply_cat category, in its order, even if no food falls in it; the empty ones
    // are dropped when the list is assembled.
    for (const QString& c : categories)
        listed << PurchaseGroup{c, {}, 0, 0};
    PurchaseGroup unpriced{kNoPriceCategory, {}, 0, 0};
    for (auto& [id, item] : items) {
        PurchaseGroup* group = &unpriced;
        const auto p = prices.constFind(id);
        if (p != prices.cend()) {
            // When price_share gives no amount, the list is flagged overflow and item.price stays
            // unset, so the food lands in the unpriced group and counts as unpriced.
            if (const std::optional<qint64> amount = money::price_share(p->price_fine, item.week_e4, p->baseweight)) {
                item.price = *p;
                item.amount = *amount;
            } else {
                list.overflow = true;
            }
        }
        if (item.price) {
            const qsizetype at = categories.indexOf(item.price->category);
            // listed is not resized after this point, so the pointer into it stays valid for the
            // rest of the loop.
            group = at >= 0 ? &listed[at] : &others[item.price->category];
            group->category = item.price->category;
            const std::optional<qint64> sub = money::add_fine(group->subtotal, item.amount);
            const std::optional<qint64> total = money::add_fine(list.total, item.amount);
            // Both sums are checked before either is stored, so subtotal and total never disagree;
            // on overflow neither changes and only the flag is set.
            if (!sub || !total)
                list.overflow = true;
            else
                group->subtotal = *sub, list.total = *total;
        } else {
            ++group->unpriced;
            ++list.unpriced;
        }
        group->items << item;
        ++list.foods;
    }
    // Final order: supply_cat categories that hold foods, then the others by Chinese reading, then
    // the unpriced group if it is not empty.
    for (const PurchaseGroup& g : listed)
        if (!g.items.isEmpty())
            list.groups << g;
    for (const auto& [name, g] : others)
        list.groups << g;
    if (!unpriced.items.isEmpty())
        list.groups << unpriced;
    return list;
}

QStringList load_price_categories(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return column_texts(q, QStringLiteral("select foodcat from supply_cat order by id asc"));
}

PurchaseList purchase_list(const QSqlDatabase& db, qint64 sid, int children)
{
    return build_purchase_list(load_menu_rows(db, sid), load_prices(db, sid), children, load_price_categories(db));
}

namespace {
/// grams_e4 / unit_e4 to two decimals, half up (weights are never negative in a list).
QString two_decimals(qint64 grams_e4, qint64 unit_grams)
{
    // The size of one hundredth of the display unit in ten-thousandths of a gram: 100000 for a
    // kilogram, 50000 for a 斤.
    const qint64 unit = unit_grams * 10'000 / 100; // ten-thousandths of a gram per hundredth
    // Adding half a unit before dividing rounds half up: 765 g is 7650000, plus 50000 gives
    // 7700000, divided by 100000 gives 77, shown as "0.77"; in 斤, (7650000 + 25000) / 50000 = 153,
    // shown as "1.53".
    const qint64 hundredths = (grams_e4 + unit / 2) / unit;
    return QStringLiteral("%1.%2").arg(hundredths / 100).arg(int(hundredths % 100), 2, 10, QLatin1Char('0'));
}
} // namespace

QString kg_text(qint64 grams_e4)
{
    return two_decimals(grams_e4, 1000);
}

QString jin_text(qint64 grams_e4)
{
    return two_decimals(grams_e4, 500);
}

double kg_value(qint64 grams_e4)
{
    // 1e7 is 10000 ten-thousandths per gram times 1000 grams per kilogram.
    return double(grams_e4) / 1e7;
}

std::optional<int> parse_children(const QString& text)
{
    // Anchored on both ends, so signs, inner blanks and five or more digits fail; blanks around
    // the number are removed first. "0" passes the pattern and is rejected below.
    static const QRegularExpression digits(QStringLiteral("\\A[0-9]{1,4}\\z"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    const int n = t.toInt();
    return n >= 1 ? std::optional<int>(n) : std::nullopt;
}

QString kindergarten_unit(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // Only the first configuration row by id counts; no row gives an empty string.
    exec_sql(q, QStringLiteral("select unitid from school_config order by id limit 1"));
    return q.next() ? q.value(0).toString() : QString();
}

void ensure_children_table(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // unitid is the primary key, so each kindergarten has at most one row, which remember_children
    // overwrites with replace into.
    exec_sql(q, QStringLiteral("CREATE TABLE IF NOT EXISTS purchase_children (unitid VARCHAR(20) NOT NULL, "
                               "children INT NOT NULL, ver DATETIME NULL, PRIMARY KEY (unitid)) "
                               "ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"));
}

std::optional<int> last_children(const QSqlDatabase& db, const QString& unitid)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("select children from purchase_children where unitid=:A"),
             {{QStringLiteral(":A"), unitid}});
    // A stored number below 1 is treated as if nothing had been stored.
    if (q.next() && q.value(0).toInt() >= 1)
        return q.value(0).toInt();
    return std::nullopt;
}

void remember_children(const QSqlDatabase& db, const QString& unitid, int children)
{
    QSqlQuery q(db);
    // ver records when the number was last kept.
    exec_sql(q, QStringLiteral("replace into purchase_children (unitid, children, ver) values (:A, :B, now())"),
             {{QStringLiteral(":A"), unitid}, {QStringLiteral(":B"), children}});
}

void prepare_menu_tables(const QSqlDatabase& db)
{
    allergen::ensure_table(db);
    ensure_children_table(db);
    ensure_food_change_counter(db);
    allergen::derive_missing(db);
}
