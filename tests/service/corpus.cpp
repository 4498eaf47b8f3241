#include "corpus.h"

#include "testenv.h"

#include <fstream>
#include <gtest/gtest.h>

namespace svctest {

static void replaceAll(std::string& s, const std::string& from, const std::string& to)
{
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
        entries.push_back({no, line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1)});
    }
    return entries;
}

} // namespace svctest
