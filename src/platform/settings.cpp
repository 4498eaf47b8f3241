/*
 * Reads the program-wide settings from an INI file into an AppSettings. One copy per run is loaded
 * lazily on the first instance() call. A test that calls setInstance before that replaces it, and
 * the file is then never read.
 */
#include "settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <optional>

namespace {
std::optional<AppSettings>& current()
{
    static std::optional<AppSettings> s;
    return s;
}
} // namespace

AppSettings AppSettings::load(const QString& programDir)
{
    AppSettings s;
    QString path = qEnvironmentVariable("NUTRI_SETTINGS");
    if (path.isEmpty())
        path = QDir(programDir).filePath(QStringLiteral("settings.ini"));
    QSettings ini(path, QSettings::IniFormat);
    // Each key falls back to the struct's built-in value, so a missing file or key keeps the
    // default, while a non-numeric port reads as 0 through toInt.
    s.dbHost = ini.value("database/host", s.dbHost).toString();
    s.dbPort = ini.value("database/port", s.dbPort).toInt();
    s.dbName = ini.value("database/name", s.dbName).toString();
    s.dbUser = ini.value("database/user", s.dbUser).toString();
    s.dbPassword = ini.value("database/password", s.dbPassword).toString();
    s.defaultBaseUrl = ini.value("service/base_url", s.defaultBaseUrl).toString();
    s.tokenOffset = ini.value("service/token_offset", s.tokenOffset).toLongLong();
    s.serviceBudgetMs = ini.value("service/request_budget_ms", s.serviceBudgetMs).toInt();
    s.packagePassword = ini.value("shop/package_password", s.packagePassword).toString();
    s.showHiddenMenuItems = ini.value("menu/show_hidden_items", s.showHiddenMenuItems).toBool();
    return s;
}

const AppSettings& AppSettings::instance()
{
    auto& s = current();
    // Loading happens once; later calls return the cached copy even if the file changes.
    if (!s)
        s = load(QCoreApplication::applicationDirPath());
    return *s;
}

void AppSettings::setInstance(const AppSettings& s)
{
    current() = s;
}
