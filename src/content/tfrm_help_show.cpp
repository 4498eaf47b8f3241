/*
 * Tfrm_help_show is a dialog whose EditorHost, styled for viewing, shows one published page of the
 * service. address() builds the page address from the page, the query and the unit id in the
 * settings. The first showEvent that is not spontaneous optionally signs in at url_edit, then
 * navigates to that address. show_page_modal runs the dialog on the stack. show_page creates it on
 * the heap, with deletion on close, and does not block.
 */
#include "content/tfrm_help_show.h"

#include "content/editor_host.h"
#include "content/editor_rules.h"
#include "ui_tfrm_help_show.h"

#include <QShowEvent>

Tfrm_help_show::Tfrm_help_show(QWidget* parent, const ServiceAccess& access, const QString& page, const QString& query,
                               const QString& caption, ViewSignIn sign_in)
    : QDialog(parent), m_access(access), ui(std::make_unique<Ui::Tfrm_help_show>()), m_page(page), m_query(query),
      m_signIn(sign_in)
{
    ui->setupUi(this);
    setWindowTitle(caption);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    host = new content_ui::EditorHost(ui->browserHost, content_ui::EditorHost::Styling::View, this, m_access);
    // Closing requested from inside the page closes the dialog.
    connect(host, &content_ui::EditorHost::closeRequested, this, &QDialog::close);
}

Tfrm_help_show::~Tfrm_help_show() = default;

QString Tfrm_help_show::address() const
{
    return editor_rules::editor_address(m_page, m_query, m_access.settings.unit_id);
}

void Tfrm_help_show::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // m_shown makes the page load only on the first real show. Spontaneous show events, which come
    // from the window system, never trigger it.
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        if (m_signIn == ViewSignIn::Yes)
            host->sign_in(m_access.settings.url_edit);
        host->navigate(address(), false);
    }
}

void show_page_modal(QWidget* parent, const ServiceAccess& access, const QString& page, const QString& query,
                     const QString& caption, ViewSignIn sign_in)
{
    // The stack window is destroyed when exec() returns.
    Tfrm_help_show w(parent, access, page, query, caption, sign_in);
    w.exec();
}

Tfrm_help_show* show_page(QWidget* parent, const ServiceAccess& access, const QString& page, const QString& query,
                          const QString& caption)
{
    auto* w = new Tfrm_help_show(parent, access, page, query, caption);
    // WA_DeleteOnClose frees the heap window when it closes; the returned pointer is not valid
    // after that.
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setModal(false);
    w->show();
    return w;
}
