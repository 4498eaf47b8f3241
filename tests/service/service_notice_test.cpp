// The notice actions of the running test service: writing and changing a notice (title as UTF-8,
// the rest as GBK), the recipients it stores, publishing, the unit of the session as the only
// owner, the unit lookups of the recipient selection, and the notice page.
#include "editor_client.h"
#include "testenv.h"

#include <gtest/gtest.h>

using namespace svctest;

namespace {

/// A text as the database client's batch output writes it (backslashes doubled).
std::string batch(std::string s)
{
    for (size_t i = s.find('\\'); i != std::string::npos; i = s.find('\\', i + 2))
        s.insert(i, 1, '\\');
    return s;
}

std::string serviceValue(const std::string& sql)
{
    return testenv::adminSql(QStringLiteral("food_service"), QString::fromStdString(sql))
        .section(QLatin1Char('\n'), 1, 1)
        .toStdString();
}

/** The reply of an action: code, msg and id, decoded. */
struct Answer
{
    std::string code, msg, id;
};

Answer ask(const Editor* e, const Fields& fields)
{
    auto r = action(e, fields);
    if (!r) {
        ADD_FAILURE() << "no reply";
        return {};
    }
    const std::string text = utf8(r->body);
    return {tagOf(text, "code"), tagOf(text, "msg"), tagOf(text, "id")};
}

Answer write(const Editor& e, const std::string& id, const std::string& titleUtf8, const std::string& content,
             const std::string& recipients, const std::string& unit = "1")
{
    return ask(&e, {{"action", "devlop_sys_artile"},
                    {"unit_id", unit},
                    {"unit_name", ""},
                    {"id", id},
                    {"sdate", "2026/12/14"},
                    {"title", titleUtf8},
                    {"catlog", gbk("系统管理")},
                    {"content", gbk(content)},
                    {"to_user_list", gbk(recipients)},
                    {"city", gbk(recipients)},
                    {"area", gbk(recipients)},
                    {"street", gbk(recipients)}});
}

Answer publish(const Editor& e, const std::string& id, const std::string& unit = "1")
{
    return ask(&e, {{"action", "devlop_sys_artile_ok"}, {"unit_id", unit}, {"unit_name", ""}, {"id", id}});
}

/// The stored recipients of a notice as "type:name" lines, sorted.
std::string recipientsOf(const std::string& id)
{
    return testenv::adminSql(QStringLiteral("food_service"),
                             QStringLiteral("SELECT CONCAT(user_type, ':', unitname) FROM system_notice_recipient "
                                            "WHERE notice_id = %1 ORDER BY 1;")
                                 .arg(QString::fromStdString(id)))
        .section(QLatin1Char('\n'), 1)
        .trimmed()
        .toStdString();
}

std::string expected(const std::string& sql)
{
    return testenv::adminSql(QStringLiteral("food_service"), QString::fromStdString(sql))
        .section(QLatin1Char('\n'), 1)
        .trimmed()
        .toStdString();
}

class ServiceNotices : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testenv::resetServiceDb();
        // Names holding the characters the list text uses around them.
        testenv::adminSql(
            QStringLiteral("food_service"),
            QStringLiteral("INSERT INTO code_city (city_id, city_name) VALUES (990001, '新-城(市)'), (990002, '新');"
                           "INSERT INTO code_area (city_id, area_id, area_name) VALUES (990001, 99000101, '东''区'),"
                           " (990002, 99000201, '城(市)-西区');"
                           "INSERT INTO code_city (city_id, city_name) VALUES (990003, '甲-乙'), (990004, '甲');"
                           "INSERT INTO code_area (city_id, area_id, area_name) VALUES (990003, 99000301, '丙'),"
                           " (990004, 99000401, '乙-丙');"
                           "INSERT INTO school (unitname, city, area, ent_type) VALUES"
                           " ('\"星星\"(UC)园-一', '新-城(市)', '东''区', '企业'),"
                           " ('逗号,幼儿园', '新-城(市)', '东''区', '企业'),"
                           " ('个人王某', '新-城(市)', '东''区', '个人'),"
                           " ('同名园', '南京市', '玄武区', '企业'), ('同名园', '南京市', '秦淮区', '企业');"));
    }
};

