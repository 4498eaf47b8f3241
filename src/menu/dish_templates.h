#pragma once

#include "food/food_choice.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

/**
 * Dish templates (food_m_a) and their ingredients (food_m_b) on a local connection: reading,
 * the quick search, the name rules of the template dialog, saving a template, and the
 * ingredient rows. No widgets; every function takes the connection it works on and reports
 * a database failure by throwing SqlError unless it says otherwise.
 */
namespace dish_templates {

/** One row of food_m_a. */
struct Template
{
    qint64 BH = 0;
    QString CNAME;
    QString CATNAME;
    int catid = 5000;
    QString PYM;
    QString maker;
};

/** One ingredient row of food_m_b (the same shape serves a dish's ingredient list). */
struct Ingredient
{
    QString FBH;
    QString FFN;
    double W = 0;
};

/// Messages of the template window and dialog.
inline const QString kNameEmpty = QStringLiteral("编号不能为空白");
inline const QString kNewNameTaken = QStringLiteral("新增食物名称不能和原来的重复!");
inline const QString kEditedNameTaken = QStringLiteral("修改后食物名称不能和原来的重复!");
inline const QString kSaveFailedPrefix = QStringLiteral("请避免名称重复");
inline const QString kSelectOne = QStringLiteral("请选择一条记录");
inline const QString kNoTemplate = QStringLiteral("请先选择一个食物模板");
inline const QString kWeightInvalid = kChooseBadWeight;
/// "名称过长" with the limit, for a name longer than the column holds.
QString name_too_long(int limit);

/// The dish categories of food_e_cat in id order (the dialog's drop-down).
QStringList dish_categories(const QSqlDatabase& db);
/// catid of a drop-down position: 5001 + position, 5000 when nothing was chosen (-1).
int catid_of_position(int position);

/// All templates in the table's order ("select * from food_m_a").
QList<Template> load_templates(const QSqlDatabase& db);
/// The ingredients of a template ("select * from food_m_b where BH=:A").
QList<Ingredient> load_ingredients(const QSqlDatabase& db, qint64 bh);

/// Whether a template passes the quick search: its number, name or pinyin code contains the
/// upper-cased text (letters compared without regard to case). An empty text keeps every row.
bool matches_search(const Template& t, const QString& text);

/// The longest name the column holds (food_m_a.CNAME or food_cookbook_a.CNAME, by table);
/// 0 when the schema does not say.
int name_limit(const QSqlDatabase& db, const QString& table);

/** What the template dialog's "保存" asks for. */
struct TemplateEdit
{
    bool is_new = true;
    qint64 BH = 0;    ///< the edited template (edit mode)
    QString name;     ///< as typed
    QString category; ///< the drop-down text
    int category_position = -1;
    QString PYM;
    QString maker; ///< the operator's name
};

/// The name rules, in order: empty (after trimming) → kNameEmpty; longer than the column →
/// name_too_long; another template with the trimmed name → kNewNameTaken / kEditedNameTaken.
/// Empty when the name may be saved.
QString check_name(const QSqlDatabase& db, const TemplateEdit& edit);

/** The outcome of saving a template. */
struct SaveResult
{
    bool saved = false;
    qint64 BH = 0;
    QString message; ///< kSaveFailedPrefix + the database's text when the row was refused
};

/// Stores the template: a new one draws its BH from the counter "food_m_a". The name is
/// stored as typed; catid from the category position. Refused rows are reported, not thrown.
/// Does not check the name rules (check_name does).
SaveResult save_template(const QSqlDatabase& db, const TemplateEdit& edit);

/// Deletes the template row; its ingredient rows go with it (schema rule).
void delete_template(const QSqlDatabase& db, qint64 bh);

/// Weight check shared with the dish editor: finite and not negative (the chooser's rule).
bool weight_ok(double w);

/// Adds an ingredient to a template. Refuses (AppError with kNoTemplate or
/// kWeightInvalid) when no template is given or the weight is not valid; a food the template
/// already holds is refused by the table's key (SqlError).
void add_ingredient(const QSqlDatabase& db, qint64 bh, const Ingredient& item);
/// Replaces the ingredient (old_fbh) of the template by item.
void update_ingredient(const QSqlDatabase& db, qint64 bh, const QString& old_fbh, const Ingredient& item);
/// Removes the ingredient.
void delete_ingredient(const QSqlDatabase& db, qint64 bh, const QString& fbh);

} // namespace dish_templates
