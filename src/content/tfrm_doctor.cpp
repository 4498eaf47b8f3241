/*
 * Shows one application record in a fixed-size dialog. The given values fill the fields, and an
 * embedded browser shows the service page for the record's id after a sign-in.
 */
#include "content/tfrm_doctor.h"

#include "content/editor_host.h"
#include "ui_tfrm_doctor.h"

#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

Tfrm_doctor::Tfrm_doctor(QWidget* parent, const ServiceAccess& access, const QStringList& values)
    : QDialog(parent), m_access(access), ui(std::make_unique<Ui::Tfrm_doctor>()), m_values(values)
{
    ui->setupUi(this);
    c_id = ui->c_id;
    c_app = ui->c_app;
    c_sdate = ui->c_sdate;
    c_unitid = ui->c_unitid;
    c_unitname = ui->c_unitname;
    c_doctor = ui->c_doctor;
    c_sex = ui->c_sex;
    c_tel = ui->c_tel;
    c_city = ui->c_city;
    c_area = ui->c_area;
    Button2 = ui->Button2;
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(size());
    // The browser is placed inside the form's browserHost widget, and the emulation entry is
    // written before any page is asked for.
    host = new content_ui::EditorHost(ui->browserHost, content_ui::EditorHost::Styling::Editor, this, m_access);
    content_ui::set_browser_emulation(m_access.settings.program_dir);
    connect(Button2, &QPushButton::clicked, this, &QDialog::close);
}

Tfrm_doctor::~Tfrm_doctor() = default;

QString Tfrm_doctor::address() const
{
    // value gives an empty string for a missing index, so an empty list asks for the page with an
    // empty id.
    return m_access.settings.url_help_show + QStringLiteral("?doctor_apply_id=") + m_values.value(0);
}

void Tfrm_doctor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The fields are filled and the page asked for once, on the first show the program causes.
    if (m_shown || event->spontaneous())
        return;
    m_shown = true;
    // Values are read by position, 0 to 9, into c_id, c_unitid, c_city, c_area, c_unitname,
    // c_doctor, c_sex, c_tel, c_app and c_sdate. A short list leaves the rest empty.
    c_id->setText(m_values.value(0));
    c_unitid->setText(m_values.value(1));
    c_city->setText(m_values.value(2));
    c_area->setText(m_values.value(3));
    c_unitname->setText(m_values.value(4));
    c_doctor->setText(m_values.value(5));
    c_sex->setText(m_values.value(6));
    c_tel->setText(m_values.value(7));
    c_app->setText(m_values.value(8));
    c_sdate->setText(m_values.value(9));
    // The application names a person: the service shows it to a signed-in administrator only,
    // so the window signs in (handing the cookies to the browser) before it asks for the page.
    host->sign_in(m_access.settings.url_edit);
    host->navigate(address(), false);
}
