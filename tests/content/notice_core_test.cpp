// The recipient list (built from ticks, merged into the recipient box), the cities and districts
// of the local code tables, and the notice actions' requests as the recording peer sees them.
#include "content/notice_actions.h"
#include "content/recipient_list.h"
#include "platform/gbk.h"
#include "recording_peer.h"
#include "testenv.h"

#include "qt_print.h"
#include "service_urls.h"
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace recipient_list;

namespace {

// Builds a District from name, tick and units, unticked and empty by default, so each case below
// spells out only the parts it is about.
District district(const QString& name, bool ticked = false, QList<Unit> units = {})
{
    return District{name, ticked, units};
}

} // namespace

// Each case feeds a city tree to districts_selection with the prefix "(UC)". A ticked city yields
// one prefixed "city," entry. A ticked district of an unticked city yields "city-district,". A
// ticked unit of an unticked district yields its bare name. Every entry ends with a comma.
TEST(RecipientList, DistrictTreesFollowTheVisitRules)
{
    struct Case
    {
        // Printed with a failing expectation so the broken case can be told apart.
        const char* what;
        QList<City> cities;
        QString expected;
    };
    const QList<Case> cases = {
        {"a ticked city gives one entry however many districts it has",
         {City{"南京市", true, {district("玄武区", true), district("秦淮区", true)}, {}}},
         "(UC)南京市,"},
        {"a ticked city without districts gives nothing", {City{"空城", true, {}, {}}}, ""},
        {"a ticked district, and units of other districts",
         {City{"南京市",
               false,
               {district("玄武区", true, {{"甲园", true}}),
                district("秦淮区", false, {{"乙园", true}, {"丙园", false}})},
               {}},
          City{"苏州市", false, {district("姑苏区", false, {{"丁园", true}})}, {}}},
         "(UC)南京市-玄武区,乙园,丁园,"},
        {"the example: a city, and a school of another city",
         {City{"C", true, {district("d1")}, {}}, City{"E", false, {district("d2", false, {{"S", true}})}, {}}},
         "(UC)C,S,"},
        {"a name under two districts ticked in both is written twice",
         {City{"A", false, {district("x", false, {{"同名园", true}}), district("y", false, {{"同名园", true}})}, {}}},
         "同名园,同名园,"},
        {"a city whose name begins another city's name still gets its entry",
         {City{"AB", true, {district("x")}, {}}, City{"A", true, {district("y")}, {}}},
         "(UC)AB,(UC)A,"},
        {"nothing ticked", {City{"A", false, {district("x", false, {{"u", false}})}, {}}}, ""},
    };
    // Every case is checked, not just the first one to fail, and each failure carries its label.
    for (const Case& c : cases)
        EXPECT_EQ(districts_selection(c.cities, "(UC)").text, c.expected) << c.what;
    // The prefix is a parameter. It goes only before city and district entries; the unit names 乙园
    // and 丁园 stay bare with "(PC)" too.
    EXPECT_EQ(districts_selection(cases[2].cities, "(PC)").text, "(PC)南京市-玄武区,乙园,丁园,");
}

// managers_selection has no district level. A ticked city gives "(MC)city-," with a trailing dash
// whatever its units. Under unticked cities, the ticked units of every city are listed in tree
// order.
TEST(RecipientList, ManagementTreeAndClasses)
{
    // A ticked city gives the same entry whether its units were loaded or not.
    EXPECT_EQ(managers_selection({City{"南京市", true, {}, {}}}).text, "(MC)南京市-,");
    EXPECT_EQ(managers_selection({City{"南京市", true, {}, {{"保健所一", true}, {"保健所二", false}}}}).text,
              "(MC)南京市-,");
    EXPECT_EQ(managers_selection({City{"南京市", false, {}, {{"保健所一", true}, {"保健所二", false}}},
                                  City{"苏州市", false, {}, {{"保健所三", true}}}})
                  .text,
              "保健所一,保健所三,");
    // The four class names are fixed and in this order. class_text marks a chosen class with
    // "(@)".
    EXPECT_EQ(user_classes(), (QStringList{"所有用户", "学校用户", "管理用户", "个体用户"}));
    EXPECT_EQ(class_text("学校用户"), "(@)学校用户");
}

// The comma separates entries in the recipient text, so only a name holding one lands in
// unsendable. The text is still built for the other names.
TEST(RecipientList, NamesHoldingTheSeparatorAreReported)
{
    // Quotes, brackets and "-" are carried as they are; only a comma cannot be.
    const Selection fine = districts_selection({City{"新-城(市)", false, {district("东'区", true)}, {}}}, "(UC)");
    EXPECT_EQ(fine.text, "(UC)新-城(市)-东'区,");
    EXPECT_TRUE(fine.unsendable.isEmpty());
    EXPECT_EQ(districts_selection({City{"甲,乙市", true, {district("x")}, {}}}, "(UC)").unsendable, "甲,乙市");
    EXPECT_EQ(managers_selection({City{"A", false, {}, {{"园,一", true}}}}).unsendable, "园,一");
}

