#pragma once

#include "content/article_list_form.h"

class QLabel;
class QPushButton;

namespace Ui {
class Tfrm_foodinfo_online;
}

/**
 * The knowledge centre ("营养知识"): the service's nutrition-knowledge articles, written in the
 * article editor's knowledge mode and viewed, without blocking, as the users see them.
 */
class Tfrm_foodinfo_online : public ArticleListForm
{
    Q_OBJECT
public:
    explicit Tfrm_foodinfo_online(const ServiceAccess& access, QWidget* parent = nullptr);
    ~Tfrm_foodinfo_online() override;

    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

private:
    std::unique_ptr<Ui::Tfrm_foodinfo_online> ui;
};

/// Opens a knowledge centre without blocking; it frees itself when closed.
Tfrm_foodinfo_online* open_knowledge_centre(QWidget* parent, const ServiceAccess& access);
