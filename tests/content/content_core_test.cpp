// The editor rules, the article actions' requests (seen by the recording peer) and the
// doctor-review texts.
#include "content/article_actions.h"
#include "content/doctor_review.h"
#include "content/editor_rules.h"
#include "content/notice_actions.h"
#include "platform/gbk.h"
#include "recording_peer.h"
#include "remote/http_client.h"

#include "qt_print.h"
#include "service_urls.h"
#include <QDateTime>
#include <QNetworkCookie>
#include <QSettings>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

using namespace editor_rules;

TEST(EditorRules, AddressesAndReadySignal)
{
    // The unit id is always appended last: with no query it starts the query, otherwise it follows
    // the given query after an ampersand.
    EXPECT_EQ(editor_address("http://h/food_service/edit/index.php", "", "1"),
              "http://h/food_service/edit/index.php?unitid=1");
    EXPECT_EQ(editor_address("http://h/food_service/help_show.php", "help_id=7", "12"),
              "http://h/food_service/help_show.php?help_id=7&unitid=12");
    // action_load_ok counts wherever it appears: in a path, as bare text, or as a query item
    // between others.
    for (const char* ready : {"http://h/food_service/edit/action_load_ok.php?ready=1", "action_load_ok",
                              "http://h/x?a=1&action_load_ok&b=2"})
        EXPECT_TRUE(is_ready_signal(ready)) << ready;
    EXPECT_FALSE(is_ready_signal("http://h/food_service/edit/index.php?unitid=1"));
}

TEST(EditorRules, CookieTextKeepsNameValueAndExpiry)
{
    QNetworkCookie session("FSSESSID", "abc");
    // A cookie without an expiry date yields only "name=value; "; with one, the date follows in
    // GMT.
    EXPECT_EQ(cookie_text(session), "FSSESSID=abc; ");
    QNetworkCookie lasting("k", "v");
    lasting.setExpirationDate(QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC));
    EXPECT_EQ(cookie_text(lasting), "k=v; Wed, 02 Jan 2030 03:04:05 GMT");
}

TEST(EditorRules, SaveAndCleanUpRules)
{
    // The cases set the limit in GBK bytes: 7 bytes are refused and 8 accepted, and one Chinese
    // character counts as 2 bytes.
    EXPECT_FALSE(content_accepted(""));
    EXPECT_FALSE(content_accepted("<p></p>"));  // 7 bytes
    EXPECT_TRUE(content_accepted("<p>a</p>"));  // 8 bytes
    EXPECT_TRUE(content_accepted("<p>中</p>")); // 9 GBK bytes
    struct Case
    {
        int flag;
        const char* html;
        const char* id;
        bool deletes;
    };
    // Only the first case deletes: flag 0, no id, and an image written as "<img src". Flag 1, an
    // id, no image, or a tab before src each keep the uploads.
    for (const Case& c :
         {Case{0, "<p><img src=\"/x.png\"></p>", "", true}, Case{1, "<p><img src=\"/x.png\"></p>", "", false},
          Case{0, "<p><img src=\"/x.png\"></p>", "5", false}, Case{0, "<p>text</p>", "", false},
          Case{0, "<p><img\tsrc=x></p>", "", false}})
        EXPECT_EQ(should_delete_uploads(c.flag, c.html, c.id), c.deletes) << c.html << " " << c.flag << " " << c.id;
}

