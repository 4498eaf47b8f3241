#pragma once

#include "menu/menu_analysis.h"

#include <QString>

class QChart;

/**
 * The charts of the week designer's analysis page: every nutrient of the shown day and of the
 * week's average in per cent of its target, and the week's energy shares of the three meals
 * against their target ranges. Value axes step roundly from 0; category labels are never cut.
 */

/// The nutrient chart; dayName captions the day's series ("星期一" ... "星期五").
QChart* nutrient_share_chart(const ResultTable& comparison, const ResultTable& analysis, const QString& dayName);
/// The chart of the three meals' energy shares.
QChart* meal_share_chart(const ResultTable& analysis);
