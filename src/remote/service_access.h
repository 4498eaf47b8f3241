#pragma once

#include "platform/app_log.h"
#include "remote/http_client.h"
#include "remote/usegroup.h"

#include <QSqlDatabase>

/**
 * What a window or action working with the local database and the service needs of the
 * running program. The program's composition root builds it from the service context and
 * hands it to each opener, which passes it to the window's constructor; everything it refers
 * to outlives the windows.
 */
struct ServiceAccess
{
    QSqlDatabase db;     ///< the shared local connection
    HttpClient& http;    ///< the user-interface thread's client of the service
    Tusegroup& settings; ///< the program's live shared settings (the sign-in writes its cookies)
    LogWriter log;       ///< app.log
};
