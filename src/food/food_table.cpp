/*
 * Loads the food category tree and all of food_nutr into an in-memory table model, then filters it
 * by tree node and search text without further queries. showNode reads every food once and rereads
 * only when server_write_state changes. It reads one packed text per row when possible, else
 * through the plain statement. install and indexRow give each row an upper-cased search key and
 * its mincat number. refilter then fills m_shown with the positions in m_rows that pass both the
 * node test and the needle. Every row argument of the public methods is a position in m_shown.
 * Node membership is written twice, as SQL in food_node_statement and in C++ in food_in_node, and
 * the two must agree.
 */
#include "food/food_table.h"

#include "platform/sql_error.h"
#include "platform/write_state.h"

#include <QDateTime>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringMatcher>
#include <QVariant>
#include <algorithm>

#include "food/pinyin.h"

namespace {

QString two(int v)
{
    // Pads to at least two digits. For example, 3 gives "03" and 12 gives "12".
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

QList<FoodColumn> browserColumns()
{
    // Column names here mix cases. The model upper-cases them wherever it compares names.
    const auto c = [](const char* name, const char* caption, bool hidden = false) {
        return FoodColumn{QString::fromLatin1(name), QString::fromUtf8(caption), hidden};
    };
    return {
        c("FOODID", "编号"),
        c("foodname", "名称"),
        c("FOODISH", "食部(g)"),
        c("WATER", "水(g)"),
        c("ENERGY", "能量(kCal)"),
        c("ENERGY_KJ", "能量(kJ)"),
        c("PROTEIN", "蛋白质(g)"),
        c("FAT", "脂肪(g)"),
        c("CARBOHYDRA", "碳水化合物(g)"),
        c("FIBER", "不溶性纤维(g)"),
        c("CHOLESTEROL", "胆固醇(g)"),
        c("ASH", "灰分(g)"),
        c("VITA", "维生素A(μg)"),
        c("RETINOL", "视黄醇当量(μg)", true),
        c("CAROTENE", "胡萝卜素(μg)"),
        c("THIAMIN", "硫胺素[VB1](mg)"),
        c("RIBOFLAVIN", "核黄素[VB2](mg)"),
        c("NIACIN", "尼克酸[VB3](mg)"),
        c("VITC", "维生素C(mg)"),
        c("VITE", "维生素E(mg)"),
        c("A_VIT_E", "α维生素E(mg)", true),
        c("Ca", "钙(mg)"),
        c("P", "磷(mg)"),
        c("K", "钾(mg)"),
        c("Na", "钠(mg)"),
        c("Mg", "镁(mg)"),
        c("Fe", "铁(mg)"),
        c("Zn", "锌(mg)"),
        c("Se", "硒(μg)"),
        c("Cu", "铜(mg)"),
        c("Mn", "锰(mg)"),
        c("I", "碘(mg)"),
        c("VitB6", "维生素B6(mg)"),
        c("Folate", "叶酸(mg)"),
        c("Remark", "产地"),
        c("spell", "拼音码"),
    };
}

} // namespace

FoodCategoryTree load_food_category_tree(const QSqlDatabase& db)
{
    FoodCategoryTree tree;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // One query object runs the three statements in turn. Statistics categories come in id order.
    exec_sql(q, QStringLiteral(" select * from food_normal_cat order by id"));
    while (q.next())
        tree.statistics.append({q.value(QStringLiteral("id")).toInt(), q.value(QStringLiteral("catname")).toString()});
    exec_sql(q, QStringLiteral(" select * from food_cat_big order by catid"));
    QHash<int, int> position;
    while (q.next()) {
        const int catid = q.value(QStringLiteral("catid")).toInt();
        // Records each national category's index in tree.nationals so that details can be attached
        // by sid.
        position.insert(catid, int(tree.nationals.size()));
        tree.nationals.append({catid, q.value(QStringLiteral("catname")).toString(), {}});
    }
    // One statement for every detail category instead of one per national category.
    exec_sql(q, QStringLiteral(" select * from food_cat_detial order by sid, cid"));
    // Details arrive in sid, cid order, so each national's list is in cid order. A detail whose
    // sid has no national category is dropped.
    while (q.next()) {
        const auto it = position.constFind(q.value(QStringLiteral("sid")).toInt());
        if (it != position.cend())
            tree.nationals[*it].details.append(
                {q.value(QStringLiteral("cid")).toInt(), q.value(QStringLiteral("cname")).toString()});
    }
    return tree;
}

QString statistics_pattern(int id)
{
    // For example, id 3 gives "%,03,%".
    return QStringLiteral("%,") + two(id) + QStringLiteral(",%");
}

QString detail_pattern(int catid, int cid)
{
    // Builds a three-character code prefix. For example, catid 1 and cid 2 give "012%".
    return (u'0' + QString::number(catid) + QString::number(cid)).right(3) + u'%';
}

FoodStatement food_node_statement(const FoodNode& node)
{
    switch (node.kind) {
    case FoodNode::Root:
        break;
    case FoodNode::National:
        return {QStringLiteral("select * from food_nutr where mincat  =:A order by foodid asc "),
                {{QStringLiteral(":A"), node.number}}};
    case FoodNode::Statistics:
        // Wrapping cat in commas gives every stored form (03 / 03,12, / ,12,) a ",NN," at
        // each category position, so the pattern never matches a digit pair of another id.
        return {QStringLiteral("select * from food_nutr where concat(',', cat, ',') like :A  order by foodid asc "),
                {{QStringLiteral(":A"), statistics_pattern(node.number)}}};
    case FoodNode::Detail:
        return {QStringLiteral("select * from food_nutr where mincat  =:A  and foodid like :B order by foodid asc "),
                {{QStringLiteral(":A"), node.parentCatid},
                 {QStringLiteral(":B"), detail_pattern(node.parentCatid, node.number)}}};
    }
    // Root, and any kind the switch does not return for, reads every food.
    return {QStringLiteral("select * from food_nutr order by foodid asc "), {}};
}

bool food_in_node(const FoodNode& node, std::optional<int> mincat, const QString& cat, const QString& foodid)
{
    switch (node.kind) {
    case FoodNode::Root:
        return true;
    case FoodNode::National:
        return mincat == node.number;
    case FoodNode::Statistics:
        // concat(',', cat, ',') like '%,NN,%'
        return (u',' + cat + u',').contains(statistics_pattern(node.number).mid(1).chopped(1));
    case FoodNode::Detail:
        // A mincat that is nullopt never equals a number. The prefix test ignores case, matching
        // LIKE in the statement.
        return mincat == node.parentCatid &&
               foodid.startsWith(detail_pattern(node.parentCatid, node.number).chopped(1), Qt::CaseInsensitive);
    }
    return false;
}

// The statistics id to preselect for a new food: the node's id under a statistics node, 0 under a
// national node, and -1 otherwise. new_food_form turns -1 into 0.
int statistics_id_after(const FoodNode& node)
{
    switch (node.kind) {
    case FoodNode::Statistics:
        return node.number;
    case FoodNode::National:
        return 0;
    default:
        return -1;
    }
}

QString quick_search_needle(const QString& typed)
{
    // Row keys are upper-cased, so upper-casing the needle makes the search ignore case.
    return typed.trimmed().toUpper();
}

const QList<FoodColumn>& food_browser_columns()
{
    static const QList<FoodColumn> columns = browserColumns();
    return columns;
}

const QList<FoodColumn>& food_chooser_columns()
{
    // Starts from the browser columns and swaps a few captions. A_VIT_E gets an empty caption.
    static const QList<FoodColumn> columns = [] {
        QList<FoodColumn> cols = browserColumns();
        const QHash<QString, QString> captions = {
            // Vitamin A and retinol are held in μg, as selenium (whose caption stays the browser's).
            {QStringLiteral("VITA"), QStringLiteral("维生素A(μg)")},
            {QStringLiteral("RETINOL"), QStringLiteral("视黄醇[b1](μg)")},
            {QStringLiteral("A_VIT_E"), QString()},
            {QStringLiteral("THIAMIN"), QStringLiteral("硫胺素[B1](mg)")},
            {QStringLiteral("RIBOFLAVIN"), QStringLiteral("核黄素[B2](mg)")},
            {QStringLiteral("NIACIN"), QStringLiteral("尼克酸[B3](mg)")},
        };
        for (FoodColumn& c : cols) {
            const auto it = captions.constFind(c.name);
            if (it != captions.cend())
                c.caption = *it;
        }
        return cols;
    }();
    return columns;
}

QString food_value_text(const QVariant& value)
{
    // A NULL gives an empty cell, dates use one fixed format, and doubles keep 15 significant
    // digits.
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (value.typeId() == QMetaType::Double)
        return QString::number(value.toDouble(), 'g', 15);
    QString s = value.toString();
    // DECIMAL columns arrive as text with all their places: drop the trailing zeros.
    if (value.typeId() == QMetaType::QString && s.contains(u'.')) {
        bool numeric = !s.isEmpty();
        for (QChar ch : s)
            if (!(ch.isDigit() || ch == u'.' || ch == u'-')) {
                numeric = false;
                break;
            }
        if (numeric) {
            int end = int(s.size());
            while (end > 0 && s.at(end - 1) == u'0')
                --end;
            if (end > 0 && s.at(end - 1) == u'.')
                --end;
            s.truncate(end);
        }
    }
    return s;
}

FoodTableModel::FoodTableModel(QObject* parent) : QAbstractTableModel(parent)
{
    setCaptions(food_browser_columns());
}

void FoodTableModel::setCaptions(const QList<FoodColumn>& columns)
{
    // Captions are keyed by upper-cased name, matching the lookup in headerData.
    m_captions.clear();
    for (const FoodColumn& c : columns)
        m_captions.insert(c.name.toUpper(), c.caption);
    if (!m_columns.isEmpty())
        emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
}

void FoodTableModel::load(const QSqlDatabase& db, const FoodStatement& statement)
{
    // Clearing the node and the write state makes the next showNode reread the table rather than
    // refilter rows read by an arbitrary statement.
    m_node = {};
    m_writeState.clear();
    read(db, statement);
}

void FoodTableModel::showNode(const QSqlDatabase& db, const FoodNode& node)
{
    m_node = node;
    // Taken before the rows are read: a write during the read shows at the next node.
    const QString state = server_write_state(db);
    // If nothing was written since the last read, the rows in memory are current, so only the
    // filter changes.
    if (!m_writeState.isEmpty() && state == m_writeState) {
        refilter();
        return;
    }
    // The state is cleared before reading and set only after success. If a read throws, the next
    // call reads again.
    m_writeState.clear();
    const FoodStatement all = food_node_statement({});
    QStringList columns;
    QVector<Row> rows;
    // The packed read is tried first. Any failure falls back to the plain statement for all foods.
    if (readPacked(db, columns, rows)) {
        install(columns, std::move(rows));
    } else {
        read(db, all);
    }
    m_writeState = state;
}

namespace {

/// The texts of a row: most nutrient cells hold 0, and they share one text.
QString cellText(QString text)
{
    static const QString zero = QStringLiteral("0");
    // Every other text is returned as given.
    return text.size() == 1 && text.at(0) == u'0' ? zero : text;
}

} // namespace

bool FoodTableModel::readPacked(const QSqlDatabase& db, QStringList& columns, QVector<Row>& rows) const
{
    // Every food as food_node_statement({}) reads it, each row's values handed over as one text
    // (a NULL as an empty field): the database driver would turn every decimal into a double and
    // back, which takes most of the time of 20,000 foods.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A statement with no rows yields the column names and types.
    if (!q.exec(QStringLiteral("select * from food_nutr limit 0")))
        return false;
    const QSqlRecord rec = q.record();
    QStringList fields;
    QVector<bool> dateTime;
    for (int i = 0; i < rec.count(); ++i) {
        columns << rec.fieldName(i);
        // concat_ws skips NULL arguments. ifnull keeps one field per column, so the split count
        // below stays fixed.
        fields << QStringLiteral("ifnull(`%1`, '')").arg(rec.fieldName(i));
        dateTime << (rec.field(i).metaType().id() == QMetaType::QDateTime);
    }
    // Character 31 separates the fields, and rows come in foodid order, as in
    // food_node_statement({}).
    if (!q.exec(QStringLiteral("select concat_ws(char(31 using utf8mb4), %1) from food_nutr order by foodid asc")
                    .arg(fields.join(QStringLiteral(", ")))))
        return false;
    while (q.next()) {
        const QString packed = q.value(0).toString();
        const QList<QStringView> values = QStringView(packed).split(QChar(31));
        // A separator inside a text would shift the fields: the plain statement reads those.
        if (values.size() != columns.size())
            return false;
        Row row;
        row.cells.resize(columns.size());
        for (int i = 0; i < columns.size(); ++i) {
            // A date-time as the driver gives it: the same text, an unset (zero) date none.
            if (dateTime[i])
                row.cells[i] = values[i].startsWith(u"0000-00-00") ? QString() : values[i].toString();
            else
                row.cells[i] = cellText(food_value_text(values[i].toString()));
        }
        rows.append(std::move(row));
    }
    return true;
}

void FoodTableModel::read(const QSqlDatabase& db, const FoodStatement& statement)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QStringList columns;
    QVector<Row> rows;
    // On failure the model is emptied in a reset before the exception is rethrown, so views never
    // show old rows. The column list is kept.
    try {
        exec_sql(q, statement.sql, statement.values);
    } catch (...) {
        beginResetModel();
        m_rows.clear();
        m_shown.clear();
        endResetModel();
        throw;
    }
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        columns.append(rec.fieldName(i));
    while (q.next()) {
        Row row;
        row.cells.resize(columns.size());
        for (int i = 0; i < columns.size(); ++i)
            row.cells[i] = cellText(food_value_text(q.value(i)));
        rows.append(std::move(row));
    }
    install(columns, std::move(rows));
}

