/*
 * Begins a transaction on construction and rolls it back on destruction unless commit or rollback
 * already closed it.
 */
#include "platform/transaction.h"

#include "platform/sql_error.h"

#include <QSqlError>

Transaction::Transaction(QSqlDatabase db) : m_db(std::move(db))
{
    if (!m_db.transaction())
        throw SqlError(m_db.lastError().text().trimmed());
}

Transaction::~Transaction()
{
    if (m_open)
        m_db.rollback();
}

void Transaction::commit()
{
    if (!m_db.commit())
        throw SqlError(m_db.lastError().text().trimmed());
    // A failed commit throws before m_open clears, so the destructor still rolls back.
    m_open = false;
}

void Transaction::rollback()
{
    if (m_open)
        m_db.rollback();
    m_open = false;
}