TEST_F(ServiceNotices, WrittenChangedAndPublishedByItsOwnUnitOnly)
{
    const Editor e = login("1");
    const std::string title = "冬季膳食通知😀 \"引号\" '单' \\";
    const Answer a =
        write(e, "", title, "<p>内容<script>alert(1)</script>𠮷</p>", "(UC)南京市-玄武区,苏州市妇幼保健所二,");
    ASSERT_EQ(a.code, "0") << a.msg;
    ASSERT_FALSE(a.id.empty());
    EXPECT_EQ(serviceValue("SELECT title FROM system_notice WHERE id = " + a.id), batch(title));
    EXPECT_EQ(
        serviceValue(
            "SELECT CONCAT(catalog, '|', authid, '|', develop, '|', to_user_list) FROM system_notice WHERE id = " +
            a.id),
        "系统管理|1||(UC)南京市-玄武区,苏州市妇幼保健所二,");
    const std::string content = serviceValue("SELECT content FROM system_notice WHERE id = " + a.id);
    EXPECT_EQ(content.find("script"), std::string::npos) << content;
    EXPECT_NE(content.find("𠮷"), std::string::npos) << content;
    EXPECT_EQ(
        recipientsOf(a.id),
        expected("SELECT CONCAT(t, ':', n) FROM (SELECT 'school' t, unitname n FROM school WHERE city='南京市' AND "
                 "area='玄武区' AND ent_type='企业' UNION SELECT 'manager', '苏州市妇幼保健所二') x ORDER BY 1;"));

    // Another unit can neither change nor publish it; a unit_id that is not the session's is refused.
    const Editor other = login("2");
    EXPECT_EQ(write(other, a.id, "改", "<p>x</p>", "(@)所有用户", "2").code, "3");
    EXPECT_EQ(publish(other, a.id, "2").code, "3");
    EXPECT_EQ(publish(other, a.id, "1").code, "5");
    EXPECT_EQ(
        ask(nullptr, {{"action", "devlop_sys_artile_ok"}, {"unit_id", "1"}, {"unit_name", ""}, {"id", a.id}}).code,
        "1");
    EXPECT_EQ(serviceValue("SELECT CONCAT(title, '|', develop) FROM system_notice WHERE id = " + a.id),
              batch(title) + "|");

    // Changed by its unit: the recipients are rewritten.
    EXPECT_EQ(write(e, a.id, "改过的通知", "<p>新内容</p>", "(@)管理用户").code, "0");
    EXPECT_EQ(recipientsOf(a.id), expected("SELECT CONCAT('manager:', unitname) FROM school_manager ORDER BY 1;"));

    // Published once; then neither published nor changed again. An empty id is refused.
    EXPECT_EQ(publish(e, "").code, "2");
    EXPECT_EQ(publish(e, a.id).code, "0");
    EXPECT_EQ(serviceValue("SELECT develop FROM system_notice WHERE id = " + a.id), "发布");
    EXPECT_EQ(publish(e, a.id).code, "7");
    const Answer late = write(e, a.id, "再改", "<p>x</p>", "(@)所有用户");
    EXPECT_EQ(late.code, "7");
    EXPECT_EQ(late.msg, "已经发布过了,不能进行修改");
    EXPECT_EQ(serviceValue("SELECT title FROM system_notice WHERE id = " + a.id), "改过的通知");
}

TEST_F(ServiceNotices, RecipientTextsExpandIntoTheUsersTheyName)
{
    const Editor e = login("1");
    struct Case
    {
        const char* text;
        const char* users; ///< the expected "type:name" lines, as SQL over the demo tables
    };
    const std::vector<Case> cases = {
        {"(@)所有用户", "SELECT CONCAT(IF(ent_type='个人','person','school'), ':', unitname) FROM school "
                        "UNION ALL SELECT CONCAT('manager:', unitname) FROM school_manager ORDER BY 1"},
        {"(@)个体用户", "SELECT CONCAT('person:', unitname) FROM school WHERE ent_type='个人' ORDER BY 1"},
        {"(MC)南京市-,",
         "SELECT CONCAT('manager:', unitname) FROM school_manager WHERE scope LIKE '南京市-%' ORDER BY 1"},
        {"(UC)苏州市,",
         "SELECT CONCAT('school:', unitname) FROM school WHERE city='苏州市' AND ent_type='企业' ORDER BY 1"},
        {"(PC)南京市-玄武区,", "SELECT CONCAT('person:', unitname) FROM school WHERE city='南京市' AND area='玄武区' "
                               "AND ent_type='个人' ORDER BY 1"},
        // "-" and brackets inside names: resolved against the code tables, not by position.
        {"(UC)新-城(市)-东'区,", "SELECT 'school:\"星星\"(UC)园-一' UNION SELECT 'school:逗号,幼儿园' ORDER BY 1"},
        {"(PC)新-城(市),", "SELECT 'person:个人王某'"},
        {"\"星星\"(UC)园-一,", "SELECT 'school:\"星星\"(UC)园-一'"},
        // A name under two districts names both units, once each however often it is listed.
        {"同名园,同名园,(UC)南京市-玄武区,",
         "SELECT CONCAT('school:', unitname) FROM school WHERE (city='南京市' AND area='玄武区' "
         "AND ent_type='企业') OR unitname='同名园' ORDER BY 1"},
    };
    for (const Case& c : cases) {
        const Answer a = write(e, "", "收件人", "<p>内容</p>", c.text);
        ASSERT_EQ(a.code, "0") << c.text << " " << a.msg;
        EXPECT_EQ(recipientsOf(a.id), expected(std::string(c.users) + ";")) << c.text;
    }
    // "(UC)甲-乙-丙" is the district 丙 of the city 甲-乙 and the district 乙-丙 of the city 甲:
    // refused with a message rather than guessed.
    const Answer both = write(e, "", "收件人", "<p>内容</p>", "(UC)甲-乙-丙,");
    EXPECT_EQ(both.code, "6");
    EXPECT_EQ(both.msg, "接收人不明确,城市或区县名称中的“-”无法区分: (UC)甲-乙-丙");
    EXPECT_EQ(write(e, "", "收件人", "<p>内容</p>", "(UC)新-城(市)-西区,").code, "0");

    for (const char* bad : {"不存在的园,", "(@)外星用户", "(UC)不存在市,", ",,"}) {
        const int before = std::stoi(serviceValue("SELECT COUNT(*) FROM system_notice"));
        const Answer a = write(e, "", "收件人", "<p>内容</p>", bad);
        EXPECT_NE(a.code, "0") << bad;
        EXPECT_EQ(std::stoi(serviceValue("SELECT COUNT(*) FROM system_notice")), before) << bad;
    }
    EXPECT_EQ(write(e, "", "收件人", "<p>内容</p>", "不存在的园,").msg, "接收人无法识别: 不存在的园");
    // A title that is not UTF-8 is refused, never stored garbled.
    EXPECT_EQ(write(e, "", gbk("中文标题"), "<p>内容</p>", "(@)所有用户").code, "2");
}

