/*
 * Runs the recharge dialog. setAccount fills the account fields, and charge runs the dialog
 * modally and returns the trimmed amount only when it is accepted. Confirming keeps the dialog
 * open with the problem text whenever accounts::validate_recharge returns one.
 */
#include "accounts/form2.h"

#include "accounts/core/account_rules.h"
#include "platform/dialog_place.h"
#include "platform/prompt.h"
#include "ui_form2.h"

#include <QPushButton>

TForm2::TForm2(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    fix_dialog_border(*this);
    connect(ui->btn1, &QPushButton::clicked, this, &TForm2::btn1Click);
    connect(ui->btn2, &QPushButton::clicked, this, &TForm2::btn2Click);
    ui->schcharge->setFocus();
}

TForm2::~TForm2() = default;

void TForm2::setAccount(const QString& id, const QString& name, const QString& balance)
{
    ui->schid->setText(id);
    ui->schname->setText(name);
    ui->schvalue->setText(balance);
}

QString TForm2::amount() const
{
    return ui->schcharge->text().trimmed();
}

void TForm2::btn1Click()
{
    // The balance is read back from the shown field, so setAccount must run before confirming; an
    // empty text means both values passed.
    const QString problem = accounts::validate_recharge(ui->schvalue->text(), amount());
    if (!problem.isEmpty()) {
        prompt::message(this, problem);
        return;
    }
    accept();
}

void TForm2::btn2Click()
{
    reject();
}

std::optional<QString> TForm2::charge(QWidget* parent, const QString& id, const QString& name, const QString& balance)
{
    TForm2 dlg(parent);
    dlg.setAccount(id, name, balance);
    centre_on_main_window(dlg, parent);
    // Cancelling and closing the window both give nullopt.
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.amount();
}
