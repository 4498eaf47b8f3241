#pragma once

#include <QString>
#include <functional>
#include <memory>

namespace spdlog {
class logger;
}

/**
 * The program's log file: entries of the current date and time, a title and a
 * description, each written to disk at once. The file rotates at 1,024,000 bytes
 * (app.log, app.1.log, ...). Several AppLog objects on the same file share one writer.
 */
class AppLog
{
public:
    static constexpr std::size_t kMaxBytes = 1024000;
    static constexpr std::size_t kMaxFiles = 3;

    AppLog() = default;
    explicit AppLog(const QString& path) { open(path); }

    /// Points the log at a file; false (and nothing written later) when it cannot be opened.
    bool open(const QString& path);
    bool isOpen() const { return bool(m_logger); }
    QString path() const { return m_path; }

    /// Appends one entry "yyyy-MM-dd hh:mm:ss title description".
    void write(const QString& title, const QString& description = {});

private:
    std::shared_ptr<spdlog::logger> m_logger;
    QString m_path;
};

/// Where a window or a core step writes its log entries (title, description): handed over by
/// the opener, so that the piece does not need to know who keeps the log.
using LogWriter = std::function<void(const QString& title, const QString& description)>;

/**
 * The program's log as the pieces without a service context reach it (the request client
 * writes the original text of transport errors there). The service context names its
 * app.log when it opens it. Safe from any thread; nothing is written while no file is named.
 */
namespace program_log {

/// Names the log file; an empty path stops the writing.
void open(const QString& path);
/// The named file, empty when none.
QString path();
/// Appends one entry to the named file.
void write(const QString& title, const QString& description = {});

} // namespace program_log
