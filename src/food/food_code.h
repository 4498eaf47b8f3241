#pragma once

#include <QSqlQuery>
#include <QString>
#include <QStringList>

/** The two numbers encoded in a six-digit food code. */
struct FoodCodeParts
{
    int national = 0; ///< characters 1-2: `catid` of food_cat_big (`mincat`)
    int detail = 0;   ///< character 3: `cid` of food_cat_detial (`bigcat`)
};

/// National and detail number of a food code; 0 for a part that does not read as an integer.
FoodCodeParts split_food_code(const QString& code);

/** The statistics categories of a food: ids of food_normal_cat, 0 for none. */
struct StatisticsCategories
{
    int first = 0;
    int second = 0;
};

/// The `cat` text: "" (none), "03" (first only), "03,12," (both), ",12," (second only).
QString statistics_category_text(int first, int second);
/// Reads `cat` back: first = the piece before the first comma, second = the piece after it;
/// 0 (none) for a piece that is empty or not a number. "" gives (0, 0), "03" (3, 0),
/// "03,12," (3, 12), ",12," (0, 12).
StatisticsCategories read_statistics_categories(const QString& cat);

/// The food classes of `xiancat`, value = position + 1: 动物类, 植物类(豆类), 植物类(非豆类), 其他.
const QStringList& food_class_names();

/// The 41 columns of food_nutr in the order of the download and upload statements.
const QStringList& food_nutr_columns();

/** Names of a food's national and detail category; empty when no category matches. */
struct FoodCategoryNames
{
    QString national;
    QString detail;
};

/// Reads both category names with the query (left closed). SQL errors throw SqlError.
/// Windows pass the service context's spare query `m`.
FoodCategoryNames food_category_names(QSqlQuery& q, int national, int detail);

/// A new number of the named counter (name taken in lower case), 0 when the counter function
/// returns no row. The query is left closed; SQL errors throw SqlError. Windows pass the
/// service context's spare query `m`.
qint64 next_id(QSqlQuery& q, const QString& counter);

/// Counter names used with next_id.
inline const QString kCounterDishTemplate = QStringLiteral("food_m_a");
inline const QString kCounterMenuDish = QStringLiteral("food_cookbook_a");
inline const QString kCounterMenu = QStringLiteral("food_paper_id");
