// The table engine against a recording peer: the exact statements and fields it sends, and
// how it reads every kind of reply (page counts, null members, status prefixes, bad replies).

#include "platform/settings.h"
#include "recording_peer.h"
#include "remote/table/definitions.h"

#include "qt_print.h"
#include "service_urls.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

namespace {

using Reply = RecordingPeer::Reply;

// Reads a posted field of a recorded request as UTF-8 text, so expectations can be written as
// QString and compared with Chinese values.
QString fieldText(const RecordingPeer::Request& r, const char* name)
{
    return QString::fromUtf8(r.field(name));
}

/// Number of string literals in a MySQL statement, read the way the server reads them
/// (backslash escapes inside quotes); -1 when a literal is left open.
int literalCount(const QString& sql)
{
    // Walks the statement once. Each opening quote starts a literal, a backslash inside it skips
    // the next character so an escaped quote does not close it, and the closing quote counts it.
    // Example: 'O\'Brien' counts as one literal, while 'a\' ends inside the literal and gives -1.
    int count = 0;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        if (sql[i] != QLatin1Char('\''))
            continue;
        // Steps past the opening quote so the inner loop starts on the literal's first character.
        ++i;
        while (i < sql.size() && sql[i] != QLatin1Char('\'')) {
            if (sql[i] == QLatin1Char('\\'))
                ++i;
            ++i;
        }
        // Reaching the end while still inside quotes means an unterminated literal; a trailing
        // lone backslash also lands here because it skips past the end.
        if (i >= sql.size())
            return -1;
        ++count;
    }
    return count;
}

// Each test gets a fresh recording peer, a settings block whose URLs point at it, an in-memory
// grid and label, and the list of every message its tables show.
class TableEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The token endpoint answers with a numeric seed; later requests are expected to carry
        // this seed plus the client offset.
        peer.setReply("/food_service/gettoken.php", Reply{200, {}, "1000"});
        // Any path without its own reply gets an empty page with zero records, so incidental
        // requests succeed quietly.
        peer.setDefaultReply(Reply{200, {{"total_record", "0"}}, "[]"});
        settings = serviceUrls(peer.baseUrl());
        settings.operator_name = QStringLiteral("管理员");
    }

    /// A table of the definition, attached to the in-memory grid and label.
    template <class T> std::unique_ptr<T> attached(const QString& name, const QString& fixed = {})
    {
        // The fixed restriction and the message sink are set before attach, because attach already
        // fetches the token, as the report test relies on, and may report a failure.
        auto t = tbl_query::create<T>(name);
        t->fixed_where = fixed;
        t->show_message = [this](const QString& m) { messages << m; };
        t->attach(&grid, settings, &label);
        return t;
    }

    /// Replies to table requests with the given reply.
    void answer(const Reply& r) { peer.setReply("/food_service/tbljson.php", r); }

    // Keeps only the table endpoint's requests and drops token fetches, so counts reflect the
    // statements actually sent.
    QList<RecordingPeer::Request> tableRequests() const
    {
        QList<RecordingPeer::Request> out;
        for (const auto& r : peer.requests())
            if (r.path == "/food_service/tbljson.php")
                out << r;
        return out;
    }

    RecordingPeer peer;
    Tusegroup settings;
    PlainGrid grid;
    PlainText label;
    // Every text passed to a table's show_message, in order; tests check its size and its
    // prefixes.
    QStringList messages;
};

// The select list and base clause expected from the school definition; the doubled spaces are part
// of the exact text compared.
const QString kSchoolSelect = QStringLiteral(
    " select id,unitname,unitaddr,city,area,street,state,regdate,manager,manager_mob,manager_tel,doctor,doctor_tel "
    " FROM  school where 1=1 ");
// A fixed restriction holding one literal, so every statement carrying it has at least one
// literal.
const QString kFixed = QStringLiteral(" ent_type = '企业'");

} // namespace

