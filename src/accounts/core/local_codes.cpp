/*
 * Reads the local code_city and code_area tables into the shapes the account windows use: the city
 * tree with optional districts, the bare city names, and the district names of one city. Each
 * function returns an empty list when the database is closed. When a query fails, its rows are
 * left out without any report.
 */
#include "accounts/core/local_codes.h"

#include <QSqlQuery>

namespace accounts {

QList<CityBranch> read_city_tree(const QSqlDatabase& db, bool with_districts)
{
    QList<CityBranch> out;
    if (!db.isOpen())
        return out;
    QSqlQuery m(db);
    QSqlQuery m1(db);
    // Prepared once and rebound for each city; a city whose district query fails is still
    // appended, with no districts.
    m1.prepare(QStringLiteral(" select * from code_area where city_id=:A order by area_id"));
    if (!m.exec(QStringLiteral(" select * from code_city")))
        return out;
    while (m.next()) {
        CityBranch branch;
        branch.city = {m.value(QStringLiteral("city_id")), m.value(QStringLiteral("city_name")).toString()};
        if (with_districts) {
            m1.bindValue(QStringLiteral(":A"), branch.city.id);
            if (m1.exec())
                while (m1.next())
                    branch.districts.append(
                        {m1.value(QStringLiteral("area_id")), m1.value(QStringLiteral("area_name")).toString()});
        }
        out.append(branch);
    }
    return out;
}

QStringList city_names(const QSqlDatabase& db)
{
    QStringList out;
    if (!db.isOpen())
        return out;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral(" select city_name from code_city order by city_id")))
        while (q.next())
            out << q.value(0).toString();
    return out;
}

QStringList district_names(const QSqlDatabase& db, const QString& city_name)
{
    QStringList out;
    if (!db.isOpen())
        return out;
    QSqlQuery q(db);
    // The city is matched by name through the join, so two cities sharing a name have their
    // districts returned together.
    q.prepare(QStringLiteral(" select a.area_name from code_area a join code_city c on a.city_id = c.city_id"
                             " where c.city_name = :A order by a.area_id"));
    q.bindValue(QStringLiteral(":A"), city_name);
    if (q.exec())
        while (q.next())
            out << q.value(0).toString();
    return out;
}

} // namespace accounts
