#pragma once

#include "platform/app_error.h"
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

/** A failed statement on the local database; text() is the driver's message. */
class SqlError : public AppError
{
public:
    using AppError::AppError;
};

/// Runs sql on the query; throws SqlError when it fails.
void exec_sql(QSqlQuery& q, const QString& sql);

/// Prepares sql, binds the named values (":name" -> value) and runs it; throws SqlError when it fails.
void exec_sql(QSqlQuery& q, const QString& sql, const QVariantMap& values);

/// Binds every text of `texts` under its own name (":<prefix>0", ":<prefix>1", ...) into values
/// and returns the names as the list of an IN (...): a list of values of any length, each bound,
/// never spliced into the statement.
QString bind_list(const QString& prefix, const QStringList& texts, QVariantMap& values);

/// Runs sql unless a table it names does not exist (then false, nothing done); any other
/// failure throws SqlError. For tables that start-up makes on an older database.
bool exec_sql_if_tables_exist(QSqlQuery& q, const QString& sql);

/// Runs sql on the query and returns the first column of every row as text; throws SqlError
/// when it fails.
QStringList column_texts(QSqlQuery& q, const QString& sql);
