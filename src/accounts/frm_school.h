#pragma once

#include <QDialog>
#include <QString>
#include <memory>

namespace Ui {
class Tfrm_school;
}

/** The editable texts of a kindergarten account. */
struct SchoolValues
{
    QString unitname;
    QString city;
    QString area;
    QString street;
    QString unitaddr;
    QString manager;
    QString manager_mob;
    QString manager_tel;
    QString doctor;
    QString doctor_tel;
};

/**
 * The dialog that edits a kindergarten account's name, address, location and contacts.
 * Its opener calls edit() once; "保存" validates and closes, "取消" or the title bar discards.
 */
class Tfrm_school : public QDialog
{
    Q_OBJECT
public:
    /// Shows the values; when saved writes the edited texts back and returns true.
    static bool edit(QWidget* parent, SchoolValues& values);

    /// The first failing check's message, empty when the values may be saved.
    static QString validate(const SchoolValues& values);

    explicit Tfrm_school(QWidget* parent = nullptr);
    ~Tfrm_school() override;

    void setValues(const SchoolValues& v);
    SchoolValues values() const;

    void Button6Click();
    void Button3Click();

private:
    std::unique_ptr<Ui::Tfrm_school> ui;
};
