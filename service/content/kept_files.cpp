/*
 * Recognises upload image addresses in text and removes kept image files that no stored text
 * refers to. An image name is 32 lowercase hex digits, a dot and one of four extensions. A
 * temporary address adds a 32-hex key folder under tmp. tmpImageAt parses one address at a given
 * position. tmpImagesIn and keptNamesIn scan whole texts. referencedNames collects every kept name
 * that three article and notice tables mention, and sweep deletes old files outside that set.
 */
#include "content/kept_files.h"

#include "core/db.h"

namespace svc::kept_files {

namespace {

constexpr std::string_view kTmp = "/food_service/upload/tmp/";
constexpr std::string_view kFiles = "/food_service/upload/files/";

bool isHex(std::string_view s)
{
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

/// The length of an image name at the start of text; 0 when there is none.
size_t imageNameLength(std::string_view text)
{
    // Needs at least 36 characters (32 hex digits, the dot and a three-letter extension);
    // uppercase hex is refused.
    if (text.size() < 36 || !isHex(text.substr(0, 32)) || text[32] != '.')
        return 0;
    // This is a prefix match, so text may follow the extension: for "<32 hex>.pngx" it returns 36.
    // isImageName then rejects it because the length differs from the name's length.
    for (std::string_view ext : {"webp", "png", "jpg", "gif"})
        if (text.substr(33, ext.size()) == ext)
            return 33 + ext.size();
    return 0;
}

} // namespace

bool isImageName(std::string_view name)
{
    const size_t n = imageNameLength(name);
    return n != 0 && n == name.size();
}

std::optional<TmpImage> tmpImageAt(std::string_view text, size_t at)
{
    if (text.substr(at, kTmp.size()) != kTmp)
        return std::nullopt;
    const std::string_view rest = text.substr(at + kTmp.size());
    // The key is 32 hex digits followed by a slash.
    if (rest.size() < 33 || !isHex(rest.substr(0, 32)) || rest[32] != '/')
        return std::nullopt;
    const size_t name = imageNameLength(rest.substr(33));
    if (name == 0)
        return std::nullopt;
    // The length counts from `at`: the prefix, the key with its slash, and the name.
    return TmpImage{std::string(rest.substr(0, 32)), std::string(rest.substr(33, name)), kTmp.size() + 33 + name};
}

std::vector<TmpImage> tmpImagesIn(std::string_view text)
{
    std::vector<TmpImage> out;
    // Searching again from at + 1 finds every occurrence, including ones that start inside a
    // previous match.
    for (size_t at = text.find(kTmp); at != std::string_view::npos; at = text.find(kTmp, at + 1))
        if (auto image = tmpImageAt(text, at))
            out.push_back(std::move(*image));
    return out;
}

std::set<std::string> keptNamesIn(std::string_view text)
{
    std::set<std::string> out;
    for (size_t at = text.find(kFiles); at != std::string_view::npos; at = text.find(kFiles, at + 1)) {
        const std::string_view rest = text.substr(at + kFiles.size());
        if (const size_t n = imageNameLength(rest))
            out.emplace(rest.substr(0, n));
    }
    return out;
}

std::optional<std::set<std::string>> referencedNames(Db& db)
{
    // Every name the stored texts refer to, read a page of rows at a time.
    std::set<std::string> referenced;
    for (const char* table : {"help_article", "foodinfo_article", "system_notice"}) {
        // Rows are read by keyset paging: each page starts after the highest id seen, beginning
        // from 0.
        std::string last = "0";
        for (;;) {
            const DbResult r = db.query(std::string("SELECT id, content FROM ") + table + " WHERE id > " + last +
                                        " AND content LIKE '%/food_service/upload/files/%' ORDER BY id LIMIT 100");
            if (!r.ok)
                return std::nullopt;
            for (const auto& row : r.rows) {
                if (row[1])
                    referenced.merge(keptNamesIn(*row[1]));
                last = row[0].value_or(last);
            }
            // A page shorter than 100 rows is the last one.
            if (r.rows.size() < 100)
                break;
        }
    }
    // Any failed query gives nullopt, so callers remove nothing rather than work from a partial
    // set.
    return referenced;
}

size_t sweep(Db& db, const std::filesystem::path& dir, std::chrono::seconds minAge)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> candidates;
    const auto now = fs::file_time_type::clock::now();
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (!isImageName(name))
            continue;
        const auto written = fs::last_write_time(entry.path(), ec);
        // Files whose time cannot be read, or that are younger than minAge, are left alone.
        if (!ec && now - written >= minAge)
            candidates.push_back(entry.path());
    }
    if (candidates.empty())
        return 0;
    const std::optional<std::set<std::string>> referenced = referencedNames(db);
    if (!referenced)
        return 0; // when the texts cannot be read, nothing is removed
    size_t removed = 0;
    for (const fs::path& p : candidates)
        if (!referenced->count(p.filename().string()) && fs::remove(p, ec))
            ++removed;
    return removed;
}

} // namespace svc::kept_files
