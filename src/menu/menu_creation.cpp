/*
 * Reads the choices a new menu needs, and writes or deletes a menu's main row. write_new_menu
 * takes the next menu number and, in one transaction, inserts the main row, taking its planning
 * settings from a source menu or, without one, from school_config. With a source, it then copies
 * the source's dishes and ingredients under the new number. When any statement throws, the commit
 * is never reached.
 */
#include "menu/menu_creation.h"

#include "food/food_code.h"
#include "menu/dris_basis.h"
#include "platform/sql_error.h"
#include "platform/transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

QStringList dris_bases(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // The basis names from dris_basis_rows_sql, the highest sid first.
    return column_texts(q, QStringLiteral("select called from (%1) d order by sid desc ").arg(dris_basis_rows_sql()));
}

QString menu_dris_basis(const QSqlDatabase& db, qint64 sid)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("select DRIS from food_cookbook_main where sid=:A"), {{QStringLiteral(":A"), sid}});
    // An unknown sid gives an empty string.
    return q.next() ? q.value(0).toString() : QString();
}

bool plan_date_taken(const QSqlDatabase& db, const QDate& start)
{
    QSqlQuery q(db);
    // Any menu starting on that date counts as taken.
    exec_sql(q, QStringLiteral("select * from  food_cookbook_main where sdate=:A"), {{QStringLiteral(":A"), start}});
    return q.next();
}

namespace {

// The planning settings a new menu takes over, integers first, then the menu type.
const QStringList kIntegerSettings{QStringLiteral("fr23"),   QStringLiteral("fr3"),    QStringLiteral("m0rate"),
                                   QStringLiteral("m1rate"), QStringLiteral("n1rate"), QStringLiteral("n0rate"),
                                   QStringLiteral("d1rate"), QStringLiteral("d0rate"), QStringLiteral("m1"),
                                   QStringLiteral("d1"),     QStringLiteral("n1"),     QStringLiteral("m0"),
                                   QStringLiteral("d0"),     QStringLiteral("n0"),     QStringLiteral("engstand")};

// The named parameters match the keys fill builds.
const QString kInsertMenu = QStringLiteral(
    "insert into food_cookbook_main (sid, name, DRIS, sdate, enddate, isused, isok, isupload, maker, lastdate, "
    "foodkind, fr23, fr3, m0rate, m1rate, n1rate, n0rate, d1rate, d0rate, n0, n1, d1, d0, m1, m0, engstand) "
    "values (:sid, :name, :DRIS, :sdate, :enddate, :isused, :isok, :isupload, :maker, :lastdate, :foodkind, "
    ":fr23, :fr3, :m0rate, :m1rate, :n1rate, :n0rate, :d1rate, :d0rate, :n0, :n1, :d1, :d0, :m1, :m0, :engstand)");

void fill(QSqlDatabase db, const NewMenuInfo& info, qint64 sid, qint64 source_sid)
{
    QSqlQuery q(db);
    // Without a source the settings come from the first row school_config returns.
    if (source_sid != 0)
        exec_sql(q, QStringLiteral(" select * from food_cookbook_main where sid=:A"),
                 {{QStringLiteral(":A"), source_sid}});
    else
        exec_sql(q, QStringLiteral(" select * from school_config "));
    const bool found = q.next();

    QVariantMap v;
    for (const QString& name : kIntegerSettings)
        v.insert(QLatin1Char(':') + name, found ? q.value(name).toInt() : 0);
    v.insert(QStringLiteral(":foodkind"), found ? q.value(QStringLiteral("foodkind")).toString() : QString());
    v.insert(QStringLiteral(":sid"), sid);
    // An empty description gives the name 计划食谱.
    v.insert(QStringLiteral(":name"), info.description.isEmpty() ? QStringLiteral("计划食谱") : info.description);
    v.insert(QStringLiteral(":DRIS"), info.dris);
    v.insert(QStringLiteral(":sdate"), info.week.start);
    v.insert(QStringLiteral(":enddate"), info.week.end);
    // A new menu starts as not in use and not confirmed, with isupload empty.
    v.insert(QStringLiteral(":isused"), QStringLiteral("否"));
    v.insert(QStringLiteral(":isok"), QStringLiteral("否"));
    v.insert(QStringLiteral(":isupload"), QString());
    v.insert(QStringLiteral(":maker"), info.maker);
    v.insert(QStringLiteral(":lastdate"), info.now);
    QSqlQuery insert(db);
    exec_sql(insert, kInsertMenu, v);

    // Without a source only the main row is written.
    if (source_sid == 0)
        return;
    QSqlQuery copy(db);
    // Dishes keep their BH, slot and weekday; SDATE becomes the new week's start.
    exec_sql(
        copy,
        QStringLiteral(" insert into food_cookbook_a (sid,BH,CAT,CNAME,`WEEKDAY`,SDATE)") +
            QStringLiteral(" (select :A, BH ,CAT , CNAME, WEEKDAY,:B from food_cookbook_a where sid=:C )  "),
        {{QStringLiteral(":A"), sid}, {QStringLiteral(":B"), info.week.start}, {QStringLiteral(":C"), source_sid}});
    // Ingredients keep their BH, so they join to the copied dishes under the new sid.
    exec_sql(copy,
             QStringLiteral("insert into food_cookbook_b (sid,BH ,FBH, FFN, W) ") +
                 QStringLiteral("(select :A,BH ,FBH, FFN, W  from food_cookbook_b where sid=:C )"),
             {{QStringLiteral(":A"), sid}, {QStringLiteral(":C"), source_sid}});
}

} // namespace

qint64 write_new_menu(const QSqlDatabase& db, const NewMenuInfo& info, qint64 source_sid)
{
    Transaction tx(db);
    QSqlQuery q(db);
    // The number is taken inside the transaction, together with the rows that use it.
    const qint64 sid = next_id(q, kCounterMenu);
    fill(db, info, sid, source_sid);
    tx.commit();
    return sid;
}

void delete_menu(const QSqlDatabase& db, qint64 sid)
{
    QSqlQuery q(db);
    // Removes only the main row with that sid; an unknown sid deletes nothing and raises no error.
    exec_sql(q, QStringLiteral("delete from food_cookbook_main where sid=:Old_sid"),
             {{QStringLiteral(":Old_sid"), sid}});
}
