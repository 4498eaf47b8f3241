#pragma once

#include "accounts/account_list_form.h"

#include <QTimer>

class QLabel;
class QPushButton;
class QWidget;

namespace accounts {
class WindowRechargeEnv;
}

namespace Ui {
class TForm7;
}

/**
 * The personal accounts ("个人用户"): the service table "school" restricted to personal rows,
 * narrowed by the city/district tree, with the recharge of an account's balance (and its
 * line in the recharge log), deletion of accounts that are not active, and the PDF listing.
 *
 * A recharge whose outcome the service has not told is kept and settled while the window is
 * open (every few seconds once its check is due, and before the account is recharged again);
 * the operator is told the outcome when it is known, and LabelPending says what is open.
 */
class TForm7 : public AccountListForm
{
    Q_OBJECT
public:
    /// The tree's "no node" mark.
    static constexpr int no_node = 10000;

    explicit TForm7(const ServiceAccess& context, QWidget* parent = nullptr);
    ~TForm7() override;

    QPushButton* btn6 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;
    QLabel* LabelPending = nullptr;

    void btn6Click();
    /// Settles the kept recharges whose check is due (all when force is set; of one account
    /// when uid is given) and tells their outcomes; nothing while a recharge or another
    /// settlement is under way.
    void settleDue(const QString& uid = {}, bool force = false);

protected:
    void afterFirstPage() override;

private:
    /// The grid row of an account, -1 when the page does not show it.
    int rowOfAccount(const QString& uid) const;
    /// Shows in LabelPending what is still open.
    void showPending();

    std::unique_ptr<Ui::TForm7> ui;
    std::unique_ptr<accounts::WindowRechargeEnv> m_recharge;
    QTimer m_settleTimer;
    bool m_busy = false;
};

/// Opens the personal account window modally and frees it when it closes.
void open_personal_accounts(QWidget* parent, const ServiceAccess& context);
