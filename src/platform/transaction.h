#pragma once

#include <QSqlDatabase>

/**
 * One transaction on a connection, all or nothing: the constructor begins it, commit() ends it,
 * and one that is neither committed nor rolled back when the object goes (an early return, a
 * thrown error) is rolled back, so that no transaction stays open holding the rows it touched.
 * Failures to begin or to commit throw SqlError with the driver's text.
 */
class Transaction
{
public:
    explicit Transaction(QSqlDatabase db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    /// Commits; throws SqlError when the commit fails (the transaction is then rolled back).
    void commit();
    /// Rolls back now (nothing more happens when the object goes).
    void rollback();
    /// The connection the transaction runs on.
    const QSqlDatabase& db() const { return m_db; }

private:
    QSqlDatabase m_db;
    bool m_open = true;
};
