#pragma once

#include "prices/price_rules.h"

#include <QDialog>
#include <QSqlDatabase>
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

    /// Shows the entry; when saved writes the edited texts back and returns true. db: the
    /// local connection of the categories and the food table.
    static bool edit(QWidget* parent, const QSqlDatabase& db, PriceEntry& entry);

    explicit Tfrm_price(const QSqlDatabase& db, QWidget* parent = nullptr);
    ~Tfrm_price() override;

    /// The categories of the local supply_cat, in id order (none when db is not open).
    static QStringList price_categories(const QSqlDatabase& db);

    void setEntry(const PriceEntry& e);
    PriceEntry entry() const;
    void foodidDblClick();
    void Button6Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSqlDatabase m_db;
    std::unique_ptr<Ui::Tfrm_price> ui;
    bool m_foodFixed = false;
};
