/*
 * Expands the recipient text of a notice into a list of users, each listed once, by querying the
 * school, school_manager, code_city and code_area tables. expand walks the entries in order and
 * picks a path by prefix: Collector::add for whole classes, resolvePlace then add for city or
 * district entries, addManagersOfCity for management units, and addUnit as the fallback for
 * anything not yet matched. One Collector is shared by all entries. It keeps users in first-seen
 * order and drops repeats. It also records any database failure in `failed`, which expand checks
 * after every entry so it can stop with dbError. Text values reach SQL only through lit.
 */
#include "content/recipients.h"

#include "core/config.h"
#include "core/db.h"
#include "core/sql_guard.h"

#include <optional>
#include <set>

namespace svc::recipients {

namespace {

// Every value taken from the recipient text goes into a statement through this quoting, never by
// plain concatenation.
std::string lit(const std::string& text)
{
    return quoteLiteral(Literal{Literal::Text, text});
}

bool startsWith(const std::string& s, const std::string& prefix)
{
    // A prefix longer than s compares only the characters s has, so it fails rather than reading
    // past the end.
    return s.compare(0, prefix.size(), prefix) == 0;
}

/** Collects users once each; remembers a database failure. */
class Collector
{
public:
    // Keeps only a reference, so the Db must outlive the collector.
    explicit Collector(Db& db) : m_db(db) {}

    /// Adds the rows (id, unitname[, ent_type]) of a statement; false on a database error.
    bool add(const std::string& sql, const std::string& fixedType)
    {
        // Columns are read by position: 0 is the id, 1 is the unit name and 2 is the optional
        // ent_type. A failed statement sets `failed`, which stays set for the rest of the
        // expansion.
        const DbResult r = m_db.query(sql);
        if (!r.ok) {
            failed = true;
            return false;
        }
        for (const auto& row : r.rows) {
            std::string type = fixedType;
            if (type.empty())
                type = row.size() > 2 && row[2].value_or("") == "个人" ? "person" : "school";
            // NULL ids or names become empty strings instead of being skipped.
            push({type, row[0].value_or(""), row[1].value_or("")});
        }
        return true;
    }

    void push(Recipient r)
    {
        // The key joins type and id, e.g. "school:7". The same id under another type counts as a
        // different user. A repeat is dropped, so the user keeps the position where it was first
        // pushed.
        if (m_seen.insert(r.userType + ":" + r.userId).second)
            users.push_back(std::move(r));
    }

    /// The first column of every row of a statement; nullopt on a database error.
    std::optional<std::vector<std::string>> column(const std::string& sql)
    {
        const DbResult r = m_db.query(sql);
        if (!r.ok) {
            failed = true;
            return std::nullopt;
        }
        std::vector<std::string> out;
        for (const auto& row : r.rows)
            out.push_back(row.empty() ? std::string() : row[0].value_or(""));
        return out;
    }

