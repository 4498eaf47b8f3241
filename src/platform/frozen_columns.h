#pragma once

#include <QObject>

class QModelIndex;
class QTableView;

/**
 * Keeps the first columns of a table in view while it scrolls sideways: a second view over
 * the table's left edge shows them, with the same model, selection, row heights, column widths
 * and vertical position. A press, click or double click there acts on the table itself.
 */
class FrozenColumns : public QObject
{
    Q_OBJECT
public:
    /// Fixes the first count shown columns of view (the object lives as long as the view).
    /// overlay, when given, is the view that shows them (a view of the caller's own kind, which
    /// becomes a child of view); otherwise a plain table view is made.
    FrozenColumns(QTableView* view, int count, QTableView* overlay = nullptr);

    /// The view over the left edge.
    QTableView* overlay() const { return m_fixed; }
    /// The number of shown columns that stay; 0 lets every column scroll.
    void setCount(int count);
    /// Takes the view's model and selection again (after the view was given another model).
    void attachModel();
    /// Follows the view's columns (shown, hidden, widths) and places the overlay.
    void update();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// update(), with the width of one column as a resize signal gives it (-1: none).
    void follow(int resized, int width);
    int fixedWidth() const;
    void place();
    /// A current cell that went under the overlay is scrolled back into view.
    void keepCurrentVisible(const QModelIndex& current);

    QTableView* m_view;
    QTableView* m_fixed;
    int m_count;
};
