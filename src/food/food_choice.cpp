/*
 * Small helpers for the ingredient chooser: rounding weights to four decimals, their shortest
 * text, checking a confirmation and wording the quick-search note.
 */
#include "food/food_choice.h"

#include "platform/decimal_text.h"

#include <cmath>

double round_weight(double value)
{
    // Example: 2.71828 becomes 27182.8, rounds to 27183, and divides back to 2.7183.
    return std::round(value * 10000.0) / 10000.0;
}

QString weight_text(double weight)
{
    return QString::number(round_weight(weight), 'g', 15);
}

std::optional<QString> check_food_choice(const QString& code, const QString& weightText, double& weight)
{
    const std::optional<double> typed = read_decimal(weightText);
    // The weight is written even on failure: 0 when the box holds no decimal.
    weight = typed ? round_weight(*typed) : 0;
    if (code.isEmpty())
        return kChooseNoFood;
    if (!typed)
        return kChooseBadWeight;
    return std::nullopt;
}

QString search_note(const QString& typed, int rows, bool wholeTable)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    const QString where = wholeTable ? QStringLiteral("全部食材") : QStringLiteral("此分类");
    if (rows == 0)
        return QStringLiteral("快速选择“%1”在%2中没有找到食材").arg(text, where);
    return QStringLiteral("快速选择“%1”：%2中找到 %3 种").arg(text, where).arg(rows);
}
