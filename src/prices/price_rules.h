#pragma once

#include <QString>

/** The eight values of a shared price entry, as the edit dialog shows them. */
struct PriceEntry
{
    QString foodcat;
    QString foodid;
    QString foodname;
    QString price;
    QString baseweight;
    QString supply;
    QString area;
    QString url;
};

/** Texts of the shared price window. */
namespace price_entry_text {
inline const QString kNothing = QStringLiteral("没有信息!!!!");
inline const QString kDuplicateSuffix = QStringLiteral(" 请重新注意食物与已有 不能重复！！！");
} // namespace price_entry_text

/// The first failing check of "保存" ("名称必须输入", "编号必须输入", "价格必须输入",
/// "价格输入错误"); empty when the entry may be saved. The price must be a plain decimal number.
QString validate_price_entry(const PriceEntry& e);

/// The fixed restriction of the shared price list to one area: " area = '<escaped area>'".
QString area_restriction(const QString& area);

/// The statement that lists the price areas of the service.
inline const QString kAreaStatement = QStringLiteral("select area from supply_price group by area");
