#pragma once

#include "remote/service_access.h"

#include <QDialog>
#include <memory>

namespace content_ui {
class EditorHost;
}
namespace Ui {
class Tfrm_help_show;
}

/// Whether a view signs in first (pages shown only to a signed-in editor of their unit).
enum class ViewSignIn { No, Yes };

/**
 * A published page of the service (help article, knowledge article or notice) as the users
 * see it, in one browser filling the window. Unless asked to sign in first, the page is
 * requested with the cookies the program's browser already holds.
 */
class Tfrm_help_show : public QDialog
{
    Q_OBJECT
public:
    /// page: url_help_show or url_notice_show; query: "help_id=" or "food_id=" plus the id.
    /// access: the unit and the sign-in of the page.
    Tfrm_help_show(QWidget* parent, const ServiceAccess& access, const QString& page, const QString& query,
                   const QString& caption, ViewSignIn sign_in = ViewSignIn::No);
    ~Tfrm_help_show() override;

    content_ui::EditorHost* host = nullptr;
    /// The address the window loads.
    QString address() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    ServiceAccess m_access;
    std::unique_ptr<Ui::Tfrm_help_show> ui;
    QString m_page;
    QString m_query;
    ViewSignIn m_signIn;
    bool m_shown = false;
};

/// Shows a page modally and frees the window afterwards.
void show_page_modal(QWidget* parent, const ServiceAccess& access, const QString& page, const QString& query,
                     const QString& caption, ViewSignIn sign_in = ViewSignIn::No);
/// Shows a page without blocking; the window frees itself when closed.
Tfrm_help_show* show_page(QWidget* parent, const ServiceAccess& access, const QString& page, const QString& query,
                          const QString& caption);
