/*
 * Keeps one table of the remote service as a local view. Subclasses fill the col slots through
 * begin_definition and set_col, and that column model drives everything else. attach binds the
 * grid, copies the settings, builds sql from the columns plus fixed_where and where, and creates
 * the HTTP client with its token seed; query_page then posts select_statement with the page fields
 * and fills the grid from a JSON array of row objects. Edits are marked per column by
 * set_value/set_field and turned into SQL text by build_insert/build_update/build_delete, whose
 * callers judge the reply by "OK_"/"ERR_". Every request goes through post, which prepends the
 * signed token and renews a refused seed once.
 */
#include "remote/table/tbl_query.h"

#include "platform/app_error.h"
#include "platform/settings.h"
#include "remote/service_helpers.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QRegularExpression>
#include <cmath>
#include <optional>

namespace {

/// Names compare without regard to the case of A to Z; other characters compare exactly.
bool ascii_equal_ci(const QString& a, const QString& b)
{
    // Different lengths can never match, so the per-character loop may index both strings at the
    // same position.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        // Only when both characters are ASCII are they folded, so "Name" matches "NAME" but "É"
        // and "é" stay different.
        if (x.unicode() < 128 && y.unicode() < 128) {
            x = x.toLower();
            y = y.toLower();
        }
        if (x != y)
            return false;
    }
    return true;
}

/// A member of a reply row as cell text: "null", JSON null and a missing member are empty.
QString member_text(const QJsonObject& row, const QString& name)
{
    const QJsonValue v = row.value(name);
    QString text;
    switch (v.type()) {
    case QJsonValue::String:
        text = v.toString();
        break;
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers below 9.0e15 are still exact in a double and print without a fraction (3.0
        // becomes "3"); others use 15 significant digits (2.5 stays "2.5"). Arrays, objects and
        // missing members fall to the default case and give empty text.
        text = (d == std::floor(d) && std::fabs(d) < 9.0e15) ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
        break;
    }
    case QJsonValue::Bool:
        text = v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        break;
    default:
        break;
    }
    // The literal text "null" from a string member is treated like JSON null.
    return text == QLatin1String("null") ? QString() : text;
}

/// The integer value of a reply from a position on; 0 when it is not a number.
qint64 number_from(const QString& reply, int pos)
{
    bool ok = false;
    // Anything that is not a whole integer after trimming, including an empty tail, gives 0.
    const qint64 n = reply.mid(pos).trimmed().toLongLong(&ok);
    return ok ? n : 0;
}

/// The reply as a JSON array of rows; nullopt (with the reader's error text) otherwise.
std::optional<QJsonArray> reply_rows(const QString& text, QString& error)
{
    QJsonParseError perr{};
    // A parse error takes precedence; valid JSON that is an object rather than an array is refused
    // separately below.
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &perr);
    if (perr.error != QJsonParseError::NoError) {
        error = perr.errorString();
        return std::nullopt;
    }
    if (!doc.isArray()) {
        error = QStringLiteral("应答不是 JSON 数组");
        return std::nullopt;
    }
    return doc.array();
}

} // namespace

tbl_query::tbl_query() = default;
tbl_query::~tbl_query() = default;

void tbl_query::define_columns(const QString&) {}

void tbl_query::reset_columns()
{
    // Sums every slot below colcount, including zero-width ones, which add nothing; fit_columns
    // needs this total to be positive.
    total_width = 0;
    for (int i = 0; i < colcount; ++i)
        total_width += col[size_t(i)].width;
}

void tbl_query::begin_definition(int count, const QString& name, int page_size)
{
    // Clamped so the col array is never overrun: 150 becomes 101 and a negative count becomes 0.
    colcount = qBound(0, count, max_columns);
    sql.clear();
    where.clear();
    tblname = name;
    pageno = 1;
    pagenum = page_size;
    // Only the slots in use are reset, which also drops edit values and is_set marks left by an
    // earlier definition.
    for (int i = 0; i < colcount; ++i)
        col[size_t(i)] = coldef{};
}

