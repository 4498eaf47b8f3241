#pragma once

#include "accounts/account_list_form.h"

class QPushButton;
class QWidget;

/**
 * The kindergarten accounts ("用户列表"): the service table "school" restricted to
 * enterprise-type rows, narrowed by a city/district tree from the local code tables, with
 * editing of an account's contact data, deletion of accounts that are not active, and the
 * current page as CSV plus the service's PDF listing.
 */
namespace Ui {
class TForm5;
}

class TForm5 : public AccountListForm
{
    Q_OBJECT
public:
    /// The tree's "no node" mark.
    static constexpr int no_node = 10000;

    explicit TForm5(const ServiceAccess& context, QWidget* parent = nullptr);
    ~TForm5() override;

    QPushButton* btn2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    void btn2Click();

protected:
    void beforeReport(const QString& report_dir) override;

private:
    std::unique_ptr<Ui::TForm5> ui;
};

/// Opens the kindergarten account window modally and frees it when it closes.
void open_kindergarten_accounts(QWidget* parent, const ServiceAccess& context);
