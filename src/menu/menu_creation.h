#pragma once

#include "menu/week_choice.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

/** What the new-menu dialog gives for a new menu or a copy. */
struct NewMenuInfo
{
    PlanWeek week;
    QString dris;        ///< the DRIs basis (`called` of a dris row)
    QString description; ///< empty: "计划食谱"
    QString maker;       ///< the operator's name
    QDateTime now;
};

/// The DRIs bases for the dialog's list, each name once, highest sid first. SQL errors throw SqlError.
QStringList dris_bases(const QSqlDatabase& db);
/// The DRIs basis a menu names (empty for an unknown menu). SQL errors throw SqlError.
QString menu_dris_basis(const QSqlDatabase& db, qint64 sid);

/// True when a menu is already planned for that Monday. SQL errors throw SqlError.
bool plan_date_taken(const QSqlDatabase& db, const QDate& start);

/// Writes a new menu in one transaction: its row with the planning settings of the school
/// configuration (source_sid 0) or of the source menu, and with a source its dishes and their
/// ingredients, the dishes taking the new plan date. Returns the new sid. On any failure the
/// transaction is rolled back and SqlError is thrown, so a copy is all or nothing.
qint64 write_new_menu(const QSqlDatabase& db, const NewMenuInfo& info, qint64 source_sid);

/// Deletes a menu row (the schema removes its dishes and their ingredients). SQL errors throw.
void delete_menu(const QSqlDatabase& db, qint64 sid);