void tbl_query::set_col(int index, int width, const QString& name, const QString& caption, int type, int key,
                        quint8 aligen)
{
    // Checked against the array size, not colcount, so a slot beyond colcount can be filled but
    // stays unused.
    if (index < 0 || index >= max_columns)
        return;
    coldef& c = col[size_t(index)];
    c.width = width;
    c.fieldname = name;
    c.fieldcname = caption;
    c.fieldtype = type;
    c.iskey = key;
    c.aligen = aligen;
}

int tbl_query::column_index(const QString& name) const
{
    for (int i = 0; i < colcount; ++i)
        if (ascii_equal_ci(col[size_t(i)].fieldname, name))
            return i;
    return -1;
}

void tbl_query::message(const QString& text)
{
    // The text is kept even when a callback shows it; without a callback it goes to the Qt warning
    // log.
    last_message = text;
    if (show_message)
        show_message(text);
    else
        qWarning("%s", qUtf8Printable(text));
}

void tbl_query::clear_values(bool also_marks)
{
    for (int i = 0; i < colcount; ++i) {
        // With also_marks false the is_set marks survive, so the same columns stay selected for
        // the next insert or update.
        col[size_t(i)].value.clear();
        if (also_marks)
            col[size_t(i)].is_set = 0;
    }
}

// ---------------------------------------------------------------- requests

void tbl_query::ensure_client()
{
    if (client)
        return;
    // The client has to exist before fetch_token, which sends its request through it.
    client = std::make_unique<HttpClient>(ClientProfile::remoteTable());
    try {
        fetch_token();
    } catch (...) {
        // Without a seed the client is of no use: the next request tries again.
        client.reset();
        // Clearing the token and client together means a later call repeats both steps instead of
        // keeping a client with no seed.
        token.clear();
        throw;
    }
}

void tbl_query::fetch_token()
{
    ++token_fetches;
    // The seed is stored trimmed; signed_token derives the request token from it together with the
    // configured offset.
    token = client->get(settings.url_gettoken, ReplyText::Utf8).text.trimmed();
}

QString tbl_query::signed_token() const
{
    return token_from_seed(token, AppSettings::instance().tokenOffset);
}

HttpReply tbl_query::post(const QString& url, QList<FormField> fields, ReplyText decode)
{
    ensure_client();
    // The lambda rebuilds the field list on each call, so a repeated send carries a token signed
    // from the new seed.
    auto send = [&] {
        QList<FormField> signed_fields = fields;
        signed_fields.prepend(FormField{QStringLiteral("token"), signed_token(), false});
        // Counted before sending, so a failed attempt and its repeat both count.
        ++request_count;
        return client->post(url, signed_fields, decode);
    };
    try {
        return send();
    } catch (const RemoteError&) {
        // A window left open may outlive its seed on the service. The service refuses such a
        // token before it does anything, so one new seed and one repeat are safe; a second
        // refusal reaches the caller like any other failure.
        if (client->lastStatus() != 403 || !client->lastBodyStart().startsWith("ERR_TOKEN"))
            throw;
    }
    // Reached only for a 403 whose body starts with "ERR_TOKEN"; an error from this fetch or from
    // the second send goes to the caller.
    fetch_token();
    return send();
}

HttpReply tbl_query::post_signed(const QString& url, const QList<FormField>& fields)
{
    return post(url, fields, ReplyText::Utf8);
}

HttpReply tbl_query::post_table(const QString& action, const QString& statement)
{
    return post(settings.url_tbljson,
                {{QStringLiteral("action"), action, false}, {QStringLiteral("sql"), statement, true}}, ReplyText::Utf8);
}

// ---------------------------------------------------------------- view

