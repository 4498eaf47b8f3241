#pragma once

#include "menu/menu_context.h"
#include "menu/menu_creation.h"

#include <QDialog>
#include <QTimer>
#include <memory>
#include <optional>

namespace Ui {
class Tnew_food_paper_info;
}
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

/**
 * "日期选择": the week, the DRIs basis and the description of a new menu or a copy. The week
 * choices set the dates; "自定义" lets the user pick a start that moves to its Monday.
 */
class Tnew_food_paper_info : public QDialog
{
    Q_OBJECT
public:
    Tnew_food_paper_info(const QSqlDatabase& db, qint64 source_sid, const QDate& today, QWidget* parent = nullptr);
    ~Tnew_food_paper_info() override;

    QComboBox* cb1 = nullptr;
    QDateEdit* sdate = nullptr;
    QDateEdit* edate = nullptr;
    QLineEdit* Edit1 = nullptr;
    QComboBox* DRIS = nullptr;
    QLabel* source_id = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QTimer tmr1;

    void FormShow();
    void cb1Change();
    void sdateChange();
    void tmr1Timer();
    void Button1Click();

    PlanWeek week() const;

private:
    std::unique_ptr<Ui::Tnew_food_paper_info> ui;
    QSqlDatabase m_db;
    qint64 m_source = 0;
    QDate m_today;
    int m_choice = -1; ///< the week choice in force, restored when a choice is refused
};

/// Shows the dialog; the chosen week, basis and description, or nothing when cancelled.
/// The maker and the time are left to the caller.
std::optional<NewMenuInfo> ask_new_menu(QWidget* parent, const QSqlDatabase& db, qint64 source_sid,
                                        const QDate& today = QDate::currentDate());

/** What create_menu did: whether the user confirmed, and the new menu (0 when writing failed). */
struct CreatedMenu
{
    bool confirmed = false;
    qint64 sid = 0;
};

/// Asks for the week of a new menu (source_sid 0) or a copy and writes it in one transaction;
/// a failure shows "发生错误:" with its text and leaves nothing behind.
CreatedMenu create_menu(QWidget* parent, const MenuContext& ctx, qint64 source_sid);
