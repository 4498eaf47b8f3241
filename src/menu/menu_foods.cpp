#include "menu/menu_foods.h"

#include "menu/held_rows.h"
#include "platform/sql_error.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

/// Reads the foods of `codes` as menu sid's rows join them: once for every spelling of a code
/// (the collation takes "ab" for "AB"; the map does not), each food by its key whatever the
/// statistics say.
MenuFoods readFoods(const QSqlDatabase& db, qint64 sid, const QStringList& codes)
{
    QStringList numbers;
    for (const QString& c : menu_food_columns())
        numbers << QStringLiteral("ifnull(n.%1, '')").arg(c);
    QVariantMap values{{QStringLiteral(":A"), sid}};
    const QString list = bind_list(QStringLiteral("f"), codes, values);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    exec_sql(
        q,
        QStringLiteral("select b.FBH, n.FOODID is not null, n.FOODNAME, concat_ws(',', %1), fa.groups, "
                       "fa.confirmed from (select min(FBH) as FBH from food_cookbook_b where sid = :A and FBH in "
                       "(%2) group by binary FBH) b left join food_nutr n force index (primary) on n.FOODID = b.FBH "
                       "left join food_allergen fa force index (primary) on fa.FOODID = b.FBH")
            .arg(numbers.join(QStringLiteral(", ")), list),
        values);
    MenuFoods out;
    while (q.next()) {
        MenuFood f{q.value(1).toBool(), q.value(2).toString(), q.value(3).toString(), std::nullopt};
        if (!q.value(4).isNull())
            f.allergens = allergen::FoodAllergens{allergen::Groups(q.value(4).toInt()), q.value(5).toInt() != 0};
        out.insert(q.value(0).toString(), f);
    }
    return out;
}

} // namespace

const QStringList& menu_food_columns()
{
    static const QStringList columns{
        QStringLiteral("FOODISH"),    QStringLiteral("ENERGY"),   QStringLiteral("ENERGY_KJ"),
        QStringLiteral("PROTEIN"),    QStringLiteral("FAT"),      QStringLiteral("CARBOHYDRA"),
        QStringLiteral("VITA"),       QStringLiteral("CAROTENE"), QStringLiteral("THIAMIN"),
        QStringLiteral("RIBOFLAVIN"), QStringLiteral("VITC"),     QStringLiteral("VITE"),
        QStringLiteral("Ca"),         QStringLiteral("Fe"),       QStringLiteral("Zn"),
        QStringLiteral("Se"),         QStringLiteral("xiancat")};
    return columns;
}

std::optional<MenuFoods> menu_foods(const QSqlDatabase& db, qint64 sid, const QStringList& codes)
{
    // Read through the menu's rows: a code they no longer hold (a dish deleted meanwhile) comes
    // back without a row and is asked for again next time, never taken as a code without a food.
    static HeldRows<MenuFood> held(change_counter::kFoods, false);
    return held.get(db, codes, [&](const QStringList& missing) { return readFoods(db, sid, missing); });
}
