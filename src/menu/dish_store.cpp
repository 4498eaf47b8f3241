/*
 * Reads the ingredient rows of dishes and templates, and stores a dish with its ingredients inside
 * one Transaction on the given connection. save_dish checks every weight first. It then removes
 * the replaced row, writes the dish row and one row per ingredient, and commits only after the
 * last of them. A test probe installed through set_failure_probe, when set, is called at named
 * points in between so that a failure can be forced.
 */
#include "menu/dish_store.h"

#include "food/food_code.h"
#include "platform/sql_error.h"
#include "platform/transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace dish_store {

namespace {
FailureProbe& probe()
{
    // A function-local static, so one probe serves every later save until set_failure_probe
    // replaces it.
    static FailureProbe p;
    return p;
}

void reach(const char* point)
{
    if (probe())
        probe()(point);
}

// Drains q from its current position and maps the FBH, FFN and W columns of each row, read by
// name, to an Ingredient.
QList<Ingredient> read_items(QSqlQuery& q)
{
    QList<Ingredient> out;
    while (q.next())
        out << Ingredient{q.value(QStringLiteral("FBH")).toString(), q.value(QStringLiteral("FFN")).toString(),
                          q.value(QStringLiteral("W")).toDouble()};
    return out;
}
} // namespace

void set_failure_probe(FailureProbe p)
{
    probe() = std::move(p);
}

QList<Ingredient> load_dish_ingredients(const QSqlDatabase& db, qint64 sid, qint64 bh)
{
    QSqlQuery q(db);
    // Ordered by id; without it the row order would be left to the database.
    exec_sql(q, QStringLiteral(" select * from  food_cookbook_b where bh=:A and sid=:B order by id"),
             {{QStringLiteral(":A"), bh}, {QStringLiteral(":B"), sid}});
    return read_items(q);
}

QList<Ingredient> load_template_ingredients(const QSqlDatabase& db, qint64 template_bh)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral(" select * from  food_m_b where bh=:A"), {{QStringLiteral(":A"), template_bh}});
    return read_items(q);
}

QString check_dish(const QString& name, int item_count, int limit)
{
    // Blank is judged on the trimmed name, but the length test counts the name as typed, spaces
    // included; limit 0 turns it off. E.g. limit 10 and an 11-character name gives
    // name_too_long(10) even with items present.
    if (name.trimmed().isEmpty())
        return kNameRequired;
    if (limit > 0 && name.size() > limit)
        return dish_templates::name_too_long(limit);
    if (item_count == 0)
        return kItemsRequired;
    return {};
}

SaveResult save_dish(const QSqlDatabase& db, const DishSave& dish)
{
    SaveResult r;
    // Weights are checked before the transaction opens, so one bad weight refuses the dish with no
    // statement run and r.BH still 0.
    for (const Ingredient& item : dish.items)
        if (!dish_templates::weight_ok(item.W)) {
            r.error = dish_templates::kWeightInvalid;
            return r;
        }

    // What the message names as not saved when a statement fails.
    QString step = kDishNotSaved;
    try {
        Transaction tx(db);
        QSqlQuery q(db);
        if (dish.replace_bh != 0) {
            exec_sql(q, QStringLiteral("delete from food_cookbook_a where sid=:A and BH=:B and CAT=:C"),
                     {{QStringLiteral(":A"), dish.slot.sid},
                      {QStringLiteral(":B"), dish.replace_bh},
                      {QStringLiteral(":C"), dish.slot.cat}});
            reach("after_remove");
        }
        // A new id is drawn only when the caller gives none; if a later step fails, r.BH keeps the
        // drawn id while written stays false.
        r.BH = dish.BH != 0 ? dish.BH : next_id(q, kCounterMenuDish);
        exec_sql(q,
                 QStringLiteral("insert into food_cookbook_a (CAT, sid, CNAME, `WEEKDAY`, SDATE, BH) "
                                "values (:CAT, :sid, :CNAME, :WEEKDAY, :SDATE, :BH)"),
                 {{QStringLiteral(":CAT"), dish.slot.cat},
                  {QStringLiteral(":sid"), dish.slot.sid},
                  {QStringLiteral(":CNAME"), dish.name},
                  {QStringLiteral(":WEEKDAY"), dish.slot.weekday},
                  {QStringLiteral(":SDATE"), dish.slot.sdate},
                  {QStringLiteral(":BH"), r.BH}});
        reach("after_dish");

        step = kItemsNotSaved;
        // Prepared once and re-bound for each item; weights are stored as round_weight gives them.
        q.prepare(QStringLiteral("INSERT INTO `food_cookbook_b` (`sid`, `BH`, `FBH`, `FFN`, `W`) "
                                 "VALUES (:A, :B, :C, :D, :E)"));
        for (const Ingredient& item : dish.items) {
            q.bindValue(QStringLiteral(":A"), dish.slot.sid);
            q.bindValue(QStringLiteral(":B"), r.BH);
            q.bindValue(QStringLiteral(":C"), item.FBH);
            q.bindValue(QStringLiteral(":D"), item.FFN);
            q.bindValue(QStringLiteral(":E"), ::round_weight(item.W));
            if (!q.exec())
                throw SqlError(q.lastError().text());
            reach("after_item");
        }
        tx.commit();
        r.written = true;
    } catch (const SqlError& e) {
        r.written = false;
        r.error = step + e.text();
    }
    return r;
}

} // namespace dish_store