// merge(box, kind, selection) gives the new box text. Worked example: box "", kind "2", selection
// "(UC)C,S," gives "S,(UC)C,". Merging it again leaves it as it is, because entries the box
// already holds are skipped.
TEST(RecipientList, MergeIntoTheRecipientBox)
{
    struct Case
    {
        const char* what;
        QString box, kind, selection, expected;
    };
    // An empty kind leaves the box untouched. A class selection replaces everything, and single
    // units replace a class. A box missing its last comma gets one before appending.
    const QList<Case> cases = {
        {"closed by the title bar", "甲,", "", "", "甲,"},
        {"new entries come in reverse order", "", "2", "(UC)C,S,", "S,(UC)C,"},
        {"the same selection twice adds nothing", "S,(UC)C,", "2", "(UC)C,S,", "S,(UC)C,"},
        {"a class replaces single units", "甲,乙,", "0", "(@)所有用户", "(@)所有用户"},
        {"single units replace a class", "(@)所有用户", "2", "甲,", "甲,"},
        {"a name ticked twice is appended twice", "", "2", "同名园,同名园,", "同名园,同名园,"},
        {"a name the box holds is not appended", "同名园,", "2", "同名园,同名园,乙,", "同名园,乙,"},
        {"nothing ticked adds nothing", "甲,", "1", "", "甲,"},
        {"a typed box without its last comma keeps entries apart", "甲", "1", "乙,", "甲,乙,"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(merge(c.box, c.kind, c.selection), c.expected) << c.what;
}

// city_tree reads code_city and code_area from the local database. The second argument decides
// whether districts are loaded; the list of cities is the same either way.
TEST(RecipientList, CityTreeFromTheLocalCodeTables)
{
    QSqlDatabase db = testenv::localDb(QStringLiteral("notice_core_tree"));
    QSqlQuery q(db);
    // Rows left over from an earlier run are removed first, so the inserts below cannot clash with
    // them.
    ASSERT_TRUE(q.exec("DELETE FROM code_area WHERE city_id IN (990001, 990002)"));
    ASSERT_TRUE(q.exec("DELETE FROM code_city WHERE city_id IN (990001, 990002)"));
    ASSERT_TRUE(q.exec("INSERT INTO code_city (city_id, city_name, ver) VALUES (990001, '新-城(市)', NOW()), (990002, "
                       "'无区市', NOW())"));
    // The doubled quote is SQL escaping, so the stored and expected district name is 东'区.
    ASSERT_TRUE(
        q.exec("INSERT INTO code_area (city_id, area_id, area_name, ver) VALUES (990001, 99000101, '东''区', NOW())"));
    const QList<City> cities = city_tree(db, true);
    // Returns a default City, with no districts, when no city has that name.
    auto find = [&](const QString& name) {
        for (const City& c : cities)
            if (c.name == name)
                return c;
        return City{};
    };
    ASSERT_EQ(find("新-城(市)").districts.size(), 1);
    EXPECT_EQ(find("新-城(市)").districts[0].name, "东'区");
    EXPECT_TRUE(find("无区市").districts.isEmpty());
    EXPECT_FALSE(find("南京市").districts.isEmpty());
    // Without districts even cities that have areas, such as the first one listed, come back with
    // an empty district list.
    EXPECT_TRUE(city_tree(db, false).first().districts.isEmpty());
    EXPECT_EQ(city_tree(db, false).size(), cities.size());
    // Cleanup only, so the results are not asserted.
    q.exec("DELETE FROM code_area WHERE city_id IN (990001, 990002)");
    q.exec("DELETE FROM code_city WHERE city_id IN (990001, 990002)");
}

// post_write sends the title as UTF-8 and the other text fields as GBK. The field order is fixed,
// and city repeats to_user_list.
TEST(NoticeActions, TitleTravelsAsUtf8AndTheRestAsGbk)
{
    RecordingPeer peer;
    // The reply body is GBK, as the service sends it. Code 0 means success, and msg is handed back
    // as the outcome's message.
    peer.setDefaultReply({200, {}, gbk::encode("<code>0</code><id>9</id><msg>保存成功</msg>"), "text/html", 0});
    Tusegroup s = serviceUrls(peer.baseUrl());
    s.unit_id = "3";
    HttpClient client(ClientProfile::serviceContext());
    const notice_actions::Notice n{"", "通知😀标题", "<p>内容𠮷</p>", "(UC)南京市,甲园,"};
    const notice_actions::Outcome o = notice_actions::post_write(client, s, n);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.msg, "保存成功");
    RecordingPeer::Request r = peer.lastRequest();
    EXPECT_EQ(r.header("Connection").toLower(), "close");
    EXPECT_EQ(r.fieldNames(), (QList<QByteArray>{"action", "unit_id", "unit_name", "id", "sdate", "title", "catlog",
                                                 "content", "to_user_list", "city", "area", "street"}));
    EXPECT_EQ(r.field("action"), "devlop_sys_artile");
    EXPECT_EQ(r.field("unit_id"), "3");
    EXPECT_EQ(r.field("unit_name"), "");
    EXPECT_EQ(r.field("id"), "");
    EXPECT_EQ(r.field("title"), QStringLiteral("通知😀标题").toUtf8());
    EXPECT_EQ(r.field("catlog"), gbk::encode("系统管理"));
    // 𠮷 is U+20BB7, which has no GBK code, so it is written as the decimal reference 0x20BB7 =
    // 134071 before encoding.
    EXPECT_EQ(r.field("content"), gbk::encode("<p>内容&#134071;</p>"));
    EXPECT_EQ(r.field("to_user_list"), gbk::encode("(UC)南京市,甲园,"));
    EXPECT_EQ(r.field("city"), r.field("to_user_list"));
    EXPECT_FALSE(r.field("sdate").isEmpty());

    // A change of a notice of another category still writes "系统管理".
    notice_actions::post_write(client, s, {"12", "t", "<p>c</p>", "甲,"});
    // A change sends the given id, and catlog stays "系统管理" whatever the notice's earlier category.
    EXPECT_EQ(peer.lastRequest().field("id"), "12");
    EXPECT_EQ(peer.lastRequest().field("catlog"), gbk::encode("系统管理"));

    // Publishing, with an empty id too.
    EXPECT_EQ(notice_actions::post_publish(client, s, "").result, 0);
    r = peer.lastRequest();
    // Publishing sends just four fields, and an empty id is sent as it is rather than refused.
    EXPECT_EQ(r.fieldNames(), (QList<QByteArray>{"action", "unit_id", "unit_name", "id"}));
    EXPECT_EQ(r.field("action"), "devlop_sys_artile_ok");
    EXPECT_EQ(r.field("id"), "");

    // Refusals come back with the service's message; a failed exchange throws.
    peer.setDefaultReply({200, {}, gbk::encode("<code>7</code><msg>已经发布过了</msg>"), "text/html", 0});
    // A non-zero code, here 7, gives result 1 with the service's msg. A body without tags also
    // gives 1, while an HTTP 502 throws RemoteError.
    EXPECT_EQ(notice_actions::post_publish(client, s, "4").result, 1);
    EXPECT_EQ(notice_actions::post_publish(client, s, "4").msg, "已经发布过了");
    peer.setDefaultReply({200, {}, "no tags", "text/html", 0});
    EXPECT_EQ(notice_actions::post_write(client, s, n).result, 1);
    peer.setDefaultReply({502, {}, "<code>0</code>", "text/html", 0});
    EXPECT_THROW(notice_actions::post_write(client, s, n), RemoteError);
}

TEST(NoticeActions, UnitLookupsSplitTheNames)
{
    RecordingPeer peer;
    Tusegroup s = serviceUrls(peer.baseUrl());
    HttpClient client(ClientProfile::serviceContext());
    // The msg text is split on commas and empty pieces are dropped: "甲园,乙园,,丙园" gives three names.
    peer.setDefaultReply({200, {}, gbk::encode("<code>0</code><msg>甲园,乙园,,丙园</msg>"), "text/html", 0});
    EXPECT_EQ(notice_actions::units_of_district(client, s, "南京市", "玄武区", notice_actions::kSchools),
              (QStringList{"甲园", "乙园", "丙园"}));
    RecordingPeer::Request r = peer.lastRequest();
    EXPECT_EQ(r.fieldNames(), (QList<QByteArray>{"action", "city_name", "area_name", "ent_type"}));
    // kSchools is sent as the GBK text "企业".
    EXPECT_EQ(r.field("ent_type"), gbk::encode("企业"));
    EXPECT_EQ(notice_actions::managers_of_city(client, s, "南京市").size(), 3);
    EXPECT_EQ(peer.lastRequest().fieldNames(), (QList<QByteArray>{"action", "city_name"}));
    // A non-zero code yields no names, even when msg holds some.
    peer.setDefaultReply({200, {}, gbk::encode("<code>2</code><msg>甲园</msg>"), "text/html", 0});
    EXPECT_TRUE(notice_actions::managers_of_city(client, s, "南京市").isEmpty());
    // Names come back as the service escapes them in its tags.
    peer.setDefaultReply({200,
                          {},
                          gbk::encode("<code>0</code><msg>&quot;星星&quot;(UC)园-一,A&amp;B&lt;1&gt;,王&#39;s</msg>"),
                          "text/html",
                          0});
    // The entities &quot;, &amp;, &lt;, &gt; and &#39; are decoded. Text that looks like a prefix
    // or dash, such as "(UC)园-一", stays inside the name.
    EXPECT_EQ(notice_actions::managers_of_city(client, s, "南京市"),
              (QStringList{"\"星星\"(UC)园-一", "A&B<1>", "王's"}));
}
