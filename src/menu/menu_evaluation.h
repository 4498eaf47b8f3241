#pragma once

#include "menu/menu_analysis.h"

#include <QStringList>

/** Which meals a menu serves: a meal counts when its main meal or its snack does (served_meals). */
struct ServedMeals
{
    bool breakfast = true;
    bool lunch = true;
    bool dinner = true;
};

/// The written judgement of a week: one line per finding, in a fixed order. Reads the week
/// analysis by position (second-to-last row the average, last row the standard); writes nothing.
QStringList evaluate_menu(const ResultTable& analysis, const ServedMeals& meals);
