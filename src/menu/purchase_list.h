#pragma once

#include "menu/menu_cost.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

/**
 * "采购单": what the kitchen must buy for a week's menu and a number of children. Every food
 * of the week with its total weight per weekday and for the week, grouped by the price
 * categories of supply_cat (foods without a price last), with unit price, amount and total.
 * Weights are exact (ten-thousandths of a gram), money exact in fine units.
 */

/** One food of the list. */
struct PurchaseItem
{
    QString foodid;
    QString name;
    std::array<qint64, 6> grams_e4{}; ///< all children, index = weekday (0 unused)
    qint64 week_e4 = 0;
    std::optional<FoodPrice> price; ///< nullopt: no price
    qint64 amount = 0;              ///< fine units; 0 when unpriced
};

/** The foods of one price category. */
struct PurchaseGroup
{
    QString category; ///< the supply_cat name; kNoPriceCategory for foods without a price
    QList<PurchaseItem> items;
    qint64 subtotal = 0;
    int unpriced = 0;
};

/// The group of foods without a price, always last.
inline const QString kNoPriceCategory = QStringLiteral("无价格");

struct PurchaseList
{
    int children = 0;
    QList<PurchaseGroup> groups;
    qint64 total = 0; ///< fine units, priced foods only
    int unpriced = 0; ///< foods without a price
    int foods = 0;
    bool overflow = false;
};

/// Builds the list: weights per child times children; groups in the order of categories
/// (supply_cat by id), then categories of the template that supply_cat does not list (by
/// name), then the foods without a price. Foods within a group by code. Pure arithmetic.
PurchaseList build_purchase_list(const QList<MenuRow>& rows, const QHash<QString, FoodPrice>& prices, int children,
                                 const QStringList& categories);
/// The categories of supply_cat in id order. SQL errors throw SqlError.
QStringList load_price_categories(const QSqlDatabase& db);
/// The list for a menu. SQL errors throw SqlError.
PurchaseList purchase_list(const QSqlDatabase& db, qint64 sid, int children);

/// A weight as kilograms with two decimals ("12.35"), rounded half up.
QString kg_text(qint64 grams_e4);
/// The same weight in 斤 (500 g) with two decimals.
QString jin_text(qint64 grams_e4);
/// Exact kilograms for a sheet cell (the double nearest to the exact value).
double kg_value(qint64 grams_e4);

/// The number of children as typed: a whole number from 1 to 9999; nullopt otherwise.
std::optional<int> parse_children(const QString& text);
/// "请输入幼儿人数：1 到 9999 的整数".
inline const QString kChildrenInvalid = QStringLiteral("请输入幼儿人数：1 到 9999 的整数");

/// The kindergarten the program works for (school_config.unitid of the first row; "" when none).
QString kindergarten_unit(const QSqlDatabase& db);
/// Creates the table of the last numbers of children when it is missing.
void ensure_children_table(const QSqlDatabase& db);
/// The number of children of the last purchase list of a kindergarten; nullopt before the first.
std::optional<int> last_children(const QSqlDatabase& db, const QString& unitid);
/// Keeps the number for the next time.
void remember_children(const QSqlDatabase& db, const QString& unitid, int children);

/// Our local tables at start-up: creates the allergen and children tables and the food table's
/// change counter on an older database and stores the derived allergen groups of foods that
/// have none yet.
void prepare_menu_tables(const QSqlDatabase& db);
