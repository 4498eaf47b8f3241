// What a token reaches through the table endpoint: the requests of the client's flows are
// accepted, everything else is refused with nothing changed; writes stay in their rows; strict
// values; no explicit AUTO_INCREMENT keys; sign-in bound to real units; foreign origins refused.
// Against the test instance (scripts/service.sh start test) and its database.
#include "editor_client.h"
#include "private_service.h"
#include "service_client.h"
#include "testenv.h"

#include "core/config.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

class ServicePolicy : public ::testing::Test
{
protected:
    // Runs once before the suite's tests, which then share one database. Each test removes the
    // rows it adds itself.
    static void SetUpTestSuite() { testenv::resetServiceDb(); }
};

// Status and body joined by one space, so expectations can match a prefix such as "200 OK_ID".
// Gives "no reply" when the request failed.
std::string reply(const Fields& fields)
{
    auto r = table(fields);
    if (!r)
        return "no reply";
    return std::to_string(r->status) + " " + r->body;
}

// Takes the first line of the admin output as the header and returns the second, trimmed. For
// output "MIN(id)\n7\n" that is "7". It is empty when there is no second line.
std::string sqlOne(const std::string& sql)
{
    const QString out = testenv::adminSql(QStringLiteral("food_service"), QString::fromStdString(sql));
    const QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.size() >= 2 ? lines[1].trimmed().toStdString() : std::string();
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.rfind(prefix, 0) == 0;
}

} // namespace

