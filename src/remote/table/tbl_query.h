#pragma once

#include "remote/http_client.h"
#include "remote/table/table_view.h"
#include "remote/usegroup.h"

#include <QString>
#include <array>
#include <functional>
#include <memory>

/** One column of a remote table: its place in the service table, its caption and its edit buffer. */
struct coldef
{
    int width = 0;      ///< design width in pixels; 0 hides the column
    QString fieldname;  ///< column name in the service table
    QString fieldcname; ///< caption
    int fieldtype = 0;  ///< 1: text (quoted), 0: number (plain decimal, unquoted)
    QString value;      ///< edit buffer
    int iskey = 0;      ///< 0 plain, 1 key (identifies a row), 2 unique (named in the duplicate message)
    quint8 skip = 0;    ///< 1: left out of the select list and not filled
    quint8 is_set = 0;  ///< 1: value belongs in the next insert or update
    quint8 aligen = 0;  ///< 2: centred (the windows align cells themselves)
};

/**
 * One table of the remote service seen as a local one: the column model, one page of rows
 * in a grid, paging, sorting and filtering, an edit buffer for inserts and updates, and the
 * requests to the table and report endpoints.
 *
 * Each service table has a subclass that only defines its columns. The object owns its own
 * HTTP client (created by attach or fill_combo, kept for the object's life) and fetches the
 * token seed with it once; when the service refuses the token (a window left open past the
 * seed's lifetime), it fetches a new seed once and repeats that request once.
 */
class tbl_query
{
public:
    static constexpr int max_columns = 101;

    /// "create": a table with order_dir " ASC ", order_col 0 and pagenum 0.
    tbl_query();
    virtual ~tbl_query();
    tbl_query(const tbl_query&) = delete;
    tbl_query& operator=(const tbl_query&) = delete;

    /// Creates a table object of a definition and defines its columns for the table name.
    template <class T> static std::unique_ptr<T> create(const QString& table_name)
    {
        auto t = std::make_unique<T>();
        t->define_columns(table_name);
        return t;
    }

    /// Sets the column model; the base does nothing.
    virtual void define_columns(const QString& table_name);
    /// total_width := sum of the widths of the columns in use.
    void reset_columns();

    /// Binds the grid, a copy of the settings and the page label; prepares the grid's columns
    /// and builds sql. Creates the client (and fetches the token) when there is none; a failed
    /// token fetch throws RemoteError. Loads no page.
    void attach(TableGrid* grid, const Tusegroup& settings, TextTarget* page_label);
    /// Loads page pageno of the current view into the grid. Failures are shown, never thrown.
    void query_page();
    /// Lists the captions of the columns in use and selects item 1.
    void fill_field_combo(ListTarget* box);
    /// Builds where from a column, an operator ("匹配", "=", ">=", "<=", ">", "<" or "direct")
    /// and a value, then rebuilds sql. The caller sets pageno and calls query_page.
    void set_filter(int column, const QString& op, const QString& value);
    /// Fills the list with one member of each row that the statement returns.
    void fill_combo(ListTarget* box, const Tusegroup& settings, const QString& member, const QString& statement);

    /// The text escaped for a single-quoted MySQL string literal.
    static QString quote_value(const QString& text);
    /// True for a plain decimal number: optional sign, digits, optional point followed by digits.
    static bool is_plain_number(const QString& text);
    /// A value as it stands in a statement: quoted for a text column, checked for a number
    /// column. False (out untouched) when a number column's value is not a plain number.
    static bool write_value(const coldef& column, const QString& value, QString& out);

    void set_value(int column, const QString& text);
    /// Sets the first column whose name matches (ASCII case-insensitive); true either way.
    bool set_field(const QString& name, const QString& text);

    /// Inserts the set columns as a new row; msg receives the duplicate-key message on "ERR_".
    bool add_row(QString& msg);
    /// Updates the set plain columns of the row identified by the set key columns. When the
    /// service refuses ("ERR_"), msg (if given) receives why: the known text of its SQLSTATE,
    /// else the reply itself.
    bool update_row(QString* msg = nullptr);
    /// Sends a statement the window built as an update.
    bool update_sql(const QString& statement);
    /// Asks the service to set one column of one row.
    bool update_column(const QString& key_column, const QString& key_value, const QString& column,
                       const QString& value);
    /// Deletes the grid's selected row and reloads the page when the service confirms.
    /// Returns true when a delete was sent and confirmed.
    bool delete_row();
    /// Writes the service's document of the current view to the file (replacing it).
    void report(const QString& file_name);
    /// Spreads the grid's outer width over the columns in proportion to their design widths.
    void fit_columns();

    // Statements as the operations send them (also used by the tests and the benchmark).
    QString select_statement() const; ///< sql + order clause, as query_page sends it
    QString report_condition() const; ///< the "where" field of report
    /// The statements of add_row / update_row / delete_row for the current edit buffer
    /// (or the given row's keys); false when a number value is not a plain number.
    bool build_insert(QString& out) const;
    bool build_update(QString& out) const;
    bool build_delete(int row, QString& out) const;

    /// The signed request token (seed + client offset); throws RemoteError on a bad seed.
    QString signed_token() const;
    /// Sends a signed request (the token, then the fields) to one of the service's endpoints
    /// with the table's client, renewing a refused seed once like every table request; the
    /// reply is read as UTF-8. Failures throw RemoteError.
    HttpReply post_signed(const QString& url, const QList<FormField>& fields);

    /// Index of the first column in use with this name (ASCII case-insensitive), -1 if none.
    int column_index(const QString& name) const;

    // The column model and the state of the view.
    QString tblname;
    QString sql;
    QString where;
    int pagenum = 0;
    QString token;
    Tusegroup settings;
    std::unique_ptr<HttpClient> client;
    qint64 total_record = 0;
    TextTarget* page_label = nullptr;
    std::array<coldef, max_columns> col{};
    QString fixed_where;
    int order_col = 0;
    QString order_dir = QStringLiteral(" ASC ");
    qint64 last_id = 0;
    int pageno = 0;
    int pagecount = 0;
    TableGrid* grid = nullptr;
    ListTarget* combo = nullptr;
    int colcount = 0;
    int total_width = 0;

    /// Where messages go (the window sets a message box); they are also kept in last_message.
    std::function<void(const QString&)> show_message;
    QString last_message;
    /// Requests sent by this object (token fetches not included), for tests and diagnostics.
    int request_count = 0;
    int token_fetches = 0;

protected:
    /// Fills one column slot (the definitions use it); aligen 2 unless given.
    void set_col(int index, int width, const QString& name, const QString& caption, int type, int key = 0,
                 quint8 aligen = 2);
    /// The common start of every definition: colcount, cleared sql/where, tblname, page 1, page size.
    void begin_definition(int count, const QString& name, int page_size);

private:
    void ensure_client();
    void fetch_token();
    HttpReply post_table(const QString& action, const QString& statement);
    HttpReply post(const QString& url, QList<FormField> fields, ReplyText decode);
    void message(const QString& text);
    void clear_values(bool also_marks);
};
