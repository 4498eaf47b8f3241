/*
 * Names the eight allergen groups, derives a food's default groups from its code and name through
 * a rule table, and keeps per-food rows in food_allergen. derive tests every rule against the
 * split code and the name and ORs in the groups of each match, so several rules may set the same
 * bit. ensure_table creates the table and a trigger that carries rows along when a food's code
 * changes in food_nutr. derive_missing fills in rows for foods that have none. load_all and
 * load_food read rows, and save_confirmed writes a confirmed row that replaces any earlier one.
 */
#include "food/allergens.h"

#include "food/food_changes.h"
#include "food/food_code.h"
#include "platform/batched_insert.h"
#include "platform/sql_error.h"
#include "platform/transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>

namespace allergen {

const QStringList& group_names()
{
    // Position i must name bit 1<<i of Group, since names_of and the check boxes index by bit
    // number.
    static const QStringList names{QStringLiteral("含麸质的谷物"), QStringLiteral("甲壳类"), QStringLiteral("鱼类"),
                                   QStringLiteral("蛋类"),         QStringLiteral("花生"),   QStringLiteral("大豆"),
                                   QStringLiteral("乳及乳制品"),   QStringLiteral("坚果")};
    return names;
}

const QStringList& short_names()
{
    static const QStringList names{QStringLiteral("麸质"), QStringLiteral("甲壳"), QStringLiteral("鱼"),
                                   QStringLiteral("蛋"),   QStringLiteral("花生"), QStringLiteral("大豆"),
                                   QStringLiteral("乳"),   QStringLiteral("坚果")};
    return names;
}

QString names_of(Groups groups, const QString& sep, bool shortNames)
{
    const QStringList& names = shortNames ? short_names() : group_names();
    QStringList out;
    // Example: groups 9 (Gluten|Egg) with the defaults gives "含麸质的谷物、蛋类"; 0 gives an empty string.
    for (int i = 0; i < kGroupCount; ++i)
        if (groups & (1 << i))
            out << names[i];
    return out.join(sep);
}

namespace {
QStringList words(const char* text)
{
    // Splits on single spaces and drops empty parts, so a trailing or doubled space adds no empty
    // word; an empty word would match every name through contains.
    return QString::fromUtf8(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}
} // namespace

const QList<Rule>& derivation_rules()
{
    // National categories (two-digit code prefix) and detail categories (third digit) of the
    // food table; names for foods filed elsewhere (soy sauce, a cake, peanut oil) and for
    // tables whose categories are coarser. Over-marking is the safe side: the kitchen tells
    // parents, and every default is checked in the food editor.
    static const QList<Rule> rules{
        {1, 1, {}, {}, Gluten, QStringLiteral("谷类·小麦")},
        {1, 4, {}, {}, Gluten, QStringLiteral("谷类·大麦")},
        {0,
         0,
         words("小麦 面粉 面条 挂面 切面 面包 馒头 花卷 包子 饺子 馄饨 烧卖 饼干 蛋糕 燕麦 大麦 黑麦 麦片 面筋 麸 "
               "油条 月饼 酱油 面酱"),
         {},
         Gluten,
         QStringLiteral("名称含小麦、大麦、燕麦或其制品")},
        {0, 0, words("虾 蟹"), words("蟹味菇"), Crustacean, QStringLiteral("名称含虾、蟹")},
        {12, 2, {}, {}, Crustacean, QStringLiteral("鱼虾蟹贝类·虾")},
        {12, 3, {}, {}, Crustacean, QStringLiteral("鱼虾蟹贝类·蟹")},
        {12, 1, {}, {}, Fish, QStringLiteral("鱼虾蟹贝类·鱼")},
        {0, 0, words("鱼 鳕 鲑 金枪"), words("鱿鱼 墨鱼 章鱼 鲍鱼 甲鱼 鱼腥草 鱼香"), Fish, QStringLiteral("名称含鱼")},
        {11, 0, {}, {}, Egg, QStringLiteral("蛋类及制品")},
        {0, 0, words("蛋"), {}, Egg, QStringLiteral("名称含蛋")},
        {0, 0, words("花生"), {}, Peanut, QStringLiteral("名称含花生")},
        {3, 1, {}, {}, Soy, QStringLiteral("干豆类·大豆")},
        {0,
         0,
         words("大豆 黄豆 黑豆 青豆 毛豆 豆腐 豆浆 豆奶 腐竹 豆干 千张 豆皮 腐乳 酱油 素鸡"),
         {},
         Soy,
         QStringLiteral("名称含大豆或其制品")},
        {10, 0, {}, {}, Milk, QStringLiteral("乳类及制品")},
        {13, 1, {}, {}, Milk, QStringLiteral("婴幼儿配方粉")},
        {16, 4, {}, {}, Milk, QStringLiteral("含乳饮料")},
        {0, 0, words("奶 乳 黄油 芝士"), words("腐乳 豆奶 豆乳 椰奶 椰乳 花生奶 杏仁奶 核桃奶 乳鸽 乳猪 奶白菜"), Milk,
         QStringLiteral("名称含奶、乳")},
        {7, 1, {}, words("花生"), TreeNut, QStringLiteral("坚果·树坚果")},
        {0,
         0,
         words("核桃 杏仁 腰果 榛子 开心果 松子 碧根果 夏威夷果 巴旦木"),
         {},
         TreeNut,
         QStringLiteral("名称含树坚果")},
    };
    return rules;
}

Groups derive(const QString& foodid, const QString& name)
{
    // Per the Rule description, national is the first two digits of the code and detail the third.
    // A code starting "121" with a name containing 鱼 matches both the category fish rule and the
    // name fish rule; OR leaves the single Fish bit.
    const FoodCodeParts code = split_food_code(foodid);
    Groups groups = 0;
    for (const Rule& r : derivation_rules()) {
        // A zero field means "any"; a nonzero field must equal the code's part exactly.
        if (r.national != 0 && r.national != code.national)
            continue;
        if (r.detail != 0 && r.detail != code.detail)
            continue;
        // A rule with an empty names list passes the name test; otherwise at least one word must
        // occur in the name.
        if (!r.names.isEmpty() &&
            std::none_of(r.names.begin(), r.names.end(), [&](const QString& w) { return name.contains(w); }))
            continue;
        if (std::any_of(r.unless.begin(), r.unless.end(), [&](const QString& w) { return name.contains(w); }))
            continue;
        groups |= r.groups;
    }
    return groups;
}

void ensure_table(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("CREATE TABLE IF NOT EXISTS food_allergen ("
                               " FOODID VARCHAR(6) NOT NULL, groups INT NOT NULL DEFAULT 0,"
                               " confirmed TINYINT NOT NULL DEFAULT 0, ver DATETIME NULL, PRIMARY KEY (FOODID)"
                               ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4"));
    // BINARY makes the comparison byte-exact, so even a case-only change of code counts as a
    // rename. The allergen row, including a confirmed one, then moves to the new code instead of
    // being orphaned.
    exec_sql(q, QStringLiteral("CREATE TRIGGER IF NOT EXISTS food_nutr_code_allergen AFTER UPDATE ON food_nutr "
                               "FOR EACH ROW BEGIN IF BINARY NEW.FOODID <> BINARY OLD.FOODID THEN "
                               "UPDATE food_allergen SET FOODID = NEW.FOODID WHERE FOODID = OLD.FOODID; "
                               "END IF; END"));
}

int derive_missing(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The left join with "a.FOODID is null" keeps only foods without an allergen row.
    exec_sql(q, QStringLiteral("select n.FOODID, n.FOODNAME from food_nutr n left join food_allergen a on "
                               "a.FOODID = n.FOODID where a.FOODID is null"));
    QVariantList ids, groups;
    while (q.next()) {
        ids << q.value(0).toString();
        groups << int(derive(q.value(0).toString(), q.value(1).toString()));
    }
    // With nothing missing, no transaction or bulk write is opened.
    if (ids.isEmpty())
        return 0;
    // Its rows pass the change counter's triggers by, and move it once.
    BulkFoodWrite bulk(db);
    Transaction tx(db);
    {
        // Rows of a few hundred at a time keep each statement small. A row written meanwhile
        // by the editor stays as it is.
        BatchedInsert insert(db, 500, [](int rows) {
            QStringList values;
            for (int i = 0; i < rows; ++i)
                values << QStringLiteral("(?, ?, 0, now())");
            return QStringLiteral("insert ignore into food_allergen (FOODID, groups, confirmed, ver) values ") +
                   values.join(QLatin1Char(','));
        });
        // Bind order must follow the placeholders: FOODID, then groups.
        insert.write(int(ids.size()), [&](QSqlQuery& b, int i) {
            b.addBindValue(ids[i]);
            b.addBindValue(groups[i]);
        });
    }
    // The inner scope ends the BatchedInsert before bulk.finish and the commit run, in that order.
    bulk.finish();
    tx.commit();
    // The count is of the foods found without a row by the query above.
    return int(ids.size());
}

QHash<QString, FoodAllergens> load_all(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    exec_sql(q, QStringLiteral("select FOODID, groups, confirmed from food_allergen"));
    QHash<QString, FoodAllergens> all;
    while (q.next())
        all.insert(q.value(0).toString(), {Groups(q.value(1).toInt()), q.value(2).toInt() != 0});
    return all;
}

FoodAllergens load_food(const QSqlDatabase& db, const QString& foodid, const QString& name)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("select groups, confirmed from food_allergen where FOODID=:A"),
             {{QStringLiteral(":A"), foodid}});
    if (q.next())
        return {Groups(q.value(0).toInt()), q.value(1).toInt() != 0};
    // No row: defaults are derived on the fly and nothing is written.
    return {derive(foodid, name), false};
}

void save_confirmed(const QSqlDatabase& db, const QString& foodid, Groups groups)
{
    QSqlQuery q(db);
    // replace into overwrites an existing row with the same FOODID (the primary key), always with
    // confirmed = 1 and a fresh ver.
    exec_sql(q, QStringLiteral("replace into food_allergen (FOODID, groups, confirmed, ver) values (:A, :B, 1, now())"),
             {{QStringLiteral(":A"), foodid}, {QStringLiteral(":B"), int(groups)}});
}

} // namespace allergen
