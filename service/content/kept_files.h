#pragma once

// The images of the editor as articles name them: temporary ones by their session's folder key
// ("/food_service/upload/tmp/<key>/<name>"), kept ones by name ("/food_service/upload/files/<name>"),
// names being 32 hex digits and an image extension. Found by plain scanning; and the sweep that
// removes kept files no article or notice refers to any more.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace svc {

class Db;

namespace kept_files {

struct TmpImage
{
    std::string key;   ///< the session's folder key
    std::string name;  ///< file name: 32 hex digits, '.', extension
    size_t length = 0; ///< characters of the whole path in the text
};

/// The temporary image path starting at `at` in text; nullopt when there is none.
std::optional<TmpImage> tmpImageAt(std::string_view text, size_t at);
/// Every temporary image path in a text.
std::vector<TmpImage> tmpImagesIn(std::string_view text);
/// The names of the kept images a text refers to.
std::set<std::string> keptNamesIn(std::string_view text);
/// True for "<32 hex digits>.<png|jpg|gif|webp>".
bool isImageName(std::string_view name);

/// The names of the kept images the stored articles and notices refer to; nullopt when the
/// texts cannot be read (then nothing may be removed).
std::optional<std::set<std::string>> referencedNames(Db& db);

/// Removes the files of `dir` that no article or notice of the database refers to, leaving
/// files younger than minAge alone (an article being saved may not be committed yet).
/// Returns the number removed.
size_t sweep(Db& db, const std::filesystem::path& dir, std::chrono::seconds minAge);

} // namespace kept_files

} // namespace svc
