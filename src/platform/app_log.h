#pragma once

#include <QString>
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
