#pragma once

#include <QSqlDatabase>
#include <QWidget>
#include <memory>

namespace Ui {
class Tfoodbase;
}
class FoodTableModel;
class QTreeWidgetItem;

/**
 * The food table browser ("食物材料国家标准库"): food_nutr by national, detail or statistics
 * category, a quick search over code, name and pinyin code that stays in force across tree
 * nodes, and adding or changing foods through the food record editor.
 */
class Tfoodbase : public QWidget
{
    Q_OBJECT
public:
    Tfoodbase(QWidget* parent, const QSqlDatabase& db);
    ~Tfoodbase() override;

    FoodTableModel* model() const { return m_model; }
    /// The statistics category that "新增" preselects (0 = none).
    int statisticsId() const { return m_statisticsId; }

    void treeChange(QTreeWidgetItem* item);
    void SChange();
    void Button1Click();
    void Button2Click();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildTree();

    std::unique_ptr<Ui::Tfoodbase> ui;
    QSqlDatabase m_db;
    FoodTableModel* m_model = nullptr;
    int m_statisticsId = 0;
};

/// Creates the browser and shows it without blocking the caller; closing it frees it.
Tfoodbase* show_food_browser(QWidget* parent, const QSqlDatabase& db);
