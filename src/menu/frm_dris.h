#pragma once

#include "menu/dris_rules.h"

#include <QDialog>
#include <array>
#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;

namespace Ui {
class Tfrm_dris;
}

/**
 * The dialog that edits the 26 values of one DRIs row (the identifier is passed through
 * untouched). Its opener calls edit() once; "保存" checks the values, has the opener store
 * them and closes once they are stored; "关闭" or the title bar discards.
 */
class Tfrm_dris : public QDialog
{
    Q_OBJECT
public:
    /// A further check on "保存" (a problem keeps the dialog open with its message).
    using Check = std::function<dris::Problem(const dris::Row&)>;
    /// Stores the checked row (its sid slot as given to edit()); empty when stored, else what
    /// to say: the dialog then stays open with the values as typed.
    using Store = std::function<QString(const dris::Row&)>;

    /// Shows the row; when saved (and stored) writes the 26 edited texts back and returns true,
    /// otherwise returns false and leaves the row as it was.
    static bool edit(QWidget* parent, dris::Row& row, const Check& check = {}, const Store& store = {});

    explicit Tfrm_dris(QWidget* parent = nullptr);
    ~Tfrm_dris() override;

    void setRow(const dris::Row& row);
    /// The dialog's texts; the sid slot is empty.
    dris::Row row() const;
    /// The edit field of a column (nullptr for sex and sid).
    QLineEdit* field(int column) const;
    QComboBox* sexBox() const;

    void Button6Click();
    void Button3Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::unique_ptr<Ui::Tfrm_dris> ui;
    Check m_check;
    Store m_store;
    QString m_sid;
    std::array<QLineEdit*, dris::ColumnCount> m_fields{};
};
