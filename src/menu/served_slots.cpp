/*
 * Holds one table pairing the six slot names with their flag columns in food_cookbook_main, and
 * uses it to read which slots a menu serves, to delete the dishes of slots it does not serve and
 * to fold slots into the three meals. The order of kSlots is the menu order in which the served
 * lists come back.
 */
#include "menu/served_slots.h"

#include "menu/menu_evaluation.h"
#include "platform/sql_error.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

struct SlotFlag
{
    const char* name;
    const char* flag;
};
// Menu order: each meal, then its snack.
constexpr SlotFlag kSlots[] = {{"早餐", "m1"}, {"早点", "m0"}, {"午餐", "n1"},
                               {"午点", "n0"}, {"晚餐", "d1"}, {"晚点", "d0"}};

} // namespace

QStringList served_slots(const QSqlRecord& menu)
{
    QStringList served;
    for (const SlotFlag& s : kSlots) {
        // An unknown column yields an invalid QVariant, which isNull, so a missing column counts
        // as unserved just like NULL.
        const QVariant v = menu.value(QString::fromLatin1(s.flag));
        if (!v.isNull() && v.toInt() != 0)
            served << QString::fromUtf8(s.name);
    }
    return served;
}

QStringList served_slots(const QSqlDatabase& db, qint64 sid)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("select m1, m0, n1, n0, d1, d0 from food_cookbook_main where sid=:A"),
             {{QStringLiteral(":A"), sid}});
    // No menu row gives an empty list, so every slot is unserved.
    return q.next() ? served_slots(q.record()) : QStringList();
}

void delete_unserved_dishes(const QSqlDatabase& db, qint64 sid, const QStringList& served)
{
    QSqlQuery q(db);
    for (const SlotFlag& s : kSlots) {
        const QString slot = QString::fromUtf8(s.name);
        // One delete per unserved slot name, whatever the weekday.
        if (!served.contains(slot))
            exec_sql(q, QStringLiteral("delete from food_cookbook_a where sid=:A and CAT=:B"),
                     {{QStringLiteral(":A"), sid}, {QStringLiteral(":B"), slot}});
    }
}

ServedMeals served_meals(const QStringList& served)
{
    const auto either = [&](const char* meal, const char* snack) {
        return served.contains(QString::fromUtf8(meal)) || served.contains(QString::fromUtf8(snack));
    };
    // Initialised in the order morning, noon, evening, each true when either its meal or its snack
    // is served.
    return ServedMeals{either("早餐", "早点"), either("午餐", "午点"), either("晚餐", "晚点")};
}
