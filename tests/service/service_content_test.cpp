// The content endpoints of the running test service: editor sign-in and its cookies, the editor
// page, image uploads and their clean-up, the article actions, the published pages, and the
// XSS corpus (xss_corpus.txt) stored through the real action and read back from help_show.php.
#include "content/gbk_text.h"
#include "editor_client.h"
#include "service_client.h"
#include "testenv.h"

#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <regex>
#include <set>

using namespace svctest;

namespace {

/// Saves a help article (content given as GBK bytes); returns the reply text (UTF-8).
std::string saveHelp(const Editor& e, const std::string& id, const std::string& title, const std::string& contentGbk)
{
    // Title and category are converted to GBK here, but content goes through as the caller's
    // bytes. This lets a test send byte sequences that are not valid GBK.
    auto r = action(&e, {{"action", "devlop_help_artile"},
                         {"unit_id", "1"},
                         {"id", id},
                         {"title", gbk(title)},
                         {"catlog", gbk("系统使用")},
                         {"content", contentGbk}});
    // With no reply the test fails and empty text is returned, so the caller's later tag checks
    // fail instead of dereferencing a null result.
    if (!r) {
        ADD_FAILURE() << "no reply";
        return {};
    }
    EXPECT_EQ(r->status, 200);
    // Replies must declare GBK, which is why the body is converted back to UTF-8 before it is
    // returned.
    EXPECT_NE(r->get_header_value("Content-Type").find("GBK"), std::string::npos);
    return utf8(r->body);
}

std::string show(const std::string& query, const Editor* e = nullptr)
{
    auto c = client();
    // When an editor is given, its session headers are sent. The doctor-application page needs
    // them.
    auto r =
        e ? c.Get("/food_service/help_show.php?" + query, e->headers()) : c.Get("/food_service/help_show.php?" + query);
    // The status is put in front of the body so tests can check it with substr(0, 4), for example
    // "404\n". A missing reply gives "none".
    return r ? std::to_string(r->status) + "\n" + r->body : "none";
}

std::string contentPart(const std::string& page)
{
    // 21 is the length of the opening div marker. rfind finds the last "</div></body>", so nested
    // divs stay inside the slice. If either marker is missing, the whole page is returned and
    // scriptRisk still checks all of it.
    const size_t a = page.find("<div class=\"content\">");
    const size_t b = page.rfind("</div></body>");
    return a == std::string::npos || b == std::string::npos ? page : page.substr(a + 21, b - a - 21);
}

std::string decodeCorpusLine(const std::string& line)
{
    // Lines without the "raw:" prefix are UTF-8 text and are converted to GBK. Raw lines spell out
    // exact bytes with \xNN escapes, so the corpus can hold byte sequences that are not valid
    // text.
    if (line.rfind("raw:", 0) != 0)
        return gbk(line);
    std::string out;
    const std::string s = line.substr(4);
    for (size_t i = 0; i < s.size(); ++i) {
        // The test needs a backslash, an x and two characters after it. The i += 3 plus the loop's
        // ++i skips all four characters. std::stoi throws if the two characters are not hex.
        if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x') {
            out += char(std::stoi(s.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            out += s[i];
        }
    }
    return out;
}

/// Why a cleaned fragment could still run script; empty when it cannot.
std::string scriptRisk(const std::string& html)
{
    // Allow-list of element names. Any matched tag whose name is outside it is reported, whatever
    // its attributes.
    static const std::set<std::string> tags = {
        "p",  "br",  "span",  "strong", "b",     "em",    "i",          "u",   "s",    "strike", "sub", "sup",
        "h1", "h2",  "h3",    "h4",     "h5",    "h6",    "blockquote", "pre", "code", "ol",     "ul",  "li",
        "a",  "img", "table", "thead",  "tbody", "tfoot", "tr",         "td",  "th",   "hr",     "div", "caption"};
    static const std::set<std::string> attrs = {"class", "style", "title",  "href",    "target",  "rel",      "src",
                                                "alt",   "width", "height", "colspan", "rowspan", "data-list"};
    // Matches only tags whose attribute names are lowercase and whose values are double-quoted
    // with no quote or angle bracket inside. Any other markup stays in rest and is caught by the
    // check after the loop.
    static const std::regex tagRe(R"re(<(/?)([a-zA-Z0-9]+)((?:\s+[a-z-]+="[^"<>]*")*)\s*>)re");
    static const std::regex attrRe(R"re(\s+([a-z-]+)="([^"]*)")re");
    std::string rest;
    auto last = html.cbegin();
    for (std::sregex_iterator it(html.begin(), html.end(), tagRe), end; it != end; ++it) {
        // The text between matched tags is collected so that leftover markup can be found once the
        // loop ends.
        rest.append(last, (*it)[0].first);
        last = (*it)[0].second;
        if (!tags.count((*it)[2].str()))
            return "element " + (*it)[2].str();
        const std::string a = (*it)[3].str();
        for (std::sregex_iterator at(a.begin(), a.end(), attrRe); at != end; ++at) {
            if (!attrs.count((*at)[1].str()))
                return "attribute " + (*at)[1].str();
            // Bytes at or below 0x20 are dropped and the rest lowercased before searching. For
            // example, "JaVa\tScRiPt:" becomes "javascript:" and is still found.
            std::string v;
            for (char ch : (*at)[2].str())
                if (static_cast<unsigned char>(ch) > 0x20)
                    v += char(std::tolower(static_cast<unsigned char>(ch)));
            // Any attribute value containing one of these substrings is reported, whether or not a
            // browser would act on it in that attribute.
            for (const char* bad : {"javascript:", "vbscript:", "data:", "expression", "url(", "\\", "behavior",
                                    "binding", "&#", "&colon"})
                if (v.find(bad) != std::string::npos)
                    return std::string("value with ") + bad;
        }
    }
    rest.append(last, html.cend());
    // A '<' left outside the matched tags is markup the tag pattern could not read, for example a
    // tag with a single-quoted attribute.
    if (rest.find('<') != std::string::npos)
        return "markup left outside the kept elements";
    return {};
}

class ServiceContent : public ::testing::Test
{
protected:
    // The database is reset once for the whole suite, so the tests share rows written by earlier
    // tests. Row counts are compared before and after a request, not against fixed numbers.
    static void SetUpTestSuite() { testenv::resetServiceDb(); }
};

httplib::Result upload(const Editor& e, const std::string& bytes, bool withCsrf = true)
{
    // Passing withCsrf as false keeps the session cookies but leaves out the X-CSRF-Token header,
    // so a test can check that such a request is refused.
    httplib::Headers h = e.headers();
    if (withCsrf)
        h.emplace("X-CSRF-Token", e.csrf);
    auto c = client();
    return c.Post("/food_service/edit/upload.php", h,
                  httplib::MultipartFormDataItems{{"image", bytes, "a.png", "image/png"}});
}

std::string uploadedUrl(const httplib::Result& r)
{
    static const std::regex re(R"re("url":"([^"]+)")re");
    std::smatch m;
    // Pulls the url field out of the JSON reply with a regex. A failed request or no match gives
    // an empty string, which then fails the caller's format check.
    return r && std::regex_search(r->body, m, re) ? m[1].str() : std::string();
}

} // namespace

TEST_F(ServiceContent, SignInSetsTwoCookiesAndRefusesBadTokens)
{
    // Two sign-ins must give two different session ids of 32 lowercase hex digits. The first
    // Set-Cookie must carry HttpOnly, and both must carry SameSite=Lax.
    const Editor a = login();
    const Editor b = login();
    ASSERT_EQ(a.setCookies.size(), 2u);
    EXPECT_TRUE(std::regex_match(a.session, std::regex("[0-9a-f]{32}")));
    EXPECT_NE(a.session, b.session);
    EXPECT_NE(a.setCookies[0].find("HttpOnly"), std::string::npos);
    EXPECT_NE(a.setCookies[0].find("SameSite=Lax"), std::string::npos);
    EXPECT_NE(a.setCookies[1].find("SameSite=Lax"), std::string::npos);

    auto c = client();
    // A short number, non-digits and an empty token each must get 403 with code 1, and no cookie
    // may be set.
    for (const std::string& t : {std::string("1"), std::string("abc"), std::string()}) {
        auto r = c.Post("/food_service/admin/login.php",
                        httplib::MultipartFormDataItems{{"token", t, "", ""}, {"unitid", "1", "", ""}});
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 403) << t;
        EXPECT_FALSE(r->has_header("Set-Cookie"));
        EXPECT_EQ(tagOf(utf8(r->body), "code"), "1");
    }
    // A valid token with a non-numeric unit id is a different fault and gets 400 instead of 403.
    auto bad = c.Post("/food_service/admin/login.php",
                      httplib::MultipartFormDataItems{{"token", token(), "", ""}, {"unitid", "1 or 1=1", "", ""}});
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 400);
}

TEST_F(ServiceContent, EditorPageNeedsTheSessionOfItsUnit)
{
    const Editor e = login();
    auto c = client();
    // Three requests in order: no session, a unit-1 session asking for unit 2, then the matching
    // unit. Only the last may return the page.
    auto none = c.Get("/food_service/edit/index.php?unitid=1");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 403);
    auto other = c.Get("/food_service/edit/index.php?unitid=2", e.headers());
    ASSERT_TRUE(other);
    EXPECT_EQ(other->status, 403);
    auto page = c.Get("/food_service/edit/index.php?unitid=1", e.headers());
    ASSERT_TRUE(page);
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("id=\"uevalue\""), std::string::npos);
    EXPECT_NE(page->get_header_value("Content-Security-Policy").find("script-src 'self'"), std::string::npos);
    // The editor assets are fetched without any session and must still return 200.
    for (const char* asset : {"quill.js", "quill.snow.css", "editor.js", "editor.css"}) {
        auto r = c.Get(std::string("/food_service/edit/assets/") + asset);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 200) << asset;
    }
    // The ready probe answers 204, with no content.
    auto ready = c.Get("/food_service/edit/action_load_ok.php?ready=1");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->status, 204);
}

