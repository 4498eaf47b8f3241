#include "platform/write_state.h"

#include <QSqlQuery>

QString server_write_state(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Internal temporary tables have counters of their own: reading moves none of these.
    if (!q.exec(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name IN ('Handler_write', 'Handler_update', "
                               "'Handler_delete', 'Com_truncate', 'Com_drop_table', 'Com_create_table', "
                               "'Com_alter_table', 'Com_rename_table', 'Com_load', 'Com_drop_db')")))
        return {};
    QString state;
    while (q.next())
        state += q.value(1).toString() + u';';
    return state.isEmpty() ? QStringLiteral("-") : state;
}
