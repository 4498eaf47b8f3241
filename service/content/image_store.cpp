/*
 * Stores editor images either as files below m_root or as rows of service_upload_image, and every
 * method branches on whether keepInDatabase gave a database accessor. The lifecycle runs as
 * follows. writeTemporary files an image under an upload key. keep turns it into a kept image when
 * a text that shows it is saved. removeTemporary and removeEnded drop temporaries. sweepKept
 * deletes old kept images no text mentions. find resolves a requested path to a file or to bytes.
 * useFolder also clears temporaries left over from an earlier run.
 */
#include "content/image_store.h"

#include "content/kept_files.h"
#include "core/db.h"

#include <fstream>

namespace fs = std::filesystem;

namespace svc {

void ImageStore::useFolder(const fs::path& root)
{
    m_root = root;
    std::error_code ec;
    // Temporary uploads of an earlier run belong to sessions that no longer exist.
    fs::remove_all(m_root / "tmp", ec);
    // Errors go into ec and are ignored; later writes fail on their own if the folders are
    // missing.
    fs::create_directories(m_root / "tmp", ec);
    fs::create_directories(m_root / "files", ec);
}

void ImageStore::keepInDatabase(std::function<Db&()> db)
{
    m_db = std::move(db);
}

bool ImageStore::writeTemporary(const std::string& key, const std::string& name, const std::string& bytes)
{
    // The row starts with kept = 0 and the write time in milliseconds, which removeEnded uses to
    // find temporaries.
    if (m_db)
        return m_db()
            .execute("INSERT INTO service_upload_image (name, upload_key, kept, written, bytes) VALUES (?, ?, 0, ?, ?)",
                     {name, key, std::to_string(epochMs()), bytes})
            .ok;
    const fs::path dir = m_root / "tmp" / key;
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::ofstream out(dir / name, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // False when the file could not be opened or written.
    return bool(out);
}

bool ImageStore::keep(const std::string& key, const std::string& name)
{
    if (m_db) {
        Db& db = m_db();
        // kept from now: the sweep of unreferenced images leaves young ones alone
        db.execute("UPDATE service_upload_image SET kept = 1, upload_key = NULL, written = ? "
                   "WHERE name = ? AND upload_key = ? AND kept = 0",
                   {std::to_string(epochMs()), name, key});
        // Success is judged by reading the row back, so an image that an earlier save already kept
        // also returns true.
        const DbResult r = db.query("SELECT 1 FROM service_upload_image WHERE kept = 1 AND name = '" + name + "'", 1);
        return r.ok && !r.rows.empty();
    }
    const fs::path from = m_root / "tmp" / key / name;
    const fs::path to = m_root / "files" / name;
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    // The file is only moved when the temporary exists. Its time is reset to now so the sweep's
    // age check counts from the moment it was kept.
    if (fs::exists(from, ec)) {
        fs::rename(from, to, ec);
        fs::last_write_time(to, fs::file_time_type::clock::now(), ec);
    }
    return fs::exists(to, ec);
}

bool ImageStore::removeTemporary(const std::string& key, const std::string& name)
{
    if (m_db) {
        const DbResult r = m_db().execute(
            "DELETE FROM service_upload_image WHERE name = ? AND upload_key = ? AND kept = 0", {name, key});
        // True only when a row was actually deleted.
        return r.ok && r.affected > 0;
    }
    std::error_code ec;
    return fs::remove(m_root / "tmp" / key / name, ec);
}

void ImageStore::removeEnded(const std::vector<std::string>& keys)
{
    if (m_db) {
        m_db().query("DELETE FROM service_upload_image WHERE kept = 0 AND upload_key NOT IN "
                     "(SELECT upload_key FROM service_editor_session) LIMIT 1000");
        return;
    }
    // The folder store drops the whole folder of each given key.
    for (const std::string& key : keys) {
        std::error_code ec;
        fs::remove_all(m_root / "tmp" / key, ec);
    }
}

size_t ImageStore::sweepKept(Db& db, std::chrono::seconds minAge)
{
    // Without a database, kept files are swept from the files folder by their modification times.
    if (!m_db)
        return kept_files::sweep(db, m_root / "files", minAge);
    // The cutoff is in milliseconds: a minAge of 3600 s selects rows written more than 3,600,000
    // ms ago.
    const DbResult old = db.query("SELECT name FROM service_upload_image WHERE kept = 1 AND written < " +
                                  std::to_string(epochMs() - int64_t(minAge.count()) * 1000));
    if (!old.ok || old.rows.empty())
        return 0;
    // If the stored texts cannot be read, nothing is removed.
    const auto referenced = kept_files::referencedNames(db);
    if (!referenced)
        return 0;
    size_t removed = 0;
    for (const auto& row : old.rows) {
        const std::string name = row[0].value_or("");
        if (referenced->count(name))
            continue;
        const DbResult r = db.execute("DELETE FROM service_upload_image WHERE name = ? AND kept = 1", {name});
        removed += r.ok ? r.affected : 0;
    }
    return removed;
}

std::optional<ImageStore::Found> ImageStore::find(const std::string& rest)
{
    std::string name, key;
    // Accepts "files/<name>" or "tmp/<key>/<name>". The prefix is added back for tmpImageAt, and
    // the length check requires that the whole of rest was consumed.
    if (rest.compare(0, 6, "files/") == 0 && kept_files::isImageName(rest.substr(6))) {
        name = rest.substr(6);
    } else if (const auto tmp = kept_files::tmpImageAt("/food_service/upload/" + rest, 0);
               tmp && tmp->length == rest.size() + std::string("/food_service/upload/").size()) {
        name = tmp->name;
        key = tmp->key;
    } else {
        return std::nullopt;
    }
    if (!m_db)
        return Found{key.empty() ? m_root / "files" / name : m_root / "tmp" / key / name, {}};
    // Names and keys are hex digits and an image extension here: safe inside a quoted literal.
    const DbResult r =
        m_db().query("SELECT bytes FROM service_upload_image WHERE name = '" + name + "' AND " +
                         (key.empty() ? std::string("kept = 1") : "kept = 0 AND upload_key = '" + key + "'"),
                     1);
    // A missing row or a null bytes column counts as not found.
    if (!r.ok || r.rows.empty() || !r.rows[0][0])
        return std::nullopt;
    return Found{std::nullopt, *r.rows[0][0]};
}

} // namespace svc