void tbl_query::attach(TableGrid* g, const Tusegroup& s, TextTarget* label)
{
    settings = s;
    grid = g;
    page_label = label;
    sql.clear();

    // Without a grid only sql is built, which is enough for select_statement and the report.
    if (grid) {
        grid->setColumnCount(colcount);
        const double scale = grid->designScale();
        for (int i = 0; i < colcount; ++i) {
            grid->setHeader(i, col[size_t(i)].fieldcname);
            // Design widths are scaled by the grid's factor and rounded to the nearest pixel, e.g.
            // 80 at 1.25 gives 100.
            grid->setColumnWidth(i, int(std::nearbyint(col[size_t(i)].width * scale)));
        }
    }

    QString s_sql = QStringLiteral(" select ");
    for (int i = 0; i < colcount; ++i) {
        const coldef& c = col[size_t(i)];
        if (c.skip == 1)
            continue;
        // An empty field name ends the select list, so later columns are left out even when they
        // have names.
        if (c.fieldname.isEmpty())
            break;
        s_sql += c.fieldname + QLatin1Char(',');
    }
    // The trailing comma becomes a space: columns id and name give " select id,name  FROM  t where
    // 1=1 ".
    s_sql[s_sql.size() - 1] = QLatin1Char(' ');
    s_sql += QStringLiteral(" FROM  ") + tblname + QStringLiteral(" where 1=1 ");
    if (!fixed_where.isEmpty())
        s_sql += QStringLiteral(" and  ") + fixed_where + QStringLiteral("   ");
    if (!where.isEmpty())
        s_sql += QStringLiteral(" and  ") + where + QStringLiteral("   ");
    sql = s_sql;

    // Last, so that a failed token fetch still leaves the grid prepared and sql built.
    ensure_client();
}

QString tbl_query::select_statement() const
{
    // An order_col outside the columns yields an empty column name after "order by".
    const QString order = (order_col >= 0 && order_col < colcount) ? col[size_t(order_col)].fieldname : QString();
    return sql + QStringLiteral(" order by ") + order + order_dir;
}

void tbl_query::query_page()
{
    HttpReply reply;
    // Any exception, including a RemoteError from a failed renewal, is shown through message and
    // ends the load with the grid unchanged.
    try {
        reply = post(settings.url_tbljson,
                     {{QStringLiteral("action"), QStringLiteral("select"), false},
                      {QStringLiteral("sql"), select_statement(), true},
                      {QStringLiteral("pageno"), QString::number(pageno), false},
                      {QStringLiteral("pagenums"), QString::number(pagenum), false}},
                     ReplyText::Utf8);
    } catch (const std::exception& e) {
        message(QStringLiteral("错误:") + error_text(e));
        return;
    }
    // An empty reply returns quietly, keeping the old rows, page label and pagecount.
    if (reply.text.isEmpty())
        return;

    // Read the whole reply first: a bad reply leaves the grid as it was.
    QString error;
    const std::optional<QJsonArray> parsed = reply_rows(reply.text, error);
    if (!parsed) {
        message(error);
        return;
    }
    const QJsonArray& rows = *parsed;
    if (grid) {
        grid->setRowCount(int(rows.size()));
        for (int r = 0; r < rows.size(); ++r) {
            // A row that is not an object reads as an empty object, so its cells come out empty.
            const QJsonObject obj = rows.at(r).toObject();
            for (int c = 0; c < colcount; ++c) {
                const coldef& cd = col[size_t(c)];
                if (cd.skip == 1)
                    continue;
                // Skipped columns keep whatever text their cells already held.
                grid->setCell(c, r, member_text(obj, cd.fieldname));
            }
        }
    }

    bool ok = false;
    // A missing or non-numeric total_record header counts as one record.
    total_record = reply.header("total_record").trimmed().toLongLong(&ok);
    if (!ok || !reply.hasHeader("total_record"))
        total_record = 1;
    // Page count rounds up: 45 records at 20 per page gives 2 plus 1, that is 3 pages; a negative
    // total counts as 0.
    if (pagenum > 0) {
        const qint64 t = qMax<qint64>(0, total_record);
        pagecount = int(t / pagenum + (t % pagenum ? 1 : 0));
    } else {
        pagecount = total_record > 0 ? 1 : 0;
    }
    if (page_label)
        page_label->setText(QString::number(pageno) + QLatin1Char('/') + QString::number(pagecount));
    // The values are emptied but the is_set marks stay.
    clear_values(false);
}

void tbl_query::fill_field_combo(ListTarget* box)
{
    if (!box)
        return;
    box->clear();
    for (int i = 0; i < colcount; ++i)
        box->addItem(col[size_t(i)].fieldcname);
    // Item 1 is selected after filling, so with a single column the index lies past the last item.
    box->setCurrentIndex(1);
}

