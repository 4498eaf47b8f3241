#pragma once

#include "remote/table/browser_form.h"

class QLabel;
class QPushButton;

namespace Ui {
class TForm12;
}

/**
 * The goods catalogue of the online shop ("商品管理"): the service table "goods" page by
 * page, with new, edited and deleted articles; recipe articles carry their package's
 * food.json to the service.
 */
class TForm12 : public TBrowserForm
{
    Q_OBJECT
public:
    /// settings: the program's live shared settings (outlive the window).
    explicit TForm12(const Tusegroup& settings, QWidget* parent = nullptr);
    ~TForm12() override;

    QLabel* Label1 = nullptr;
    QPushButton* btn2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    void btn2Click();    ///< 新建
    void Button1Click(); ///< 修改
    void Button2Click(); ///< 删除

private:
    std::unique_ptr<Ui::TForm12> ui;
    QString cell_of(int row, int column) const;
};

/// Opens the goods window modally and frees it when it closes.
void open_goods(QWidget* parent, const Tusegroup& settings);
