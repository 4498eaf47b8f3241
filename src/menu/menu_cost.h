#pragma once

#include "food/allergens.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

/**
 * What a weekly menu costs, from the local price template (supply_price: `price` yuan per
 * `baseweight` grams). A menu holds each ingredient's weight per child as purchased, so a
 * day's cost is the cost per child. Money is exact (fine units of platform/money.h) and rounded
 * to the fen only when shown; an ingredient whose food has no usable price is counted as
 * unknown, never as 0.
 */

/// The weekday's name, 1 = 星期一 ... 5 = 星期五.
QString weekday_name(int weekday);

/** The menu row the sheets and documents head with. */
struct MenuHeader
{
    qint64 sid = 0;
    QString unit; ///< the kindergarten (school_config.unitname)
    QString name;
    QDate start; ///< the Monday
    QString dris;
    QString foodkind;
    int engstand = 0;
    QStringList served; ///< the slots the menu serves, in menu order (served_slots)
    bool found = false;
};
/// Reads the menu row and the kindergarten's name. SQL errors throw SqlError.
MenuHeader load_menu_header(const QSqlDatabase& db, qint64 sid);

/** One ingredient row of a dish of the menu (a dish without ingredients gives one row with an empty foodid). */
struct MenuRow
{
    int weekday = 0;
    QString slot;
    qint64 BH = 0;
    QString dish;
    QString foodid;
    QString food;        ///< the name the dish gives it, else the food table's
    QString tableName;   ///< the food table's name (empty when the food is not in the table)
    qint64 grams_e4 = 0; ///< weight per child in ten-thousandths of a gram
    /// The stored allergen groups of the food; nullopt when it has no row yet.
    std::optional<allergen::FoodAllergens> allergens;
};
/// The rows of a menu (one weekday, or all five with weekday 0), ordered by weekday, slot,
/// dish and ingredient. SQL errors throw SqlError.
QList<MenuRow> load_menu_rows(const QSqlDatabase& db, qint64 sid, int weekday = 0);

/** The price template row that prices a food. */
struct FoodPrice
{
    QString foodid;
    QString name;
    QString category;      ///< supply_price.foodcat
    qint64 price_fine = 0; ///< yuan per base weight, in fine units
    int baseweight = 0;    ///< grams
    QString area;
    QString supply;
};
/// Prices of the foods a menu uses (on one weekday, or all with weekday 0). A food with rows for
/// several areas takes the most recent row. Rows with a price of 0 or less, or no base weight,
/// are left out: the import writes 0 for a price it could not read, and such a food counts as
/// unpriced. SQL errors throw SqlError.
QHash<QString, FoodPrice> load_prices(const QSqlDatabase& db, qint64 sid, int weekday = 0);
/// The price per 500 g (one 斤), in fine units; nullopt when it cannot be worked out.
std::optional<qint64> price_per_jin(const FoodPrice& price);
/// The source as shown beside a cost: "鸡蛋 5.20元/500g".
QString price_source_text(const FoodPrice& price);

/** The cost of one ingredient row. */
struct CostLine
{
    MenuRow row;
    std::optional<FoodPrice> price; ///< nullopt: no price
    qint64 cost = 0;                ///< fine units; 0 when unpriced
};

/** The cost of a dish, of a slot of a day, or of a day: the priced part and the unpriced rows. */
struct CostSum
{
    qint64 cost = 0;  ///< fine units, priced ingredients only
    int unpriced = 0; ///< ingredient rows without a price
    int rows = 0;     ///< ingredient rows
};

struct DishCost
{
    int weekday = 0;
    QString slot;
    qint64 BH = 0;
    QString dish;
    CostSum sum;
};

/** A food that has no price, with how many ingredient rows use it. */
struct UnpricedFood
{
    QString foodid;
    QString name;
    int rows = 0;
};

struct MenuCost
{
    QList<CostLine> lines;
    QList<DishCost> dishes;            ///< in menu order
    std::array<CostSum, 6> days{};     ///< per child, index = weekday (0 unused)
    QHash<QString, CostSum> slotCosts; ///< key slot_key(weekday, slot)
    CostSum week;                      ///< per child for the week
    QList<UnpricedFood> unpricedFoods; ///< ordered by code
    bool overflow = false;             ///< a sum left the exact range (not seen in practice)

    static QString slot_key(int weekday, const QString& slot);
    CostSum slot(int weekday, const QString& slot) const { return slotCosts.value(slot_key(weekday, slot)); }
};

/// The cost of the rows with the prices: pure arithmetic, no database.
MenuCost compute_cost(const QList<MenuRow>& rows, const QHash<QString, FoodPrice>& prices);
/// The cost of a whole menu. SQL errors throw SqlError.
MenuCost menu_cost(const QSqlDatabase& db, qint64 sid);
/// The cost per child of one day. SQL errors throw SqlError.
CostSum day_cost(const QSqlDatabase& db, qint64 sid, int weekday);

/// "12.35元" or, with unpriced rows, "12.35元 (3项无价格)"; "--" for a day without ingredients.
QString cost_text(const CostSum& sum);
