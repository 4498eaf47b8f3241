/*
 * Reads and writes dish templates and their ingredient rows through parameterised statements that
 * exec_sql runs on the caller's connection. The template dialog is expected to call check_name
 * before save_template, since saving applies none of the name rules. name_limit caches each column
 * width per connection and table. Ingredient writes go through check_item, which refuses a missing
 * template or a bad weight before any statement runs, and they store weights rounded by
 * round_weight.
 */
#include "menu/dish_templates.h"

#include "food/food_code.h"
#include "platform/app_error.h"
#include "platform/sql_error.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

namespace dish_templates {

namespace {
// Maps the current row of q by column name; a null catid reads as toInt's 0.
Template template_of(const QSqlQuery& q)
{
    Template t;
    t.BH = q.value(QStringLiteral("BH")).toLongLong();
    t.CNAME = q.value(QStringLiteral("CNAME")).toString();
    t.CATNAME = q.value(QStringLiteral("CATNAME")).toString();
    t.catid = q.value(QStringLiteral("catid")).toInt();
    t.PYM = q.value(QStringLiteral("PYM")).toString();
    t.maker = q.value(QStringLiteral("maker")).toString();
    return t;
}

bool contains_ci(const QString& haystack, const QString& needle)
{
    return haystack.contains(needle, Qt::CaseInsensitive);
}

// The template is checked before the weight, so bh 0 with a negative weight throws kNoTemplate.
void check_item(qint64 bh, const Ingredient& item)
{
    if (bh <= 0)
        throw AppError(kNoTemplate);
    if (!weight_ok(item.W))
        throw AppError(kWeightInvalid);
}
} // namespace

QString name_too_long(int limit)
{
    return QStringLiteral("名称过长，最多%1个字").arg(limit);
}

QStringList dish_categories(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("select * from  food_e_cat  order by id "));
    QStringList out;
    while (q.next())
        out << q.value(QStringLiteral("CNAME")).toString();
    return out;
}

int catid_of_position(int position)
{
    // Position 0 gives 5001 and position 2 gives 5003; -1 (no selection), like any other negative,
    // gives 5000.
    return position < 0 ? 5000 : 5001 + position;
}

QList<Template> load_templates(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("select * from food_m_a"));
    QList<Template> out;
    while (q.next())
        out << template_of(q);
    return out;
}

QList<Ingredient> load_ingredients(const QSqlDatabase& db, qint64 bh)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("select * from food_m_b where BH=:A"), {{QStringLiteral(":A"), bh}});
    QList<Ingredient> out;
    while (q.next())
        out << Ingredient{q.value(QStringLiteral("FBH")).toString(), q.value(QStringLiteral("FFN")).toString(),
                          q.value(QStringLiteral("W")).toDouble()};
    return out;
}

bool matches_search(const Template& t, const QString& text)
{
    if (text.isEmpty())
        return true;
    // Since contains_ci ignores case, upper-casing does not narrow the match. BH is matched as
    // decimal text, so template 1203 passes the search "20".
    const QString p = text.toUpper();
    return contains_ci(QString::number(t.BH), p) || contains_ci(t.CNAME, p) || contains_ci(t.PYM, p);
}

int name_limit(const QSqlDatabase& db, const QString& table)
{
    // The widths are read once per connection and table; the schema does not change while we run.
    static QHash<QString, int> known;
    // E.g. connection "main" and table "FOOD_M_A" give the key "main/food_m_a", so the case of a
    // table name does not split the cache.
    const QString key = db.connectionName() + QLatin1Char('/') + table.toLower();
    if (auto it = known.constFind(key); it != known.constEnd())
        return *it;
    QSqlQuery q(db);
    exec_sql(q,
             QStringLiteral("select CHARACTER_MAXIMUM_LENGTH from information_schema.columns "
                            "where table_schema = database() and table_name = :A and column_name = 'CNAME'"),
             {{QStringLiteral(":A"), table.toLower()}});
    // No matching column gives 0, which is cached too, so the length stays unchecked for that
    // connection and table from then on.
    const int limit = q.next() ? q.value(0).toInt() : 0;
    known.insert(key, limit);
    return limit;
}

