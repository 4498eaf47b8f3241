#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QVector>
#include <optional>

/** A node of the category tree shared by the food browser and the ingredient chooser. */
struct FoodNode
{
    enum Kind { Root, Statistics, National, Detail };
    Kind kind = Root;
    int number = 0;      ///< statistics id, national `catid` or detail `cid`
    int parentCatid = 0; ///< the national category of a detail node
};

/// Tree number of a statistics category (its id + 1000); numbers of 1000 and below are
/// national categories.
inline constexpr int kStatisticsNodeBase = 1000;

/** The category tables as the tree shows them. */
struct FoodCategoryTree
{
    struct Item
    {
        int id = 0;
        QString name;
    };
    struct National
    {
        int catid = 0;
        QString name;
        QList<Item> details; ///< by `cid`
    };
    QList<Item> statistics; ///< food_normal_cat by id
    QList<National> nationals;
};

/// Reads the category tables. SQL errors throw SqlError.
FoodCategoryTree load_food_category_tree(const QSqlDatabase& db);

/** A statement of food_nutr with its bound values. */
struct FoodStatement
{
    QString sql;
    QVariantMap values;
};

/// Pattern of a statistics category inside `cat` wrapped in commas: two digits, only at a
/// category position (category 3 gives "%,03,%", never matching 13 or 23).
QString statistics_pattern(int id);
/// Code prefix of a detail category: the last three characters of "0" + catid + cid, then "%".
QString detail_pattern(int catid, int cid);
/// The rows of a tree node, in code order.
FoodStatement food_node_statement(const FoodNode& node);
/// Whether a food belongs to a tree node, as food_node_statement selects it: `mincat` (none for
/// NULL), `cat` as stored (empty for NULL), the code.
bool food_in_node(const FoodNode& node, std::optional<int> mincat, const QString& cat, const QString& foodid);
/// The statistics id a node makes current: the id for a statistics category, 0 for a national
/// category, -1 (unchanged) otherwise.
int statistics_id_after(const FoodNode& node);

/// The quick-search needle: trimmed, upper case. Matching is literal and case-insensitive;
/// "%", "_", quotes and backslashes are ordinary characters.
QString quick_search_needle(const QString& typed);

/// A column of the grids: name in food_nutr, caption, shown or hidden.
struct FoodColumn
{
    QString name;
    QString caption;
    bool hidden = false;
};
/// The 36 grid columns of the food browser, in table order.
const QList<FoodColumn>& food_browser_columns();
/// The same columns as the ingredient chooser captions them.
const QList<FoodColumn>& food_chooser_columns();

/// Stored text of a value as the grids and the editor show it: decimals without trailing
/// zeros (346.0000 -> 346, 0.4600 -> 0.46), date-times as yyyy-MM-dd hh:mm:ss.
QString food_value_text(const QVariant& value);

/**
 * Rows of food_nutr in memory for a grid. A window reads every food once (showNode) and shows
 * the foods of a tree node and the quick search (code, name or pinyin code containing the
 * needle) by filtering them in memory; it reads them again only when a node is chosen after
 * the database was written (server_write_state). The model also takes rows the editor wrote,
 * and loads a single statement (load). Every column of the table is kept, so callers read any
 * field of a row by name; which columns show is the view's business.
 */
class FoodTableModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit FoodTableModel(QObject* parent = nullptr);

    /// Grid captions by column name (case-insensitive); columns without one show their name.
    void setCaptions(const QList<FoodColumn>& columns);

    /// Replaces the rows by the statement's; the search stays in force. SQL errors throw
    /// SqlError and leave the model empty.
    void load(const QSqlDatabase& db, const FoodStatement& statement);
    /// Shows the foods of a tree node (and the search in force): every food of the table is
    /// read on the first call, and again when the database has been written since the last
    /// read; otherwise the rows in memory are filtered. SQL errors throw SqlError and leave the
    /// model empty.
    void showNode(const QSqlDatabase& db, const FoodNode& node);
    /// Applies a needle of quick_search_needle ("" shows every loaded row).
    void setSearch(const QString& needle);
    QString search() const { return m_needle; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    /// Column position by name (case-insensitive), -1 when unknown.
    int columnOf(const QString& name) const;
    QStringList columnNames() const { return m_columns; }
    /// Text of a shown row's column; empty for an unknown row or column.
    QString text(int row, const QString& column) const;
    /// Every column of a shown row by its name.
    QHash<QString, QString> rowTexts(int row) const;
    /// The shown row whose column holds exactly value, -1 when none.
    int findRow(const QString& column, const QString& value) const;

    /// Replaces the columns named in values of a shown row (the editor's update).
    void updateRow(int row, const QHash<QString, QString>& values);
    /// Appends a row as the last shown row (the editor's insert); returns its position.
    int appendRow(const QHash<QString, QString>& values);

private:
    struct Row
    {
        QVector<QString> cells;
        /// Code, name and pinyin code in upper case, one per line, for the quick search.
        QString key;
        std::optional<int> mincat; ///< for the tree nodes
    };
    /// Replaces the rows by those of the statement and filters them.
    void read(const QSqlDatabase& db, const FoodStatement& statement);
    /// Every food as the root's statement reads them, faster; false when they cannot be read
    /// that way (the caller reads the statement).
    bool readPacked(const QSqlDatabase& db, QStringList& columns, QVector<Row>& rows) const;
    /// Takes rows of these columns and filters them.
    void install(const QStringList& columns, QVector<Row> rows);
    void indexRow(Row& row) const;
    bool matches(const Row& row) const;
    bool inNode(const Row& row) const;
    /// Filters all loaded rows, or only the shown ones when the needle only grew.
    void refilter(bool narrowOnly = false);

    QStringList m_columns;
    QHash<QString, int> m_columnIndex;  ///< upper-case name -> position
    QHash<QString, QString> m_captions; ///< upper-case name -> caption
    QVector<Row> m_rows;
    QVector<int> m_shown;
    QString m_needle;
    FoodNode m_node;      ///< the node shown (the root: every loaded row)
    QString m_writeState; ///< server_write_state() when every food was read; empty: not read
    int m_codeCol = -1, m_nameCol = -1, m_spellCol = -1, m_mincatCol = -1, m_catCol = -1;
};
