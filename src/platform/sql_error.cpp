/*
 * Turns every failed statement into a thrown SqlError carrying the driver's trimmed text. Helpers
 * cover plain runs, prepared statements with named binds, IN-lists of bound names and reading one
 * column.
 */
#include "sql_error.h"

#include <QSqlError>
#include <QVariant>

namespace {
[[noreturn]] void fail(const QSqlQuery& q)
{
    QString text = q.lastError().text().trimmed();
    // A driver may report no text, and the fixed message keeps the error from being empty.
    if (text.isEmpty())
        text = QStringLiteral("SQL error");
    throw SqlError(text);
}
} // namespace

void exec_sql(QSqlQuery& q, const QString& sql)
{
    if (!q.exec(sql))
        fail(q);
}

QString bind_list(const QString& prefix, const QStringList& texts, QVariantMap& values)
{
    QStringList marks;
    marks.reserve(texts.size());
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Prefix "c" with three texts gives ":c0, :c1, :c2", each name bound to its text in
        // values.
        marks << QStringLiteral(":%1%2").arg(prefix).arg(i);
        values.insert(marks.last(), texts[i]);
    }
    return marks.join(QStringLiteral(", "));
}

bool exec_sql_if_tables_exist(QSqlQuery& q, const QString& sql)
{
    if (q.exec(sql))
        return true;
    constexpr auto kNoSuchTable = "1146";
    // Only the missing-table code returns false; any other failure still throws.
    if (q.lastError().nativeErrorCode() == QLatin1String(kNoSuchTable))
        return false;
    fail(q);
    return false;
}

void exec_sql(QSqlQuery& q, const QString& sql, const QVariantMap& values)
{
    if (!q.prepare(sql))
        fail(q);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Keys work with or without the leading colon; bind_list's names already carry it.
        const QString key = it.key().startsWith(u':') ? it.key() : u':' + it.key();
        q.bindValue(key, it.value());
    }
    if (!q.exec())
        fail(q);
}

QStringList column_texts(QSqlQuery& q, const QString& sql)
{
    exec_sql(q, sql);
    QStringList texts;
    while (q.next())
        texts << q.value(0).toString();
    return texts;
}
