#pragma once

#include "prices/price_rules.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace Ui {
class Tfrm_price;
}

/** A food picked for a price entry. */
struct PickedFood
{
    QString foodid;
    QString foodname;
};

/**
 * The price entry dialog ("修改/新增"): category, food (picked by double-clicking the food
 * number, new entries only), price, weight unit, supplier, area and remark. "保存" validates
 * and closes; "关闭" discards.
 */
class Tfrm_price : public QDialog
{
    Q_OBJECT
public:
    /// How a food is picked; the window sets the ingredient chooser, the default lists the
    /// local food table.
    using FoodPicker = std::function<std::optional<PickedFood>(QWidget* parent)>;
    static void setFoodPicker(FoodPicker picker);

    /// Shows the entry; when saved writes the edited texts back and returns true.
    static bool edit(QWidget* parent, PriceEntry& entry);

    explicit Tfrm_price(QWidget* parent = nullptr);
    ~Tfrm_price() override;

    /// The categories of the local supply_cat, in id order.
    static QStringList price_categories();

    void setEntry(const PriceEntry& e);
    PriceEntry entry() const;
    void foodidDblClick();
    void Button6Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::Tfrm_price> ui;
    bool m_foodFixed = false;
};