TEST_F(ServiceContent, UploadsAreImagesOfTheSessionAndCleanUpOnlyTheirOwn)
{
    const Editor a = login();
    const Editor b = login();
    // Refused: no forgery header, not an image, too large.
    EXPECT_EQ(upload(a, kPng, false)->status, 403);
    EXPECT_EQ(upload(a, "<svg onload=alert(1)>", true)->status, 400);
    // More than five megabytes behind a GIF signature is refused with 400, even though the first
    // bytes look like an image.
    EXPECT_EQ(upload(a, "GIF89a" + std::string(5 * 1024 * 1024, 'x'), true)->status, 400);
    // Minimal GIF, JPEG and WebP signatures are accepted, although each is sent under the name
    // a.png with type image/png.
    for (const std::string& ok :
         {std::string("GIF89a\1\0\1\0"), std::string("\xFF\xD8\xFF\xE0", 4), std::string("RIFF\0\0\0\0WEBPVP8 ", 16)})
        EXPECT_EQ(upload(a, ok)->status, 200);

    const std::string url = uploadedUrl(upload(a, kPng));
    // The returned URL must have two 32-hex-digit parts under upload/tmp and end in .png. The file
    // must then be served back byte for byte as image/png.
    ASSERT_TRUE(std::regex_match(url, std::regex("/food_service/upload/tmp/[0-9a-f]{32}/[0-9a-f]{32}\\.png"))) << url;
    auto c = client();
    auto img = c.Get(url);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->status, 200);
    EXPECT_EQ(img->get_header_value("Content-Type"), "image/png");
    EXPECT_EQ(img->body, kPng);

    const std::string info = gbk("<p>图<img src=\"" + url + "\"></p>");
    // Another session cannot remove it; nobody without a session either.
    EXPECT_EQ(tagOf(utf8(action(&b, {{"action", "delete_tmp_upload_files"}, {"unit_id", "1"}, {"info", info}})->body),
                    "code"),
              "0");
    // Session b's request returns code 0, yet the file is still served. A success code alone does
    // not show that anything was removed.
    EXPECT_EQ(c.Get(url)->status, 200);
    // Without a session the same action answers code 1, and the file stays.
    EXPECT_EQ(
        tagOf(utf8(action(nullptr, {{"action", "delete_tmp_upload_files"}, {"unit_id", "1"}, {"info", info}})->body),
              "code"),
        "1");
    EXPECT_EQ(c.Get(url)->status, 200);
    EXPECT_EQ(tagOf(utf8(action(&a, {{"action", "delete_tmp_upload_files"}, {"unit_id", "1"}, {"info", info}})->body),
                    "code"),
              "0");
    // Only the uploading session's request makes the file disappear.
    EXPECT_EQ(c.Get(url)->status, 404);

    // A saved article keeps its image: it moves out of the temporary area.
    const std::string kept = uploadedUrl(upload(a, kPng));
    // Saving an article that points at a temporary upload is expected to move the file to
    // upload/files and rewrite the src on the published page.
    const std::string reply = saveHelp(a, "", "带图片的文章", gbk("<p>图片<img src=\"" + kept + "\"></p>"));
    ASSERT_EQ(tagOf(reply, "code"), "0") << reply;
    const std::string page = show("help_id=" + tagOf(reply, "id"));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(page, m, std::regex("/food_service/upload/files/[0-9a-f]{32}\\.png"))) << page;
    EXPECT_EQ(c.Get(m[0].str())->status, 200);
    // After the save, the temporary URL is gone and only the moved copy is served.
    EXPECT_EQ(c.Get(kept)->status, 404);
}

