/*
 * Saves and puts back the dishes of one slot of one weekday together with their ingredient rows,
 * and builds undo steps on that. read_slot takes a snapshot, restore_slot clears the slot and
 * reinserts a snapshot with its original ids in one transaction, and delete_dish removes one dish.
 * A SlotStep keeps a before and an after snapshot. A step built for a deletion reads both around
 * its first redo, and from then on redo and undo only restore snapshots.
 */
#include "menu/slot_snapshot.h"

#include "platform/sql_error.h"
#include "platform/transaction.h"

#include <QSqlError>
#include <QSqlQuery>

bool SlotSnapshot::operator==(const SlotSnapshot& o) const
{
    // Compares ids, names, dates and ingredients in order; catid, catname, PYM and maker are not
    // compared.
    if (sid != o.sid || cat != o.cat || weekday != o.weekday || dishes.size() != o.dishes.size())
        return false;
    for (int i = 0; i < dishes.size(); ++i) {
        const Dish& a = dishes[i];
        const Dish& b = o.dishes[i];
        if (a.BH != b.BH || a.CNAME != b.CNAME || a.SDATE != b.SDATE || a.ingredients.size() != b.ingredients.size())
            return false;
        for (int k = 0; k < a.ingredients.size(); ++k) {
            const Ingredient& x = a.ingredients[k];
            const Ingredient& y = b.ingredients[k];
            // W is compared by its text, so values of different QVariant types with the same text
            // count as equal.
            if (x.id != y.id || x.FBH != y.FBH || x.FFN != y.FFN || x.W.toString() != y.W.toString())
                return false;
        }
    }
    return true;
}

SlotSnapshot read_slot(const QSqlDatabase& db, qint64 sid, const QString& cat, int weekday)
{
    SlotSnapshot s;
    s.sid = sid;
    s.cat = cat;
    s.weekday = weekday;
    QSqlQuery q(db);
    // The same query is reused for the ingredient reads, so all dishes are collected first;
    // reading ingredients inside this loop would discard the dish results.
    q.setForwardOnly(true);
    exec_sql(q,
             QStringLiteral("select BH, CNAME, SDATE, catid, catname, PYM, maker from food_cookbook_a "
                            "where sid=:A and CAT=:B and `WEEKDAY`=:C order by BH"),
             {{QStringLiteral(":A"), sid}, {QStringLiteral(":B"), cat}, {QStringLiteral(":C"), weekday}});
    while (q.next()) {
        SlotSnapshot::Dish d;
        d.BH = q.value(0).toLongLong();
        d.CNAME = q.value(1).toString();
        d.SDATE = q.value(2).toDate();
        d.catid = q.value(3);
        d.catname = q.value(4);
        d.PYM = q.value(5);
        d.maker = q.value(6);
        s.dishes << d;
    }
    for (SlotSnapshot::Dish& d : s.dishes) {
        exec_sql(q, QStringLiteral("select id, FBH, FFN, W from food_cookbook_b where sid=:A and BH=:B order by id"),
                 {{QStringLiteral(":A"), sid}, {QStringLiteral(":B"), d.BH}});
        while (q.next())
            d.ingredients << SlotSnapshot::Ingredient{q.value(0).toLongLong(), q.value(1).toString(),
                                                      q.value(2).toString(), q.value(3)};
    }
    return s;
}

