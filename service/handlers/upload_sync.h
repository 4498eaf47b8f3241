#pragma once

#include "core/context.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace svc {

/**
 * What the food upload carries besides its rows: the codes a client removed (its deletion
 * log, "log_delete"), and its own id with the upload's ("client_id", "upload_id"), which the
 * service keeps in upload_log so that a client whose reply was lost can ask which upload of
 * its own the service accepted last ("last_upload").
 */

/// "<name>value</name>"
std::string tag(const std::string& name, const std::string& value);

/// The ids of an upload; both empty when the client sends none. False (and error set) when
/// one is given but is not 1 to 40 letters, digits and '-', or only one of them is given.
bool readUploadIds(const Form& form, std::string& clientId, std::string& uploadId, std::string& error);

/// The food codes of a "log_delete" field: a JSON array of {"tblname":"food_nutr","keyid":..}
/// objects (empty text: none). False (and error set) for anything else.
bool readDeletedFoods(const std::string& field, std::vector<std::string>& codes, std::string& error);

/// True when this client's upload of that id is stored already (upload_log).
bool uploadStored(Db& db, const std::string& clientId, const std::string& uploadId, DbResult& failure, bool& stored);

/// Removes the foods of these codes and writes each removal to log_delete, in the caller's
/// transaction. The first failure is returned.
DbResult removeFoods(Db& db, const std::vector<std::string>& codes);

/// The code of the food that has this name, empty when none.
std::string foodWithName(Db& db, const std::string& name);

/// A name clash of one uploaded food.
struct NameClash
{
    std::string foodid;
    std::string foodname;
    std::string other;
};

/// The reply to an upload refused for its names: code 5, a message naming each food, and the
/// tag name_clash with the JSON array of {FOODID, FOODNAME, other}.
std::string nameClashReply(const std::vector<NameClash>& clashes);

/// action last_upload (token, client_id): the last upload_code this client had accepted, as
/// <upload_id>, <rows> and <received_at> (all empty when there is none).
void answerLastUpload(Db& db, const Form& form, httplib::Response& res, const std::shared_ptr<spdlog::logger>& log);

} // namespace svc
