/*
 * Runs the district picker. The city combo is filled from the local code tables, each city change
 * refills the district combo, and pick runs the dialog modally. It returns the city-district entry
 * that 添加 accepted, or nullopt. An entry already in the caller's list is refused with a message,
 * and the dialog stays open.
 */
#include "accounts/form25.h"

#include "accounts/core/account_rules.h"
#include "accounts/core/local_codes.h"
#include "platform/dialog_place.h"
#include "platform/prompt.h"
#include "ui_form25.h"

#include <QComboBox>
#include <QPushButton>

TForm25::TForm25(QWidget* parent, const QSqlDatabase& db, const QStringList& listed)
    : QDialog(parent), ui(std::make_unique<Ui::TForm25>()), m_db(db), m_listed(listed)
{
    ui->setupUi(this);
    fix_dialog_border(*this);
    ui->ComboBox1->addItems(accounts::city_names(m_db));
    ui->ComboBox1->setCurrentIndex(ui->ComboBox1->count() > 0 ? 0 : -1);
    // The call is made once by hand because the signal is connected only after the first fill;
    // this is how the first city's districts appear at start.
    ComboBox1Change();
    connect(ui->ComboBox1, &QComboBox::currentIndexChanged, this, &TForm25::ComboBox1Change);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm25::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm25::Button2Click);
}

TForm25::~TForm25() = default;

void TForm25::ComboBox1Change()
{
    // Clearing first keeps the previous city's districts from staying listed, and with no city
    // selected the list stays empty.
    ui->ComboBox2->clear();
    if (ui->ComboBox1->currentIndex() < 0)
        return;
    ui->ComboBox2->addItems(accounts::district_names(m_db, ui->ComboBox1->currentText()));
    ui->ComboBox2->setCurrentIndex(ui->ComboBox2->count() > 0 ? 0 : -1);
}

void TForm25::Button1Click()
{
    // Without any city there is nothing to add.
    if (ui->ComboBox1->currentIndex() < 0)
        return;
    const QString entry = accounts::district_entry(ui->ComboBox1->currentText(), ui->ComboBox2->currentText());
    if (m_listed.contains(entry)) {
        prompt::message(this, QStringLiteral("已经选择了，请选择其他的区域"));
        return;
    }
    m_chosen = entry;
    accept();
}

void TForm25::Button2Click()
{
    reject();
}

std::optional<QString> TForm25::pick(QWidget* parent, const QSqlDatabase& db, const QStringList& listed)
{
    TForm25 dlg(parent, db, listed);
    centre_on_main_window(dlg, parent);
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    return dlg.chosen();
}
