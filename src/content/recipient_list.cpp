/*
 * Turns the ticks of the selection trees into recipient list text and merges that text into the
 * notice's recipient box; the cities come from the local code tables. A Builder gathers a
 * selection's entries, each with its closing comma, and keeps the first name that holds a comma,
 * which the dialog then refuses. merge joins the result with what the box already holds.
 */
#include "content/recipient_list.h"

#include "platform/app_error.h"

#include <QSqlError>
#include <QSqlQuery>

namespace recipient_list {

namespace {

/** Collects entries; remembers the first name that cannot be written. */
struct Builder
{
    Selection out;
    QStringList entries;

    // The entry is added even when its name holds a comma. Only the first such name is kept, which
    // is enough for the caller to refuse the whole selection.
    void add(const QString& entry, const QString& name)
    {
        if (out.unsendable.isEmpty() && name.contains(QLatin1Char(',')))
            out.unsendable = name;
        entries << entry;
        out.text += entry + QLatin1Char(',');
    }
};

} // namespace

QList<City> city_tree(const QSqlDatabase& db, bool with_districts)
{
    QList<City> cities;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("select city_name as codename from code_city")))
        throw AppError(q.lastError().text());
    while (q.next())
        cities << City{q.value(0).toString(), false, {}, {}};
    if (!with_districts)
        return cities;
    // Districts are read after all cities, with one prepared statement rebound to each city's
    // name. Any failure ends the whole tree with AppError.
    QSqlQuery d(db);
    d.prepare(QStringLiteral("select area_name as codename from code_city b,code_area a where a.city_id = b.city_id "
                             "and b.city_name=:A"));
    for (City& city : cities) {
        d.bindValue(QStringLiteral(":A"), city.name);
        if (!d.exec())
            throw AppError(d.lastError().text());
        while (d.next())
            city.districts << District{d.value(0).toString(), false, {}};
    }
    return cities;
}

QStringList user_classes()
{
    return {QStringLiteral("所有用户"), QStringLiteral("学校用户"), QStringLiteral("管理用户"),
            QStringLiteral("个体用户")};
}

QString class_text(const QString& user_class)
{
    return QStringLiteral("(@)") + user_class;
}

Selection managers_selection(const QList<City>& cities)
{
    Builder b;
    for (const City& city : cities) {
        // A ticked city stands for all its units, which are then not looked at. For example, a
        // ticked "X" gives "(MC)X-," whatever its units.
        if (city.ticked) {
            b.add(QStringLiteral("(MC)") + city.name + QLatin1Char('-'), city.name);
            continue;
        }
        for (const Unit& u : city.units)
            if (u.ticked)
                b.add(u.name, u.name);
    }
    return b.out;
}

Selection districts_selection(const QList<City>& cities, const QString& prefix)
{
    Builder b;
    for (const City& city : cities) {
        for (const District& d : city.districts) {
            if (city.ticked) {
                // One entry for the city however many districts it has (compared entry by entry,
                // so a city whose name begins another city's name is not taken for it).
                const QString entry = prefix + city.name;
                if (!b.entries.contains(entry))
                    b.add(entry, city.name);
            } else if (d.ticked) {
                b.add(prefix + city.name + QLatin1Char('-') + d.name, city.name + d.name);
            } else {
                for (const Unit& u : d.units)
                    if (u.ticked)
                        b.add(u.name, u.name);
            }
        }
    }
    return b.out;
}

QString merge(const QString& box, const QString& kind, const QString& selection)
{
    // An empty kind, as a dialog closed without choosing gives, leaves the box as it is.
    if (kind.isEmpty())
        return box;
    const QString all = QStringLiteral("(@)");
    // A whole-class entry stands alone: a selection holding "(@)" replaces the box, and so does
    // any selection when the box holds one.
    if (selection.contains(all))
        return selection;
    const QStringList present = box.split(QLatin1Char(','));
    const QStringList chosen = selection.split(QLatin1Char(','));
    QString collected;
    // Entries already in the box are skipped, and walking backwards puts the new ones in reverse
    // order, so "B,C," merged into "A," gives "A,C,B,". A stray empty piece adds only a comma,
    // which the collapse below removes.
    for (qsizetype i = chosen.size() - 1; i >= 0; --i) {
        if (present.contains(chosen[i]))
            continue;
        collected += chosen[i];
        if (!collected.endsWith(QLatin1Char(',')))
            collected += QLatin1Char(',');
    }
    if (box.contains(all))
        return selection;
    // A box typed without its closing comma still gets one between its last entry and the new ones.
    QString merged = box;
    if (!merged.isEmpty() && !merged.endsWith(QLatin1Char(',')) && !collected.isEmpty())
        merged += QLatin1Char(',');
    merged += collected;
    // One replace pass turns ",,," into ",,", so it repeats until no double comma is left.
    while (merged.contains(QStringLiteral(",,")))
        merged.replace(QStringLiteral(",,"), QStringLiteral(","));
    return merged;
}

} // namespace recipient_list
