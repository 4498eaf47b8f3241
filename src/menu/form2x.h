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
 * filled by hand through the ingredient chooser or copied from a dish template. It only
 * edits; edit_dish stores what it gives back.
 */
class TForm2X : public QDialog
{
    Q_OBJECT
public:
    TForm2X(QWidget* parent, const QSqlDatabase& db);
    ~TForm2X() override;

    /// Modify mode: the dish's number, name and stored ingredients (does not set the changed flag).
    void load(qint64 sid, const CurrentDish& dish);

    qint64 BH() const { return m_BH; }
    bool changed() const { return m_changed; }
    QString dishName() const;
    QList<dish_store::Ingredient> items() const;

    QLineEdit* Edit1 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr, *Button4 = nullptr,
                *Button5 = nullptr;

    void Edit1Change();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();

private:
    void setItems(const QList<dish_store::Ingredient>& items);
    void appendItem(const dish_store::Ingredient& item);

    std::unique_ptr<Ui::TForm2X> ui;
    QSqlDatabase m_db;
    qint64 m_BH = 0;
    QString m_remembered;
    bool m_changed = false;
};

/// Adds (mode 0) or modifies (mode 1, the dish `current` of the slot) a dish of menu sid in
/// the meal slot cat on weekday (1 = Monday) of the menu planned for sdate: shows the dialog
/// and stores the dish with its ingredients in one transaction. True when something was
/// written; false when the dialog was closed, nothing changed, or the save failed (then the
/// failure has been shown and the slot is as it was). saved_bh receives the stored dish's number.
bool edit_dish(QWidget* parent, const QSqlDatabase& db, int mode, qint64 sid, const QString& cat, int weekday,
               const QDate& sdate, const CurrentDish& current = {}, qint64* saved_bh = nullptr);
