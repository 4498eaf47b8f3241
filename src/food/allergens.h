#pragma once

#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

/**
 * The eight allergen groups that food labels must declare, per food: the rules that derive a
 * food's default groups from its national category and its name, and the local table
 * food_allergen that keeps them (derived until someone confirms them in the food editor).
 * No widgets; functions take the connection they use and throw SqlError on database errors.
 */
namespace allergen {

/// One bit per group, in the order of group_names().
enum Group : quint8 {
    Gluten = 1 << 0,     ///< 含麸质的谷物
    Crustacean = 1 << 1, ///< 甲壳类
    Fish = 1 << 2,       ///< 鱼类
    Egg = 1 << 3,        ///< 蛋类
    Peanut = 1 << 4,     ///< 花生
    Soy = 1 << 5,        ///< 大豆
    Milk = 1 << 6,       ///< 乳及乳制品
    TreeNut = 1 << 7,    ///< 坚果
};
using Groups = quint8;
constexpr int kGroupCount = 8;

/// The groups' names as labels declare them: 含麸质的谷物, 甲壳类, 鱼类, 蛋类, 花生, 大豆, 乳及乳制品, 坚果.
const QStringList& group_names();
/// Short names for narrow places (a printed dish line, a grid heading): 麸质, 甲壳, 鱼, 蛋, 花生, 大豆, 乳, 坚果.
const QStringList& short_names();
/// The names of the groups in a set, in group order, joined by sep.
QString names_of(Groups groups, const QString& sep = QStringLiteral("、"), bool shortNames = false);

/**
 * One derivation rule. A food matches when its national category (the first two digits of
 * its code) is `national` (0 = any) and its detail category (the third digit) is `detail`
 * (0 = any), its name contains one of `names` (empty = no name test), and its name contains
 * none of `unless`. A category rule without names needs the category; a name rule without a
 * category needs only the name. Every matching rule adds its groups.
 */
struct Rule
{
    int national = 0;
    int detail = 0;
    QStringList names;
    QStringList unless;
    Groups groups = 0;
    QString why; ///< what the rule stands for, shown beside a derived mark
};

/// The derivation table, the one place where the defaults are decided.
const QList<Rule>& derivation_rules();

/// The groups the rules give a food (code and name as stored).
Groups derive(const QString& foodid, const QString& name);

/** A food's groups and whether they are still the derived defaults. */
struct FoodAllergens
{
    Groups groups = 0;
    bool confirmed = false;
};

/// Creates food_allergen (and its rename trigger) when missing. Statements of the schema file.
void ensure_table(const QSqlDatabase& db);

/// Stores the derived groups of every food that has no row yet (confirmed = 0), in one
/// transaction. Returns how many rows were added.
int derive_missing(const QSqlDatabase& db);

/// The stored groups of every food; a food without a row is absent.
QHash<QString, FoodAllergens> load_all(const QSqlDatabase& db);

/// The groups of one food: its row, or the derived defaults when it has none (not confirmed).
FoodAllergens load_food(const QSqlDatabase& db, const QString& foodid, const QString& name);

/// Saves a food's groups as confirmed.
void save_confirmed(const QSqlDatabase& db, const QString& foodid, Groups groups);

} // namespace allergen