TEST(EditorRules, CharactersGbkCannotHold)
{
    // Quotes and backslashes fit in GBK; a character outside it is returned whole, both halves of
    // a surrogate pair, and the empty string means everything fits.
    EXPECT_EQ(first_non_gbk("标题 'a' \"b\" \\"), "");
    EXPECT_EQ(first_non_gbk("好😀吗𠮷"), "😀");
    EXPECT_EQ(first_non_gbk("野家𠮷"), "𠮷");
    EXPECT_EQ(gbk_refusal("标题", "午餐😀"), "标题中的字符“😀”(U+1F600)无法保存，请删除或替换后再保存");
    EXPECT_EQ(gbk_refusal("标题", "午餐"), "");
    // Only characters GBK cannot hold become decimal references, such as U+1F600 as &#128512;; 中
    // and plain content stay unchanged.
    EXPECT_EQ(with_char_refs("<p>a😀b𠮷c 中</p>"), "<p>a&#128512;b&#134071;c 中</p>");
    const QString plain = "<p>普通内容</p>";
    EXPECT_EQ(with_char_refs(plain), plain);
    // What is sent decodes back to exactly the text.
    bool ok = false;
    EXPECT_EQ(gbk::decode(gbk::encode(with_char_refs("😀中")), &ok), "&#128512;中");
    EXPECT_TRUE(ok);
}

TEST(EditorRules, BrowserEmulationNeverOverwrites)
{
    QTemporaryDir dir;
    QSettings key(dir.filePath("emulation.ini"), QSettings::IniFormat);
    // A missing key is written as 0 and the call succeeds; an existing value, even text that is
    // not a number, is kept.
    EXPECT_TRUE(set_browser_emulation(key, "nutrition_admin"));
    EXPECT_EQ(key.value("nutrition_admin").toInt(), 0);
    key.setValue("nutrition_admin", 11001);
    EXPECT_TRUE(set_browser_emulation(key, "nutrition_admin"));
    EXPECT_EQ(key.value("nutrition_admin").toInt(), 11001);
    key.setValue("other", "text");
    EXPECT_TRUE(set_browser_emulation(key, "other"));
    EXPECT_EQ(key.value("other").toString(), "text");
}

TEST(DoctorReview, TextsKeepTheirBlanksAndTheDateIsADate)
{
    // The questions keep their exact blanks, including the double blank before the doctor's name.
    EXPECT_EQ(doctor_review::pass_question("阳光幼儿园", "张三"), "确认通过阳光幼儿园 的变更保健医生  张三 申请吗 ?");
    EXPECT_EQ(doctor_review::reject_question("阳光幼儿园", "张三"), "确认驳回阳光幼儿园 变更保健医生  张三 申请吗 ?");
    const QString d = doctor_review::review_date(QDate(2026, 3, 7));
    EXPECT_FALSE(d.contains(':')) << d.toStdString();
    EXPECT_TRUE(d.contains("2026") || d.contains("26")) << d.toStdString();
    // Of the states shown, only 申请 enables the review.
    EXPECT_TRUE(doctor_review::review_enabled("申请"));
    EXPECT_FALSE(doctor_review::review_enabled("通过"));
    EXPECT_FALSE(doctor_review::review_enabled("未通过"));
}

