#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <functional>

/**
 * Writes rows with multi-row statements ("insert ... values (?,?),(?,?),..." and the like), up
 * to rows_per_statement rows each: statement(n) gives the statement for n rows with positional
 * placeholders. The statement of a full batch is prepared once and kept, that of a shorter
 * batch when its size is first needed. Statement failures throw SqlError with the driver's text;
 * whatever the binding throws passes through.
 */
class BatchedInsert
{
public:
    using Statement = std::function<QString(int rows)>;
    /// Adds the values of row (0-based within what is written) to q, in column order.
    using BindRow = std::function<void(QSqlQuery& q, int row)>;

    BatchedInsert(const QSqlDatabase& db, int rows_per_statement, Statement statement);
    ~BatchedInsert();
    BatchedInsert(const BatchedInsert&) = delete;
    BatchedInsert& operator=(const BatchedInsert&) = delete;

    int rows_per_statement() const { return m_rowsPerStatement; }
    /// Writes count rows, rows_per_statement to a statement (one statement when count is no
    /// more); row numbers run over all of them.
    void write(int count, const BindRow& bind);
    /// Lets go of the statements' results (also done when the object goes).
    void finish();

private:
    QSqlQuery& statement_for(int count);

    Statement m_statement;
    int m_rowsPerStatement;
    QSqlQuery m_full;
    QSqlQuery m_short;
    bool m_fullPrepared = false;
    int m_shortRows = 0;
};
