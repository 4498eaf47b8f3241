#pragma once

#include <string>
#include <vector>

/** The hostile request corpus (hostile_corpus.txt), with its placeholders for bytes expanded. */
namespace svctest {

struct CorpusEntry
{
    int line = 0;
    std::string kind;    ///< sql, token or report
    std::string action;  ///< action (sql), description (token)
    std::string payload; ///< statement, token text or condition; {SEED}-style placeholders kept
};

std::vector<CorpusEntry> loadCorpus();
/// Replaces {NL}, {CR}, {TAB}, {NUL}, {BAD} and {EMPTY}, and expands the generators @OPENn@,
/// @CLOSEn@, @NOTn@, @An@ and @INn@ (n brackets, NOTs, letters or IN-list values).
std::string expandBytes(const std::string& text);

} // namespace svctest
