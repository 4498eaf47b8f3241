#pragma once

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

namespace Ui {
class TForm2;
}

/**
 * The recharge dialog ("操作"): shows an account's id, name and balance and asks for the
 * amount in yuan. "确定" accepts only an amount that reads as an exact sum of money not below
 * zero; otherwise "充值数值错误" and the dialog stays open.
 */
class TForm2 : public QDialog
{
    Q_OBJECT
public:
    /// The amount as typed when confirmed, nullopt when cancelled.
    static std::optional<QString> charge(QWidget* parent, const QString& id, const QString& name,
                                         const QString& balance);

    explicit TForm2(QWidget* parent = nullptr);
    ~TForm2() override;

    void setAccount(const QString& id, const QString& name, const QString& balance);
    QString amount() const;

    void btn1Click(); ///< 确定
    void btn2Click(); ///< 取消

private:
    std::unique_ptr<Ui::TForm2> ui;
};