void FoodTableModel::install(const QStringList& columns, QVector<Row> rows)
{
    // The model resets only when the column list changes. It then rebuilds the upper-cased name
    // index and the key column positions, each -1 when absent.
    const bool sameColumns = columns == m_columns;
    if (!sameColumns) {
        beginResetModel();
        m_columns = columns;
        m_columnIndex.clear();
        for (int i = 0; i < columns.size(); ++i)
            m_columnIndex.insert(columns.at(i).toUpper(), i);
        m_codeCol = columnOf(QStringLiteral("FOODID"));
        m_nameCol = columnOf(QStringLiteral("foodname"));
        m_spellCol = columnOf(QStringLiteral("spell"));
        m_mincatCol = columnOf(QStringLiteral("mincat"));
        m_catCol = columnOf(QStringLiteral("cat"));
        endResetModel();
    }
    // Keys are built before the rows replace m_rows. refilter then resets the view once more.
    for (Row& row : rows)
        indexRow(row);
    m_rows = std::move(rows);
    refilter();
}

void FoodTableModel::indexRow(Row& row) const
{
    const auto cell = [&row](int col) { return col >= 0 ? row.cells.at(col) : QString(); };
    QString spell = cell(m_spellCol);
    // A food without a stored pinyin code is still found by its initials.
    if (spell.isEmpty() && !cell(m_nameCol).isEmpty())
        spell = pinyin_initials(cell(m_nameCol));
    // For example, code 011101, a name and spell MF give "011101\nNAME\nMF". The line breaks keep
    // the fields apart.
    row.key = (cell(m_codeCol) + u'\n' + cell(m_nameCol) + u'\n' + spell).toUpper();
    bool number = false;
    // An empty or non-numeric mincat gives nullopt.
    const int mincat = cell(m_mincatCol).toInt(&number);
    row.mincat = number ? std::optional<int>(mincat) : std::nullopt;
}

