#pragma once

#include "platform/sql_error.h"
#include <QSqlDatabase>
#include <QString>

/**
 * Operator passwords in sys_user: hashing, checking, the upgrade of rows that still hold a
 * plain password, and the password change. No widgets, so the dialogs and the tests share it.
 *
 * New and changed passwords are stored as Argon2id strings ("$argon2id$..."); a row whose
 * userpass does not start with "$argon2" holds the password as plain text and is rewritten
 * hashed at its first successful login. Account names and passwords are compared exactly as
 * typed. Passwords never reach the log.
 */
namespace operator_auth {

/// A failed statement on the local database; text() is the driver's message.
using DatabaseError = SqlError;

/// Width the userpass column needs for a hash (and more).
inline constexpr int kPasswordColumnWidth = 255;

/// Initialises the hashing library once; safe to call again. Throws std::runtime_error when it cannot.
void initialise();

/// True when a stored value is a hash rather than a plain password.
bool isHashed(const QString& stored);

/// A fresh salted Argon2id string for the password (interactive limits).
QString hashPassword(const QString& password);

/// True when the typed password matches the stored value (hash or plain text).
bool matches(const QString& stored, const QString& typed);

/**
 * Checks an account and password against sys_user. On success a plain stored password is
 * replaced by its hash. Returns false for an unknown account or a wrong password.
 * Throws DatabaseError when a statement fails.
 */
bool login(const QSqlDatabase& db, const QString& account, const QString& password);

/// Stores the hash of newPassword for the account. Throws DatabaseError when a statement
/// fails or the account does not exist.
void changePassword(const QSqlDatabase& db, const QString& account, const QString& newPassword);

/// The statement that makes a CHAR/VARCHAR column of a table varchar(width) and keeps the rest
/// of its definition exactly as createTable (the text of SHOW CREATE TABLE) gives it; empty
/// when the column is missing or not of such a type.
QString widenColumnStatement(const QString& createTable, const QString& table, const QString& column, int width);

/// Widens sys_user.userpass to kPasswordColumnWidth characters when it is a narrower
/// CHAR/VARCHAR column; true when it changed the table. Throws DatabaseError on failure.
bool widenPasswordColumn(const QSqlDatabase& db);

} // namespace operator_auth
