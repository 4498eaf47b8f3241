/*
 * Helpers for food codes and category fields: splitting a six-digit code into its national and
 * detail numbers, writing and reading the comma-separated `cat` text that holds two statistics
 * categories, fixed lists of class names and food_nutr columns, and two small queries run on the
 * caller's QSqlQuery, for category names and for the next number of a named counter. Both query
 * helpers call finish before returning, so the caller can run the same query object again.
 */
#include "food/food_code.h"

#include "platform/sql_error.h"

#include <QVariant>
#include <stdexcept>

namespace {

/// Integer of a piece of text, or fallback when the piece does not read as one.
int intOr(const QString& piece, int fallback)
{
    bool ok = false;
    const int v = piece.toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

FoodCodeParts split_food_code(const QString& code)
{
    // Example: "012345" gives "01" → 1 and "2" → 2; a code too short for a piece gives an empty
    // piece, which does not read as an integer and so gives 0.
    return {intOr(code.mid(0, 2), 0), intOr(code.mid(2, 1), 0)};
}

QString statistics_category_text(int first, int second)
{
    // two(3) is "03"; a value above 99 keeps all its digits.
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // Example: (3, 12) gives "03,12,", (3, 0) gives "03", (0, 12) gives ",12," and (0, 0) gives
    // "".
    if (first > 0 && second > 0)
        return two(first) + u',' + two(second) + u',';
    if (first > 0)
        return two(first);
    if (second > 0)
        return u',' + two(second) + u',';
    return {};
}

StatisticsCategories read_statistics_categories(const QString& cat)
{
    // Read by comma position, not by character position, so that ",07," (second category
    // only) reads back as (none, 7) and saving it unchanged writes ",07," again.
    const QStringList pieces = cat.split(u',');
    // qMax turns a negative number into 0 (none); pieces.value gives an empty piece past the
    // list's end, so "03" reads as (3, 0).
    const auto id = [](const QString& piece) { return qMax(0, intOr(piece.trimmed(), 0)); };
    return {id(pieces.value(0)), id(pieces.value(1))};
}

const QStringList& food_class_names()
{
    // The order is the stored value less one: 动物类 is 1 and 其他 is 4.
    static const QStringList names = {QStringLiteral("动物类"), QStringLiteral("植物类(豆类)"),
                                      QStringLiteral("植物类(非豆类)"), QStringLiteral("其他")};
    return names;
}

const QStringList& food_nutr_columns()
{
    static const QStringList columns = {
        QStringLiteral("FOODID"),  QStringLiteral("FOODNAME"),    QStringLiteral("FOODISH"),
        QStringLiteral("WATER"),   QStringLiteral("ENERGY"),      QStringLiteral("ENERGY_KJ"),
        QStringLiteral("PROTEIN"), QStringLiteral("FAT"),         QStringLiteral("CARBOHYDRA"),
        QStringLiteral("FIBER"),   QStringLiteral("CHOLESTEROL"), QStringLiteral("ASH"),
        QStringLiteral("VITA"),    QStringLiteral("RETINOL"),     QStringLiteral("CAROTENE"),
        QStringLiteral("THIAMIN"), QStringLiteral("RIBOFLAVIN"),  QStringLiteral("NIACIN"),
        QStringLiteral("VITC"),    QStringLiteral("VITE"),        QStringLiteral("A_VIT_E"),
        QStringLiteral("CA"),      QStringLiteral("P"),           QStringLiteral("K"),
        QStringLiteral("NA"),      QStringLiteral("MG"),          QStringLiteral("FE"),
        QStringLiteral("ZN"),      QStringLiteral("SE"),          QStringLiteral("CU"),
        QStringLiteral("MN"),      QStringLiteral("I"),           QStringLiteral("VITB6"),
        QStringLiteral("FOLATE"),  QStringLiteral("REMARK"),      QStringLiteral("SPELL"),
        QStringLiteral("CAT"),     QStringLiteral("BIGCAT"),      QStringLiteral("mincat"),
        QStringLiteral("ver"),     QStringLiteral("xiancat"),
    };
    return columns;
}

FoodCategoryNames food_category_names(QSqlQuery& q, int national, int detail)
{
    FoodCategoryNames names;
    exec_sql(q, QStringLiteral("select catname  from food_cat_big where catid=:A"), {{QStringLiteral(":A"), national}});
    if (q.next())
        names.national = q.value(0).toString();
    // finish releases the first result before the same query runs the detail lookup.
    q.finish();
    exec_sql(q, QStringLiteral("select cname  from food_cat_detial where sid=:A and cid=:B"),
             {{QStringLiteral(":A"), national}, {QStringLiteral(":B"), detail}});
    if (q.next())
        names.detail = q.value(0).toString();
    q.finish();
    return names;
}

qint64 next_id(QSqlQuery& q, const QString& counter)
{
    // Backquoted: unquoted, MariaDB reads nextval( as its own sequence function.
    exec_sql(q, QStringLiteral("select `nextval`(:A)"), {{QStringLiteral(":A"), counter.toLower()}});
    qint64 id = 0;
    if (q.next())
        id = q.value(0).toLongLong();
    q.finish();
    return id;
}