// Statements as the client's windows send them (spacing and "1=1" included): each is accepted.
// Writes act on rows the test adds, so the known data stays as it is.
TEST_F(ServicePolicy, ClientFlowsAreAccepted)
{
    // Fixture rows with ids from 90001 up, apart from the suite's data. City 90001 gets areas
    // 90001 and 90002, and area 90003 has no city.
    testenv::adminSql(
        QStringLiteral("food_service"),
        QStringLiteral("INSERT INTO school (id, unitname, city, area, state, points) VALUES "
                       "(90001, 'policy-a', '南京市', '玄武区', '停用', 10.00);"
                       "INSERT INTO school_manager (id, unitname) VALUES (90001, 'policy-m');"
                       "INSERT INTO goods (id, goods_name) VALUES (90001, 'policy-g');"
                       "INSERT INTO code_city (city_id, city_name) VALUES (90001, 'policy-c');"
                       "INSERT INTO code_area (area_id, city_id, area_name) VALUES (90001, 90001, 'policy-d1'),"
                       " (90002, 90001, 'policy-d2'), (90003, NULL, 'policy-d3');"
                       "INSERT INTO help_article (id, title) VALUES (90001, 'policy-h');"
                       "INSERT INTO foodinfo_article (id, title) VALUES (90001, 'policy-f');"
                       "INSERT INTO system_notice (id, title, authid, develop) VALUES (90001, 'policy-n', '1', '');"
                       "INSERT INTO unit_doctor_apply (id, unit_id, cname) VALUES (90001, 1, 'policy-d');"
                       "INSERT INTO supply_price (foodid, area, price) VALUES ('P90001', 'policy', 1.00);"
                       "INSERT INTO dris_v2 (sid, called) VALUES (90001, 'policy');"));
    struct Case
    {
        const char* action;
        std::string sql;
        const char* expect;
    };
    // Expected prefixes: "[" opens a select's rows, OK_UPD1 and OK_DEL1 report one row, and OK_ID
    // reports an add's new id. The school_log insert is sent as "update" and answers OK_UPD.
    const Case cases[] = {
        // accounts, recharge and its ledger
        {"select", " select id,unitname,points FROM  school where 1=1  and   city = '南京市'    order by id ASC ",
         "200 ["},
        {"simpleselect", " select points from school where 1=1 and id=90001", "200 ["},
        {"update", " update school set points=25.50 where 1=1 and id=90001 and points=10.00", "200 OK_UPD1"},
        {"update",
         " update school set unitname='policy-a2',manager='张',regdate='2026-01-01 00:00:00' where 1=1  and id=90001",
         "200 OK_UPD1"},
        {"update",
         " insert into school_log (uid,uname,sdate,action,val,person,oldval) values (90001,'policy-a2',"
         "'2026-01-01 10:00:00','充值','15.50','admin','10.00')",
         "200 OK_UPD"},
        {"delete", " delete from school where 1=1  and id=90001", "200 OK_DEL1"},
        {"update", " update school_manager set linker='李',linkertel='1' where 1=1  and id=90001", "200 OK_UPD1"},
        {"delete", " delete from school_manager where 1=1  and id=90001", "200 OK_DEL1"},
        // shop
        {"add",
         " insert into goods ( goods_type,goods_name,goods_price,goods_desc,days) values ( "
         "'食谱','policy-g2',9.9,'',30)",
         "200 OK_ID"},
        {"update", " update goods set goods_price=12.5 where 1=1  and id=90001", "200 OK_UPD1"},
        {"delete", " delete from goods where 1=1  and id=90001", "200 OK_DEL1"},
        // city tree
        {"add", " insert into code_city ( city_name) values ( 'policy-c2')", "200 OK_ID"},
        {"add", " insert into code_area ( area_name) values ( 'policy-d4')", "200 OK_ID"},
        {"delete", " delete from code_area where 1=1 and area_id = 90002", "200 OK_DEL1"},
        {"delete", " delete from code_area where 1=1 and city_id = '90001'", "200 OK_DEL1"},
        {"delete", " delete from code_city where 1=1  and city_id=90001", "200 OK_DEL1"},
        // articles and notices (written through action.php)
        {"delete", " delete from help_article where 1=1  and id=90001", "200 OK_DEL1"},
        {"delete", " delete from foodinfo_article where 1=1  and id=90001", "200 OK_DEL1"},
        {"delete", " delete from system_notice where 1=1  and id=90001", "200 OK_DEL1"},
        {"update", " update unit_doctor_apply set state='通过',sdate='2026-01-02' where 1=1  and id=90001",
         "200 OK_UPD1"},
        // prices and reference intakes
        {"add",
         " insert into supply_price ( foodcat,foodid,foodname,supply,area,price,baseweight,url) values "
         "( '谷类','P90002','米','','policy',3.5,'500','')",
         "200 OK_ID"},
        {"update", " update supply_price set price=2.50 where 1=1  and foodid='P90001' and area='policy'",
         "200 OK_UPD1"},
        {"delete", " delete from supply_price where 1=1  and foodid='P90001' and area='policy'", "200 OK_DEL1"},
        {"add", " insert into dris_v2 ( called,AGE,sex,sid,st_year) values ( '政策','3','男',90002,'2026')",
         "200 OK_ID"},
        {"update", " update dris_v2 set ENGK='1200',PR='30' where 1=1  and sid=90002", "200 OK_UPD1"},
        {"delete", " delete from dris_v2 where 1=1  and sid=90001", "200 OK_DEL1"},
        // read-only tables
        {"select", " select * from food_nutr where 1=1 order by FOODID", "200 ["},
        {"select", " select * from upload_log where 1=1 order by id", "200 ["},
        {"select", " select * from log_delete where 1=1 order by id", "200 ["},
        {"select", " select * from code_street where 1=1", "200 ["},
        {"select", " select * from system_notice_recipient where notice_id = 1", "200 ["},
    };
    // The streamed reply is evaluated only on failure, and it sends the request again to show the
    // answer.
    for (const auto& c : cases)
        EXPECT_TRUE(startsWith(reply({{"action", c.action}, {"sql", c.sql}}), c.expect))
            << c.sql << " -> " << reply({{"action", c.action}, {"sql", c.sql}});
    // The one update_column forms the windows send: a new district linked to its city, a goods' package.
    for (const Fields& f : {Fields{{"action", "update_column"},
                                   {"table", "code_area"},
                                   {"column", "city_id"},
                                   {"key_id", "area_id"},
                                   {"key_value", "90003"},
                                   {"column_value", "320100"}},
                            Fields{{"action", "update_column"},
                                   {"table", "goods"},
                                   {"column", "xml"},
                                   {"key_id", "id"},
                                   {"key_value", "1"},
                                   {"column_value", "<xml/>"}}})
        EXPECT_TRUE(startsWith(reply(f), "200 OK_UPD")) << f[1].second;
    // Removes what the adds created and the area moved under city 320100, which the city delete
    // did not reach.
    testenv::adminSql(
        QStringLiteral("food_service"),
        QStringLiteral("DELETE FROM school_log WHERE uid = 90001; DELETE FROM goods WHERE goods_name = 'policy-g2';"
                       "DELETE FROM code_city WHERE city_name = 'policy-c2';"
                       "DELETE FROM code_area WHERE area_name IN ('policy-d3', 'policy-d4');"
                       "DELETE FROM supply_price WHERE area = 'policy'; DELETE FROM dris_v2 WHERE sid = 90002;"));
}

