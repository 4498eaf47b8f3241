#pragma once

#include "menu/menu_analysis.h"
#include "menu/menu_context.h"
#include "menu/slot_snapshot.h"

#include <QDate>
#include <QDialog>
#include <QUndoStack>
#include <array>
#include <memory>

namespace Ui {
class Tplan_food_week_form;
}
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTabWidget;
class QTableWidget;
class QChartView;
class DesignerExtras;

/**
 * "一周食谱": the dishes of each meal slot of each weekday of one menu, the day's nutrients
 * against the menu's targets, the analysis of the whole week with charts, and its written
 * evaluation. Every dish change is written at once and can be undone and redone while the
 * window is open, each step in one transaction.
 */
class Tplan_food_week_form : public QDialog
{
    Q_OBJECT
public:
    /** One meal slot: its text, grid and buttons; shown when the menu serves it. */
    struct Slot
    {
        QString text;
        QTableWidget* grid = nullptr;
        QPushButton* add = nullptr;
        QPushButton* modify = nullptr;
        QPushButton* remove = nullptr;
        bool shown = true;
        QList<qint64> dishIds; ///< BH per grid row
    };

    Tplan_food_week_form(const MenuContext& ctx, qint64 sid, QWidget* parent = nullptr);
    ~Tplan_food_week_form() override;

    QLabel* st_fooddate = nullptr;
    QLabel* st_foodname = nullptr;
    QLabel* st_engstand = nullptr;
    QTabWidget* pgc1 = nullptr;
    QTabBar* tbc1 = nullptr;
    QTableWidget* everyday = nullptr;
    QTableWidget* grid11 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label6 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* btn19 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* undoButton = nullptr;
    QPushButton* redoButton = nullptr;
    QChartView* nutrientChart = nullptr;
    QChartView* mealChart = nullptr;

    /// The six slots in the order 早餐, 午餐, 晚餐, 早点, 午点, 晚点 (grid1 .. grid6).
    std::array<Slot, 6> slots_;

    void FormShow();
    void load_day();
    void refresh_day_comparison();
    void load_week_analysis();
    void btn19Click();
    void addClick(int slot);
    void modifyClick(int slot);
    void removeClick(int slot);

    int weekday() const;
    /// Shows a weekday's tab (loading it) or reloads the day when it is shown already.
    void show_day(int weekday);
    qint64 sid() const { return m_sid; }
    QUndoStack& history() { return m_history; }
    const ResultTable& comparison() const { return m_comparison; }
    const ResultTable& analysis() const { return m_analysis; }

private:
    /// Runs the dish editor for a slot (mode 0 add, 1 modify) and records the change.
    void editDish(int slot, int mode);
    /// Records a change of a slot already written, so that it can be undone.
    void recordChange(const SlotSnapshot& before, const SlotSnapshot& after, const QString& text);
    void updateCharts();
    /// Makes the evaluation memo as tall as its text.
    void fitMemo();

    std::unique_ptr<Ui::Tplan_food_week_form> ui;
    MenuContext m_ctx;
    qint64 m_sid = 0;
    QDate m_planDate;
    QString m_dris;
    QStringList m_served; ///< the slots the menu serves, in menu order
    ResultTable m_comparison;
    ResultTable m_analysis;
    QUndoStack m_history;
    DesignerExtras* m_extras = nullptr; ///< cost, allergens, purchase list, Excel (owned by the window)
};

/// Shows the designer for a menu modally and frees it.
void show_week_designer(QWidget* parent, const MenuContext& ctx, qint64 sid);
