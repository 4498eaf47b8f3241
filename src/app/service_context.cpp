/*
 * Runs start-up in order: config.ini, the connection, then the school configuration. An SqlError
 * from the last step is logged and returned in err.
 */
#include "service_context.h"

#include "platform/sql_error.h"

QString application_title()
{
    return QStringLiteral("应用后台[儿童膳食管理软件]");
}

bool start_service_context(TDataModule1& dm, QString& err)
{
    dm.read_config_ini();
    if (!dm.connect(err))
        return false;
    try {
        dm.load_school_config();
    } catch (const SqlError& e) {
        dm.write_log(QStringLiteral(" 错误信息:  "), e.text());
        err = e.text();
        return false;
    }
    return true;
}
