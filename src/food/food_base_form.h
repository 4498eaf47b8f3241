#pragma once

#include "food/food_record.h"

#include <QDialog>
#include <QHash>
#include <QSqlDatabase>
#include <memory>

namespace Ui {
class Tfood_base_form;
}
class FoodTableModel;
class QLineEdit;

/**
 * The food record editor ("食材成分表"): adds a food to food_nutr or changes one, validates
 * against the table, marks implausible values, and writes the row and the browser's grid.
 */
class Tfood_base_form : public QDialog
{
    Q_OBJECT
public:
    /// mode: kNewFood or the code of the food in row `row` of rows.
    Tfood_base_form(QWidget* parent, const QSqlDatabase& db, const QString& mode, FoodTableModel* rows, int row,
                    int statisticsId);
    ~Tfood_base_form() override;

    /// The form as the boxes hold it now.
    FoodForm form() const;
    /// The plausibility marks now shown: control name -> reason (the box's tooltip).
    QHash<QString, QString> marks() const { return m_marks; }
    /// Position of the row written in the grid's model, -1 before saving.
    int writtenRow() const { return m_writtenRow; }

    void BHExit();
    void FnameChange();
    void Button1Click();

private:
    void load();
    void updateMarks();
    QLineEdit* box(const QString& control) const;

    std::unique_ptr<Ui::Tfood_base_form> ui;
    QSqlDatabase m_db;
    QString m_mode;
    FoodTableModel* m_rows = nullptr;
    int m_row = -1;
    int m_statisticsId = 0;
    FoodForm m_loaded;
    QHash<QString, FoodValueRange> m_ranges;
    QHash<QString, QString> m_marks;
    int m_writtenRow = -1;
};

/// Opens the editor modally for a new food (mode kNewFood, statisticsId preselected as "1类")
/// or for the food with code mode in row `row` of rows; true when it was saved, and then
/// rows shows the written row (appended for a new food).
bool edit_food_record(QWidget* parent, const QSqlDatabase& db, const QString& mode, FoodTableModel* rows, int row,
                      int statisticsId);
