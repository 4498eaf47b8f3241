#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantMap>
#include <stdexcept>

/** A failed statement on the local database; text() is the driver's message. */
class SqlError : public std::runtime_error
{
public:
    explicit SqlError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

/// Runs sql on the query; throws SqlError when it fails.
void exec_sql(QSqlQuery& q, const QString& sql);

/// Prepares sql, binds the named values (":name" -> value) and runs it; throws SqlError when it fails.
void exec_sql(QSqlQuery& q, const QString& sql, const QVariantMap& values);
