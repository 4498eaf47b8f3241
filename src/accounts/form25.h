#pragma once

#include <QDialog>
#include <QSqlDatabase>
#include <QStringList>
#include <memory>
#include <optional>

namespace Ui {
class TForm25;
}

/**
 * The district picker ("选择区县") of the unit dialog: a city and one of its districts from the
 * local code tables, given back as one managed-district entry (city + "-" + district).
 */
class TForm25 : public QDialog
{
    Q_OBJECT
public:
    /// Shows the picker; the entry chosen with "添加", nullopt when cancelled. An entry that is
    /// already listed is refused and the picker stays open.
    static std::optional<QString> pick(QWidget* parent, const QSqlDatabase& db, const QStringList& listed);

    TForm25(QWidget* parent, const QSqlDatabase& db, const QStringList& listed);
    ~TForm25() override;

    void ComboBox1Change(); ///< reloads the districts of the chosen city
    void Button1Click();    ///< 添加
    void Button2Click();    ///< 取消

    /// The entry "添加" accepted.
    QString chosen() const { return m_chosen; }

private:
    std::unique_ptr<Ui::TForm25> ui;
    QSqlDatabase m_db;
    QStringList m_listed;
    QString m_chosen;
};
