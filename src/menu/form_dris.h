#pragma once

#include "menu/dris_rules.h"
#include "remote/table/browser_form.h"

#include <functional>

class QPushButton;

namespace Ui {
class TFormDris;
}

/**
 * The DRIs standards of the service (table dris_v2): one page of 80 rows sorted by the
 * hidden identifier, with adding, editing and deleting of rows through Tfrm_dris.
 */
class TFormDris : public TBrowserForm
{
    Q_OBJECT
public:
    /// settings: the program's live shared settings (outlive the window).
    explicit TFormDris(const Tusegroup& settings, QWidget* parent = nullptr);
    ~TFormDris() override;

    QPushButton* btn9 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;

    void btn9Click();
    void Button2Click();
    void Button1Click();
    /// Last page, sorted by AGE.
    void btn10LastClick();

    /// The 27 cells of a grid row (empty texts for a row that is not there).
    dris::Row row_at(int row) const;

protected:
    void afterFirstPage() override;

private:
    /// Sends a row to the service for the dialog: what to say when it was not stored (a
    /// failed exchange included), empty when it was.
    QString storeRow(const std::function<QString()>& send);

    std::unique_ptr<Ui::TFormDris> ui;
};

/// Opens the DRIs window modally and frees it when it closes.
void open_dris_standards(QWidget* parent, const Tusegroup& settings);
