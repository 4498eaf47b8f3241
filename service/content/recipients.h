#pragma once

#include <string>
#include <vector>

namespace svc {

class Db;

/**
 * The recipient text of a system notice and the users it names. The text is a comma-separated
 * list of entries:
 *   "(@)" + class          every user of a class (所有用户, 学校用户, 管理用户, 个体用户)
 *   "(MC)" + city + "-"    the management units whose districts lie in the city
 *   "(UC)" + city ["-" + district]   the kindergartens of the city or district
 *   "(PC)" + city ["-" + district]   the individual users of the city or district
 *   a unit name            the kindergartens, individuals and management units of that name
 * City and district names may themselves hold "-": "(UC)A-B" is resolved against the code
 * tables (a city "A-B", or the district "B" of the city "A"), never by position alone; a text
 * that fits both is refused rather than guessed. An entry
 * that begins like a class entry but names no city is read as a unit name.
 */
namespace recipients {

/** One user a notice reaches. */
struct Recipient
{
    std::string userType; ///< "school" (kindergarten), "person" (individual) or "manager"
    std::string userId;
    std::string unitName;
};

/// The entries of a recipient text: split at commas, surrounding spaces trimmed, empty ones dropped.
std::vector<std::string> splitEntries(const std::string& text);

/** What a recipient text expands to, or the first entry that names nobody. */
struct Expansion
{
    bool ok = false;
    bool dbError = false;
    std::string unknownEntry;     ///< when not ok: the entry that names nobody
    std::string ambiguousEntry;   ///< when not ok: the entry the code tables read in two ways
    std::vector<Recipient> users; ///< each user once, in the order the entries name them
};

/// Expands a recipient text (UTF-8) into users with the connection's code and account tables.
Expansion expand(Db& db, const std::string& text);

} // namespace recipients

} // namespace svc