TEST(ArticleActions, RequestsCarryTheFieldsInOrderAsGbk)
{
    RecordingPeer peer;
    peer.setDefaultReply({200, {}, gbk::encode("<code>0</code><id>9</id><msg>保存成功</msg>"), "text/html", 0});
    Tusegroup s = serviceUrls(peer.baseUrl());
    s.unit_id = "3";
    // One client is reused for every request of this test.
    HttpClient client(ClientProfile::serviceContext());
    const article_actions::Article a{"", "标题 ' \" \\", "系统使用", "<p>内容😀</p>"};
    // The help article request also sends catlog; the title goes out as GBK exactly as typed,
    // while the content has its emoji turned into a character reference.
    const school_action::Outcome saved = article_actions::post_article(client, s, article_actions::Kind::Help, a);
    EXPECT_EQ(saved.result, 0);
    EXPECT_EQ(saved.id, "9");
    RecordingPeer::Request r = peer.lastRequest();
    EXPECT_EQ(r.path, "/food_service/school/action.php");
    EXPECT_EQ(r.header("Connection").toLower(), "close");
    EXPECT_EQ(r.fieldNames(), (QList<QByteArray>{"action", "unit_id", "id", "title", "catlog", "content"}));
    EXPECT_EQ(r.field("action"), "devlop_help_artile");
    EXPECT_EQ(r.field("unit_id"), "3");
    EXPECT_EQ(r.field("id"), "");
    EXPECT_EQ(r.field("title"), gbk::encode("标题 ' \" \\"));
    EXPECT_EQ(r.field("content"), gbk::encode("<p>内容&#128512;</p>"));

    // A knowledge article sends no catlog field and uses its own action name.
    EXPECT_EQ(article_actions::post_article(client, s, article_actions::Kind::Knowledge, {"4", "知识", "", "<p>x</p>"})
                  .result,
              0);
    r = peer.lastRequest();
    EXPECT_EQ(r.fieldNames(), (QList<QByteArray>{"action", "unit_id", "id", "title", "content"}));
    EXPECT_EQ(r.field("action"), "devlop_foodinfo_artile");

    article_actions::post_delete_tmp_upload_files(client, s, "<p><img src=\"/a.png\"></p>");
    r = peer.lastRequest();
    EXPECT_EQ(r.fieldNames(), (QList<QByteArray>{"action", "unit_id", "info"}));
    EXPECT_EQ(r.field("action"), "delete_tmp_upload_files");

    // Refused by the service: a non-zero result with the service's message and no exception; a
    // failed exchange throws.
    peer.setDefaultReply({200, {}, gbk::encode("<code>3</code><msg>文章不存在</msg>"), "text/html", 0});
    // Service code 3 becomes result 1 with the service's message; a reply without tags is also
    // non-zero, and HTTP 500 throws even when the body says code 0.
    const school_action::Outcome refused = article_actions::post_article(client, s, article_actions::Kind::Help, a);
    EXPECT_EQ(refused.result, 1);
    EXPECT_EQ(refused.msg, "文章不存在");
    peer.setDefaultReply({200, {}, "no tags", "text/html", 0});
    EXPECT_NE(article_actions::post_article(client, s, article_actions::Kind::Help, a).result, 0);
    peer.setDefaultReply({500, {}, "<code>0</code>", "text/html", 0});
    EXPECT_THROW(article_actions::post_article(client, s, article_actions::Kind::Help, a), RemoteError);
}

