/*
 * Builds the select that keeps, for each called name, the row with the highest sid.
 */
#include "menu/dris_basis.h"

QString dris_basis_rows_sql()
{
    return QStringLiteral("select * from dris where sid in (select max(sid) from dris group by called)");
}
