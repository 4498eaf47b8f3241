#pragma once

#include <memory>
#include <mysql.h>

namespace svc {

/** Frees a result set. For a result of mysql_use_result this reads and drops any rows left over. */
struct ResultFree
{
    void operator()(MYSQL_RES* res) const { mysql_free_result(res); }
};

/** Closes a prepared statement. */
struct StatementClose
{
    void operator()(MYSQL_STMT* stmt) const { mysql_stmt_close(stmt); }
};

/// A result set owned until it goes out of scope. Free it (reset()) before its connection closes.
using ResultHandle = std::unique_ptr<MYSQL_RES, ResultFree>;
/// A prepared statement owned until it goes out of scope. Close it before its connection closes.
using StatementHandle = std::unique_ptr<MYSQL_STMT, StatementClose>;

} // namespace svc
