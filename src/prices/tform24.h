#pragma once

#include "remote/service_access.h"

#include <QDialog>
#include <memory>

class QComboBox;
class QPushButton;
class QSqlTableModel;
class QTableView;

namespace Ui {
class TForm24;
}

/**
 * The price template ("食材价格模板管理"): the local supply_price one category at a time,
 * editable in place, filled from .xls price lists and uploaded to the service as a whole.
 */
class TForm24 : public QDialog
{
    Q_OBJECT
public:
    explicit TForm24(const ServiceAccess& access, QWidget* parent = nullptr);
    ~TForm24() override;

    QComboBox* ComboBox1 = nullptr;
    QTableView* DBGrid1 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button1 = nullptr;
    QSqlTableModel* model() const { return m_model; }

    void reload(); ///< the rows of the chosen category
    /// The categories of supply_cat, and "未分类" while rows of another category exist; keeps
    /// the chosen entry when it is still there.
    void fill_categories();
    void Button4Click(); ///< 导入EXCEL
    void Button3Click(); ///< 删除
    void Button2Click(); ///< 上传模板
    /// The import of one file (the file dialog's answer).
    void import_file(const QString& path);

private:
    ServiceAccess m_access;
    std::unique_ptr<Ui::TForm24> ui;
    QSqlTableModel* m_model = nullptr;
};

/// Opens the price template window modally.
void open_price_template(QWidget* parent, const ServiceAccess& access);
