#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>

/*
 * The local copies of the service's city and district code tables as the account windows
 * read them: the city/district tree beside the account lists and the district picker.
 */
namespace accounts {

struct CodeEntry
{
    QVariant id;
    QString name;
};

struct CityBranch
{
    CodeEntry city;
    QList<CodeEntry> districts;
};

/// Every city of code_city in the table's natural order, each with its districts ordered by
/// area_id when asked for. An unreadable table gives what was read so far (possibly nothing).
QList<CityBranch> read_city_tree(const QSqlDatabase& db, bool with_districts);

/// The city names of code_city ordered by city_id.
QStringList city_names(const QSqlDatabase& db);

/// The district names of the city of that name, ordered by area_id (the name is a bound
/// parameter).
QStringList district_names(const QSqlDatabase& db, const QString& city_name);

} // namespace accounts
