#pragma once

#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <memory>

namespace Ui {
class Tfrm_gov;
}

/** The editable texts of an administrative unit; scope is the managed-district text. */
struct GovValues
{
    QString unitname;
    QString unitaddr;
    QString scope;
    QString linker;
    QString linkertel;
};

/**
 * The dialog that edits an administrative unit: name, address, contact, phone and the list of
 * managed districts (one entry a line, added with the district picker). Its opener calls
 * edit() once; "保存" validates and closes, "关闭" or the title bar discards.
 */
class Tfrm_gov : public QDialog
{
    Q_OBJECT
public:
    /// Shows the values; when saved writes the edited texts back (the list joined into scope)
    /// and returns true. db: the local database the district picker reads.
    static bool edit(QWidget* parent, GovValues& values, const QSqlDatabase& db);

    Tfrm_gov(QWidget* parent, const QSqlDatabase& db);
    ~Tfrm_gov() override;

    void setValues(const GovValues& v);
    GovValues values() const;

    void Button1Click(); ///< 增加
    void Button2Click(); ///< 删除
    void Button6Click(); ///< 保存
    void Button3Click(); ///< 关闭

private:
    std::unique_ptr<Ui::Tfrm_gov> ui;
    QSqlDatabase m_db;
};
