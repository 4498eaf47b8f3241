/*
 * Turns the hostile corpus text file into entries and expands placeholder tokens in entry text
 * into raw bytes and repeated fragments. loadCorpus reads tests/service/hostile_corpus.txt under
 * the source directory and skips blank lines and lines starting with '#'. It splits each remaining
 * line at its first two '|' characters into three parts, kept together with the line number. A
 * line with fewer than two separators records a test failure and is dropped. expandBytes first
 * replaces the named byte tokens, then repeatedly swaps the first @…@ macro for generated text.
 */
#include "corpus.h"

#include "testenv.h"

#include <fstream>
#include <gtest/gtest.h>

namespace svctest {

static void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
    // The search resumes after the inserted text, so a replacement that contains its own pattern
    // cannot loop.
    for (size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

std::string expandBytes(const std::string& text)
{
    std::string s = text;
    replaceAll(s, "{NL}", "\n");
    replaceAll(s, "{CR}", "\r");
    replaceAll(s, "{TAB}", "\t");
    replaceAll(s, "{NUL}", std::string(1, '\0'));
    replaceAll(s, "{BAD}", "\xff\xfe");
    replaceAll(s, "{EMPTY}", "");
    // @OPENn@, @CLOSEn@, @NOTn@, @An@, @INn@: n brackets, NOTs, letters a, or list values
    for (size_t at; (at = s.find('@')) != std::string::npos;) {
        const size_t end = s.find('@', at + 1);
        if (end == std::string::npos)
            break;
        const std::string macro = s.substr(at + 1, end - at - 1);
        const size_t digits = macro.find_first_of("0123456789");
        const std::string what = macro.substr(0, digits);
        const size_t n = digits == std::string::npos ? 0 : std::stoul(macro.substr(digits));
        std::string text;
        if (what == "OPEN")
            text.assign(n, '(');
        else if (what == "CLOSE")
            text.assign(n, ')');
        else if (what == "A")
            text.assign(n, 'a');
        else if (what == "NOT")
            for (size_t i = 0; i < n; ++i)
                text += "not ";
        else if (what == "IN")
            for (size_t i = 0; i < n; ++i)
                text += (i ? "," : "") + std::to_string(i);
        else
            break;
        s.replace(at, end - at + 1, text);
    }
    return s;
}

std::vector<CorpusEntry> loadCorpus()
{
    const std::string path = testenv::sourceDir().toStdString() + "/tests/service/hostile_corpus.txt";
    std::ifstream in(path);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    std::vector<CorpusEntry> entries;
    std::string line;
    int no = 0;
    while (std::getline(in, line)) {
        ++no;
        if (line.empty() || line[0] == '#')
            continue;
        const size_t a = line.find('|');
        const size_t b = a == std::string::npos ? a : line.find('|', a + 1);
        if (b == std::string::npos) {
            ADD_FAILURE() << "corpus line " << no << " malformed";
            continue;
        }
        // The third part is everything after the second separator, so it may itself contain '|'.
        entries.push_back({no, line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return entries;
}

} // namespace svctest
