/*
 * Reads a schema out of CREATE TABLE text line by line, and checks for any input that the SQL
 * guard's parser and generator agree. schemaFromDdl walks each line with a small word scanner:
 * CREATE opens a table, a line starting with ')' closes it, and other lines become columns or
 * primary key entries. checkProperties parses the input as a statement and as a condition,
 * regenerates text from each accepted tree, parses that again and reports the first property that
 * breaks.
 */
#include "guard_check.h"

#include <fstream>
#include <sstream>

namespace svctest {

namespace {

std::string lower(std::string s)
{
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Backticks, parentheses, commas and spaces end a word, so a type such as decimal(14,2) yields
// only decimal.
bool isNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Skips blanks and backticks, then takes name bytes, leaving pos just past the word so repeated
// calls walk the line; returns empty at the end or at a non-name byte.
std::string firstWord(const std::string& line, size_t& pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '`'))
        ++pos;
    const size_t start = pos;
    while (pos < line.size() && isNameByte(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

} // namespace

svc::SchemaMap schemaFromDdl(const std::string& ddl)
{
    svc::SchemaMap schema;
    svc::TableInfo* table = nullptr;
    std::istringstream in(ddl);
    std::string line;
    while (std::getline(in, line)) {
        size_t pos = 0;
        const std::string w = lower(firstWord(line, pos));
        if (w == "create") {
            firstWord(line, pos); // TABLE
            const std::string name = firstWord(line, pos);
            table = &schema[lower(name)];
            table->name = name;
            continue;
        }
        if (!table)
            continue;
        // Only a ')' in the first column ends the table; later lines are ignored until the next
        // CREATE.
        if (line.rfind(")", 0) == 0) {
            table = nullptr;
            continue;
        }
        if (w == "primary") {
            const size_t open = line.find('('), close = line.find(')');
            std::string cols = line.substr(open + 1, close - open - 1);
            size_t p = 0;
            for (std::string c; !(c = firstWord(cols, p)).empty();) {
                // Key columns are looked up among columns already added, so the PRIMARY KEY line
                // must come after them.
                table->key.push_back(table->columns[size_t(table->find(c))]);
                // Example: PRIMARY KEY (`id`,`unit`) gives cols `id`,`unit`; this skip passes the
                // backtick and comma so the next word is unit.
                while (p < cols.size() && (cols[p] == ',' || cols[p] == ' ' || cols[p] == '`'))
                    ++p;
            }
            continue;
        }
        if (w.empty() || w == "key" || w == "unique" || w == "index" || w == "constraint" || w == "fulltext")
            continue;
        size_t p = pos;
        // Same span as w but in its original case: `Points` decimal(14,2) gives Points, and the
        // type read next is decimal, which counts as numeric.
        const std::string name = line.substr(line.find_first_not_of(" \t`"), pos - line.find_first_not_of(" \t`"));
        const std::string type = lower(firstWord(line, p));
        static const char* numberTypes[] = {"tinyint", "smallint", "mediumint", "int",    "integer", "bigint",
                                            "decimal", "numeric",  "float",     "double", "real"};
        bool numeric = false;
        for (const char* t : numberTypes)
            numeric = numeric || type == t;
        table->addColumn(name, numeric);
    }
    return schema;
}

// An unreadable path inserts nothing, which gives an empty schema.
svc::SchemaMap schemaFromFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return schemaFromDdl(text.str());
}

std::string checkProperties(const svc::SchemaMap& schema, std::string_view input)
{
    const svc::SqlGuard guard(schema);
    const svc::ParseResult first = guard.parse(input);
    if (!first.ok) {
        // A refusal is acceptable; it fails only when it carries no class or reason.
        if (first.refusal == svc::Refusal::None || first.reason.empty())
            return "refused without a class or reason";
    } else {
        const std::string text = svc::generate(first.statement);
        const svc::ParseResult again = guard.parse(text);
        if (!again.ok)
            return "generated text refused (" + std::string(svc::refusalClass(again.refusal)) + " " + again.reason +
                   "): " + text;
        if (!(again.statement == first.statement))
            return "generated text parses to another tree: " + text;
        // Generating from the reparsed tree must give the same text back.
        if (svc::generate(again.statement) != text)
            return "generation is not stable: " + text;
    }
    // The same text as a report condition on the first table.
    if (!schema.empty()) {
        const auto it = schema.find("school");
        // Falls back to whichever table the map yields first; the emptiness check keeps begin()
        // valid.
        const svc::TableInfo& table = it != schema.end() ? it->second : schema.begin()->second;
        const svc::CondResult c = guard.parseCondition(input, table);
        if (c.ok && c.cond) {
            const std::string text = svc::generateCondition(*c.cond);
            const svc::CondResult again = guard.parseCondition(text, table);
            if (!again.ok || !again.cond || !(*again.cond == *c.cond))
                return "generated condition does not parse to the same tree: " + text;
        } else if (!c.ok && (c.refusal == svc::Refusal::None || c.reason.empty())) {
            return "condition refused without a class or reason";
        }
    }
    return {};
}

} // namespace svctest