// Everything the policy refuses answers "ERR_DENIED policy <table> <action>" and changes no row.
TEST_F(ServicePolicy, RefusedRequestsChangeNothing)
{
    // Ids of a published notice and of an unpublished notice by another author. The suite's data
    // must contain both for the cases below.
    const std::string published = sqlOne("SELECT MIN(id) FROM system_notice WHERE develop = '发布'");
    const std::string foreignDraft =
        sqlOne("SELECT MIN(id) FROM system_notice WHERE develop <> '发布' AND authid <> '1'");
    ASSERT_FALSE(published.empty());
    ASSERT_FALSE(foreignDraft.empty());
    struct Case
    {
        const char* action;
        std::string sql;
        const char* expect;
    };
    // Each case expects exactly "403 ERR_DENIED " followed by the reason. A list that includes the
    // published id is refused as a whole.
    const Case cases[] = {
        // a published notice changed and deleted; another unit's notice published
        {"update", "update system_notice set title = 'x' where id = " + published, "policy system_notice update"},
        {"delete", "delete from system_notice where id = " + published, "policy system_notice delete"},
        {"delete", "delete from system_notice where id in (6, " + published + ")", "policy system_notice delete"},
        {"update", "update system_notice set develop = '发布' where id = " + foreignDraft,
         "policy system_notice update"},
        {"add", "insert into system_notice (title, develop) values ('x', '发布')", "policy system_notice insert"},
        // recipient rows forged, the upload log erased, the deletion log and foods changed
        {"add", "insert into system_notice_recipient (notice_id, user_type, user_id) values (1, 'school', 99)",
         "policy system_notice_recipient insert"},
        {"delete", "delete from upload_log where id > 0", "policy upload_log delete"},
        {"delete", "delete from log_delete where id = 1", "policy log_delete delete"},
        {"delete", "delete from food_nutr where FOODID = '101001'", "policy food_nutr delete"},
        {"update", "update food_nutr set ENERGY = 0 where FOODID = '101001'", "policy food_nutr update"},
        {"add", "insert into food_nutr (FOODID, FOODNAME) values ('999999', 'x')", "policy food_nutr insert"},
        // a balance set outside the guarded form of the recharge
        {"update", "update school set points = 99999999999.99 where id = 1", "policy school update"},
        {"update", "update school set points = 5, unitname = 'x' where id = 1 and points = 0", "policy school update"},
        {"add", "insert into school (unitname, points) values ('x', 99999999999.99)", "policy school insert"},
        // an active account is never deleted; a decided application is not decided again
        {"delete", "delete from school where id = 1", "policy school delete"},
        {"update", "update unit_doctor_apply set state = '通过' where id = 3", "policy unit_doctor_apply update"},
        {"update", "update unit_doctor_apply set tel = '1' where id = 1", "policy unit_doctor_apply update"},
        // no window adds management units or streets, or renames a city
        {"add", "insert into school_manager (unitname) values ('x')", "policy school_manager insert"},
        {"delete", "delete from code_street where area_id = 320102 and street_id = 1", "policy code_street delete"},
        {"update", "update code_city set city_name = 'x' where city_id = 320100", "policy code_city update"},
        // the ledger is insert only
        {"update", "update school_log set val = '0' where id = 1", "policy school_log update"},
        {"delete", "delete from school_log where id = 1", "policy school_log delete"},
        // deletes by other columns than the key or the named link column
        {"delete", "delete from school where unitname = '南京玄武阳光幼儿园'", "policy school delete"},
        {"delete", "delete from code_area where area_name = '玄武区'", "policy code_area delete"},
        {"delete", "delete from school where id = 1 or unitname = 'x'", "policy school delete"},
        // articles are written through their actions
        {"update", "update help_article set content = '<p>x</p>' where id = 1", "policy help_article update"},
        {"add", "insert into foodinfo_article (title) values ('x')", "policy foodinfo_article insert"},
        // tautologies
        {"delete", "delete from school where id = 1 or 1 = 1", "policy school delete"},
        {"delete", "delete from school where 1 = 1", "policy school delete"},
        // an explicit AUTO_INCREMENT key
        {"add", "insert into school (id, unitname) values (2147483647, 'x')", "policy school insert"},
        {"update", "insert into goods (id, goods_name) values (2147483647, 'x')", "policy goods insert"},
    };
    // Checksums taken before and after prove that no refused statement changed a row.
    const std::string before = checksums();
    for (const auto& c : cases)
        EXPECT_EQ(reply({{"action", c.action}, {"sql", c.sql}}), std::string("403 ERR_DENIED ") + c.expect) << c.sql;
    // update_column reaches only what a rule lets it write
    EXPECT_EQ(reply({{"action", "update_column"},
                     {"table", "school"},
                     {"key_id", "id"},
                     {"key_value", "1"},
                     {"column", "points"},
                     {"column_value", "99999999999.99"}}),
              "403 ERR_DENIED policy school update");
    EXPECT_EQ(reply({{"action", "update_column"},
                     {"table", "unit_doctor_apply"},
                     {"key_id", "id"},
                     {"key_value", "3"},
                     {"column", "state"},
                     {"column_value", "通过"}}),
              "403 ERR_DENIED policy unit_doctor_apply update");
    EXPECT_EQ(reply({{"action", "update_column"},
                     {"table", "food_nutr"},
                     {"key_id", "FOODID"},
                     {"key_value", "101001"},
                     {"column", "FOODNAME"},
                     {"column_value", "x"}}),
              "403 ERR_DENIED policy food_nutr update");
    EXPECT_EQ(checksums(), before);
}

