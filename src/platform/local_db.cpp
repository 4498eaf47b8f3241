#include "local_db.h"

#include "platform/app_error.h"
#include "platform/app_log.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <memory>

namespace local_db {

namespace {

/// A connection of the driver "QMYSQL" kept out of the list of named connections: the outer
/// connection owns it, and it goes with it (removing a named connection from inside the
/// removal of another would wait on the list's own lock).
class InnerConnection : public QSqlDatabase
{
public:
    InnerConnection() : QSqlDatabase(QStringLiteral("QMYSQL")) {}
};

/// The client library's codes of a connection that is gone or cannot be made.
bool lost_code(const QString& code)
{
    static const QStringList codes = {
        QStringLiteral("2002"), // can't connect through the socket
        QStringLiteral("2003"), // can't connect to the server
        QStringLiteral("2006"), // server has gone away
        QStringLiteral("2013"), // lost connection during query
        QStringLiteral("2055"), // lost connection (with system error)
        QStringLiteral("1053"), // server shutdown in progress
        QStringLiteral("1927"), // connection was killed
        QStringLiteral("4031"), // disconnected by the server after inactivity
    };
    return codes.contains(code.trimmed());
}

/// A statement that only reads: it may be repeated on a new connection.
bool is_read(const QString& sql)
{
    static const QRegularExpression lead(QStringLiteral("\\A[\\s(]*(select|show|describe|desc|explain)\\b"),
                                         QRegularExpression::CaseInsensitiveOption);
    return lead.match(sql).hasMatch();
}

/// Transaction statements sent as text, tracked like the driver's own transaction calls.
enum class TxText { None, Begin, End };
TxText transaction_text(const QString& sql)
{
    static const QRegularExpression begin(QStringLiteral("\\A\\s*(start\\s+transaction|begin)\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression end(QStringLiteral("\\A\\s*(commit|rollback)\\b"),
                                        QRegularExpression::CaseInsensitiveOption);
    if (begin.match(sql).hasMatch())
        return TxText::Begin;
    if (end.match(sql).hasMatch())
        return TxText::End;
    return TxText::None;
}

QString driver_words(const QSqlError& e)
{
    QString words = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    if (!driver.isEmpty())
        words = words.isEmpty() ? driver : words + QStringLiteral(" (") + driver + u')';
    if (!e.nativeErrorCode().isEmpty())
        words = QStringLiteral("[%1] ").arg(e.nativeErrorCode()) + words;
    return words;
}

/// An error whose whole text is the message (with the driver's words as its details).
QSqlError report(const QString& message, const QSqlError& cause)
{
    return QSqlError(QString(), with_details(message, driver_words(cause)), cause.type(), cause.nativeErrorCode());
}

const QString kNoServer = QStringLiteral("本地数据库无法连接，未保存。请确认数据库已启动后重试");

class ReconnectingDriver;

/** One statement: runs on a query of the current inner connection. */
class ReconnectingResult : public QSqlResult
{
public:
    explicit ReconnectingResult(const ReconnectingDriver* driver);
    ~ReconnectingResult() override;

    QVariant handle() const override;

protected:
    QVariant data(int i) override { return m_inner ? m_inner->value(i) : QVariant(); }
    bool isNull(int i) override { return !m_inner || m_inner->isNull(i); }
    bool reset(const QString& sql) override;
    bool prepare(const QString& sql) override;
    bool exec() override;
    bool fetch(int i) override { return m_inner && moved(m_inner->seek(i)); }
    bool fetchNext() override { return m_inner && moved(m_inner->next()); }
    bool fetchPrevious() override { return m_inner && moved(m_inner->previous()); }
    bool fetchFirst() override { return m_inner && moved(m_inner->first()); }
    bool fetchLast() override { return m_inner && moved(m_inner->last()); }
    int size() override { return m_inner ? m_inner->size() : -1; }
    int numRowsAffected() override { return m_inner ? m_inner->numRowsAffected() : -1; }
    /// The columns of the current result, taken once per statement: the inner query's record()
    /// copies the current row's values too, which every read of a value by its name would pay
    /// for all the columns.
    QSqlRecord record() const override
    {
        if (!m_inner)
            return {};
        if (!m_recordTaken) {
            m_record = m_inner->record();
            m_record.clearValues();
            m_recordTaken = true;
        }
        return m_record;
    }
    QVariant lastInsertId() const override { return m_inner ? m_inner->lastInsertId() : QVariant(); }
    void setForwardOnly(bool forward) override
    {
        QSqlResult::setForwardOnly(forward);
        if (m_inner)
            m_inner->setForwardOnly(forward);
    }
    void detachFromResultSet() override
    {
        m_recordTaken = false;
        if (m_inner)
            m_inner->finish();
    }
    void setNumericalPrecisionPolicy(QSql::NumericalPrecisionPolicy policy) override
    {
        QSqlResult::setNumericalPrecisionPolicy(policy);
        if (m_inner)
            m_inner->setNumericalPrecisionPolicy(policy);
    }
    bool nextResult() override
    {
        m_recordTaken = false;
        return m_inner && m_inner->nextResult();
    }

private:
    ReconnectingDriver* owner() const;
    bool moved(bool ok)
    {
        setAt(m_inner->at());
        return ok;
    }
    /// A fresh inner query on the current connection.
    void renew();
    bool prepare_inner();
    /// Runs the statement (prepared or text) with the rules of a lost connection.
    bool run(bool prepared);
    bool fail(const QSqlError& e)
    {
        setLastError(e);
        setActive(false);
        return false;
    }

    std::unique_ptr<QSqlQuery> m_inner;
    mutable QSqlRecord m_record;
    mutable bool m_recordTaken = false;
    int m_generation = -1;
    QString m_prepared; ///< the statement of prepare(), as given to the inner query
};

/**
 * The driver behind a local_db connection: keeps an inner QMYSQL connection, and a new one
 * after the old was lost.
 */
class ReconnectingDriver : public QSqlDriver
{
public:
    ReconnectingDriver() = default;
    ~ReconnectingDriver() override { m_inner.close(); }

    bool hasFeature(DriverFeature f) const override { return m_inner.driver()->hasFeature(f); }

    bool open(const QString& db, const QString& user, const QString& password, const QString& host, int port,
              const QString& options) override
    {
        m_inner.setDatabaseName(db);
        m_inner.setUserName(user);
        m_inner.setPassword(password);
        m_inner.setHostName(host);
        m_inner.setPort(port);
        m_inner.setConnectOptions(options);
        if (!m_inner.open()) {
            // The start-up message shows the driver's own words.
            setLastError(m_inner.lastError());
            setOpenError(true);
            return false;
        }
        ++m_generation;
        setOpen(true);
        setOpenError(false);
        return true;
    }

    void close() override
    {
        m_inner.close();
        m_inTransaction = m_transactionLost = false;
        setOpen(false);
        setOpenError(false);
    }

    QSqlResult* createResult() const override { return new ReconnectingResult(this); }

    bool beginTransaction() override
    {
        m_transactionLost = false;
        if (!ensure_connected())
            return false;
        if (!m_inner.transaction()) {
            const QSqlError e = m_inner.lastError();
            // Nothing has run in it yet: on a lost connection it starts again on a new one.
            if (!is_connection_lost(e) || !renew_after(e) || !m_inner.transaction()) {
                setLastError(is_connection_lost(e) ? report(lost_connection_text(), e) : e);
                return false;
            }
        }
        m_inTransaction = true;
        return true;
    }

    bool commitTransaction() override
    {
        const bool lost = m_transactionLost;
        m_inTransaction = m_transactionLost = false;
        if (lost) {
            setLastError(m_lostError);
            renew_quietly();
            return false;
        }
        if (m_inner.commit())
            return true;
        const QSqlError e = m_inner.lastError();
        if (is_connection_lost(e)) {
            // Whether the server committed cannot be known from here; it is said as lost.
            renew_after(e);
            setLastError(report(lost_connection_text(), e));
        } else {
            setLastError(e);
        }
        return false;
    }

    bool rollbackTransaction() override
    {
        const bool lost = m_transactionLost;
        m_inTransaction = m_transactionLost = false;
        if (lost) {
            renew_quietly(); // the server rolled it back when the connection went
            return true;
        }
        if (m_inner.rollback())
            return true;
        const QSqlError e = m_inner.lastError();
        if (is_connection_lost(e)) {
            renew_after(e);
            return true;
        }
        setLastError(e);
        return false;
    }

    QStringList tables(QSql::TableType type) const override { return m_inner.driver()->tables(type); }
    QSqlIndex primaryIndex(const QString& table) const override { return m_inner.driver()->primaryIndex(table); }
    QSqlRecord record(const QString& table) const override { return m_inner.driver()->record(table); }
    QString formatValue(const QSqlField& field, bool trimStrings) const override
    {
        return m_inner.driver()->formatValue(field, trimStrings);
    }
    QString escapeIdentifier(const QString& identifier, IdentifierType type) const override
    {
        return m_inner.driver()->escapeIdentifier(identifier, type);
    }
    QString sqlStatement(StatementType type, const QString& table, const QSqlRecord& rec, bool prepared) const override
    {
        return m_inner.driver()->sqlStatement(type, table, rec, prepared);
    }
    bool isIdentifierEscaped(const QString& identifier, IdentifierType type) const override
    {
        return m_inner.driver()->isIdentifierEscaped(identifier, type);
    }
    QString stripDelimiters(const QString& identifier, IdentifierType type) const override
    {
        return m_inner.driver()->stripDelimiters(identifier, type);
    }
    int maximumIdentifierLength(IdentifierType type) const override
    {
        return m_inner.driver()->maximumIdentifierLength(type);
    }
    QVariant handle() const override { return m_inner.driver()->handle(); }

    // ---- for the results

    const QSqlDatabase& inner() const { return m_inner; }
    int generation() const { return m_generation; }
    bool transaction_lost() const { return m_transactionLost; }
    const QSqlError& lost_error() const { return m_lostError; }

    /// A connection to run on: the current one, or a new one when an earlier renewal failed.
    bool ensure_connected()
    {
        if (m_inner.isOpen())
            return true;
        if (m_inner.open()) {
            ++m_generation;
            return true;
        }
        setLastError(report(kNoServer, m_inner.lastError()));
        return false;
    }

    /// What a statement that failed on a lost connection may do next.
    enum class AfterLoss { Repeat, Fail };

    /// Handles a lost connection under a statement: the report in the log, a new connection,
    /// and whether the statement may run again (a read outside a transaction). error receives
    /// the report otherwise.
    AfterLoss after_loss(const QString& sql, const QSqlError& cause, QSqlError& error)
    {
        if (m_inTransaction) {
            if (!m_transactionLost) {
                program_log::write(QStringLiteral(" 本地数据库连接中断 "),
                                   QStringLiteral("事务中的语句失败，事务已由数据库撤销: ") + driver_words(cause));
                m_transactionLost = true;
                m_lostError = report(lost_connection_text(), cause);
            }
            error = m_lostError;
            return AfterLoss::Fail;
        }
        if (!renew_after(cause)) {
            error = report(kNoServer, cause);
            return AfterLoss::Fail;
        }
        if (is_read(sql))
            return AfterLoss::Repeat;
        error = report(lost_connection_text(), cause);
        return AfterLoss::Fail;
    }

    /// A new connection after a lost one; false when it cannot be made now.
    bool renew_after(const QSqlError& cause) const
    {
        program_log::write(QStringLiteral(" 本地数据库连接中断 "), driver_words(cause));
        return const_cast<ReconnectingDriver*>(this)->renew();
    }

    /// Tracks transactions run as text statements.
    void note_transaction_text(const QString& sql)
    {
        switch (transaction_text(sql)) {
        case TxText::Begin:
            m_inTransaction = true;
            m_transactionLost = false;
            break;
        case TxText::End:
            m_inTransaction = m_transactionLost = false;
            break;
        case TxText::None:
            break;
        }
    }

private:
    bool renew()
    {
        m_inner.close();
        ++m_generation;
        if (m_inner.open()) {
            program_log::write(QStringLiteral(" 本地数据库已重新连接 "));
            return true;
        }
        program_log::write(QStringLiteral(" 本地数据库无法连接 "), driver_words(m_inner.lastError()));
        return false;
    }
    void renew_quietly() { renew(); }

    InnerConnection m_inner;
    int m_generation = 0;
    bool m_inTransaction = false;
    bool m_transactionLost = false;
    QSqlError m_lostError;
};

ReconnectingResult::ReconnectingResult(const ReconnectingDriver* driver) : QSqlResult(driver) {}

ReconnectingResult::~ReconnectingResult() = default;

ReconnectingDriver* ReconnectingResult::owner() const
{
    return const_cast<ReconnectingDriver*>(static_cast<const ReconnectingDriver*>(driver()));
}

QVariant ReconnectingResult::handle() const
{
    return m_inner && m_inner->result() ? m_inner->result()->handle() : QVariant();
}

void ReconnectingResult::renew()
{
    m_recordTaken = false;
    m_inner = std::make_unique<QSqlQuery>(owner()->inner());
    m_inner->setForwardOnly(isForwardOnly());
    m_inner->setNumericalPrecisionPolicy(numericalPrecisionPolicy());
    m_generation = owner()->generation();
}

bool ReconnectingResult::prepare_inner()
{
    renew();
    if (m_inner->prepare(m_prepared))
        return true;
    return fail(m_inner->lastError());
}

bool ReconnectingResult::prepare(const QString& sql)
{
    m_prepared = sql;
    if (!owner()->ensure_connected())
        return fail(owner()->lastError());
    if (prepare_inner())
        return true;
    // A statement prepared on a connection that is gone: prepared again on a new one (preparing
    // runs nothing).
    const QSqlError e = m_inner->lastError();
    if (!is_connection_lost(e))
        return false;
    if (!owner()->renew_after(e))
        return fail(report(kNoServer, e));
    return prepare_inner();
}

bool ReconnectingResult::reset(const QString& sql)
{
    m_prepared.clear();
    owner()->note_transaction_text(sql);
    setQuery(sql);
    return run(false);
}

bool ReconnectingResult::exec()
{
    return run(true);
}

bool ReconnectingResult::run(bool prepared)
{
    m_recordTaken = false;
    const QString sql = prepared ? m_prepared : lastQuery();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (owner()->transaction_lost())
            return fail(owner()->lost_error());
        if (!owner()->ensure_connected())
            return fail(owner()->lastError());
        bool ok = false;
        if (prepared) {
            // A statement prepared on an earlier connection is prepared again on this one.
            if ((m_generation != owner()->generation() || !m_inner) && !prepare_inner()) {
                const QSqlError e = lastError();
                if (!is_connection_lost(e))
                    return false;
                QSqlError error;
                if (owner()->after_loss(sql, e, error) == ReconnectingDriver::AfterLoss::Fail)
                    return fail(error);
                continue;
            }
            const QList<QVariant>& values = boundValues();
            for (int i = 0; i < values.size(); ++i)
                m_inner->bindValue(i, values.at(i), bindValueType(i));
            ok = m_inner->exec();
        } else {
            if (!m_inner || m_generation != owner()->generation())
                renew();
            ok = m_inner->exec(sql);
        }
        if (ok) {
            setLastError(QSqlError());
            setSelect(m_inner->isSelect());
            setActive(true);
            setAt(QSql::BeforeFirstRow);
            return true;
        }
        const QSqlError e = m_inner->lastError();
        if (!is_connection_lost(e))
            return fail(e);
        QSqlError error;
        if (attempt > 0 || owner()->after_loss(sql, e, error) == ReconnectingDriver::AfterLoss::Fail)
            return fail(attempt > 0 ? report(lost_connection_text(), e) : error);
    }
    return false;
}

} // namespace

QSqlDatabase add_connection(const QString& connection_name)
{
    return QSqlDatabase::addDatabase(new ReconnectingDriver, connection_name);
}

bool is_connection_lost(const QSqlError& error)
{
    if (lost_code(error.nativeErrorCode()))
        return true;
    // Some paths of the driver give no code; their words still say it.
    const QString words = error.databaseText() + u' ' + error.driverText();
    return words.contains(QLatin1String("Lost connection"), Qt::CaseInsensitive) ||
           words.contains(QLatin1String("server has gone away"), Qt::CaseInsensitive) ||
           words.contains(QLatin1String("Server has gone away"), Qt::CaseInsensitive);
}

QString lost_connection_text()
{
    return QStringLiteral("本地数据库连接中断，未保存本次操作，请重试");
}

} // namespace local_db
