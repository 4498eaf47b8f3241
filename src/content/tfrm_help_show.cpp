#include "content/tfrm_help_show.h"

#include "app/data_module.h"
#include "content/editor_host.h"
#include "content/editor_rules.h"
#include "ui_tfrm_help_show.h"

#include <QShowEvent>

Tfrm_help_show::Tfrm_help_show(QWidget* parent, const QString& page, const QString& query, const QString& caption,
                               ViewSignIn sign_in)
    : QDialog(parent), ui(std::make_unique<Ui::Tfrm_help_show>()), m_page(page), m_query(query), m_signIn(sign_in)
{
    ui->setupUi(this);
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    host = new content_ui::EditorHost(ui->browserHost, content_ui::EditorHost::Styling::View, this);
    connect(host, &content_ui::EditorHost::closeRequested, this, &QDialog::close);
}

Tfrm_help_show::~Tfrm_help_show() = default;

QString Tfrm_help_show::address() const
{
    return editor_rules::editor_address(m_page, m_query, DataModule1 ? DataModule1->usegroup.unit_id : QStringLiteral("1"));
}

void Tfrm_help_show::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        if (m_signIn == ViewSignIn::Yes && DataModule1)
            host->sign_in(DataModule1->usegroup.url_edit);
        host->navigate(address(), false);
    }
}

void show_page_modal(QWidget* parent, const QString& page, const QString& query, const QString& caption,
                     ViewSignIn sign_in)
{
    Tfrm_help_show w(parent, page, query, caption, sign_in);
    w.exec();
}

Tfrm_help_show* show_page(QWidget* parent, const QString& page, const QString& query, const QString& caption)
{
    auto* w = new Tfrm_help_show(parent, page, query, caption);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setModal(false);
    w->show();
    return w;
}
