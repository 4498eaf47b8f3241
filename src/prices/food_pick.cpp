/*
 * Shows a modal dialog for searching the food_nutr table and picking one food, returning its id
 * and name, or nothing when the dialog is cancelled or no item is selected. Each edit of the
 * search box reruns the query on the data module's connection and refills the list; OK or a
 * double-click accepts the current item.
 */
#include "prices/food_pick.h"

#include "app/data_module.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

std::optional<PickedFood> pick_local_food(QWidget* parent)
{
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("TFoodPick"));
    dlg.setWindowTitle(QStringLiteral("选择食物"));
    dlg.setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    dlg.resize(360, 420);
    auto* layout = new QVBoxLayout(&dlg);
    auto* search = new QLineEdit(&dlg);
    search->setObjectName(QStringLiteral("Edit1"));
    search->setPlaceholderText(QStringLiteral("编号、名称或拼音码"));
    auto* list = new QListWidget(&dlg);
    list->setObjectName(QStringLiteral("list"));
    auto* buttons = new QDialogButtonBox(&dlg);
    buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    layout->addWidget(search);
    layout->addWidget(list);
    layout->addWidget(buttons);

    auto fill = [&] {
        list->clear();
        // Without an open connection the list stays empty, so the dialog can only end with no
        // pick.
        if (!DataModule1 || !DataModule1->conn.isOpen())
            return;
        QSqlQuery q(DataModule1->conn);
        // :A matches id or name anywhere, and :B matches the start of the spell code; typing "bc"
        // binds "%bc%" and "BC%". At most 500 rows come back, ordered by id.
        q.prepare(QStringLiteral("select FOODID, FOODNAME from food_nutr where FOODID like :A or FOODNAME like :A "
                                 "or SPELL like :B order by FOODID limit 500"));
        const QString text = search->text().trimmed();
        q.bindValue(QStringLiteral(":A"), QStringLiteral("%") + text + QStringLiteral("%"));
        q.bindValue(QStringLiteral(":B"), text.toUpper() + QStringLiteral("%"));
        if (!q.exec())
            return;
        while (q.next()) {
            auto* item = new QListWidgetItem(q.value(0).toString() + QStringLiteral("  ") + q.value(1).toString(), list);
            // Id and name are kept in their own roles so the result never has to split the "id
            // name" display text.
            item->setData(Qt::UserRole, q.value(0));
            item->setData(Qt::UserRole + 1, q.value(1));
        }
    };
    QObject::connect(search, &QLineEdit::textChanged, &dlg, fill);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemDoubleClicked, &dlg, &QDialog::accept);
    // The first fill runs with an empty search, so :A is "%%" and the list opens already filled.
    fill();
    // Accepting while no item is current still returns nothing.
    if (dlg.exec() != QDialog::Accepted || !list->currentItem())
        return std::nullopt;
    return PickedFood{list->currentItem()->data(Qt::UserRole).toString(),
                      list->currentItem()->data(Qt::UserRole + 1).toString()};
}
