#pragma once

#include <QString>
#include <optional>

/** A food picked in the ingredient chooser, with its weight in grams. */
struct ChosenFood
{
    QString foodid;    ///< `FOODID`
    QString name;      ///< `foodname`
    double weight = 1; ///< grams, four decimal places; 1 when chosen without a weight
};

/// Messages of the chooser's confirmation.
inline const QString kChooseNoFood = QStringLiteral("请选择一种食材!");
inline const QString kChooseBadWeight = QStringLiteral("食材重量(g) 错误!");

/// A decimal kept with four decimal places.
double round_weight(double value);
/// A weight in its shortest form: 1, 2.5, 150, 0.5.
QString weight_text(double weight);

/// Checks the chooser's confirmation: no food chosen gives kChooseNoFood; a weight box that
/// does not hold a decimal amount (digits and one point; empty included) gives
/// kChooseBadWeight. On success weight holds the box's value with four decimal places.
std::optional<QString> check_food_choice(const QString& code, const QString& weightText, double& weight);

/// What the chooser says about a quick search in force, after the rows of a tree node were
/// listed: nothing without a search, else how many foods it left, or that it found nothing,
/// in the category shown or (wholeTable) in the whole table.
QString search_note(const QString& typed, int rows, bool wholeTable);
