/*
 * Edits an administrative unit in a modal dialog. edit() builds the dialog, loads the values with
 * setValues, runs it, and copies values() back only when 保存 accepted it. The scope text is split
 * into one list entry per piece with accounts::split_scope, and is rebuilt from the list in order
 * with join_scope. 增加 picks an entry with TForm25::pick against the given database, and 保存 is
 * checked by accounts::validate_unit on name and address.
 */
#include "accounts/frm_gov.h"

#include "accounts/core/account_rules.h"
#include "accounts/form25.h"
#include "platform/dialog_place.h"
#include "platform/prompt.h"
#include "ui_frm_gov.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

Tfrm_gov::Tfrm_gov(QWidget* parent, const QSqlDatabase& db)
    : QDialog(parent), ui(std::make_unique<Ui::Tfrm_gov>()), m_db(db)
{
    ui->setupUi(this);
    fix_dialog_border(*this);
    // The name identifies the unit on the service (its unique column): the update selects the
    // unit by id and never sends the name, so it is shown but not edited here.
    ui->Edit1->setReadOnly(true);
    ui->Edit1->setToolTip(QStringLiteral("名称是单位的唯一标识，保存时不会发送，因此不能修改"));
    connect(ui->Button1, &QPushButton::clicked, this, &Tfrm_gov::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &Tfrm_gov::Button2Click);
    connect(ui->Button6, &QPushButton::clicked, this, &Tfrm_gov::Button6Click);
    connect(ui->Button3, &QPushButton::clicked, this, &Tfrm_gov::Button3Click);
}

Tfrm_gov::~Tfrm_gov() = default;

void Tfrm_gov::setValues(const GovValues& v)
{
    ui->Edit1->setText(v.unitname);
    ui->Edit2->setText(v.unitaddr);
    ui->Edit4->setText(v.linker);
    ui->Edit3->setText(v.linkertel);
    ui->ListBox1->clear();
    ui->ListBox1->addItems(accounts::split_scope(v.scope));
}

GovValues Tfrm_gov::values() const
{
    GovValues v;
    v.unitname = ui->Edit1->text();
    v.unitaddr = ui->Edit2->text();
    v.linker = ui->Edit4->text();
    v.linkertel = ui->Edit3->text();
    QStringList entries;
    for (int i = 0; i < ui->ListBox1->count(); ++i)
        entries << ui->ListBox1->item(i)->text();
    v.scope = accounts::join_scope(entries);
    return v;
}

void Tfrm_gov::Button1Click()
{
    // The texts already listed are handed to the picker. The list grows only when pick returns a
    // value.
    QStringList listed;
    for (int i = 0; i < ui->ListBox1->count(); ++i)
        listed << ui->ListBox1->item(i)->text();
    if (const std::optional<QString> entry = TForm25::pick(this, m_db, listed))
        ui->ListBox1->addItem(*entry);
}

void Tfrm_gov::Button2Click()
{
    QListWidgetItem* item = ui->ListBox1->currentItem();
    // A current item can remain after its selection is cleared, so both a current item and its
    // selection are required before anything is removed.
    if (!item || !item->isSelected()) {
        prompt::message(this, QStringLiteral("没有选择区域可被删除"));
        return;
    }
    // takeItem detaches the item and returns ownership to the caller, so it is deleted here.
    delete ui->ListBox1->takeItem(ui->ListBox1->row(item));
}

void Tfrm_gov::Button6Click()
{
    const QString problem = accounts::validate_unit(ui->Edit1->text(), ui->Edit2->text());
    if (!problem.isEmpty()) {
        prompt::message(this, problem);
        return;
    }
    accept();
}

void Tfrm_gov::Button3Click()
{
    reject();
}

bool Tfrm_gov::edit(QWidget* parent, GovValues& values, const QSqlDatabase& db)
{
    Tfrm_gov dlg(parent, db);
    dlg.setValues(values);
    centre_on_main_window(dlg, parent);
    // Only an accepted dialog writes back. Cancel or the title bar leaves the caller's values
    // untouched and returns false.
    if (dlg.exec() != QDialog::Accepted)
        return false;
    values = dlg.values();
    return true;
}