void tbl_query::set_filter(int column, const QString& op, const QString& value)
{
    // An empty value removes any filter whatever the operator.
    if (value.isEmpty()) {
        where.clear();
    } else if (op == QLatin1String("direct")) {
        where = fixed_where.isEmpty() ? value : fixed_where + QStringLiteral(" and ") + value;
    } else if (column < 0 || column >= colcount) {
        // no filter column chosen: nothing to compare
        where.clear();
    } else {
        const QString& name = col[size_t(column)].fieldname;
        // For the match operator the value is wrapped in % signs before quoting, so "ab" gives "
        // name like '%ab%'".
        if (op == QStringLiteral("匹配"))
            where = QStringLiteral(" ") + name + QStringLiteral(" like '") +
                    quote_value(QStringLiteral("%") + value + QStringLiteral("%")) + QStringLiteral("'");
        else
            where = QStringLiteral(" ") + name + QStringLiteral(" ") + op + QStringLiteral(" '") + quote_value(value) +
                    QStringLiteral("'");
        if (!fixed_where.isEmpty())
            where = fixed_where + QStringLiteral(" and ") + where;
    }
    // Rebuilding through attach puts the new where into sql, which adds fixed_where on its own as
    // well; no page is loaded here.
    attach(grid, settings, page_label);
}

void tbl_query::fill_combo(ListTarget* box, const Tusegroup& s, const QString& member, const QString& statement)
{
    // The box is recorded before the request, even when it is null or the request fails.
    combo = box;
    settings = s;
    HttpReply reply;
    try {
        reply = post(settings.url_tbljson,
                     {{QStringLiteral("action"), QStringLiteral("simpleselect"), false},
                      {QStringLiteral("sql"), statement, true},
                      {QStringLiteral("pageno"), QString::number(pageno), false},
                      {QStringLiteral("pagenums"), QString::number(pagenum), false}},
                     ReplyText::Utf8);
    } catch (const std::exception&) {
        // A failed request shows only the last HTTP status, or 0 when no client could be created.
        message(QString::number(client ? client->lastStatus() : 0));
        return;
    }
    if (reply.text.isEmpty() || !box)
        return;
    QString error;
    const std::optional<QJsonArray> parsed = reply_rows(reply.text, error);
    if (!parsed) {
        message(error);
        return;
    }
    box->clear();
    // Each row contributes one item, empty when the member is missing or null.
    for (const QJsonValue& v : *parsed)
        box->addItem(member_text(v.toObject(), member));
    box->setCurrentIndex(0);
}

// ---------------------------------------------------------------- values

QString tbl_query::quote_value(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    // A backslash, single quote or double quote gets a backslash in front, so O'Brien becomes
    // O\'Brien.
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('\'') || ch == QLatin1Char('"'))
            out += QLatin1Char('\\');
        out += ch;
    }
    return out;
}

bool tbl_query::is_plain_number(const QString& text)
{
    // The anchors require the whole text to match: "12" and "-3.5" pass, while "1e5", ".5", "5."
    // and "" fail.
    static const QRegularExpression re(QStringLiteral("\\A[+-]?[0-9]+(\\.[0-9]+)?\\z"));
    return re.match(text).hasMatch();
}

bool tbl_query::write_value(const coldef& column, const QString& value, QString& out)
{
    // Only fieldtype 1 is quoted; every other type must be a plain number and is written as given.
    if (column.fieldtype == 1) {
        out = QLatin1Char('\'') + quote_value(value) + QLatin1Char('\'');
        return true;
    }
    if (!is_plain_number(value))
        return false;
    out = value;
    return true;
}

void tbl_query::set_value(int column, const QString& text)
{
    // Bounded by the array size rather than colcount, so a slot past colcount can be marked.
    if (column < 0 || column >= max_columns)
        return;
    col[size_t(column)].value = text;
    col[size_t(column)].is_set = 1;
}

