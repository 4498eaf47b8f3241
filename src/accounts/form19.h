#pragma once

#include "remote/service_access.h"
#include "remote/table/browser_form.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTableWidget;
class QWidget;

namespace Ui {
class TForm19;
}

/**
 * The recharge log ("用户充值记录"): the service table "school_log", read only, searched by unit
 * name, newest first. A typed name becomes the table's fixed restriction at once but takes
 * effect only with "查找", so paging keeps walking the view loaded last.
 *
 * Recharges this program keeps because the service has not confirmed them yet are listed
 * apart (PendingBox, state "待确认" or "待写入"); on opening and on "查找" the kept log lines
 * are written when the service takes them.
 */
class TForm19 : public TBrowserForm
{
    Q_OBJECT
public:
    explicit TForm19(const ServiceAccess& context, QWidget* parent = nullptr);
    ~TForm19() override;

    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* PendingBox = nullptr;
    QTableWidget* gridPending = nullptr;

    void Edit1Change();
    void Button1Click();
    void gridDblClick();

    /// Writes the kept log lines the service takes now (before the page is read, so that they
    /// show in it).
    void writeKeptLines();
    /// Lists what is still kept.
    void showPending();

protected:
    int doubleClickColumn() const override { return -1; }
    void beforeFirstPage() override { writeKeptLines(); }
    void afterFirstPage() override { showPending(); }

private:
    std::unique_ptr<Ui::TForm19> ui;
    ServiceAccess m_context;
};

/// Opens the recharge log modally and frees it when it closes.
void open_recharge_log(QWidget* parent, const ServiceAccess& context);
