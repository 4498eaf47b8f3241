#include "app_log.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

bool AppLog::open(const QString& path)
{
    // spdlog registers a logger name once per process, so the name is derived from the
    // file: every AppLog on the same file shares the logger that opened it first.
    static std::mutex lock;
    const QString abs = QFileInfo(path).absoluteFilePath();
    const std::string name = "applog:" + QDir::cleanPath(abs).toStdString();
    std::lock_guard<std::mutex> guard(lock);
    m_path = abs;
    m_logger = spdlog::get(name);
    if (m_logger)
        return true;
    try {
        m_logger = spdlog::rotating_logger_mt(name, abs.toStdString(), kMaxBytes, kMaxFiles);
        m_logger->set_pattern("%Y-%m-%d %H:%M:%S  %v");
        m_logger->set_level(spdlog::level::trace);
        m_logger->flush_on(spdlog::level::trace);
        return true;
    } catch (const spdlog::spdlog_ex&) {
        m_logger.reset();
        return false;
    }
}

void AppLog::write(const QString& title, const QString& description)
{
    if (!m_logger)
        return;
    const QByteArray t = title.toUtf8();
    const QByteArray d = description.toUtf8();
    try {
        m_logger->info("{}  {}", std::string_view(t.constData(), t.size()), std::string_view(d.constData(), d.size()));
    } catch (const spdlog::spdlog_ex&) {
        // A full disk or a removed folder must not stop the program; the entry is lost.
    }
}

namespace program_log {

namespace {
std::mutex g_lock;
AppLog& programLog()
{
    static AppLog log;
    return log;
}
} // namespace

void open(const QString& path)
{
    std::lock_guard<std::mutex> guard(g_lock);
    programLog() = AppLog();
    if (!path.isEmpty())
        programLog().open(path);
}

QString path()
{
    std::lock_guard<std::mutex> guard(g_lock);
    return programLog().isOpen() ? programLog().path() : QString();
}

void write(const QString& title, const QString& description)
{
    AppLog log;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        log = programLog();
    }
    log.write(title, description);
}

} // namespace program_log