bool tbl_query::set_field(const QString& name, const QString& text)
{
    const int i = column_index(name);
    if (i >= 0)
        set_value(i, text);
    // Returns true even when no column has the name, in which case nothing is stored.
    return true;
}

// ---------------------------------------------------------------- writes

bool tbl_query::build_insert(QString& out) const
{
    // Only marked columns are listed: text name "a" and number age 3 give " insert into t (
    // name,age) values ( 'a',3)".
    QString names = QStringLiteral(" insert into ") + tblname + QStringLiteral(" ( ");
    QString values = QStringLiteral(" values ( ");
    for (int i = 0; i < colcount; ++i) {
        const coldef& c = col[size_t(i)];
        if (c.is_set != 1)
            continue;
        QString v;
        // The first bad number aborts the whole statement.
        if (!write_value(c, c.value, v))
            return false;
        names += c.fieldname + QLatin1Char(',');
        values += v + QLatin1Char(',');
    }
    names.chop(1);
    values.chop(1);
    out = names + QLatin1Char(')') + values + QLatin1Char(')');
    return true;
}

bool tbl_query::add_row(QString& msg)
{
    QString statement;
    // The same test as write_value finds the first offending column and names it by caption.
    if (!build_insert(statement)) {
        for (int i = 0; i < colcount; ++i) {
            const coldef& c = col[size_t(i)];
            if (c.is_set == 1 && c.fieldtype != 1 && !is_plain_number(c.value)) {
                msg = c.fieldcname + QStringLiteral(" 必须是数字");
                break;
            }
        }
        return false;
    }
    const QString reply = post_table(QStringLiteral("add"), statement).text;
    // On success the row id is read from the reply from position 5 on, and the buffer is cleared
    // with its marks.
    if (reply.contains(QLatin1String("OK_"))) {
        last_id = number_from(reply, 5);
        clear_values(true);
        return true;
    }
    // The text after the first four characters goes to mysqlerrstr, then the captions of all
    // unique columns (iskey 2) are appended. A reply with neither marker leaves msg untouched, and
    // the buffer is kept either way.
    if (reply.contains(QLatin1String("ERR_"))) {
        msg = mysqlerrstr(reply.mid(4).trimmed()) + QStringLiteral(" : ");
        for (int i = 0; i < colcount; ++i)
            if (col[size_t(i)].iskey == 2)
                msg += QLatin1Char(' ') + col[size_t(i)].fieldcname;
    }
    return false;
}

bool tbl_query::build_update(QString& out) const
{
    QString set_list;
    QString condition = QStringLiteral(" where 1=1 ");
    bool has_key = false;
    for (int i = 0; i < colcount; ++i) {
        const coldef& c = col[size_t(i)];
        // Unique columns (iskey 2) are left out of both the set list and the condition.
        if (c.is_set != 1 || (c.iskey != 0 && c.iskey != 1))
            continue;
        QString v;
        if (!write_value(c, c.value, v))
            return false;
        // Plain columns go to the set list and key columns to the condition: id 7 as key with name
        // "b" gives " update t set name='b' where 1=1  and id=7".
        if (c.iskey == 0) {
            set_list += c.fieldname + QLatin1Char('=') + v + QLatin1Char(',');
        } else {
            condition += QStringLiteral(" and ") + c.fieldname + QLatin1Char('=') + v;
            has_key = true;
        }
    }
    // Without a key the statement would change every row of the table.
    if (!has_key)
        return false;
    set_list.chop(1);
    out = QStringLiteral(" update ") + tblname + QStringLiteral(" set ") + set_list + condition;
    return true;
}

bool tbl_query::update_row(QString* msg)
{
    QString statement;
    const bool ok = build_update(statement);
    // Values and marks are cleared before the result is known, even when no statement could be
    // built, so a failed update needs its values set again.
    clear_values(true);
    if (!ok)
        return false;
    const QString reply = post_table(QStringLiteral("update"), statement).text;
    if (reply.contains(QLatin1String("OK_"))) {
        // The id is read from position 6 on, a different offset from add_row's.
        last_id = number_from(reply, 6);
        return true;
    }
    if (msg && reply.contains(QLatin1String("ERR_"))) {
        *msg = mysqlerrstr(reply.mid(reply.indexOf(QLatin1String("ERR_")) + 4).trimmed());
        // When mysqlerrstr gives nothing, the raw trimmed reply is shown instead.
        if (msg->isEmpty())
            *msg = reply.trimmed();
    }
    return false;
}