TEST_F(TableEngine, SelectCarriesFixedRestrictionAndEachOperatorWithHostileValues)
{
    // Five thousand characters followed by quotes, a statement terminator and a trailing
    // backslash; its expected form is computed with quote_value instead of being written out.
    const QString longValue = QString(5000, QLatin1Char('x')) + QStringLiteral("'; drop table school; -- \\");
    struct Case
    {
        int column;
        QString op;
        QString value;
        QString where; // expected filter condition; empty: no filter
        int literals;  // string literals in the whole statement
    };
    // Literal counts: 1 for the fixed restriction alone, 3 when a filter repeats the fixed
    // restriction and adds its quoted value, and 2 for "direct", whose text goes in unquoted.
    // "O'Brien" becomes 'O\'Brien', which literalCount still counts as one literal, and "100%_"
    // keeps its wildcards as they are.
    const QList<Case> cases = {
        {1, "匹配", "", "", 1},
        {1, "匹配", "阳光", " unitname like '%阳光%'", 3},
        {1, "=", "O'Brien", " unitname = 'O\\'Brien'", 3},
        {1, ">=", "a\\", " unitname >= 'a\\\\'", 3},
        {3, "<=", "\"x\"", " city <= '\\\"x\\\"'", 3},
        {4, ">", "' or 1=1 -- ", " area > '\\' or 1=1 -- '", 3},
        {0, "<", "50", " id < '50'", 3},
        {1, "匹配", "100%_", " unitname like '%100%_%'", 3},
        {1, "=", "幼儿园（一）\\'", " unitname = '幼儿园（一）\\\\\\''", 3},
        {2, "=", longValue, " unitaddr = '" + tbl_query::quote_value(longValue) + "'", 3},
        {0, "direct", "id in (1,2)", " id in (1,2)", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.op.toStdString() + " " + c.value.left(40).toStdString());
        // The passed name is "ignored"; the statement still names school, because the definition
        // supplies the table.
        auto t = attached<tbl_http>("ignored", kFixed);
        t->set_filter(c.column, c.op, c.value);
        // Cleared after attach so that only the select from query_page is recorded, not the token
        // fetch.
        peer.clear();
        t->query_page();
        const auto reqs = tableRequests();
        ASSERT_EQ(reqs.size(), 1);
        // The fixed restriction is always added once. A filter adds a second group that repeats it
        // before the condition, with one space fewer before a direct condition.
        QString expected = kSchoolSelect + " and  " + kFixed + "   ";
        if (!c.where.isEmpty())
            expected += " and  " + (c.op == "direct" ? kFixed + " and" + c.where : kFixed + " and " + c.where) + "   ";
        expected += " order by id ASC ";
        EXPECT_EQ(fieldText(reqs[0], "sql"), expected);
        EXPECT_EQ(literalCount(fieldText(reqs[0], "sql")), c.literals);
        // The field order is checked too; pagenums 22 is the school definition's page size, and
        // pages are numbered from 1.
        EXPECT_EQ(reqs[0].fieldNames(), (QList<QByteArray>{"token", "action", "sql", "pageno", "pagenums"}));
        EXPECT_EQ(reqs[0].field("action"), "select");
        EXPECT_EQ(reqs[0].field("pageno"), "1");
        EXPECT_EQ(reqs[0].field("pagenums"), "22");
    }
}

// The seed is fetched once for the table's lifetime, and each later request (two selects and a
// report) is signed with the seed plus the application's token offset.
TEST_F(TableEngine, TokenIsFetchedOnceAndSignedWithTheClientOffset)
{
    auto t = attached<tbl_http>("school");
    t->query_page();
    t->set_filter(1, "=", "a");
    t->query_page();
    t->report(QDir::temp().filePath("h5-token-test.pdf"));
    int gets = 0;
    for (const auto& r : peer.requests()) {
        if (r.path == "/food_service/gettoken.php")
            ++gets;
        else
            EXPECT_EQ(r.field("token"), QByteArray::number(1000 + AppSettings::instance().tokenOffset));
    }
    EXPECT_EQ(gets, 1);
    EXPECT_EQ(t->token_fetches, 1);
    // The report counts as the third request, after the two selects.
    EXPECT_EQ(t->request_count, 3);
    QFile::remove(QDir::temp().filePath("h5-token-test.pdf"));

    // A seed that is not a number fails every request where the token is built.
    peer.setReply("/food_service/gettoken.php", Reply{200, {}, "<html>busy</html>"});
    // Attached after the seed reply changed, so this table's token fetch receives the non-numeric
    // body.
    auto bad = attached<tbl_http>("school");
    peer.clear();
    bad->query_page();
    // No table request goes out, and the failure shows up as a message starting with "错误:".
    EXPECT_TRUE(tableRequests().isEmpty());
    ASSERT_FALSE(messages.isEmpty());
    EXPECT_TRUE(messages.last().startsWith("错误:"));
}