QString check_name(const QSqlDatabase& db, const TemplateEdit& edit)
{
    // Emptiness and duplicates go by the trimmed name; the length test counts the name as typed,
    // spaces included.
    const QString trimmed = edit.name.trimmed();
    if (trimmed.isEmpty())
        return kNameEmpty;
    const int limit = name_limit(db, QStringLiteral("food_m_a"));
    if (limit > 0 && edit.name.size() > limit)
        return name_too_long(limit);
    QSqlQuery q(db);
    if (edit.is_new) {
        exec_sql(q, QStringLiteral("select * from food_m_a where cname =:A "), {{QStringLiteral(":A"), trimmed}});
        if (q.next())
            return kNewNameTaken;
    } else {
        // In edit mode the template's own row is excluded by BH, so keeping an unchanged name
        // passes.
        exec_sql(q, QStringLiteral("select * from food_m_a where cname =:A and BH<>:B"),
                 {{QStringLiteral(":A"), trimmed}, {QStringLiteral(":B"), edit.BH}});
        if (q.next())
            return kEditedNameTaken;
    }
    return {};
}

SaveResult save_template(const QSqlDatabase& db, const TemplateEdit& edit)
{
    SaveResult r;
    try {
        QSqlQuery q(db);
        // Bindings shared by both branches; each branch adds :BH to its own copy.
        const QVariantMap values{{QStringLiteral(":CNAME"), edit.name},
                                 {QStringLiteral(":CATNAME"), edit.category},
                                 {QStringLiteral(":catid"), catid_of_position(edit.category_position)},
                                 {QStringLiteral(":PYM"), edit.PYM},
                                 {QStringLiteral(":maker"), edit.maker}};
        if (edit.is_new) {
            // The id is drawn before the insert; if the insert is refused, r.BH still holds it
            // while saved stays false.
            r.BH = next_id(q, kCounterDishTemplate);
            QVariantMap v = values;
            v.insert(QStringLiteral(":BH"), r.BH);
            exec_sql(q,
                     QStringLiteral("insert into food_m_a (BH, CNAME, CATNAME, catid, PYM, maker) "
                                    "values (:BH, :CNAME, :CATNAME, :catid, :PYM, :maker)"),
                     v);
        } else {
            r.BH = edit.BH;
            QVariantMap v = values;
            v.insert(QStringLiteral(":BH"), r.BH);
            exec_sql(q,
                     QStringLiteral("update food_m_a set CNAME=:CNAME, CATNAME=:CATNAME, catid=:catid, PYM=:PYM, "
                                    "maker=:maker where BH=:BH"),
                     v);
        }
        r.saved = true;
    } catch (const SqlError& e) {
        r.message = kSaveFailedPrefix + e.text();
    }
    return r;
}

void delete_template(const QSqlDatabase& db, qint64 bh)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("delete from food_m_a where BH=:A"), {{QStringLiteral(":A"), bh}});
}

bool weight_ok(double w)
{
    // NaN and the infinities fail isfinite; zero is accepted.
    return std::isfinite(w) && w >= 0;
}

void add_ingredient(const QSqlDatabase& db, qint64 bh, const Ingredient& item)
{
    check_item(bh, item);
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("insert into food_m_b (BH, FBH, FFN, W) values (:BH, :FBH, :FFN, :W)"),
             {{QStringLiteral(":BH"), bh},
              {QStringLiteral(":FBH"), item.FBH},
              {QStringLiteral(":FFN"), item.FFN},
              {QStringLiteral(":W"), ::round_weight(item.W)}});
}

void update_ingredient(const QSqlDatabase& db, qint64 bh, const QString& old_fbh, const Ingredient& item)
{
    check_item(bh, item);
    QSqlQuery q(db);
    // Rows are matched by the template and the old food code. BH is bound to the same value in
    // both places, so the ingredient stays under its template while its food code, name and weight
    // change.
    exec_sql(q,
             QStringLiteral("update food_m_b set BH=:BH, FBH=:FBH, FFN=:FFN, W=:W "
                            "where BH=:Old_BH and FBH=:Old_FBH"),
             {{QStringLiteral(":BH"), bh},
              {QStringLiteral(":FBH"), item.FBH},
              {QStringLiteral(":FFN"), item.FFN},
              {QStringLiteral(":W"), ::round_weight(item.W)},
              {QStringLiteral(":Old_BH"), bh},
              {QStringLiteral(":Old_FBH"), old_fbh}});
}

void delete_ingredient(const QSqlDatabase& db, qint64 bh, const QString& fbh)
{
    QSqlQuery q(db);
    exec_sql(q, QStringLiteral("delete from food_m_b where BH=:A and FBH=:B"),
             {{QStringLiteral(":A"), bh}, {QStringLiteral(":B"), fbh}});
}

} // namespace dish_templates
