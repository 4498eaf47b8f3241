#pragma once

#include "accounts/account_list_form.h"

class QPushButton;
class QWidget;

namespace Ui {
class TForm6;
}

/**
 * The administrative-unit accounts ("用户列表" of the supervising offices): the service table
 * "school_manager", narrowed by a city tree, with editing of a unit's contact data and managed
 * districts, deletion of units that are not active, and the service's PDF listing.
 */
class TForm6 : public AccountListForm
{
    Q_OBJECT
public:
    /// The tree's "no node" mark.
    static constexpr int no_node = 1000;

    explicit TForm6(const ServiceAccess& context, QWidget* parent = nullptr);
    ~TForm6() override;

    QPushButton* btn2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;

    void btn2Click();

private:
    std::unique_ptr<Ui::TForm6> ui;
};

/// Opens the administrative-unit account window modally and frees it when it closes.
void open_unit_accounts(QWidget* parent, const ServiceAccess& context);
