#pragma once

#include "content/article_list_form.h"

class QPushButton;

namespace Ui {
class Tfrm_notice_online;
}

/**
 * The notice centre ("通知中心"): the own unit's system notices, newest first, with writing,
 * changing and deleting a notice while it is unpublished, publishing it, and viewing it as its
 * recipients will see it.
 */
class Tfrm_notice_online : public ArticleListForm
{
    Q_OBJECT
public:
    explicit Tfrm_notice_online(const ServiceAccess& access, QWidget* parent = nullptr);
    ~Tfrm_notice_online() override;

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();

protected:
    void beforeFirstPage() override;

private:
    /// The current data row, or -1.
    int current_row() const;

    std::unique_ptr<Ui::Tfrm_notice_online> ui;
};

/// Opens a notice centre without blocking; it frees itself when closed.
Tfrm_notice_online* open_notice_centre(QWidget* parent, const ServiceAccess& access);