TEST_F(ServiceContent, ArticleActionsStoreTextsExactlyAndRefuseWhatTheyCannotKeep)
{
    const Editor e = login();
    // Without the session nothing is written.
    const long long before = countRows("help_article");
    // An anonymous save must return code 1 and leave the help_article row count unchanged.
    auto anon = action(nullptr, {{"action", "devlop_help_artile"},
                                 {"unit_id", "1"},
                                 {"id", ""},
                                 {"title", gbk("标题")},
                                 {"catlog", gbk("系统使用")},
                                 {"content", gbk("<p>内容内容</p>")}});
    EXPECT_EQ(tagOf(utf8(anon->body), "code"), "1");
    EXPECT_EQ(countRows("help_article"), before);
    // An unknown action name is a request error, status 400, not a coded reply.
    EXPECT_EQ(action(&e, {{"action", "no_such_action"}})->status, 400);

    // Quotes, backslashes and a character GBK cannot hold (sent as a character reference).
    const std::string title = "引号 ' \" 反斜杠 \\ 结尾\\";
    // The emoji cannot be held in GBK, so it is sent as a numeric character reference.
    const std::string reply = saveHelp(e, "", title, gbk("<p>表情 &#128512; 与 𠮷 'a' \"b\" c\\d</p>").substr(0));
    ASSERT_EQ(tagOf(reply, "code"), "0") << reply;
    const std::string id = tagOf(reply, "id");
    const std::string page = show("help_id=" + id);
    EXPECT_EQ(page.substr(0, 4), "200\n");
    // Single and double quotes come back as &#39; and &quot;. Backslashes, including the one at
    // the end, come back as sent. The emoji reference reappears as the real UTF-8 character.
    EXPECT_NE(page.find("引号 &#39; &quot; 反斜杠 \\ 结尾\\"), std::string::npos) << page;
    EXPECT_NE(page.find("表情 \xF0\x9F\x98\x80 与 𠮷 &#39;a&#39; &quot;b&quot; c\\d"), std::string::npos) << page;

    // Changing keeps the id; an unknown id or a bad one is refused.
    const std::string changed = saveHelp(e, id, "改过的标题", gbk("<p>改过的内容</p>"));
    EXPECT_EQ(tagOf(changed, "code"), "0");
    EXPECT_EQ(tagOf(changed, "id"), id);
    // The codes separate the faults. An id that parses but matches no row gives 3. A non-numeric
    // id, a blank title, a 201-character title, or content where 0x81 is followed by '<' (not a
    // valid GBK pair) gives 2.
    EXPECT_EQ(tagOf(saveHelp(e, "999999", "x", gbk("<p>xxxxxxxx</p>")), "code"), "3");
    EXPECT_EQ(tagOf(saveHelp(e, "1 or 1=1", "x", gbk("<p>xxxxxxxx</p>")), "code"), "2");
    EXPECT_EQ(tagOf(saveHelp(e, "", "   ", gbk("<p>xxxxxxxx</p>")), "code"), "2");
    EXPECT_EQ(tagOf(saveHelp(e, "", std::string(201, 'x'), gbk("<p>xxxxxxxx</p>")), "code"), "2");
    EXPECT_EQ(tagOf(saveHelp(e, "", "x", std::string("\x81<p>", 4)), "code"), "2");

    // One megabyte of content.
    std::string big = "<p>";
    // The sentence is repeated until the text passes one megabyte. The page must then contain all
    // of it, so nothing may be truncated.
    while (big.size() < 1024 * 1024)
        big += "营养均衡的膳食有助于儿童健康成长。";
    big += "</p>";
    const std::string bigReply = saveHelp(e, "", "长文章", gbk(big));
    ASSERT_EQ(tagOf(bigReply, "code"), "0");
    EXPECT_NE(show("help_id=" + tagOf(bigReply, "id")).find(big), std::string::npos);

    // Knowledge articles.
    auto food = action(&e, {{"action", "devlop_foodinfo_artile"},
                            {"unit_id", "1"},
                            {"id", ""},
                            {"title", gbk("知识")},
                            {"content", gbk("<p>知识内容<script>x</script></p>")}});
    const std::string foodReply = utf8(food->body);
    ASSERT_EQ(tagOf(foodReply, "code"), "0") << foodReply;
    EXPECT_NE(show("food_id=" + tagOf(foodReply, "id")).find("<p>知识内容</p>"), std::string::npos);
}