// An update or delete whose condition holds for every row, or ties no column to a value, is
// refused from the checker's tree before anything runs.
TEST_F(ServicePolicy, TautologiesAreRefused)
{
    // Constants compared with themselves, columns compared with themselves, and bounds at or
    // beyond the 32-bit range all hold for every row. Each condition is sent both as a delete and
    // as an update of school.
    const char* conditions[] = {
        "1 = 1",
        "id = 5 or 1 = 1",
        "'a' = 'a'",
        "id = id",
        "null is null",
        "1 in (1)",
        "id between -2147483648 and 2147483647",
        "id between -9999999999 and 9999999999",
        "id >= -2147483648",
        "2147483647 >= id",
        "unitname like '%'",
        "unitname like '%%'",
        "not id = 5",
        "id is not null",
        "id not in (5)",
        "unitname not like 'x%'",
        "(1 = 1 and 2 = 2) or id = 5",
        "id = 5 or (unitname = unitname)",
    };
    const std::string before = checksums();
    for (const char* c : conditions) {
        EXPECT_EQ(reply({{"action", "delete"}, {"sql", std::string("delete from school where ") + c}}),
                  "403 ERR_DENIED policy school delete")
            << c;
        EXPECT_EQ(reply({{"action", "update"}, {"sql", std::string("update school set manager = 'x' where ") + c}}),
                  "403 ERR_DENIED policy school update")
            << c;
    }
    EXPECT_EQ(checksums(), before);
}

// Every update and delete runs in a transaction rolled back when it touched more rows than its
// table's limit (a setting; one row for a write by key).
TEST_F(ServicePolicy, WritesPastTheRowLimitAreRolledBack)
{
    // City 91000 gets three areas and city 91001 two, on either side of the limit of 2 set below.
    testenv::adminSql(
        QStringLiteral("food_service"),
        QStringLiteral("INSERT INTO code_city (city_id, city_name) VALUES (91000, 'limit-a'), (91001, 'limit-b');"
                       "INSERT INTO code_area (area_id, city_id, area_name) VALUES "
                       "(91001, 91000, 'limit-1'), (91002, 91000, 'limit-2'), (91003, 91000, 'limit-3'),"
                       "(91004, 91001, 'limit-4'), (91005, 91001, 'limit-5');"));
    // A separate instance started with a row limit of 2 for code_area. It is reached through its
    // own port, so its tokens are fetched from it.
    PrivateService service({"--write-rows.code_area=2"});
    ASSERT_TRUE(service.running());
    // Signs the window fetched from gettoken.php with the offset, the same way the shared client
    // does.
    auto signedToken = [&] {
        auto r = service.get("/food_service/gettoken.php");
        return r ? std::to_string(std::stoll(r->body) + offset()) : std::string();
    };
    auto send = [&](const std::string& action, const std::string& sql) {
        auto r =
            service.post("/food_service/tbljson.php", {{"token", signedToken()}, {"action", action}, {"sql", sql}});
        return r ? std::to_string(r->status) + " " + r->body : std::string("no reply");
    };
    // Three rows against a limit of 2: refused, and the count still being 3 shows the delete was
    // rolled back.
    EXPECT_EQ(send("delete", "delete from code_area where 1=1 and city_id = 91000"),
              "403 ERR_DENIED rows code_area delete touches more than 2 rows");
    EXPECT_EQ(countRows("code_area", "city_id = 91000"), 3);
    EXPECT_EQ(send("update", "update code_area set area_name = 'x' where city_id in (91000, 91001)"),
              "403 ERR_DENIED policy code_area update"); // updates only by key
    // Exactly two rows, which the limit allows: "OK_DEL2" reports both.
    EXPECT_EQ(send("delete", "delete from code_area where 1=1 and city_id = 91001"), "200 OK_DEL2");
    EXPECT_EQ(countRows("code_area", "city_id = 91001"), 0);
    // A write by key touches one row at most: a key column with duplicates is not a key.
    EXPECT_EQ(send("delete", "delete from code_area where area_id in (91001, 91002)"),
              "403 ERR_DENIED rows code_area delete touches more than 1 rows");
    EXPECT_EQ(countRows("code_area", "city_id = 91000"), 3);
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("DELETE FROM code_city WHERE city_id IN (91000, 91001);"));
}

