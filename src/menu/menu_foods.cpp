#include "menu/menu_foods.h"

#include "food/food_changes.h"
#include "platform/sql_error.h"

#include <QMutex>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {

/** The foods held for one database. */
struct Held
{
    QString version;
    MenuFoods foods;
};

QMutex heldMutex;

QHash<QString, Held>& heldByDatabase()
{
    static QHash<QString, Held> held;
    return held;
}

QString databaseKey(const QSqlDatabase& db)
{
    return QStringLiteral("%1:%2/%3").arg(db.hostName()).arg(db.port()).arg(db.databaseName());
}

/// Reads the foods of `codes` as menu sid's rows join them: once for every spelling of a code
/// (the collation takes "ab" for "AB"; the map does not).
MenuFoods readFoods(const QSqlDatabase& db, qint64 sid, const QStringList& codes)
{
    QStringList numbers;
    for (const QString& c : menu_food_columns())
        numbers << QStringLiteral("ifnull(n.%1, '')").arg(c);
    QStringList marks;
    QVariantMap values{{QStringLiteral(":A"), sid}};
    for (int i = 0; i < codes.size(); ++i) {
        const QString mark = QStringLiteral(":f%1").arg(i);
        marks << mark;
        values.insert(mark, codes[i]);
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    exec_sql(q,
             QStringLiteral(
                 "select b.FBH, n.FOODID is not null, n.FOODNAME, concat_ws(',', %1), fa.groups, "
                 "fa.confirmed from (select min(FBH) as FBH from food_cookbook_b where sid = :A and FBH in "
                 "(%2) group by binary FBH) b left join food_nutr n on n.FOODID = b.FBH left join food_allergen fa on "
                 "fa.FOODID = b.FBH")
                 .arg(numbers.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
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
    const std::optional<QString> version = food_table_version(db);
    if (!version)
        return std::nullopt;
    const QString key = databaseKey(db);
    QStringList missing;
    {
        QMutexLocker lock(&heldMutex);
        Held& held = heldByDatabase()[key];
        if (held.version != *version)
            held = {*version, {}};
        QSet<QString> asked;
        for (const QString& c : codes)
            if (!held.foods.contains(c) && !asked.contains(c)) {
                asked.insert(c);
                missing << c;
            }
        if (missing.isEmpty())
            return held.foods;
    }
    const MenuFoods read = readFoods(db, sid, missing);
    QMutexLocker lock(&heldMutex);
    Held& held = heldByDatabase()[key];
    // A change after the counter was read is seen by the next call, which reads them again.
    if (held.version != *version)
        held = {*version, {}};
    // Held as the menu's rows write the codes (every spelling the rows use).
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        held.foods.insert(it.key(), it.value());
    return held.foods;
}
