#include "food/food_choice.h"

#include <QLocale>
#include <cmath>

double round_weight(double value)
{
    return std::round(value * 10000.0) / 10000.0;
}

QString weight_text(double weight)
{
    return QString::number(round_weight(weight), 'g', 15);
}

std::optional<QString> check_food_choice(const QString& code, const QString& weightText, double& weight)
{
    bool ok = false;
    const double typed = weightText.trimmed().toDouble(&ok);
    weight = ok && std::isfinite(typed) ? round_weight(typed) : 0;
    if (code.isEmpty())
        return kChooseNoFood;
    if (!ok || !std::isfinite(typed) || typed < 0)
        return kChooseBadWeight;
    return std::nullopt;
}