// Values a column cannot hold are errors in the service's sessions, never cut or clipped; nothing changes.
TEST_F(ServicePolicy, StrictValuesNeverCorrupt)
{
    struct Case
    {
        const char* action;
        const char* sql;
        const char* expect;
    };
    // Text in numeric columns, a double beyond its range, an impossible date, a name of 101
    // characters, a price with 11 integer digits, and a partly numeric string. SQLSTATE 22001 is
    // data too long, and 22003 is a numeric value out of range.
    const Case cases[] = {
        {"update", "update goods set days = 'many' where id = 1", "200 ERR_"},
        {"update", "update goods set goods_price = 'cheap' where id = 1", "200 ERR_"},
        {"update", "update dris_v2 set FA_R = '1e400' where sid = 201830", "200 ERR_"},
        {"update", "update school set regdate = 'tomorrow' where id = 1", "200 ERR_"},
        {"update", "update school set regdate = '2024-02-30' where id = 1", "200 ERR_"},
        {"update",
         "update school set unitname = '"
         "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"
         "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十x' where "
         "id = 1",
         "200 ERR_22001"},
        {"update", "update goods set goods_price = 12345678901.5 where id = 1", "200 ERR_22003"},
        {"add", "insert into goods (goods_name, days) values ('strict', '12abc')", "200 ERR_"},
    };
    // Errors come back as 200 with an ERR_ body, and the checksums show no row was cut or clipped
    // into place.
    const std::string before = checksums();
    for (const auto& c : cases)
        EXPECT_TRUE(startsWith(reply({{"action", c.action}, {"sql", c.sql}}), c.expect))
            << c.sql << " -> " << reply({{"action", c.action}, {"sql", c.sql}});
    EXPECT_TRUE(startsWith(reply({{"action", "update_column"},
                                  {"table", "goods"},
                                  {"key_id", "id"},
                                  {"key_value", "1"},
                                  {"column", "days"},
                                  {"column_value", "many"}}),
                           "200 ERR_"));
    EXPECT_EQ(checksums(), before);
}

// An explicit AUTO_INCREMENT value is refused in every form; a later insert still gets its id.
TEST_F(ServicePolicy, ExplicitAutoIncrementKeysAreRefused)
{
    struct Case
    {
        const char* action;
        const char* sql;
    };
    // An explicit key is refused in any column position and letter case, through the "update"
    // action, and with the value 0 in a multi-row insert.
    const Case cases[] = {
        {"add", "insert into school (id, unitname) values (2147483647, 'auto')"},
        {"add", "insert into school (unitname, ID) values ('auto', 2147483646)"},
        {"update", "insert into school_log (id, uid, val) values (2147483647, 1, '1')"},
        {"add", "insert into code_city (city_name, city_id) values ('auto', 2147483647)"},
        {"add", "insert into goods (goods_name, id) values ('auto', 0), ('auto2', 5)"},
    };
    const std::string before = checksums();
    for (const auto& c : cases)
        EXPECT_TRUE(startsWith(reply({{"action", c.action}, {"sql", c.sql}}), "403 ERR_DENIED policy ")) << c.sql;
    EXPECT_EQ(checksums(), before);
    const std::string added = reply({{"action", "add"}, {"sql", "insert into goods (goods_name) values ('auto-ok')"}});
    ASSERT_TRUE(startsWith(added, "200 OK_ID")) << added;
    // substr(9) skips "200 OK_ID" to reach the new id. An id below the INT maximum shows that the
    // refused inserts did not move the counter to its end.
    EXPECT_LT(std::stoll(added.substr(9)), 2147483647LL);
    testenv::adminSql(QStringLiteral("food_service"),
                      QStringLiteral("DELETE FROM goods WHERE goods_name = 'auto-ok';"));
}