TEST_F(ServiceContent, PublishedPagesAndDoctorApplications)
{
    // These ids must exist after the suite's database reset.
    EXPECT_NE(show("help_id=1").find("帮助文章01"), std::string::npos);
    EXPECT_NE(show("food_id=1&unitid=1").find("营养知识01"), std::string::npos);
    EXPECT_EQ(show("help_id=99999").substr(0, 4), "404\n");
    // An id with a trailing condition gives 404, the same as a missing id.
    EXPECT_EQ(show("help_id=1%20or%20true").substr(0, 4), "404\n");
    EXPECT_EQ(show("").substr(0, 4), "404\n");
    // An application names a person: only for a signed-in administrator.
    EXPECT_EQ(show("doctor_apply_id=1").substr(0, 4), "403\n");
    const Editor e = login();
    // With the editor's session headers, the same application page returns 200.
    const std::string page = show("doctor_apply_id=1", &e);
    EXPECT_EQ(page.substr(0, 4), "200\n");
    EXPECT_NE(page.find("原保健医生调离，申请变更。"), std::string::npos);
    EXPECT_NE(page.find("黄红静"), std::string::npos);
}

TEST_F(ServiceContent, XssCorpusNeverSurvivesInPublishedPages)
{
    // Blank lines and lines starting with # are skipped. At least 50 payloads must remain.
    QFile f(testenv::sourceDir() + "/tests/service/xss_corpus.txt");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::vector<std::string> corpus;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            corpus.push_back(line.toStdString());
    ASSERT_GE(corpus.size(), 50u);

    const Editor e = login();
    int stored = 0, refused = 0, survived = 0;
    for (size_t i = 0; i < corpus.size(); ++i) {
        // Each payload is saved as a new help article. A non-zero code counts as refused, which is
        // not a failure.
        const std::string reply = saveHelp(e, "", "XSS " + std::to_string(i + 1), decodeCorpusLine(corpus[i]));
        if (tagOf(reply, "code") != "0") {
            ++refused;
            continue;
        }
        ++stored;
        const std::string id = tagOf(reply, "id");
        const std::string page = show("help_id=" + id);
        // contentPart cuts out the article body, so the page's own surrounding markup is not
        // counted.
        const std::string risk = scriptRisk(contentPart(page));
        // What was kept in the table is clean too, not only what the page shows.
        const QString storedText = testenv::adminSql(
            "food_service", QString("SELECT content FROM help_article WHERE id=%1;").arg(QString::fromStdString(id)));
        // section('\n', 1) drops the admin output's header line and keeps everything after it,
        // including newlines inside the stored content.
        const std::string storedRisk = scriptRisk(storedText.section('\n', 1).toStdString());
        if (!risk.empty() || !storedRisk.empty()) {
            ++survived;
            ADD_FAILURE() << "payload " << corpus[i] << ": " << risk << storedRisk << "\n" << contentPart(page);
        }
    }
    // The counts go to stdout so they appear in the test log even when every check passes.
    std::printf("XSS corpus: %zu payloads, %d stored, %d refused, %d survived\n", corpus.size(), stored, refused,
                survived);
    // At least 50 payloads must be stored, so the test cannot pass by refusing everything.
    EXPECT_GE(stored, 50);
    EXPECT_EQ(survived, 0);
}
