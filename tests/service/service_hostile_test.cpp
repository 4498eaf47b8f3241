// The hostile corpus (hostile_corpus.txt) against the running test service: every request
// is refused and the service's data is unchanged afterwards.
#include "corpus.h"
#include "service_client.h"
#include "testenv.h"

#include <fstream>
#include <gtest/gtest.h>
#include <regex>

using namespace svctest;

namespace {

// {SEED}/{EXPIRED} with an optional "+{OFFSET}" and "+1" become the decimal number.
std::string expandToken(const std::string& text)
{
    // Matches {SEED} or {EXPIRED}, optionally followed by "+{OFFSET}" and then optionally by "+1";
    // the two optional parts must come in that order.
    static const std::regex re(R"(\{(SEED|EXPIRED)\}(\+\{OFFSET\})?(\+1)?)");
    std::smatch m;
    // Byte escapes are expanded first. regex_search replaces only the first placeholder, and text
    // without one is returned as expanded.
    std::string s = expandBytes(text);
    if (!std::regex_search(s, m, re))
        return s;
    // For example, with a seed of 500 and an offset of 7, "{SEED}+{OFFSET}+1" becomes "508".
    // EXPIRED asks the service for a seed through the token_age test-hook path.
    long long v = m[1] == "SEED" ? seed() : svctest::seed("/__test/token_age=100000");
    if (m[2].matched)
        v += offset();
    if (m[3].matched)
        v += 1;
    // The text around the placeholder is kept as it was.
    return m.prefix().str() + std::to_string(v) + m.suffix().str();
}

} // namespace

TEST(ServiceHostile, CorpusIsRefusedAndChangesNothing)
{
    testenv::resetServiceDb();
    const std::string before = checksums();
    const auto corpus = loadCorpus();
    ASSERT_GE(corpus.size(), 100u);
    int sent = 0;
    for (const auto& e : corpus) {
        // An unknown kind is recorded as a failure, and the loop goes on with the next entry.
        if (e.kind != "sql" && e.kind != "token" && e.kind != "report") {
            ADD_FAILURE() << "line " << e.line << ": unknown kind " << e.kind;
            continue;
        }
        auto send = [&e]() -> httplib::Result {
            if (e.kind == "sql") {
                Fields f{{"token", token()}, {"action", e.action}, {"sql", expandBytes(e.payload)}};
                if (e.action == "select")
                    f.insert(f.end(), {{"pageno", "1"}, {"pagenums", "20"}});
                return post("/food_service/tbljson.php", f);
            }
            if (e.kind == "token") {
                Fields f;
                // The "missing" action leaves the token field out entirely, rather than sending it
                // empty.
                if (e.action != "missing")
                    f.push_back({"token", expandToken(e.payload)});
                f.insert(f.end(),
                         {{"action", "select"}, {"sql", "select id from school"}, {"pageno", "1"}, {"pagenums", "20"}});
                return post("/food_service/tbljson.php", f);
            }
            // Any entry that is neither sql nor token is a report, with the payload as the where
            // text.
            return post(
                "/food_service/admin/report.php",
                {{"token", token()}, {"action", "report"}, {"table", "school"}, {"where", expandBytes(e.payload)}});
        };
        const httplib::Result r = send();
        ++sent;
        // ASSERT ends the whole test at the first entry with no reply, so the checks after the
        // loop are skipped.
        ASSERT_TRUE(r) << "line " << e.line << ": no reply";
        EXPECT_EQ(r->status, 403) << "line " << e.line << ": " << e.payload << " -> " << r->body;
        // rfind with position 0 tests whether the body starts with the prefix.
        EXPECT_TRUE(r->body.rfind("ERR_DENIED", 0) == 0 || r->body.rfind("ERR_TOKEN", 0) == 0)
            << "line " << e.line << ": " << r->body;
        // a refusal never echoes the statement or a server message
        EXPECT_LT(r->body.size(), 64u) << "line " << e.line;
    }
    // The count includes only entries of a known kind.
    EXPECT_GE(sent, 100);
    EXPECT_EQ(checksums(), before);
    // no file was written by any statement
    for (const char* f : {"/tmp/h3_out", "/tmp/h3_dump", "/tmp/h3_x", "/tmp/h3_z", "/tmp/h3_report"})
        EXPECT_FALSE(std::ifstream(f).good()) << f;
}
