#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

/** A field of the food record editor: its control, the column it shows, label and group. */
struct FoodField
{
    QString control;
    QString column;
    QString label;
    QString group;
    bool numeric = true;
};

/// The editor's fields in form order: 编号, 名称, 产地, 拼音 (text) and the 32 numeric boxes.
const QList<FoodField>& food_editor_fields();

/** What the food record editor holds: the texts of its boxes and the drop-down positions. */
struct FoodForm
{
    QHash<QString, QString> texts; ///< by control name (BH, Fname, W, PR, ...)
    int nor1 = -1;                 ///< "1类" position (0 = blank, n = statistics id n), -1 none
    int nor2 = -1;                 ///< "2类" position
    int foodClass = -1;            ///< position in food_class_names(), -1 none

    /// `cat` as loaded and the positions it gave, so an untouched category is written back
    /// exactly as it was stored, whatever its form.
    QString loadedCat;
    int loadedNor1 = -1, loadedNor2 = -1;
    bool loaded = false;

    QString text(const QString& control) const { return texts.value(control); }
};

/// Editor mode of a new food.
inline const QString kNewFood = QStringLiteral("0");

/// The form of a stored row (columns by name, any case). statisticsCount: the number of
/// statistics categories, so that a stored id without an item shows as blank.
FoodForm food_form_from_row(const QHash<QString, QString>& row, int statisticsCount);
/// The form of a new food with the statistics id preselected as "1类" (0 = none).
FoodForm new_food_form(int statisticsId);

/// The `cat` text to store: the loaded text when both positions are unchanged, else built
/// from the positions (Part of the food code rules: 03 / 03,12, / ,12, / empty).
QString food_cat_to_store(const FoodForm& form);

/// A numeric box as stored: decimal with four places, "0.0000" when empty or unreadable.
QString food_number_text(const QString& typed);

/// Validates the form for mode (kNewFood or the code the food had when the dialog opened);
/// the first failing rule's message, nullopt when the form may be written. SQL errors throw.
std::optional<QString> validate_food_record(const QSqlDatabase& db, const QString& mode, const FoodForm& form);

/** A numeric box whose text is no amount. */
struct FoodNumberProblem
{
    QString control;
    QString message; ///< the box's label followed by "须输入一个数值"
};
/// The first numeric box (in form order) whose text is not empty and not a decimal amount
/// (digits and one point). A text as it was loaded is left as it is. nullopt when all are fine.
std::optional<FoodNumberProblem> check_food_numbers(const FoodForm& form, const FoodForm& loaded);

/// The columns of food_nutr as the editor writes them (all 41, by column name).
QHash<QString, QString> food_row_values(const FoodForm& form, const QDateTime& now);

/// Inserts (mode kNewFood) or updates the row that had code mode. A changed code renames the
/// row; the database carries the new code into dish templates and menus. SQL errors throw.
void write_food_record(const QSqlDatabase& db, const QString& mode, const QHash<QString, QString>& values);

/** The range of a nutrient column over the whole table. */
struct FoodValueRange
{
    double min = 0;
    double max = 0;
};
/// Ranges of every numeric column over the table except the food with code exceptCode.
QHash<QString, FoodValueRange> load_food_value_ranges(const QSqlDatabase& db, const QString& exceptCode);

/// Plausibility marks: control name -> why its value looks wrong. Energy against
/// 4 x protein + 9 x fat + 4 x carbohydrate + 2 x fibre (15 %), kJ against kcal (2 %),
/// negative values, values ten times outside the table's range, edible portion above 100.
/// Marks do not block saving: the editor asks once (plausibility_question) before it saves.
QHash<QString, QString> food_plausibility(const FoodForm& form, const QHash<QString, FoodValueRange>& ranges);

/// The question asked on "保存" while values are marked: "这些数值可能不合理", each marked
/// field's label with its reasons in form order, then "仍然保存吗?".
QString plausibility_question(const QHash<QString, QString>& marks);