// login.php opens a session only for a unit that exists; an application is shown only to a
// session of its unit; action.php refuses a foreign Origin.
TEST_F(ServicePolicy, SessionsBelongToRealUnits)
{
    // Posts a form to login.php and reports the status with the reply's code element, converted to
    // UTF-8 first.
    auto signIn = [](const std::string& unit) {
        auto c = client();
        httplib::MultipartFormDataItems items{{"token", token(), "", ""}, {"unitid", unit, "", ""}};
        auto r = c.Post("/food_service/admin/login.php", items);
        return r ? std::to_string(r->status) + " " + tagOf(utf8(r->body), "code") : std::string("no reply");
    };
    struct Case
    {
        const char* unit;
        const char* expect;
    };
    // Existing units answer code 0. A missing unit or 0 is a 403, while a value that is not a
    // plain id is refused as malformed (400).
    const Case cases[] = {{"1", "200 0"}, {"6", "200 0"}, {"424242", "403 2"}, {"0", "403 2"}, {"1 or 1", "400 2"}};
    for (const auto& c : cases)
        EXPECT_EQ(signIn(c.unit), c.expect) << c.unit;

    // The status of an application page for the editor's session, or 0 without a reply.
    auto show = [](const Editor& e, const std::string& id) {
        auto c = client();
        auto r = c.Get("/food_service/help_show.php?doctor_apply_id=" + id, e.headers());
        return r ? r->status : 0;
    };
    const Editor one = login("1"); // the reviewing unit of the test instance (session.review_units)
    const Editor six = login("6");
    const Editor eleven = login("11");
    // Units 6 and 11 each see only their own application. Unit 1, the reviewer, also sees unit
    // 6's.
    EXPECT_EQ(show(six, "2"), 200); // unit 6's own application
    EXPECT_EQ(show(six, "1"), 404); // unit 1's
    EXPECT_EQ(show(eleven, "2"), 404);
    EXPECT_EQ(show(eleven, "3"), 200);
    EXPECT_EQ(show(one, "2"), 200);

    // Adds the extra headers to unit 1's session headers and posts an action.php request.
    auto post = [&](const httplib::Headers& extra) {
        httplib::Headers h = one.headers();
        h.insert(extra.begin(), extra.end());
        auto c = client();
        auto r =
            c.Post("/food_service/school/action.php", h,
                   httplib::MultipartFormDataItems{
                       {"action", "delete_tmp_upload_files", "", ""}, {"unit_id", "1", "", ""}, {"info", "", "", ""}});
        return r ? r->status : 0;
    };
    const std::string own = "http://127.0.0.1:" + std::to_string(testenv::servicePort());
    // No Origin and the service's own origin pass. "null", a foreign host, and a host that merely
    // begins with the service's origin are refused.
    EXPECT_EQ(post({}), 200);
    EXPECT_EQ(post({{"Origin", own}}), 200);
    EXPECT_EQ(post({{"Origin", "http://evil.example"}}), 403);
    EXPECT_EQ(post({{"Origin", "null"}}), 403);
    EXPECT_EQ(post({{"Origin", own + ".evil.example"}}), 403);
}

// Outside its test and demo modes the service refuses to start with the built-in token offset.
TEST(ServiceSecret, BuiltInOffsetOnlyInTestAndDemoModes)
{
    // A default ServiceConfig already has a reason to refuse starting.
    EXPECT_FALSE(svc::ServiceConfig{}.startRefusal().empty()); // production is the default mode
    struct Case
    {
        std::vector<std::string> flags;
        bool starts;
    };
    // Production starts only without the built-in offset. Demo and test modes start with it.
    const Case cases[] = {
        {{"--mode=production", "--token-offset=52013"}, false},
        {{"--mode=production"}, true}, // with the test secret
        {{"--mode=demo", "--token-offset=52013"}, true},
        {{"--mode=test", "--token-offset=52013"}, true},
    };
    for (const auto& c : cases) {
        PrivateService service(c.flags);
        // The first and last flags name the case in the message.
        EXPECT_EQ(service.running(), c.starts) << c.flags.front() << " " << c.flags.back();
    }
}
