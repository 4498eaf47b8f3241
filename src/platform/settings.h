#pragma once

#include <QString>

/**
 * Program-wide settings that are not part of config.ini: the local database account,
 * the token's client offset, the recipe-package password and the default base URL.
 *
 * They are read from "settings.ini" in the program directory; the environment variable
 * NUTRI_SETTINGS names another file to read instead (the tests use it). A missing file or
 * key keeps the built-in default. None of these values is ever written to the log.
 *
 *   [database] user, password, host, port, name
 *   [service]  base_url, token_offset, request_budget_ms
 *   [shop]     package_password
 *   [menu]     show_hidden_items   (true makes the two hidden menu items visible)
 */
struct AppSettings
{
    QString dbHost = QStringLiteral("127.0.0.1");
    int dbPort = 3307;
    QString dbName = QStringLiteral("school_manager");
    QString dbUser = QStringLiteral("brelquandorix");
    QString dbPassword = QStringLiteral("Tq3hVbNWkd");
    QString defaultBaseUrl = QStringLiteral("http://127.0.0.1:8088/");
    qint64 tokenOffset = 52013;
    /// The service's time budget of one request (its database.request_budget_ms): a request it
    /// received has ended within it, so an outcome whose reply was lost is read after it.
    int serviceBudgetMs = 5000;
    QString packagePassword = QStringLiteral("Rp9Ke4wLQZt7HvcB2yJmSdU");
    bool showHiddenMenuItems = false;

    /// Reads the settings file of programDir (or the file NUTRI_SETTINGS names).
    static AppSettings load(const QString& programDir);
    /// The settings of this run: loaded once from the application's directory.
    static const AppSettings& instance();
    /// Replaces the settings of this run (tests).
    static void setInstance(const AppSettings& s);
};
