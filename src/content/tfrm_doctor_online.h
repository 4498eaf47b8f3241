#pragma once

#include "remote/service_access.h"
#include "remote/table/browser_form.h"

class QLabel;
class QPushButton;

namespace Ui {
class Tfrm_doctor_online;
}

/**
 * The health-doctor change review ("保健医生审核"): the applications of one review state at a
 * time, newest first; a pending application is approved or rejected after a confirmation, and
 * any application can be looked at in detail.
 */
class Tfrm_doctor_online : public TBrowserForm
{
    Q_OBJECT
public:
    explicit Tfrm_doctor_online(const ServiceAccess& access, QWidget* parent = nullptr);
    ~Tfrm_doctor_online() override;

    QLabel* Label3 = nullptr;
    QPushButton* b_pass = nullptr;
    QPushButton* b_nopass = nullptr;
    QPushButton* Button4 = nullptr;

    void ComboBox1Change();
    void b_passClick();
    void b_nopassClick();
    void Button4Click();

protected:
    void beforeFirstPage() override;
    void afterFirstPage() override;

private:
    /// Approve (pass) or reject the current application.
    void review(bool pass);

    std::unique_ptr<Ui::Tfrm_doctor_online> ui;
    ServiceAccess m_access;
};

/// Opens a review window without blocking; it frees itself when closed.
Tfrm_doctor_online* open_doctor_review(QWidget* parent, const ServiceAccess& access);
