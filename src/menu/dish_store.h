#pragma once

#include "menu/dish_templates.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>

/**
 * The dishes of a menu (food_cookbook_a) and their ingredients (food_cookbook_b) on a local
 * connection: reading a dish's ingredients and storing a dish. A dish is stored in one
 * transaction (the old row's removal, the dish row and every ingredient row): either the new
 * dish with all its ingredients is there afterwards, or everything is as it was.
 */
namespace dish_store {

using dish_templates::Ingredient;

/// Messages of the dish editor.
inline const QString kNameRequired = QStringLiteral("请输入或者选择一个食物库的食物名称!");
inline const QString kItemsRequired = QStringLiteral("请增加一个或者多个食材成分!");
inline const QString kConfirmRemove = QStringLiteral("确认删除当前的记录");
/// The start of the message of a failed save: the dish row (or the removal of the old one),
/// or one of its ingredient rows; the error's text follows.
inline const QString kDishNotSaved = QStringLiteral("菜品未保存: ");
inline const QString kItemsNotSaved = QStringLiteral("菜品的食材未保存，菜品未保存: ");

/** Where a dish belongs: its menu, meal slot, weekday (1 = Monday) and the menu's plan date. */
struct DishSlot
{
    qint64 sid = 0;
    QString cat;
    int weekday = 1;
    QDate sdate;
};

/// The ingredients of a dish (" select * from  food_cookbook_b where bh=:A and sid=:B"), in
/// the order they were stored.
QList<Ingredient> load_dish_ingredients(const QSqlDatabase& db, qint64 sid, qint64 bh);
/// The ingredients of a template (" select * from  food_m_b where bh=:A").
QList<Ingredient> load_template_ingredients(const QSqlDatabase& db, qint64 template_bh);

/// The dialog's checks on "确定": an empty (or blank) name, then an empty list; empty when it may close.
/// A name longer than the column holds (limit > 0) is refused too.
QString check_dish(const QString& name, int item_count, int limit = 0);

/** A dish to store. */
struct DishSave
{
    DishSlot slot;
    qint64 replace_bh = 0; ///< the dish row removed first (modify mode), 0 for none
    qint64 BH = 0;         ///< the dish's id; 0 draws a new one from "food_cookbook_a"
    QString name;
    QList<Ingredient> items;
};

/** The outcome of storing a dish. */
struct SaveResult
{
    bool written = false;
    qint64 BH = 0; ///< the stored dish's id
    QString error; ///< kDishNotSaved + text (the old row or the dish row failed) or kItemsNotSaved + text
                   ///< (an ingredient row); the weight message alone for an invalid weight
};

/// Test hook, run inside the transaction at a named point ("after_remove", "after_dish",
/// "after_item"); throwing SqlError there fails the save at that point.
using FailureProbe = std::function<void(const char* point)>;
void set_failure_probe(FailureProbe probe);

/// Stores the dish in one transaction on db. Weights are kept with four decimal places; an
/// invalid weight (negative, not finite) refuses the whole dish with the weight message.
SaveResult save_dish(const QSqlDatabase& db, const DishSave& dish);

} // namespace dish_store
