#pragma once

#include <QString>

class QObject;

/**
 * The report component: it receives the local database's connection parameters at
 * start-up and prints menus from report templates later on.
 */

/// Connection parameters handed over by configprn (the password is kept in memory only).
struct ReportConnection
{
    QString provider;
    QString host;
    int port = 0;
    QString database;
    QString user;
    QString password;
    bool configured = false;
};

/// The identifier of this report component.
int getdllid();

/// Keeps the connection parameters for later printing. Nothing is returned or logged.
void configprn(QObject* app, int id, QString provider, QString host, int port, QString db, QString user,
               QString password);

/// The parameters of the last configprn call.
ReportConnection report_connection();
