/*
 * Checks a price entry before it is saved and builds the area condition of the shared price list.
 */
#include "prices/price_rules.h"

#include "remote/table/tbl_query.h"

// The checks run in this order, so an entry with neither name nor number reports only the missing
// name.
QString validate_price_entry(const PriceEntry& e)
{
    if (e.foodname.isEmpty())
        return QStringLiteral("名称必须输入");
    if (e.foodid.isEmpty())
        return QStringLiteral("编号必须输入");
    if (e.price.isEmpty())
        return QStringLiteral("价格必须输入");
    if (!tbl_query::is_plain_number(e.price))
        return QStringLiteral("价格输入错误");
    return {};
}

QString area_restriction(const QString& area)
{
    return QStringLiteral(" area = '") + tbl_query::quote_value(area) + QLatin1Char('\'');
}
