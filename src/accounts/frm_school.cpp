/*
 * Edits a kindergarten account in a modal dialog. edit() fills the fields from SchoolValues, runs
 * the dialog, and copies the fields back only when 保存 passed validate(). The field-to-member
 * mapping in setValues and values() must stay mirrored, or edited text ends up in the wrong
 * member.
 */
#include "accounts/frm_school.h"

#include "platform/dialog_place.h"
#include "platform/prompt.h"
#include "ui_frm_school.h"

#include <QPushButton>

Tfrm_school::Tfrm_school(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::Tfrm_school>())
{
    ui->setupUi(this);
    fix_dialog_border(*this);
    connect(ui->Button6, &QPushButton::clicked, this, &Tfrm_school::Button6Click);
    connect(ui->Button3, &QPushButton::clicked, this, &Tfrm_school::Button3Click);
}

Tfrm_school::~Tfrm_school() = default;

// Checks name, address and manager in that order and returns only the first failure. A record
// missing both name and address therefore reports only "名称必须输入".
QString Tfrm_school::validate(const SchoolValues& v)
{
    if (v.unitname.isEmpty())
        return QStringLiteral("名称必须输入");
    if (v.unitaddr.isEmpty())
        return QStringLiteral("地址必须输入");
    if (v.manager.isEmpty())
        return QStringLiteral("负责人必须输入");
    return {};
}

void Tfrm_school::setValues(const SchoolValues& v)
{
    ui->u_school->setText(v.unitname);
    ui->u_city->setText(v.city);
    ui->u_area->setText(v.area);
    ui->u_street->setText(v.street);
    ui->u_addr->setText(v.unitaddr);
    ui->u_man->setText(v.manager);
    ui->uman_mob->setText(v.manager_mob);
    ui->uman_tel->setText(v.manager_tel);
    ui->u_doctor->setText(v.doctor);
    // The doctor's phone is shown in u_doctor_mob, and values() reads it back from the same field.
    ui->u_doctor_mob->setText(v.doctor_tel);
}

SchoolValues Tfrm_school::values() const
{
    SchoolValues v;
    v.unitname = ui->u_school->text();
    v.city = ui->u_city->text();
    v.area = ui->u_area->text();
    v.street = ui->u_street->text();
    v.unitaddr = ui->u_addr->text();
    v.manager = ui->u_man->text();
    v.manager_mob = ui->uman_mob->text();
    v.manager_tel = ui->uman_tel->text();
    v.doctor = ui->u_doctor->text();
    v.doctor_tel = ui->u_doctor_mob->text();
    return v;
}

void Tfrm_school::Button6Click()
{
    // Validates the texts as currently entered, not the values passed to setValues.
    const QString problem = validate(values());
    if (!problem.isEmpty()) {
        prompt::message(this, problem);
        return;
    }
    accept();
}

void Tfrm_school::Button3Click()
{
    reject();
}

bool Tfrm_school::edit(QWidget* parent, SchoolValues& values)
{
    Tfrm_school dlg(parent);
    dlg.setValues(values);
    centre_on_main_window(dlg, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    values = dlg.values();
    return true;
}
