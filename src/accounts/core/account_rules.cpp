/*
 * Pure helpers behind the account windows. They split and join the slash-terminated
 * managed-district text and check the inputs of the unit and recharge dialogs. They also decide
 * whether a selected account row may be deleted, and build the SQL fragments for the recharge-log
 * search and the city and district tables. Nothing here keeps state. Text values pass through
 * tbl_query::quote_value, while ids are written as plain numbers.
 */
#include "accounts/core/account_rules.h"

#include "platform/money.h"
#include "remote/table/table_view.h"
#include "remote/table/tbl_query.h"

namespace accounts {

QStringList split_scope(const QString& scope)
{
    // Only one trailing empty piece is dropped, so "a//" gives {"a", ""}; an empty scope splits to
    // {""} and so ends as {}.
    QStringList entries = scope.split(QLatin1Char('/'));
    // A list saved by the unit dialog ends with "/": the piece after it is no entry.
    if (!entries.isEmpty() && entries.last().isEmpty())
        entries.removeLast();
    return entries;
}

QString join_scope(const QStringList& entries)
{
    QString out;
    // Every entry gets its own trailing "/", so join_scope(split_scope(s)) returns s for any s
    // that is empty or ends with "/", but "a/b" comes back as "a/b/".
    for (const QString& e : entries)
        out += e + QLatin1Char('/');
    return out;
}

QString district_entry(const QString& city, const QString& district)
{
    return city + QLatin1Char('-') + district;
}

QString validate_unit(const QString& name, const QString& address)
{
    if (name.isEmpty())
        return QStringLiteral("名称必须输入");
    if (address.isEmpty())
        return QStringLiteral("地址必须输入");
    return {};
}

QString validate_recharge(const QString& balance, const QString& amount)
{
    const QString refused = QStringLiteral("充值数值错误");
    const std::optional<qint64> a = money::parse_amount(amount);
    if (!a)
        return refused;
    // The balance itself is checked before the dialog opens; an unreadable one adds nothing here.
    if (const std::optional<qint64> b = money::parse(balance); b && !money::add(*b, *a))
        return refused;
    return {};
}

AccountDeletion account_deletion(const QString& id, const QString& name, const QString& state, const QString& kind,
                                 const QString& missing_text)
{
    const QString st = state.trimmed();
    // The state check comes before the id check, so a row in state "正常" that has no id still gets
    // the state refusal.
    if (st == QStringLiteral("正常"))
        return {false, QStringLiteral("当前记录状态为 正常,不允许删除")};
    if (id.trimmed().isEmpty())
        return {false, missing_text};
    // The id is trimmed only to test it for emptiness; the question joins kind, the trimmed name
    // and the trimmed state, with no separator after the name.
    return {true, kind + name.trimmed() + QStringLiteral("状态: ") + st};
}

QString like_literal(const QString& text)
{
    QString out;
    out.reserve(text.size() + 4);
    for (const QChar c : text) {
        // Each of the three characters gets a backslash before it: "5%_a" becomes "5\%\_a".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

QString log_search_condition(const QString& typed)
{
    if (typed.isEmpty())
        return {};
    // LIKE escapes first, then the string-literal escapes: "\%" reaches LIKE as a literal "%".
    return QStringLiteral(" uname like '%") + tbl_query::quote_value(like_literal(typed)) + QStringLiteral("%'");
}

QString district_restriction(const QString& city_id)
{
    return QStringLiteral(" city_id = '") + tbl_query::quote_value(city_id) + QLatin1Char('\'');
}

QString delete_districts_statement(const QString& area_table, const QString& city_id)
{
    return QStringLiteral(" delete from ") + area_table + QStringLiteral(" where 1=1 and city_id = '") +
           tbl_query::quote_value(city_id) + QLatin1Char('\'');
}

QString delete_district_statement(const QString& area_table, qint64 area_id)
{
    // A non-positive id yields an empty statement rather than one that matches nothing; the id
    // itself is written unquoted.
    if (area_id <= 0)
        return {};
    return QStringLiteral(" delete from ") + area_table + QStringLiteral(" where 1=1 and area_id = ") +
           QString::number(area_id);
}

bool name_listed(const TableGrid& grid, int column, const QString& name)
{
    if (name.isEmpty())
        return true;
    // A linear scan over every row; cell takes the column first, then the row.
    for (int r = 0; r < grid.rowCount(); ++r)
        if (grid.cell(column, r) == name)
            return true;
    return false;
}

} // namespace accounts
