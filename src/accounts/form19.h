#pragma once

#include "remote/table/browser_form.h"

class QLabel;
class QPushButton;
class QWidget;

namespace Ui {
class TForm19;
}

/**
 * The recharge log ("用户充值记录"): the service table "school_log", read only, searched by unit
 * name. A typed name becomes the table's fixed restriction at once but takes effect only with
 * "查找", so paging keeps walking the view loaded last.
 */
class TForm19 : public TBrowserForm
{
    Q_OBJECT
public:
    explicit TForm19(QWidget* parent = nullptr);
    ~TForm19() override;

    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;

    void Edit1Change();
    void Button1Click();
    void gridDblClick();

protected:
    int doubleClickColumn() const override { return -1; }

private:
    std::unique_ptr<Ui::TForm19> ui;
};

/// Opens the recharge log modally and frees it when it closes.
void open_recharge_log(QWidget* parent);