bool FoodTableModel::matches(const Row& row) const
{
    if (m_needle.isEmpty())
        return true;
    // The fields are one line each; a needle that spans lines could match across two fields.
    if (m_needle.contains(u'\n')) {
        const QStringList fields = row.key.split(u'\n');
        return std::any_of(fields.cbegin(), fields.cend(), [this](const QString& f) { return f.contains(m_needle); });
    }
    return row.key.contains(m_needle);
}

bool FoodTableModel::inNode(const Row& row) const
{
    const auto cell = [&row](int col) { return col >= 0 ? row.cells.at(col) : QString(); };
    return food_in_node(m_node, row.mincat, cell(m_catCol), cell(m_codeCol));
}

void FoodTableModel::refilter(bool narrowOnly)
{
    QVector<int> shown;
    // Under the root node every row passes, so the node test is skipped.
    const bool everyNode = m_node.kind == FoodNode::Root;
    // An empty needle or one that spans lines goes through the slower field-by-field match.
    if (m_needle.isEmpty() || m_needle.contains(u'\n')) {
        shown.reserve(m_rows.size());
        for (int i = 0; i < m_rows.size(); ++i)
            if ((everyNode || inNode(m_rows.at(i))) && matches(m_rows.at(i)))
                shown.append(i);
    } else {
        // The matcher is prepared once and then run against every key.
        const QStringMatcher matcher(m_needle, Qt::CaseSensitive);
        const auto test = [&](int i) {
            if (matcher.indexIn(m_rows.at(i).key) >= 0 && (everyNode || inNode(m_rows.at(i))))
                shown.append(i);
        };
        // Only the rows already shown are scanned. This is valid because the node is unchanged and
        // setSearch passes narrowOnly only when the new needle contains the old one.
        if (narrowOnly) {
            shown.reserve(m_shown.size());
            for (int i : std::as_const(m_shown))
                test(i);
        } else {
            shown.reserve(m_rows.size());
            for (int i = 0; i < m_rows.size(); ++i)
                test(i);
        }
    }
    // A reset keeps the header sections (same column count) and is the cheapest way to
    // swap tens of thousands of rows.
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

void FoodTableModel::setSearch(const QString& needle)
{
    if (needle == m_needle)
        return;
    // Every row that holds the longer needle holds the shorter one too.
    const bool narrowOnly = !m_needle.isEmpty() && needle.contains(m_needle);
    m_needle = needle;
    refilter(narrowOnly);
}

int FoodTableModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no index has children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

int FoodTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant FoodTableModel::data(const QModelIndex& index, int role) const
{
    // The view row is mapped through m_shown to the stored row.
    if (!index.isValid() || index.row() >= m_shown.size() || index.column() >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return m_rows.at(m_shown.at(index.row())).cells.at(index.column());
    if (role == Qt::TextAlignmentRole) {
        // Nutrient figures line up on the right; code, name, origin and pinyin on the left.
        const int c = index.column();
        // Remark has no stored column index, so it is matched by name.
        const bool text = c == m_codeCol || c == m_nameCol || c == m_spellCol ||
                          m_columns.at(c).compare(QLatin1String("Remark"), Qt::CaseInsensitive) == 0;
        return QVariant::fromValue((text ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter);
    }
    return {};
}

QVariant FoodTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Vertical headers number the shown rows from 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= m_columns.size())
        return {};
    const auto it = m_captions.constFind(m_columns.at(section).toUpper());
    // A column without a caption shows its own name.
    return it != m_captions.cend() ? *it : m_columns.at(section);
}

int FoodTableModel::columnOf(const QString& name) const
{
    // Case-insensitive lookup, giving -1 for an unknown column.
    return m_columnIndex.value(name.toUpper(), -1);
}

QString FoodTableModel::text(int row, const QString& column) const
{
    const int col = columnOf(column);
    if (row < 0 || row >= m_shown.size() || col < 0)
        return {};
    // row is a shown position, not an index into m_rows.
    return m_rows.at(m_shown.at(row)).cells.at(col);
}

QHash<QString, QString> FoodTableModel::rowTexts(int row) const
{
    QHash<QString, QString> out;
    if (row < 0 || row >= m_shown.size())
        return out;
    const Row& r = m_rows.at(m_shown.at(row));
    for (int i = 0; i < m_columns.size(); ++i)
        out.insert(m_columns.at(i), r.cells.at(i));
    return out;
}

int FoodTableModel::findRow(const QString& column, const QString& value) const
{
    const int col = columnOf(column);
    if (col < 0)
        return -1;
    // Exact text comparison, giving the first shown match. Rows hidden by the filter are never
    // found.
    for (int i = 0; i < m_shown.size(); ++i)
        if (m_rows.at(m_shown.at(i)).cells.at(col) == value)
            return i;
    return -1;
}

void FoodTableModel::updateRow(int row, const QHash<QString, QString>& values)
{
    if (row < 0 || row >= m_shown.size())
        return;
    Row& r = m_rows[m_shown.at(row)];
    // Keys naming no column are ignored. The key is rebuilt afterwards, but the row stays shown
    // until the next refilter even if it no longer matches.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int col = columnOf(it.key());
        if (col >= 0)
            r.cells[col] = it.value();
    }
    indexRow(r);
    emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

int FoodTableModel::appendRow(const QHash<QString, QString>& values)
{
    Row r;
    // Columns not given stay empty.
    r.cells.resize(m_columns.size());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int col = columnOf(it.key());
        if (col >= 0)
            r.cells[col] = it.value();
    }
    indexRow(r);
    // The new row is appended to the shown list whatever the node or needle. Its shown position is
    // returned.
    const int pos = int(m_shown.size());
    beginInsertRows({}, pos, pos);
    m_rows.append(std::move(r));
    m_shown.append(int(m_rows.size()) - 1);
    endInsertRows();
    return pos;
}