// The service answers code 1 when the caller's editor session has ended (idle, or the service
// restarted). Every content action then signs in once (token, login) and is repeated once;
// a second "not signed in" is the answer.
TEST(SchoolActions, AnEndedSessionIsSignedInAgainAndTheActionRepeatedOnce)
{
    const QByteArray notSignedIn = gbk::encode("<code>1</code><msg>未登录或登录已过期</msg>");
    const QByteArray saved = gbk::encode("<code>0</code><id>12</id><msg>保存成功</msg>");
    RecordingPeer peer;
    peer.setReply("/food_service/gettoken.php", {200, {}, "1000", "text/plain", 0});
    peer.setReply("/food_service/admin/login.php", {200, {}, gbk::encode("<code>0</code>"), "text/html", 0});
    Tusegroup s = serviceUrls(peer.baseUrl());
    s.unit_id = "3";
    HttpClient client(ClientProfile::serviceContext());
    const article_actions::Article a{"", "标题", "系统使用", "<p>内容</p>"};

    struct Case
    {
        const char* what;
        std::function<school_action::Outcome()> post;
    };
    const Case cases[] = {
        {"help article", [&] { return article_actions::post_article(client, s, article_actions::Kind::Help, a); }},
        {"knowledge article",
         [&] { return article_actions::post_article(client, s, article_actions::Kind::Knowledge, a); }},
        {"notice",
         [&] {
             return notice_actions::post_write(client, s, {"", "通知", "<p>内容</p>", "甲,"});
         }},
        {"publish", [&] { return notice_actions::post_publish(client, s, "5"); }},
    };
    // Each action goes through the same three replies: refused then stored, refused twice, and a
    // token that is not a number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first answer is "not signed in", the repeat is stored.
        int actions = 0;
        // The handler counts only action requests, so the first gets "not signed in" and the
        // repeat gets "saved".
        peer.clear();
        peer.setHandler([&](const RecordingPeer::Request& r) -> RecordingPeer::Reply {
            if (r.path == "/food_service/gettoken.php")
                return {200, {}, "1000", "text/plain", 0};
            if (r.path == "/food_service/admin/login.php")
                return {200, {}, gbk::encode("<code>0</code>"), "text/html", 0};
            return {200, {}, ++actions == 1 ? notSignedIn : saved, "text/html", 0};
        });
        // The state is set to -1 before each post; a successful sign-in leaves it at 1.
        s.login_state = -1;
        const school_action::Outcome o = c.post();
        EXPECT_EQ(o.result, 0);
        EXPECT_EQ(s.login_state, 1);
        QList<QByteArray> paths;
        for (const RecordingPeer::Request& r : peer.requests())
            paths << r.path;
        EXPECT_EQ(paths, (QList<QByteArray>{"/food_service/school/action.php", "/food_service/gettoken.php",
                                            "/food_service/admin/login.php", "/food_service/school/action.php"}));
        // The login request carries the caller's unit id as unitid.
        EXPECT_EQ(peer.requests()[2].field("unitid"), "3");
        QList<QByteArray> first, repeat;
        for (const RecordingPeer::Field& f : peer.requests()[0].fields)
            first << f.name + '=' + f.value;
        for (const RecordingPeer::Field& f : peer.requests()[3].fields)
            repeat << f.name + '=' + f.value;
        // The repeat sends the same fields with the same values, in the same order, as the first
        // request.
        EXPECT_EQ(first, repeat);

        // Still not signed in after the new sign-in: one repeat only, the refusal is the answer.
        peer.clear();
        peer.setHandler([&](const RecordingPeer::Request& r) -> RecordingPeer::Reply {
            if (r.path == "/food_service/gettoken.php")
                return {200, {}, "1000", "text/plain", 0};
            return {200, {}, notSignedIn, "text/html", 0};
        });
        const school_action::Outcome again = c.post();
        EXPECT_EQ(again.result, 1);
        EXPECT_EQ(again.msg, "未登录或登录已过期");
        // Four requests: the action, the token, the login and one repeat, with no second sign-in.
        EXPECT_EQ(peer.requestCount(), 4);

        // A sign-in that cannot get a token is a transport failure of the write.
        peer.clear();
        peer.setHandler([&](const RecordingPeer::Request& r) -> RecordingPeer::Reply {
            if (r.path == "/food_service/gettoken.php")
                return {200, {}, "not a number", "text/plain", 0};
            return {200, {}, notSignedIn, "text/html", 0};
        });
        // A token reply that is not a number makes the post throw instead of returning a result.
        EXPECT_THROW(c.post(), RemoteError);
    }
}

TEST(EditorRules, OneMegabyteOfContentKeepsEveryCharacter)
{
    QString html = "<p>";
    // The loop stops after passing 800 × 1024 characters, so the content ends up slightly longer
    // than that.
    while (html.size() < 800 * 1024)
        html += "营养均衡的膳食 'a' \"b\" c\\d ";
    html += "😀</p>";
    const QString sent = with_char_refs(html);
    // The emoji is two UTF-16 units and its reference &#128512; is nine, so the length grows by 7.
    EXPECT_EQ(sent.size(), html.size() - 2 + 9);
    EXPECT_TRUE(sent.endsWith("&#128512;</p>"));
    // Chinese characters take two GBK bytes each, so the encoded content is over a megabyte and is
    // still accepted.
    EXPECT_GT(gbk::encode(sent).size(), 1024 * 1024);
    EXPECT_TRUE(content_accepted(sent));
}
