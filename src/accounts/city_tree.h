#pragma once

#include <QSqlDatabase>

class QTreeWidget;
class QTreeWidgetItem;
class TBrowserForm;

/**
 * The city (and district) tree beside an account list: built from the local code tables,
 * a click narrows the list through the window's filter bar. The window keeps the tag (the
 * absolute index of the node last acted upon), so a second click on the same node sends nothing.
 */
namespace city_tree {

/// Which filter the nodes set.
struct Filter
{
    int city_item = 3;     ///< filter-field item a city node selects
    int area_item = 4;     ///< ... and a district node
    int city_operator = 1; ///< operator item of a city node ("=")
    QString city_suffix;   ///< appended to the city's name in the filter value
};

/// Clears the tree and fills it: the root "城市", the cities, and their districts when asked.
/// The root ends up selected without a click (no query).
void build(QTreeWidget* tree, const QSqlDatabase& db, bool with_districts);

/// Position of a node counted over the whole tree from the root (0), -1 when not in it.
int absolute_index(const QTreeWidget* tree, const QTreeWidgetItem* item);

/// The click on the tree's current node: nothing when there is none or it is the tagged one;
/// otherwise the tag takes its index and the list is filtered (root: value emptied, operator
/// "="; city and district: the filter of `filter`) and queried from page 1.
void click(TBrowserForm& form, QTreeWidget* tree, int& tag, const Filter& filter = {});

} // namespace city_tree
