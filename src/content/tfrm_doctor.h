#pragma once

#include "remote/service_access.h"

#include <QDialog>
#include <QStringList>
#include <memory>

class QLineEdit;
class QPushButton;

namespace content_ui {
class EditorHost;
}
namespace Ui {
class Tfrm_doctor;
}

/**
 * One health-doctor change application ("保健医生变更申请"): its fields read-only, and below
 * them the service's page of the application in an embedded browser.
 */
class Tfrm_doctor : public QDialog
{
    Q_OBJECT
public:
    /// values: the row's twelve cells in the order of the review list (id, unit_id, city,
    /// area, unit_name, cname, sex, tel, applydate, sdate, state, memo).
    /// access: the page of the application and the sign-in it needs.
    Tfrm_doctor(QWidget* parent, const ServiceAccess& access, const QStringList& values);
    ~Tfrm_doctor() override;

    QLineEdit *c_id = nullptr, *c_app = nullptr, *c_sdate = nullptr, *c_unitid = nullptr, *c_unitname = nullptr,
              *c_doctor = nullptr, *c_sex = nullptr, *c_tel = nullptr, *c_city = nullptr, *c_area = nullptr;
    QPushButton* Button2 = nullptr;
    content_ui::EditorHost* host = nullptr;

    /// The page address: url_help_show + "?doctor_apply_id=" + id (no unit id).
    QString address() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    ServiceAccess m_access;
    std::unique_ptr<Ui::Tfrm_doctor> ui;
    QStringList m_values;
    bool m_shown = false;
};
