/*
 * Implements the service's request helpers. The token path fetches a seed text with an HTTP GET
 * and adds the client offset to it. extract_tag pulls a value out of a reply by its tag name.
 * rows_to_json walks an executed select and writes each row as a JSON object, with display_text
 * turning every field into text and json_quote escaping it. mysqlerrstr maps an SQLSTATE code to a
 * user message.
 */
#include "service_helpers.h"

#include "platform/settings.h"
#include "platform/sql_error.h"

#include <QDate>
#include <QDateTime>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTime>

QString token_from_seed(const QString& seed, qint64 offset)
{
    bool ok = false;
    // Surrounding blanks are ignored, but any other non-digit text, and empty text, leaves ok
    // false.
    const qint64 value = seed.trimmed().toLongLong(&ok);
    qint64 sum = 0;
    // Overflow gets the same error as a non-integer seed; for example, seed "100" with offset 5
    // gives "105".
    if (!ok || qAddOverflow(value, offset, &sum)) {
        // Only the first 80 characters go into the message, so a long reply such as an HTML error
        // page stays short.
        QString shown = seed.trimmed().left(80);
        throw RemoteError(QStringLiteral("获取令牌失败: 服务器返回的不是整数 (%1)").arg(shown));
    }
    return QString::number(sum);
}

QString get_token(HttpClient& client, const Tusegroup& settings)
{
    // A failed request throws from get() before the seed is parsed; the offset comes from the
    // application settings.
    const HttpReply reply = client.get(settings.url_gettoken, ReplyText::Utf8);
    return token_from_seed(reply.text, AppSettings::instance().tokenOffset);
}

namespace {

/// Position of the first occurrence of needle in hay, comparing A-Z without case; -1 if none.
qsizetype findAsciiNoCase(const QString& hay, const QString& needle)
{
    // Only A to Z fold to lower case; every other character must match exactly.
    auto fold = [](QChar c) -> char16_t {
        const char16_t u = c.unicode();
        return (u >= u'A' && u <= u'Z') ? char16_t(u + (u'a' - u'A')) : u;
    };
    const qsizetype n = needle.size();
    if (n == 0 || hay.size() < n)
        return -1;
    // Tries each start position in turn, so the first match is found.
    for (qsizetype i = 0; i + n <= hay.size(); ++i) {
        qsizetype k = 0;
        while (k < n && fold(hay.at(i + k)) == fold(needle.at(k)))
            ++k;
        if (k == n)
            return i;
    }
    return -1;
}

/// Removes leading and trailing blanks and control characters (everything up to U+0020).
QString trimControls(const QString& s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    // Everything up to U+0020 is stripped, which covers space, tab, CR and LF.
    while (b < e && s.at(b).unicode() <= 0x20)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 0x20)
        --e;
    return s.mid(b, e - b);
}

} // namespace

QString extract_tag(const QString& text, const QString& name)
{
    const QString open = u'<' + name + u'>';
    const QString close = QStringLiteral("</") + name + u'>';
    const qsizetype p = findAsciiNoCase(text, open);
    // Both tags are searched from the start of the text. For "</a><a>x</a>" the first close tag
    // lies before the value, so the result is empty.
    const qsizetype q = findAsciiNoCase(text, close);
    if (p < 0 || q < 0)
        return {};
    const qsizetype start = p + open.size();
    if (q < start)
        return {};
    return trimControls(text.mid(start, q - start));
}

QString json_quote(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\b':
            out += QStringLiteral("\\b");
            break;
        case u'\f':
            out += QStringLiteral("\\f");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            if (u < 0x20)
                out += QStringLiteral("\\u%1").arg(uint(u), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

QString display_text(const QVariant& value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return value.toTime().toString(QStringLiteral("HH:mm:ss"));
    case QMetaType::Double:
        // Writes 15 significant digits, so 0.1 gives "0.1" and not its full binary expansion.
        return QString::number(value.toDouble(), 'g', 15);
    case QMetaType::Float:
        return QString::number(value.toFloat(), 'g', 7);
    case QMetaType::QByteArray:
        // Byte arrays are read as UTF-8.
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

QString rows_to_json(QSqlQuery& query)
{
    if (!query.isActive() || !query.isSelect())
        return {};
    bool onRow;
    // A forward-only query that already stands on a row starts there, and rows it has passed are
    // not written. Other queries always restart at the first row.
    if (query.isForwardOnly())
        onRow = query.at() == QSql::BeforeFirstRow ? query.next() : query.isValid();
    else
        onRow = query.first();
    if (!onRow)
        return {};

    const QSqlRecord names = query.record();
    QStringList quotedNames;
    quotedNames.reserve(names.count());
    for (int i = 0; i < names.count(); ++i)
        quotedNames.append(json_quote(names.fieldName(i)));

    QString out = QStringLiteral("[");
    bool firstRow = true;
    // This is a do-while because the first row is already current. The loop leaves the query past
    // its last row.
    do {
        if (!firstRow)
            out += u',';
        firstRow = false;
        out += u'{';
        for (int i = 0; i < quotedNames.size(); ++i) {
            if (i > 0)
                out += u',';
            out += quotedNames.at(i);
            out += u':';
            // Every value is written as a JSON string, and NULL becomes "".
            out += json_quote(display_text(query.value(i)));
        }
        out += u'}';
    } while (query.next());
    out += u']';
    return out;
}

QString mysqlerrstr(const QString& code)
{
    // Only SQLSTATE 23000, an integrity constraint violation such as a duplicate key, has a
    // message.
    if (code == QLatin1String("23000"))
        return QStringLiteral("关键字段重复，请修改!");
    return {};
}
