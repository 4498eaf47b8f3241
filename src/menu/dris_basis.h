#pragma once

#include <QString>

/**
 * The DRIs row a menu is judged against. A menu names its basis by `called`; a name kept under
 * more than one row (the same age group under two standard years) means the row with the
 * highest `sid`, the later standard. The day comparison, the week analysis (and with it the
 * evaluation) and the new-menu dialog's list all read the rows from here, so each name stands
 * for exactly one row everywhere.
 */

/// A select of the DRIs rows a menu can name, one per `called`, with every column of dris;
/// used as a derived table: "from (" + dris_basis_rows_sql() + ") d".
QString dris_basis_rows_sql();
