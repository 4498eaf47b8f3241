#pragma once

#include "shop/goods_rules.h"

#include <QDialog>
#include <memory>

namespace Ui {
class TForm13;
}

/**
 * The article dialog ("新建单位"): category, name, price, description, and either the days of
 * a duration article or the recipe package of a recipe article. "确定" validates, reads the
 * package and closes; "取消" discards.
 */
class TForm13 : public QDialog
{
    Q_OBJECT
public:
    /// Shows the values; when confirmed returns the edited values, the doubled path and the
    /// package text.
    static std::optional<GoodsDialogResult> edit(QWidget* parent, const GoodsValues& values);

    explicit TForm13(QWidget* parent = nullptr);
    ~TForm13() override;

    void setValues(const GoodsValues& v);
    GoodsValues values() const;
    void ComboBox1Change(); ///< shows the days or the package panel
    void Button1Click();    ///< 食谱文件
    void btn1Click();       ///< 确定

    GoodsDialogResult result() const { return m_result; }

private:
    std::unique_ptr<Ui::TForm13> ui;
    GoodsDialogResult m_result;
};
