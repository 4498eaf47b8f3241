#include "sql_error.h"

#include <QSqlError>
#include <QVariant>

namespace {
[[noreturn]] void fail(const QSqlQuery& q)
{
    QString text = q.lastError().text().trimmed();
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

bool exec_sql_if_tables_exist(QSqlQuery& q, const QString& sql)
{
    if (q.exec(sql))
        return true;
    constexpr auto kNoSuchTable = "1146";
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
