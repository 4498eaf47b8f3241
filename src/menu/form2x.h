#pragma once

#include "menu/dish_store.h"

#include <QDate>
#include <QDialog>
#include <QSqlDatabase>
#include <memory>

class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace Ui {
class TForm2X;
}

/** The dish of a slot that "修改" works on: its number and name in food_cookbook_a. */
struct CurrentDish
{
    qint64 BH = 0;
    QString CNAME;
};

/**
 * The dish composition dialog ("食物及原材料构成"): a dish's name and its ingredient list,
 * filled by hand through the ingredient chooser or copied from a dish template. "确定" stores
 * the dish in its slot while the dialog is open, so a failed write is said and leaves what was
 * typed in place; leaving with changes unsaved asks first.
 */
class TForm2X : public QDialog
{
    Q_OBJECT
public:
    TForm2X(QWidget* parent, const QSqlDatabase& db);
    ~TForm2X() override;

    /// Modify mode: the dish's number, name and stored ingredients (does not set the changed flag).
    void load(qint64 sid, const CurrentDish& dish);
    /// Where "确定" stores the dish: its slot, and in modify mode the dish row it replaces.
    void setTarget(const dish_store::DishSlot& slot, qint64 replaceBh);
    /// True once the dish was stored; savedBH() is its number then.
    bool written() const { return m_written; }
    qint64 savedBH() const { return m_savedBH; }

    qint64 BH() const { return m_BH; }
    bool changed() const { return m_changed; }
    QString dishName() const;
    QList<dish_store::Ingredient> items() const;

    QLineEdit* Edit1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr, *Button5 = nullptr,
                *Button6 = nullptr;

    void Edit1Change();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    /// "取消", Esc and the title bar: changes not stored are dropped only when the user agrees.
    void reject() override;

private:
    void setItems(const QList<dish_store::Ingredient>& items);
    void appendItem(const dish_store::Ingredient& item);

    std::unique_ptr<Ui::TForm2X> ui;
    QSqlDatabase m_db;
    qint64 m_BH = 0;
    QString m_remembered;
    bool m_changed = false;
    dish_store::DishSlot m_slot;
    qint64 m_replace = 0;
    bool m_modify = false;
    bool m_written = false;
    qint64 m_savedBH = 0;
};

/// Adds (mode 0) or modifies (mode 1, the dish `current` of the slot) a dish of menu sid in
/// the meal slot cat on weekday (1 = Monday) of the menu planned for sdate: shows the dialog,
/// which stores the dish with its ingredients in one transaction on "确定" (a failed write is
/// shown there and the dialog stays open). True when something was written; false when the
/// dialog was left or nothing changed. saved_bh receives the stored dish's number.
bool edit_dish(QWidget* parent, const QSqlDatabase& db, int mode, qint64 sid, const QString& cat, int weekday,
               const QDate& sdate, const CurrentDish& current = {}, qint64* saved_bh = nullptr);