TEST_F(ServiceNotices, UnitLookupsOfTheSelectionTrees)
{
    const Editor e = login("1");
    Answer a = ask(&e, {{"action", "get_manager_by_city"}, {"city_name", gbk("南京市")}});
    EXPECT_EQ(a.code, "0");
    EXPECT_EQ(a.msg, "南京市妇幼保健所一,南京市妇幼保健所二");
    a = ask(&e, {{"action", "get_school_by_city_area"},
                 {"city_name", gbk("新-城(市)")},
                 {"area_name", gbk("东'区")},
                 {"ent_type", gbk("企业")}});
    EXPECT_EQ(a.code, "0");
    // The name holding a comma could not be one entry of the list: it is left out. Quotes are
    // written as entities inside the tag.
    EXPECT_EQ(a.msg, "&quot;星星&quot;(UC)园-一");
    a = ask(&e, {{"action", "get_school_by_city_area"},
                 {"city_name", gbk("新-城(市)")},
                 {"area_name", gbk("东'区")},
                 {"ent_type", gbk("个人")}});
    EXPECT_EQ(a.msg, "个人王某");
    EXPECT_EQ(ask(&e, {{"action", "get_manager_by_city"}, {"city_name", gbk("无此市")}}).msg, "");
    EXPECT_EQ(ask(&e, {{"action", "get_school_by_city_area"},
                       {"city_name", gbk("南京市")},
                       {"area_name", gbk("玄武区")},
                       {"ent_type", gbk("其他")}})
                  .code,
              "2");
    EXPECT_EQ(ask(nullptr, {{"action", "get_manager_by_city"}, {"city_name", gbk("南京市")}}).code, "1");
}

TEST_F(ServiceNotices, NoticePageShowsPublishedNoticesAndOwnDrafts)
{
    const Editor e = login("1");
    const Answer draft = write(e, "", "草稿通知", "<p onclick=\"x()\">草稿内容</p>", "(@)所有用户");
    ASSERT_EQ(draft.code, "0");
    auto page = [](const std::string& id, const Editor* who) {
        auto c = client();
        auto r = who ? c.Get("/food_service/notice_show.php?help_id=" + id, who->headers())
                     : c.Get("/food_service/notice_show.php?help_id=" + id);
        return r ? std::make_pair(r->status, r->body) : std::make_pair(0, std::string());
    };
    EXPECT_EQ(page(draft.id, nullptr).first, 404);
    const Editor other = login("2");
    EXPECT_EQ(page(draft.id, &other).first, 404);
    const auto own = page(draft.id, &e);
    EXPECT_EQ(own.first, 200);
    EXPECT_NE(own.second.find("草稿内容"), std::string::npos);
    EXPECT_EQ(own.second.find("onclick"), std::string::npos);
    ASSERT_EQ(publish(e, draft.id).code, "0");
    EXPECT_EQ(page(draft.id, nullptr).first, 200);
    EXPECT_EQ(page("1%20OR%201%3D1", nullptr).first, 404);
}

} // namespace
