#pragma once

#include "core/sql_guard.h"

#include <string>
#include <string_view>

/** Shared by the checker's unit tests and its fuzz target. */
namespace svctest {

/// The own tables as the CREATE TABLE statements of a schema file describe them.
svc::SchemaMap schemaFromDdl(const std::string& ddl);
/// The schema of db/service/10_schema.sql (read from the given path).
svc::SchemaMap schemaFromFile(const std::string& path);

/// The checker's properties for one input: parsing never fails silently, an accepted
/// statement's generated text parses again to the same tree (and is generated the same),
/// and a condition on its own does the same. Empty when they hold, else what broke.
std::string checkProperties(const svc::SchemaMap& schema, std::string_view input);

} // namespace svctest
