#include "app/ui/operator_auth.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <sodium.h>

namespace operator_auth {

namespace {

/// The UTF-8 bytes of a password; wiped when it goes out of scope.
class SecretBytes
{
public:
    explicit SecretBytes(const QString& text) : m_bytes(text.toUtf8()) {}
    ~SecretBytes() { sodium_memzero(m_bytes.data(), size_t(m_bytes.size())); }
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    const char* data() const { return m_bytes.constData(); }
    unsigned long long size() const { return static_cast<unsigned long long>(m_bytes.size()); }

private:
    QByteArray m_bytes;
};

[[noreturn]] void fail(const QSqlQuery& q)
{
    throw DatabaseError(q.lastError().text());
}

/// The top-level items of the parenthesised body of a CREATE TABLE text (column and key
/// definitions), split at commas outside quotes, identifiers and parentheses.
QStringList tableBodyItems(const QString& createTable)
{
    QStringList items;
    qsizetype i = createTable.indexOf(u'(');
    if (i < 0)
        return items;
    int depth = 0;
    QChar quote; // the open quote character, null outside quotes
    QString item;
    for (++i; i < createTable.size(); ++i) {
        const QChar c = createTable.at(i);
        if (!quote.isNull()) {
            item += c;
            if (c == u'\\' && quote != u'`' && i + 1 < createTable.size()) {
                item += createTable.at(++i);
            } else if (c == quote) {
                if (i + 1 < createTable.size() && createTable.at(i + 1) == quote)
                    item += createTable.at(++i); // a doubled quote stands for itself
                else
                    quote = QChar();
            }
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            if (depth == 0) {
                items << item.trimmed();
                return items;
            }
            --depth;
        } else if (c == u',' && depth == 0) {
            items << item.trimmed();
            item.clear();
            continue;
        }
        item += c;
    }
    return {}; // the body never closed
}

/// Writes a new hash into the row of the account; the optional old value guards against a
/// concurrent change. Returns the number of rows changed.
int storeHash(const QSqlDatabase& db, const QString& account, const QString& hash, const QString* oldValue)
{
    widenPasswordColumn(db);
    QSqlQuery q(db);
    // BINARY: the column collation ignores case and trailing blanks, the operator's name must not.
    if (oldValue) {
        q.prepare(QStringLiteral("update sys_user set userpass = ? where BINARY userid = ? and BINARY userpass = ?"));
        q.addBindValue(hash);
        q.addBindValue(account);
        q.addBindValue(*oldValue);
    } else {
        q.prepare(QStringLiteral("update sys_user set userpass = ? where BINARY userid = ?"));
        q.addBindValue(hash);
        q.addBindValue(account);
    }
    if (!q.exec())
        fail(q);
    return q.numRowsAffected();
}

} // namespace

void initialise()
{
    static const int rc = sodium_init();
    if (rc < 0)
        throw std::runtime_error("libsodium cannot be initialised");
}

bool isHashed(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2"));
}

QString hashPassword(const QString& password)
{
    initialise();
    SecretBytes pw(password);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, pw.data(), pw.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("not enough memory to hash the password");
    return QString::fromLatin1(out);
}

bool matches(const QString& stored, const QString& typed)
{
    if (!isHashed(stored))
        return stored == typed;
    initialise();
    const QByteArray hash = stored.toLatin1();
    SecretBytes pw(typed);
    return crypto_pwhash_str_verify(hash.constData(), pw.data(), pw.size()) == 0;
}

bool login(const QSqlDatabase& db, const QString& account, const QString& password)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("select userid, userpass from sys_user where userid = ?"));
    q.addBindValue(account);
    if (!q.exec())
        fail(q);
    bool found = false;
    QVariant stored;
    while (q.next()) {
        // The server's comparison is case- and blank-insensitive; the account must match as typed.
        if (q.value(0).toString() == account) {
            found = true;
            stored = q.value(1);
            break;
        }
    }
    q.finish();
    if (!found || stored.isNull())
        return false;
    const QString value = stored.toString();
    if (!matches(value, password))
        return false;
    if (!isHashed(value))
        storeHash(db, account, hashPassword(password), &value);
    return true;
}

void changePassword(const QSqlDatabase& db, const QString& account, const QString& newPassword)
{
    const QString hash = hashPassword(newPassword);
    if (storeHash(db, account, hash, nullptr) < 1)
        throw DatabaseError(QStringLiteral("帐号 %1 不存在").arg(account));
}

QString widenColumnStatement(const QString& createTable, const QString& table, const QString& column, int width)
{
    static const QRegularExpression charType(QStringLiteral("^(?:var)?char\\s*\\(\\s*\\d+\\s*\\)"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QString name = u'`' + QString(column).replace(u'`', QStringLiteral("``")) + u'`';
    for (const QString& item : tableBodyItems(createTable)) {
        if (!item.startsWith(name, Qt::CaseInsensitive))
            continue;
        const QString rest = item.mid(name.size()).trimmed();
        const QRegularExpressionMatch m = charType.match(rest);
        if (!m.hasMatch())
            return {};
        return QStringLiteral("alter table `%1` modify %2 varchar(%3)")
                   .arg(QString(table).replace(u'`', QStringLiteral("``")), name)
                   .arg(width) +
               rest.mid(m.capturedLength());
    }
    return {};
}

bool widenPasswordColumn(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("select DATA_TYPE, CHARACTER_MAXIMUM_LENGTH from information_schema.COLUMNS "
                       "where TABLE_SCHEMA = DATABASE() and TABLE_NAME = 'sys_user' and COLUMN_NAME = 'userpass'"));
    if (!q.exec())
        fail(q);
    if (!q.next())
        return false;
    const QString type = q.value(0).toString().toLower();
    const qlonglong width = q.value(1).toLongLong();
    if ((type != QLatin1String("varchar") && type != QLatin1String("char")) || width >= kPasswordColumnWidth)
        return false;
    q.finish();

    // The rest of the definition (character set, NULL, default, comment) is kept as the server
    // prints it in SHOW CREATE TABLE, whose default is always a quoted literal; the DEFAULT of
    // information_schema is not quoted on every server.
    QSqlQuery show(db);
    if (!show.exec(QStringLiteral("show create table sys_user")))
        fail(show);
    if (!show.next())
        return false;
    const QString sql = widenColumnStatement(show.value(1).toString(), QStringLiteral("sys_user"),
                                             QStringLiteral("userpass"), kPasswordColumnWidth);
    show.finish();
    if (sql.isEmpty())
        throw DatabaseError(QStringLiteral("无法读取 sys_user.userpass 的定义"));

    QSqlQuery alter(db);
    if (!alter.exec(sql))
        fail(alter);
    return true;
}

} // namespace operator_auth
