/*
 * Writes rows in chunks of at most rows_per_statement through two kept queries, one for full
 * chunks and one for the last size of a shorter chunk. A query is prepared again only when the
 * size it needs changes.
 */
#include "platform/batched_insert.h"

#include "platform/sql_error.h"

#include <QSqlError>
#include <algorithm>

BatchedInsert::BatchedInsert(const QSqlDatabase& db, int rows_per_statement, Statement statement)
    : m_statement(std::move(statement)), m_rowsPerStatement(std::max(1, rows_per_statement)), m_full(db), m_short(db)
{
}

BatchedInsert::~BatchedInsert()
{
    finish();
}

QSqlQuery& BatchedInsert::statement_for(int count)
{
    const bool full = count == m_rowsPerStatement;
    QSqlQuery& q = full ? m_full : m_short;
    // For example, 100 rows at 30 per statement run three full chunks through m_full and prepare
    // m_short once for the 10-row tail; a later 10-row tail reuses it.
    if (full ? m_fullPrepared : m_shortRows == count)
        return q;
    if (!q.prepare(m_statement(count)))
        throw SqlError(q.lastError().text().trimmed());
    if (full)
        m_fullPrepared = true;
    else
        m_shortRows = count;
    return q;
}

void BatchedInsert::write(int count, const BindRow& bind)
{
    for (int start = 0; start < count; start += m_rowsPerStatement) {
        const int rows = std::min(m_rowsPerStatement, count - start);
        QSqlQuery& q = statement_for(rows);
        for (int i = start; i < start + rows; ++i)
            bind(q, i);
        if (!q.exec())
            throw SqlError(q.lastError().text().trimmed());
    }
}

void BatchedInsert::finish()
{
    m_full.finish();
    m_short.finish();
}