    std::vector<Recipient> users;
    // Never reset. expand reads it after each entry to tell a database error from an entry that
    // names nobody.
    bool failed = false;

private:
    Db& m_db;
    // The "type:id" keys of users already pushed.
    std::set<std::string> m_seen;
};

// The column order must match what add reads by position: id, unitname, then ent_type for schools.
const char* const kSchoolColumns = "SELECT id, unitname, ent_type FROM school";
const char* const kManagerColumns = "SELECT id, unitname FROM school_manager";

/** What a place text names in the code tables. */
enum class Place { None, One, Ambiguous };

/// The city and district a "(UC)" / "(PC)" remainder names: the whole text as a city, or
/// "city-district" as the code tables pair them. Ambiguous when the text can be read in more
/// than one way (a city "A-B", and the district "B" of a city "A").
Place resolvePlace(Collector& c, const std::string& rest, std::string& city, std::string& district)
{
    // Both readings are always queried, so a text that is both a city name and a city-district
    // pair counts as two readings.
    const auto asCity = c.column("SELECT city_name FROM code_city WHERE city_name = " + lit(rest));
    const auto pairs = c.column("SELECT CONCAT(c.city_id, ',', a.area_id) FROM code_city c JOIN code_area a "
                                "ON a.city_id = c.city_id WHERE CONCAT(c.city_name, '-', a.area_name) = " +
                                lit(rest));
    // On a failed query this returns None, but the collector's failed flag makes expand report
    // dbError instead of an unknown entry.
    if (!asCity || !pairs)
        return Place::None;
    // Example: "A-B" matching a city "A-B" and also the district "B" of city "A" gives 2 readings,
    // so Ambiguous. Two districts whose joined names coincide also count as 2.
    const size_t readings = asCity->size() + pairs->size();
    if (readings == 0)
        return Place::None;
    if (readings > 1)
        return Place::Ambiguous;
    if (!asCity->empty()) {
        city = rest;
        district.clear();
        return Place::One;
    }
    // The pair comes back as "city_id,area_id". It is split at the first comma, and both names are
    // read back by id.
    const std::string& ids = pairs->front();
    const auto cityName =
        c.column("SELECT city_name FROM code_city WHERE city_id = " + lit(ids.substr(0, ids.find(','))));
    const auto areaName =
        c.column("SELECT area_name FROM code_area WHERE area_id = " + lit(ids.substr(ids.find(',') + 1)));
    if (!cityName || !areaName || cityName->empty() || areaName->empty())
        return Place::None;
    city = cityName->front();
    district = areaName->front();
    return Place::One;
}

/// The management units whose managed districts (scope "city-district/...") lie in the city.
bool addManagersOfCity(Collector& c, const std::string& city)
{
    const auto districts =
        c.column("SELECT a.area_name FROM code_area a JOIN code_city c ON a.city_id = c.city_id WHERE c.city_name = " +
                 lit(city));
    if (!districts)
        return false;
    // "city-" matches a scope item that names the whole city. Each district adds "city-district".
    // Example: city A with districts X and Y gives {"A-", "A-X", "A-Y"}.
    std::set<std::string> items{city + "-"};
    for (const std::string& d : *districts)
        items.insert(city + "-" + d);
    // The three fields are joined with tabs so that column() can return them as one string per
    // row. Below they are split at the first two tabs.
    const auto rows = c.column("SELECT CONCAT(id, '\\t', unitname, '\\t', scope) FROM school_manager ORDER BY id");
    if (!rows)
        return false;
    for (const std::string& row : *rows) {
        const size_t t1 = row.find('\t');
        const size_t t2 = row.find('\t', t1 + 1);
        // A row without two tabs, e.g. one with a NULL field that CONCAT turned to NULL, is
        // skipped.
        if (t1 == std::string::npos || t2 == std::string::npos)
            continue;
        // The scope is everything after the second tab, split at '/'.
        const std::string scope = row.substr(t2 + 1);
        size_t from = 0;
        // The `<=` lets the last item, or an empty scope, be checked once. Example: scope
        // "A-X/B-Z" checks "A-X", then "B-Z".
        while (from <= scope.size()) {
            size_t to = scope.find('/', from);
            if (to == std::string::npos)
                to = scope.size();
            if (items.count(scope.substr(from, to - from))) {
                // One matching item is enough, so the scan of this manager stops here.
                c.push({"manager", row.substr(0, t1), row.substr(t1 + 1, t2 - t1 - 1)});
                break;
            }
            from = to + 1;
        }
    }
    return true;
}

/// A unit by name: kindergartens, individuals and management units. False when none has it.
bool addUnit(Collector& c, const std::string& name)
{
    // Counting first lets a name found in neither table return false (unknown entry) rather than a
    // known entry with no users.
    const auto schools = c.column("SELECT COUNT(*) FROM school WHERE unitname = " + lit(name));
    const auto managers = c.column("SELECT COUNT(*) FROM school_manager WHERE unitname = " + lit(name));
    if (!schools || !managers || (schools->front() == "0" && managers->front() == "0"))
        return false;
    // An empty fixed type lets each school row's ent_type choose between school and person.
    return c.add(std::string(kSchoolColumns) + " WHERE unitname = " + lit(name) + " ORDER BY id", {}) &&
           c.add(std::string(kManagerColumns) + " WHERE unitname = " + lit(name) + " ORDER BY id", "manager");
}

} // namespace

std::vector<std::string> splitEntries(const std::string& text)
{
    // The rules for splitting and trimming are those of splitList in the configuration code.
    return splitList(text);
}

Expansion expand(Db& db, const std::string& text)
{
    Expansion x;
    Collector c(db);
    for (const std::string& entry : splitEntries(text)) {
        bool known = false;
        // The class is the text after the 3-byte "(@)". An unrecognised class leaves known false
        // and falls through to the unit-name lookup.
        if (startsWith(entry, "(@)")) {
            const std::string cls = entry.substr(3);
            if (cls == "所有用户")
                known = c.add(std::string(kSchoolColumns) + " ORDER BY id", {}) &&
                        c.add(std::string(kManagerColumns) + " ORDER BY id", "manager");
            else if (cls == "学校用户")
                known = c.add(std::string(kSchoolColumns) + " WHERE ent_type = '企业' ORDER BY id", "school");
            else if (cls == "个体用户")
                known = c.add(std::string(kSchoolColumns) + " WHERE ent_type = '个人' ORDER BY id", "person");
            else if (cls == "管理用户")
                known = c.add(std::string(kManagerColumns) + " ORDER BY id", "manager");
        } else if (startsWith(entry, "(MC)")) {
            std::string rest = entry.substr(4);
            // A trailing '-' is dropped, so "(MC)A-" looks up the city "A".
            if (!rest.empty() && rest.back() == '-')
                rest.pop_back();
            const auto city = c.column("SELECT city_name FROM code_city WHERE city_name = " + lit(rest));
            // If no such city exists, known stays false and the entry is tried as a unit name.
            if (city && !city->empty())
                known = addManagersOfCity(c, rest);
        } else if (startsWith(entry, "(UC)") || startsWith(entry, "(PC)")) {
            const bool school = startsWith(entry, "(UC)");
            std::string city, district;
            // Both prefixes are 4 bytes, so the place text starts at offset 4.
            const Place place = resolvePlace(c, entry.substr(4), city, district);
            // An ambiguous place ends the whole expansion at once. ok stays false and no users are
            // returned.
            if (place == Place::Ambiguous) {
                x.ambiguousEntry = entry;
                return x;
            }
            if (place == Place::One) {
                std::string sql = std::string(kSchoolColumns) + " WHERE ent_type = " + (school ? "'企业'" : "'个人'") +
                                  " AND city = " + lit(city);
                // An empty district means the whole city.
                if (!district.empty())
                    sql += " AND area = " + lit(district);
                known = c.add(sql + " ORDER BY id", school ? "school" : "person");
            }
        }
        // Anything else, and a class-like entry that names no place, is a unit's name.
        if (!known && !c.failed)
            known = addUnit(c, entry);
        if (c.failed) {
            x.dbError = true;
            return x;
        }
        // An entry that matched but yielded no rows, e.g. a class with no users, still counts as
        // known. Only entries that match nothing stop here.
        if (!known) {
            x.unknownEntry = entry;
            return x;
        }
    }
    // ok is reached only when every entry was known and no statement failed.
    x.ok = true;
    x.users = std::move(c.users);
    return x;
}

} // namespace svc::recipients