void restore_slot(const QSqlDatabase& db, const SlotSnapshot& s)
{
    // If any statement throws, commit is never reached and the slot stays as it was.
    Transaction tx(db);
    QSqlQuery q(db);
    // Removing the dish rows removes their ingredient rows too (schema rule).
    exec_sql(q, QStringLiteral("delete from food_cookbook_a where sid=:A and CAT=:B and `WEEKDAY`=:C"),
             {{QStringLiteral(":A"), s.sid}, {QStringLiteral(":B"), s.cat}, {QStringLiteral(":C"), s.weekday}});
    for (const SlotSnapshot::Dish& d : s.dishes) {
        // A dish of the same id may still hold ingredient rows from a row removed elsewhere.
        exec_sql(q, QStringLiteral("delete from food_cookbook_b where sid=:A and BH=:B"),
                 {{QStringLiteral(":A"), s.sid}, {QStringLiteral(":B"), d.BH}});
        // Dish and ingredient rows are inserted with their recorded ids, so later steps in the
        // history still find the rows they name.
        exec_sql(q,
                 QStringLiteral("insert into food_cookbook_a (sid, BH, CAT, CNAME, `WEEKDAY`, SDATE, catid, catname, "
                                "PYM, maker) values (:sid, :BH, :CAT, :CNAME, :WEEKDAY, :SDATE, :catid, :catname, "
                                ":PYM, :maker)"),
                 {{QStringLiteral(":sid"), s.sid},
                  {QStringLiteral(":BH"), d.BH},
                  {QStringLiteral(":CAT"), s.cat},
                  {QStringLiteral(":CNAME"), d.CNAME},
                  {QStringLiteral(":WEEKDAY"), s.weekday},
                  {QStringLiteral(":SDATE"), d.SDATE},
                  {QStringLiteral(":catid"), d.catid},
                  {QStringLiteral(":catname"), d.catname},
                  {QStringLiteral(":PYM"), d.PYM},
                  {QStringLiteral(":maker"), d.maker}});
        for (const SlotSnapshot::Ingredient& i : d.ingredients)
            exec_sql(q,
                     QStringLiteral("insert into food_cookbook_b (id, sid, BH, FBH, FFN, W) values "
                                    "(:id, :sid, :BH, :FBH, :FFN, :W)"),
                     {{QStringLiteral(":id"), i.id},
                      {QStringLiteral(":sid"), s.sid},
                      {QStringLiteral(":BH"), d.BH},
                      {QStringLiteral(":FBH"), i.FBH},
                      {QStringLiteral(":FFN"), i.FFN},
                      {QStringLiteral(":W"), i.W}});
    }
    // Releases the last statement's result before committing.
    q.finish();
    tx.commit();
}

void delete_dish(const QSqlDatabase& db, qint64 sid, const QString& cat, qint64 bh)
{
    Transaction tx(db);
    QSqlQuery q(db);
    // The weekday is not part of the condition; the dish is matched by menu, id and slot only.
    exec_sql(q, QStringLiteral("delete from food_cookbook_a where sid=:Old_sid and BH=:Old_BH and CAT=:Old_CAT"),
             {{QStringLiteral(":Old_sid"), sid}, {QStringLiteral(":Old_BH"), bh}, {QStringLiteral(":Old_CAT"), cat}});
    tx.commit();
}

SlotStep::SlotStep(SlotSnapshot before, SlotSnapshot after) : m_before(std::move(before)), m_after(std::move(after)) {}

SlotStep SlotStep::dish_deletion(qint64 sid, const QString& cat, int weekday, qint64 bh)
{
    // Both snapshots start empty with only their keys set; before the first redo they are equal,
    // so changes() is false.
    SlotStep step;
    step.m_before.sid = step.m_after.sid = sid;
    step.m_before.cat = step.m_after.cat = cat;
    step.m_before.weekday = step.m_after.weekday = weekday;
    step.m_deleteBh = bh;
    return step;
}

void SlotStep::redo(const QSqlDatabase& db)
{
    // For a change already written, the first redo writes the same after state again; after an
    // undo it writes it back.
    if (m_deleteBh == 0) {
        restore_slot(db, m_after);
        return;
    }
    // The slot is read before deleting so undo has the dish to put back. If delete_dish throws,
    // m_deleteBh stays set and the next redo tries again.
    m_before = read_slot(db, m_before.sid, m_before.cat, m_before.weekday);
    delete_dish(db, m_before.sid, m_before.cat, m_deleteBh);
    // Cleared so that every later redo restores the after snapshot instead of deleting again.
    m_deleteBh = 0;
    m_after = read_slot(db, m_before.sid, m_before.cat, m_before.weekday);
}

void SlotStep::undo(const QSqlDatabase& db) const
{
    restore_slot(db, m_before);
}
