#pragma once

#include "menu/dish_templates.h"

#include <QDialog>
#include <QSqlDatabase>
#include <memory>

namespace Ui {
class Tfood_m_forma;
}

/**
 * The dialog that names one dish template ("食品模板"): name, dish category and pinyin code.
 * "保存" applies the name rules and stores the template; "取消", Esc or the title bar leave it,
 * after asking when something was changed.
 */
class Tfood_m_forma : public QDialog
{
    Q_OBJECT
public:
    /// current: the template being edited, nullptr for a new one.
    Tfood_m_forma(QWidget* parent, const QSqlDatabase& db, const dish_templates::Template* current,
                  const QString& maker);
    ~Tfood_m_forma() override;

    /// The number of the stored template (0 until stored).
    qint64 savedBH() const { return m_savedBH; }

    void CNAMEChange();
    void CNAMEExit();
    void Button1Click();
    void reject() override;

private:
    /// Name, category and pinyin code as the boxes hold them.
    QStringList texts() const;

    std::unique_ptr<Ui::Tfood_m_forma> ui;
    QSqlDatabase m_db;
    bool m_new = true;
    qint64 m_BH = 0;
    QString m_maker;
    qint64 m_savedBH = 0;
    QStringList m_loaded;
};