// The page count is ceil(total_record / 20) for help_article's page size of 20: 41 gives 3, 40
// gives 2, 45 gives 3 and 0 gives 0. A missing, empty or non-numeric header falls back to one
// page, and the label shows current page / page count.
TEST_F(TableEngine, PageCountComesFromTheTotalRecordHeader)
{
    struct Case
    {
        QList<QPair<QByteArray, QByteArray>> headers;
        int pagecount;
        QString label;
    };
    const QList<Case> cases = {
        {{{"total_record", "41"}}, 3, "1/3"},
        {{{"total_record", "40"}}, 2, "1/2"},
        {{{"total_record", "0"}}, 0, "1/0"},
        {{{"total_record", "45"}}, 3, "1/3"},
        {{}, 1, "1/1"},
        {{{"total_record", "lots"}}, 1, "1/1"},
        {{{"total_record", ""}}, 1, "1/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        // A fresh table for each case, so a page count from an earlier case cannot carry over.
        auto t = attached<help_http>("help_article");
        ASSERT_EQ(t->pagenum, 20);
        answer(Reply{200, c.headers, "[]"});
        t->query_page();
        EXPECT_EQ(t->pagecount, c.pagecount);
        EXPECT_EQ(label.text(), c.label);
    }
}

// A JSON null and the text "null" both give an empty cell, members missing from a row give empty
// cells, and a numeric id is shown as its digits. Cells follow the definition's column order, not
// the member order in the reply.
TEST_F(TableEngine, NullAndMissingMembersGiveEmptyCells)
{
    auto t = attached<tbl_http>("school");
    answer(
        Reply{200,
              {{"total_record", "2"}},
              R"([{"id":"1","unitname":"null","city":null,"area":"东城区","state":"正常"},{"id":2,"unitname":"乙"}])"});
    t->query_page();
    ASSERT_EQ(grid.rowCount(), 2);
    EXPECT_EQ(grid.row(0), (QStringList{"1", "", "", "", "东城区", "", "正常", "", "", "", "", "", ""}));
    EXPECT_EQ(grid.row(1), (QStringList{"2", "乙", "", "", "", "", "", "", "", "", "", "", ""}));
    EXPECT_TRUE(messages.isEmpty());

    // An empty page removes the rows but the column headers stay.
    answer(Reply{200, {{"total_record", "0"}}, "[]"});
    t->query_page();
    EXPECT_EQ(grid.rowCount(), 0);
    EXPECT_EQ(grid.header(1), "单位名称");
}

// After a good page, neither a bad reply nor a transport failure may change the rows or the label;
// only an empty body passes silently.
TEST_F(TableEngine, BadRepliesAndFailuresKeepTheGrid)
{
    auto t = attached<tbl_http>("school");
    answer(Reply{200, {{"total_record", "2"}}, R"([{"id":"1","unitname":"甲"},{"id":"2","unitname":"乙"}])"});
    t->query_page();
    ASSERT_EQ(grid.rowCount(), 2);
    const QString shownLabel = label.text();

    struct Case
    {
        Reply reply;
        bool messageExpected;
        QString prefix;
    };
    // An ERR_ status, an object instead of an array and truncated JSON each give one message with
    // any prefix, since the empty prefix matches everything. Only the HTTP 500 must start with
    // "错误:".
    const QList<Case> cases = {
        {Reply{200, {{"total_record", "9"}}, ""}, false, ""},
        {Reply{200, {{"total_record", "9"}}, "ERR_42000"}, true, ""},
        {Reply{200, {}, R"({"id":"1"})"}, true, ""},
        {Reply{200, {}, R"([{"id":"1",)"}, true, ""},
        {Reply{500, {}, "server error"}, true, "错误:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.body.toStdString());
        messages.clear();
        answer(c.reply);
        t->query_page();
        EXPECT_EQ(grid.rowCount(), 2);
        EXPECT_EQ(grid.cell(1, 1), "乙");
        EXPECT_EQ(label.text(), shownLabel);
        EXPECT_EQ(messages.size(), c.messageExpected ? 1 : 0);
        if (c.messageExpected) {
            EXPECT_TRUE(messages.first().startsWith(c.prefix));
        }
    }

    // Nobody listening: the exchange fails with "错误:" and the grid stays.
    messages.clear();
    Tusegroup dead = settings;
    dead.url_tbljson = QStringLiteral("http://127.0.0.1:1/food_service/tbljson.php");
    // Settings replaced after attach redirect only the later table exchange; the token fetched by
    // attach is kept.
    t->settings = dead;
    t->query_page();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().startsWith("错误:"));
    EXPECT_EQ(grid.rowCount(), 2);
}

// Success reply "OK_id4711": the id is read from the 6th character on, past the five characters of
// "OK_id", giving 4711.
TEST_F(TableEngine, AddRowStatementsAndReplies)
{
    auto t = attached<edu_http>("ignored");
    EXPECT_EQ(t->tblname, "school_manager");

    // Success: the id from the 6th character on, and an empty edit buffer afterwards.
    answer(Reply{200, {}, "OK_id4711"});
    // set_field matches the field name regardless of case, so "UNITNAME" sets unitname, while
    // set_value addresses a column by index: 2 is unitaddr. Only set columns go into the insert,
    // with texts quoted and escaped.
    t->set_field("UNITNAME", "A'B\\");
    t->set_value(2, "地址");
    QString msg;
    peer.clear();
    EXPECT_TRUE(t->add_row(msg));
    ASSERT_EQ(tableRequests().size(), 1);
    EXPECT_EQ(fieldText(tableRequests()[0], "sql"),
              " insert into school_manager ( unitname,unitaddr) values ( 'A\\'B\\\\','地址')");
    EXPECT_EQ(tableRequests()[0].fieldNames(), (QList<QByteArray>{"token", "action", "sql"}));
    EXPECT_EQ(tableRequests()[0].field("action"), "add");
    EXPECT_EQ(t->last_id, 4711);
    // A successful add clears the value and is_set of every column.
    for (int i = 0; i < t->colcount; ++i) {
        EXPECT_TRUE(t->col[i].value.isEmpty());
        EXPECT_EQ(t->col[i].is_set, 0);
    }

    // Duplicate key: the message names the unique column; the buffer stays.
    answer(Reply{200, {}, "ERR_23000"});
    t->set_field("unitname", "甲");
    EXPECT_FALSE(t->add_row(msg));
    // ERR_23000 maps to the duplicate-key message, which ends with the label of the unique column:
    // 名称 for unitname.
    EXPECT_EQ(msg, "关键字段重复，请修改! :  名称");
    EXPECT_EQ(t->col[1].value, "甲");

    // Nothing set: empty lists.
    peer.clear();
    // Clearing is_set by hand keeps the values but leaves every column out of the insert, giving
    // empty column and value lists.
    for (int i = 0; i < t->colcount; ++i)
        t->col[i].is_set = 0;
    answer(Reply{200, {}, "OK_id1"});
    EXPECT_TRUE(t->add_row(msg));
    EXPECT_EQ(fieldText(tableRequests()[0], "sql"), " insert into school_manager () values ()");

    // A number column whose value is not a plain number: nothing is sent.
    peer.clear();
    // Column 0 is a number column; a value that is not a plain number fails add_row with a message
    // before any request is made.
    t->set_value(0, "1); delete from school_manager where (1=1");
    msg.clear();
    EXPECT_FALSE(t->add_row(msg));
    EXPECT_TRUE(tableRequests().isEmpty());
    EXPECT_FALSE(msg.isEmpty());
}

TEST_F(TableEngine, UpdateRowStatements)
{
    struct Case
    {
        std::function<std::unique_ptr<tbl_query>()> make;
        QList<QPair<QString, QString>> fields;
        QString statement; // empty: nothing may be sent
    };
    auto school = [this] { return std::unique_ptr<tbl_query>(attached<tbl_http>("school").release()); };
    auto manager = [this] { return std::unique_ptr<tbl_query>(attached<edu_http>("school_manager").release()); };
    auto prices = [this] { return std::unique_ptr<tbl_query>(attached<prc_http>("supply_price").release()); };
    // Set columns follow the definition's column order, not the order of set_field. Keys go into
    // the where clause, and an update setting only keys still goes out with an empty set list.
    // Number columns are unquoted and text keys are quoted, and school_manager leaves unitname out
    // of the set list. A non-plain number or a missing key sends nothing.
    const QList<Case> cases = {
        {school,
         {{"city", "北京"}, {"unitname", "N'1"}, {"id", "7"}},
         " update school set unitname='N\\'1',city='北京' where 1=1  and id=7"},
        {school, {{"id", "7"}}, " update school set  where 1=1  and id=7"},
        {school, {{"regdate", "20240101"}, {"id", "-3"}}, " update school set regdate=20240101 where 1=1  and id=-3"},
        {manager,
         {{"unitname", "不改"}, {"unitaddr", "x"}, {"id", "3"}},
         " update school_manager set unitaddr='x' where 1=1  and id=3"},
        {prices,
         {{"price", "12.5"}, {"foodid", "011101"}, {"area", "东城"}},
         " update supply_price set price=12.5 where 1=1  and foodid='011101' and area='东城'"},
        {school, {{"id", "7 or 1=1"}, {"unitname", "x"}}, ""},
        {school, {{"regdate", "1e5"}, {"id", "7"}}, ""},
        {school, {{"unitname", "every row"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        auto t = c.make();
        for (const auto& f : c.fields)
            t->set_field(f.first, f.second);
        answer(Reply{200, {}, "OK_upd77"});
        peer.clear();
        EXPECT_EQ(t->update_row(), !c.statement.isEmpty());
        if (c.statement.isEmpty()) {
            EXPECT_TRUE(tableRequests().isEmpty());
        } else {
            ASSERT_EQ(tableRequests().size(), 1);
            EXPECT_EQ(fieldText(tableRequests()[0], "sql"), c.statement);
            EXPECT_EQ(tableRequests()[0].field("action"), "update");
            // "OK_upd77" yields the digits after its six-character "OK_upd" prefix, 77.
            EXPECT_EQ(t->last_id, 77);
        }
        // is_set is cleared after every call, whether or not a statement was sent.
        for (int i = 0; i < t->colcount; ++i)
            EXPECT_EQ(t->col[i].is_set, 0);
    }

    auto t = attached<tbl_http>("school");
    t->set_field("id", "1");
    t->set_field("city", "x");
    // An ERR_ reply fails update_row. update_sql sends the caller's statement as given and
    // succeeds only on an OK_upd reply, so "done" fails while "OK_upd12" sets last_id to 12.
    answer(Reply{200, {}, "ERR_42S22"});
    EXPECT_FALSE(t->update_row());
    answer(Reply{200, {}, "done"});
    EXPECT_FALSE(t->update_sql(" update school set state='x' where id=1"));
    answer(Reply{200, {}, "OK_upd12"});
    EXPECT_TRUE(t->update_sql(" update school set state='x' where id=1"));
    EXPECT_EQ(t->last_id, 12);
}

TEST_F(TableEngine, DeleteUsesTheSelectedRowsKeys)
{
    // Row 1's foodid "0'2" checks that a text key value read from the grid is escaped in the
    // delete.
    const Reply page{200,
                     {{"total_record", "2"}},
                     R"([{"id":"11","foodid":"011101","area":"东城"},{"id":"12","foodid":"0'2","area":"西城"}])"};
    struct Case
    {
        std::function<std::unique_ptr<tbl_query>()> make;
        int row;
        QString statement;
    };
    auto school = [this] { return std::unique_ptr<tbl_query>(attached<tbl_http>("school").release()); };
    auto prices = [this] { return std::unique_ptr<tbl_query>(attached<prc_http>("supply_price").release()); };
    // A hand-built one-column definition with only a field name and type, for which delete_row
    // must send nothing.
    auto keyless = [this] {
        auto t = std::make_unique<tbl_query>();
        t->tblname = "t";
        t->colcount = 1;
        t->pagenum = 10;
        t->col[0].fieldname = "id";
        t->col[0].fieldtype = 0;
        t->attach(&grid, settings, &label);
        return t;
    };
    const QList<Case> cases = {
        {school, 1, " delete from school where 1=1  and id = 12"},
        {prices, 1, " delete from supply_price where 1=1  and foodid = '0\\'2' and area = '西城'"},
        {school, -1, ""},
        {keyless, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement.toStdString());
        auto t = c.make();
        answer(page);
        t->query_page();
        grid.selectRow(c.row);
        peer.clear();
        answer(Reply{200, {}, "OK"});
        const bool sent = t->delete_row();
        EXPECT_EQ(sent, !c.statement.isEmpty());
        const auto reqs = tableRequests();
        if (c.statement.isEmpty()) {
            EXPECT_TRUE(reqs.isEmpty());
        } else {
            // The delete, then the reload of the page.
            ASSERT_EQ(reqs.size(), 2);
            EXPECT_EQ(reqs[0].field("action"), "delete");
            EXPECT_EQ(fieldText(reqs[0], "sql"), c.statement);
            EXPECT_EQ(reqs[1].field("action"), "select");
        }
    }

    // A number key that is not a plain number: nothing is sent.
    answer(Reply{200, {{"total_record", "1"}}, R"([{"id":"1 or 1=1"}])"});
    auto t = attached<tbl_http>("school");
    t->query_page();
    grid.selectRow(0);
    peer.clear();
    EXPECT_FALSE(t->delete_row());
    EXPECT_TRUE(tableRequests().isEmpty());
}

TEST_F(TableEngine, UpdateColumnFieldsAndReportCondition)
{
    auto t = attached<tbl_http>("school");
    answer(Reply{200, {}, "OK_"});
    peer.clear();
    EXPECT_TRUE(t->update_column("id", "15", "state", "停用'"));
    ASSERT_EQ(tableRequests().size(), 1);
    const auto r = tableRequests()[0];
    // update_column posts the table, column, key and new value as separate fields instead of
    // building a statement.
    EXPECT_EQ(r.fieldNames(),
              (QList<QByteArray>{"token", "action", "table", "column", "key_id", "key_value", "column_value"}));
    EXPECT_EQ(r.field("action"), "update_column");
    EXPECT_EQ(r.field("table"), "school");
    EXPECT_EQ(r.field("column"), "state");
    EXPECT_EQ(r.field("key_id"), "id");
    EXPECT_EQ(r.field("key_value"), "15");
    // The value arrives unchanged, quote included, because it is a field of its own and not part
    // of a statement.
    EXPECT_EQ(fieldText(r, "column_value"), "停用'");
    answer(Reply{200, {}, "ERR_1"});
    EXPECT_FALSE(t->update_column("id", "15", "state", "x"));

    struct Case
    {
        QString fixed;
        QString value;
        QString condition;
    };
    // The condition is empty without restriction or filter, the fixed restriction alone, the
    // quoted filter alone, or, with both, the fixed restriction followed by the filter group that
    // repeats it, joined by " and  ".
    const QList<Case> cases = {
        {"", "", ""},
        {kFixed, "", kFixed},
        {"", "甲'", " unitname = '甲\\''"},
        {kFixed, "甲", kFixed + " and  " + kFixed + " and  unitname = '甲'"},
    };
    QTemporaryDir dir;
    const QString file = dir.filePath("out.pdf");
    // The output is pre-filled with 10000 bytes, so matching the reply exactly shows that report
    // replaces the file rather than overwriting only its start.
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(10000, 'o'));
    old.close();
    // The body holds an embedded zero byte and a high byte; sizeof minus one drops only the
    // array's terminator, so the saved file must match byte for byte.
    static const char pdfBytes[] = "%PDF-1.4\n\x00\xff binary\n%%EOF";
    const QByteArray pdf(pdfBytes, sizeof pdfBytes - 1);
    peer.setReply("/food_service/admin/report.php", Reply{200, {}, pdf, "application/pdf"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition.toStdString());
        auto rt = attached<tbl_http>("school", c.fixed);
        rt->set_filter(1, "=", c.value);
        EXPECT_EQ(rt->report_condition(), c.condition);
        peer.clear();
        rt->report(file);
        ASSERT_EQ(peer.requestCount(), 1); // the token was fetched by attach
        const auto rep = peer.lastRequest();
        EXPECT_EQ(rep.path, "/food_service/admin/report.php");
        EXPECT_EQ(rep.fieldNames(), (QList<QByteArray>{"token", "action", "table", "where"}));
        EXPECT_EQ(rep.field("action"), "report");
        EXPECT_EQ(fieldText(rep, "where"), c.condition);
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), pdf);
    }
}

TEST_F(TableEngine, FillCombos)
{
    auto t = attached<tbl_http>("school");
    PlainList fields;
    // One entry per column label, 13 for school, with index 1 selected.
    t->fill_field_combo(&fields);
    EXPECT_EQ(fields.items().size(), 13);
    EXPECT_EQ(fields.items().value(3), "市(县)");
    EXPECT_EQ(fields.currentIndex(), 1);

    // A table without attach; fill_combo is given the settings explicitly.
    auto c = std::make_unique<help_http>();
    c->show_message = [this](const QString& m) { messages << m; };
    PlainList box;
    box.addItem("kept");
    answer(Reply{200, {}, R"([{"catalog":"操作"},{"catalog":"null"},{"other":"x"}])"});
    c->fill_combo(&box, settings, "catalog", " select distinct catalog from help_article");
    // The earlier "kept" item is gone: each row adds one item, empty for a null or missing member,
    // and the first item is selected. The request is a simpleselect with pagenums 0.
    EXPECT_EQ(box.items(), (QStringList{"操作", "", ""}));
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_EQ(peer.lastRequest().field("action"), "simpleselect");
    EXPECT_EQ(peer.lastRequest().field("pagenums"), "0");

    answer(Reply{503, {}, "down"});
    c->fill_combo(&box, settings, "catalog", " select 1");
    // On a failed exchange the message is the HTTP status, and the box keeps its items.
    EXPECT_EQ(messages.value(0), "503");
    EXPECT_EQ(box.items().size(), 3);
}

// A window's table is its own whatever table name the caller passes.
TEST(TableDefinitions, APassedTableNameIsOverridden)
{
    struct Case
    {
        std::function<std::unique_ptr<tbl_query>()> make;
        QString passed;
        QString table;
    };
    // Turns a null pointer of each definition type into a factory, so cases with different types
    // fit one std::function type.
    auto mk = [](auto* tag) {
        using T = std::remove_pointer_t<decltype(tag)>;
        return [] { return std::unique_ptr<tbl_query>(new T); };
    };
    const QList<Case> cases = {
        {mk((tbl_http*)nullptr), "anything", "school"},
        {mk((edu_http*)nullptr), "x", "school_manager"},
        {mk((good_http*)nullptr), "x", "goods"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table.toStdString());
        auto t = c.make();
        t->define_columns(c.passed);
        EXPECT_EQ(t->tblname, c.table);
    }
}

TEST(TableDefinitions, LogStatementQuotesEveryText)
{
    per_http per;
    per.define_columns("school");
    per.settings.operator_name = "张'三";
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    // Every text is quoted and escaped, the operator name included; the uid stays unquoted and the
    // time is written as year/month/day hours:minutes:seconds.
    EXPECT_EQ(per.build_log_sql("42", "O'Brien幼儿园\\", "充值", "100", when),
              " insert into school_log (uid,uname,sdate,action,val,person) values (42,'O\\'Brien幼儿园\\\\',"
              "'2026/03/04 05:06:07','充值','100','张\\'三')");
    // Five text values give five literals, even when one ends in a backslash or holds a double
    // quote.
    EXPECT_EQ(literalCount(per.build_log_sql("42", "a'b", "c\\", "d\"", when)), 5);
    // A uid that is empty or not a plain number gives an empty statement.
    EXPECT_TRUE(per.build_log_sql("42 or 1", "a", "b", "c", when).isEmpty());
    EXPECT_TRUE(per.build_log_sql("", "a", "b", "c", when).isEmpty());
}

TEST(TableValues, QuotingAndPlainNumbers)
{
    // Backslash, single quote and double quote are each preceded by a backslash; % and other
    // characters pass through unchanged.
    const QList<QPair<QString, QString>> quoted = {
        {"", ""},       {"abc", "abc"}, {"a'b", "a\\'b"},     {"a\\", "a\\\\"},
        {"\"", "\\\""}, {"50%", "50%"}, {"幼儿园", "幼儿园"}, {"\\'", "\\\\\\'"},
    };
    for (const auto& q : quoted)
        EXPECT_EQ(tbl_query::quote_value(q.first), q.second) << q.first.toStdString();

    // A plain number is an optional sign, then digits, then optionally a point followed by more
    // digits. Spaces, exponents, hex, separators, full-width digits and a trailing newline are all
    // rejected.
    for (const QString& good : QStringList{"0", "12", "-3", "+4", "12.50", "007"})
        EXPECT_TRUE(tbl_query::is_plain_number(good)) << good.toStdString();
    for (const QString& bad : QStringList{"", " 1", "1 ", "1.", ".5", "1e5", "0x10", "1,2", "1;", "--1", "１２", "1\n"})
        EXPECT_FALSE(tbl_query::is_plain_number(bad)) << bad.toStdString();
}

TEST(TableGridFit, ColumnsScaleWithTheDesignWidths)
{
    tbl_query t;
    t.colcount = 3;
    t.col[0].width = 1;
    t.col[1].width = 3;
    t.col[2].width = 0;
    t.reset_columns();
    PlainGrid g;
    g.setColumnCount(3);
    // The grid is set directly, without attach, so nothing is sent.
    t.grid = &g;
    struct Case
    {
        int outer;
        QList<int> widths;
    };
    // Halves round to even: 0.5 -> 0, 1.5 -> 2, 2.5 -> 2, 7.5 -> 8.
    const QList<Case> cases = {{2, {0, 2, 0}}, {10, {2, 8, 0}}, {30, {8, 22, 0}}, {400, {100, 300, 0}}};
    for (const Case& c : cases) {
        g.setOuterWidth(c.outer);
        t.fit_columns();
        EXPECT_EQ((QList<int>{g.columnWidth(0), g.columnWidth(1), g.columnWidth(2)}), c.widths) << c.outer;
    }
}

TEST(TableGridCsv, HeaderRowAndQuotedFields)
{
    PlainGrid g;
    g.setColumnCount(3);
    g.setHeader(0, "编号");
    g.setHeader(1, "名称");
    g.setHeader(2, "地址");
    g.setRowCount(2);
    g.setCell(0, 0, "1");
    g.setCell(1, 0, "甲,乙");
    g.setCell(2, 0, "说\"明\"");
    g.setCell(0, 1, "2");
    g.setCell(1, 1, "多\n行");
    // The header row comes first and CRLF ends every row. A field with a comma, quote or newline
    // is quoted with inner quotes doubled, the newline inside a cell stays LF, and an empty last
    // cell leaves a trailing comma.
    EXPECT_EQ(grid_to_csv(g), "编号,名称,地址\r\n1,\"甲,乙\",\"说\"\"明\"\"\"\r\n2,\"多\n行\",\r\n");
}

// The grid's font decides how wide a design width is drawn; the proportions stay the design's.
TEST_F(TableEngine, DesignWidthsFollowTheGridsFontScale)
{
    // Overrides the scale the engine reads from the grid when turning design widths into drawn
    // widths.
    struct ScaledGrid : PlainGrid
    {
        double scale = 1.0;
        double designScale() const override { return scale; }
    };
    for (const double scale : {1.0, 1.25, 0.9}) {
        ScaledGrid g;
        g.scale = scale;
        auto t = tbl_query::create<tbl_http>("school");
        t->attach(&g, settings, &label);
        for (int i = 0; i < t->colcount; ++i)
            EXPECT_EQ(g.columnWidth(i), int(std::nearbyint(t->col[size_t(i)].width * scale))) << scale << " " << i;
        // Fitting spreads the grid's width in proportion to the design widths, whatever the scale.
        g.setOuterWidth(665);
        t->fit_columns();
        // Column 1 has design width 180, so its fitted width is 665 * 180 / total_width rounded,
        // the same at every scale.
        EXPECT_EQ(g.columnWidth(1), int(std::nearbyint(665.0 / t->total_width * 180)));
    }
}
