#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace svc {

class Db;

/**
 * The editor's uploaded images: temporary ones under their session's upload key until an
 * article or notice that shows them is saved, then kept by name. Either files below one folder
 * of this process (tmp/<key>/<name>, files/<name>), or rows of the table service_upload_image of
 * the service's database (keepInDatabase), which every instance of the service on that database
 * reads: an image uploaded through one instance is shown by all of them.
 */
class ImageStore
{
public:
    void useFolder(const std::filesystem::path& root);
    void keepInDatabase(std::function<Db&()> db);
    bool inDatabase() const { return bool(m_db); }
    const std::filesystem::path& root() const { return m_root; }

    /// Stores a temporary image of an upload key; false when it could not be written.
    bool writeTemporary(const std::string& key, const std::string& name, const std::string& bytes);
    /// Makes a temporary image of the key a kept one; true when the kept image exists now.
    bool keep(const std::string& key, const std::string& name);
    /// Removes a temporary image of the key; true when there was one.
    bool removeTemporary(const std::string& key, const std::string& name);
    /// Removes the temporary images of upload keys whose sessions ended (the folder store is
    /// told the keys; the database store finds images without a session itself).
    void removeEnded(const std::vector<std::string>& keys);
    /// Removes kept images no stored text refers to, leaving images younger than minAge.
    size_t sweepKept(Db& db, std::chrono::seconds minAge);

    /** An image found for a reply: a file to send, or its bytes. */
    struct Found
    {
        std::optional<std::filesystem::path> file;
        std::string bytes;
    };
    /// A kept image ("files/<name>") or a temporary one ("tmp/<key>/<name>") by the rest of its path.
    std::optional<Found> find(const std::string& rest);

private:
    std::filesystem::path m_root;
    std::function<Db&()> m_db;
};

} // namespace svc
