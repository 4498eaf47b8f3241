/*
 * Builds and handles the city tree. build fills a root node with cities, and optionally their
 * districts, from the local code tables, storing each code id under Qt::UserRole. click maps the
 * depth of the current node to settings of the browser form's filter bar and then runs the query.
 * absolute_index provides the tag that click compares with the value the caller stores, so a
 * repeated click on the same node sends nothing.
 */
#include "accounts/city_tree.h"

#include "accounts/core/local_codes.h"
#include "remote/table/browser_form.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace city_tree {

namespace {
// The operator item set by root and district nodes. It is the same index as Filter's default
// city_operator.
constexpr int equals_item = 1;
}

void build(QTreeWidget* tree, const QSqlDatabase& db, bool with_districts)
{
    tree->clear();
    auto* root = new QTreeWidgetItem(tree, QStringList{QStringLiteral("城市")});
    for (const accounts::CityBranch& branch : accounts::read_city_tree(db, with_districts)) {
        auto* city = new QTreeWidgetItem(root, QStringList{branch.city.name});
        city->setData(0, Qt::UserRole, branch.city.id);
        for (const accounts::CodeEntry& d : branch.districts) {
            auto* area = new QTreeWidgetItem(city, QStringList{d.name});
            area->setData(0, Qt::UserRole, d.id);
        }
    }
    root->setExpanded(true);
    // Selecting the root here does not filter: only a click does.
    const QSignalBlocker block(tree);
    tree->setCurrentItem(root);
}

int absolute_index(const QTreeWidget* tree, const QTreeWidgetItem* item)
{
    // The index is counted in pre-order. For example: root 0, the first city 1, its two districts
    // 2 and 3, the next city 4. The cost is linear in the number of nodes.
    int i = 0;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget*>(tree)); *it; ++it, ++i)
        if (*it == item)
            return i;
    return -1;
}

void click(TBrowserForm& form, QTreeWidget* tree, int& tag, const Filter& filter)
{
    QTreeWidgetItem* node = tree->currentItem();
    if (!node)
        return;
    const int index = absolute_index(tree, node);
    // Clicking the tagged node again does nothing.
    if (index == tag)
        return;
    tag = index;

    // Depth is the number of ancestors: root 0, city 1, district 2.
    int level = 0;
    for (const QTreeWidgetItem* p = node->parent(); p; p = p->parent())
        ++level;
    if (level == 0) {
        // The root empties the value and sets "="; the field combo is left as it was.
        form.Edit1->clear();
        form.ComboBox2->setCurrentIndex(equals_item);
    } else if (level == 1) {
        form.ComboBox1->setCurrentIndex(filter.city_item);
        form.ComboBox2->setCurrentIndex(filter.city_operator);
        // The city value is the node text plus city_suffix, which is empty by default.
        form.Edit1->setText(node->text(0) + filter.city_suffix);
    } else {
        form.ComboBox1->setCurrentIndex(filter.area_item);
        form.ComboBox2->setCurrentIndex(equals_item);
        form.Edit1->setText(node->text(0));
    }
    // The query runs only after all three filter controls are set.
    form.btn1Click();
}

} // namespace city_tree
