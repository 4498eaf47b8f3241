#pragma once

#include "content/recipient_list.h"
#include "remote/service_access.h"

#include <QDialog>
#include <QList>
#include <memory>

class QGroupBox;
class QPushButton;
class QRadioButton;
class QSqlDatabase;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace Ui {
class TForm23;
}

/** What the recipient selection gives back: the kind ("0".."3", empty when closed) and the list text. */
struct RecipientChoice
{
    QString kind;
    QString text;
};

/**
 * The recipient selection ("选择用户"): a user class, or cities, districts and units ticked in
 * three check trees built from the local code tables. Units are asked from the service when
 * their city (management tree) or district (kindergarten and individual trees) is first
 * selected. "确定" on a tab closes with that tab's list text; nothing is preset from the
 * recipient box.
 */
class TForm23 : public QDialog
{
    Q_OBJECT
public:
    /// access: the local code tables and the service the units are asked from.
    TForm23(QWidget* parent, const ServiceAccess& access, const QString& current_text);
    ~TForm23() override;

    QTabWidget* PageControl1 = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QList<QRadioButton*> radioItems;
    QTreeWidget* tree = nullptr;
    QTreeWidget* tree1 = nullptr;
    QTreeWidget* tree2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;

    RecipientChoice result;
    QString currentText; ///< the recipient box's text when the dialog was opened (not preset)

    void FormShow();
    void treeChange(QTreeWidget* t);
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

    /// The ticks of a tree as the list builders read them.
    static QList<recipient_list::City> ticks_of(const QTreeWidget* t);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fill_trees(const QSqlDatabase& db);
    void cascade(QTreeWidgetItem* item);
    /// Asks the service for the units of a city (management tree) or district (other trees)
    /// that has none yet; on failure the node stays as it was.
    void load_units(QTreeWidget* t, QTreeWidgetItem* node);
    void close_with(const QString& kind, const recipient_list::Selection& s);

    ServiceAccess m_access;
    std::unique_ptr<Ui::TForm23> ui;
    bool m_shown = false;
    bool m_cascading = false;
    bool m_loading = false; ///< one request at a time (expanding the node selects nothing)
};

/// Runs the recipient selection modally.
RecipientChoice choose_recipients(QWidget* parent, const ServiceAccess& access, const QString& current_text);