bool tbl_query::update_sql(const QString& statement)
{
    const QString reply = post_table(QStringLiteral("update"), statement).text;
    if (reply.contains(QLatin1String("OK_"))) {
        last_id = number_from(reply, 6);
        // Unlike update_row, the marks stay after a successful statement.
        clear_values(false);
        return true;
    }
    return false;
}

bool tbl_query::update_column(const QString& key_column, const QString& key_value, const QString& column,
                              const QString& value)
{
    const QString reply = post(settings.url_tbljson,
                               {{QStringLiteral("action"), QStringLiteral("update_column"), false},
                                {QStringLiteral("table"), tblname, false},
                                {QStringLiteral("column"), column, false},
                                {QStringLiteral("key_id"), key_column, false},
                                {QStringLiteral("key_value"), key_value, true},
                                {QStringLiteral("column_value"), value, true}},
                               ReplyText::Utf8)
                              .text;
    // Request failures are not caught here; they reach the caller as exceptions.
    return reply.contains(QLatin1String("OK_"));
}

bool tbl_query::build_delete(int row, QString& out) const
{
    // The row must exist in the grid, since the key values are read from its cells.
    if (!grid || row < 0 || row >= grid->rowCount())
        return false;
    QString condition;
    for (int i = 0; i < colcount; ++i) {
        const coldef& c = col[size_t(i)];
        if (c.iskey != 1)
            continue;
        QString v;
        // Key values come from the grid's cell text, not the edit buffer: key id with cell "7"
        // gives " delete from t where 1=1  and id = 7".
        if (!write_value(c, grid->cell(i, row), v))
            return false;
        condition += QStringLiteral(" and ") + c.fieldname + QStringLiteral(" = ") + v;
    }
    // A table without a key column yields no statement, so a delete without a condition is never
    // built.
    if (condition.isEmpty())
        return false;
    out = QStringLiteral(" delete from ") + tblname + QStringLiteral(" where 1=1 ") + condition;
    return true;
}

bool tbl_query::delete_row()
{
    QString statement;
    if (!grid || !build_delete(grid->selectedRow(), statement))
        return false;
    const QString reply = post_table(QStringLiteral("delete"), statement).text;
    // Success is judged by "OK" anywhere in the reply, and only a confirmed delete reloads the
    // page.
    if (!reply.contains(QLatin1String("OK")))
        return false;
    query_page();
    return true;
}

QString tbl_query::report_condition() const
{
    // Both parts are joined with "and" when present; otherwise whichever one is set, or empty.
    if (!fixed_where.isEmpty() && !where.isEmpty())
        return fixed_where + QStringLiteral(" and  ") + where;
    return fixed_where.isEmpty() ? where : fixed_where;
}

void tbl_query::report(const QString& file_name)
{
    // ReplyText::None keeps the reply as raw bytes, so the document is written exactly as
    // received.
    const HttpReply reply = post(settings.url_report,
                                 {{QStringLiteral("action"), QStringLiteral("report"), false},
                                  {QStringLiteral("table"), tblname, true},
                                  {QStringLiteral("where"), report_condition(), true}},
                                 ReplyText::None);
    // The file is opened only after the reply arrives, so a failed request leaves an existing file
    // as it was.
    QFile f(file_name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw RemoteError(f.errorString());
    // A short write is reported as a RemoteError carrying the file's error text.
    if (f.write(reply.body) != reply.body.size())
        throw RemoteError(f.errorString());
    f.close();
}

void tbl_query::fit_columns()
{
    // Needs reset_columns first; while total_width is 0 nothing changes.
    if (!grid || total_width <= 0)
        return;
    const double outer = grid->outerWidth();
    for (int i = 0; i < colcount && i < grid->columnCount(); ++i)
        grid->setColumnWidth(i, int(std::nearbyint(outer / total_width * col[size_t(i)].width)));
}
