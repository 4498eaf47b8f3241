#pragma once

#include "content/article_list_form.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace Ui {
class Tfrm_help_online;
}

/**
 * The help centre ("帮助中心"): the service's help articles of one help category at a time,
 * with writing, changing, deleting and viewing an article as the users see it.
 */
class Tfrm_help_online : public ArticleListForm
{
    Q_OBJECT
public:
    explicit Tfrm_help_online(const ServiceAccess& access, QWidget* parent = nullptr);
    ~Tfrm_help_online() override;

    QLabel* Label3 = nullptr;
    QComboBox* c_cat = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;

    void c_catChange();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

protected:
    void beforeFirstPage() override;

private:
    std::unique_ptr<Ui::Tfrm_help_online> ui;
};

/// Opens a help centre without blocking; it frees itself when closed.
Tfrm_help_online* open_help_centre(QWidget* parent, const ServiceAccess& access);
