/*
 * Holds the rules of the editor windows as plain functions. These cover the page address, the
 * ready-signal test, the text kept for each cookie, the content and upload-discard checks, how
 * texts fit GBK, and the browser-emulation entry. The GBK helpers first try a round trip of the
 * whole text and only on a mismatch test each code point, with a cache per text.
 */
#include "content/editor_rules.h"

#include "platform/gbk.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QNetworkCookie>
#include <QSettings>
#include <QStringEncoder>

namespace editor_rules {

QString editor_address(const QString& url, const QString& query, const QString& unit_id)
{
    // E.g. url "e.php", unit "7": an empty query gives "e.php?unitid=7", and query "a=1" gives
    // "e.php?a=1&unitid=7".
    if (query.isEmpty())
        return url + QStringLiteral("?unitid=") + unit_id;
    return url + QLatin1Char('?') + query + QStringLiteral("&unitid=") + unit_id;
}

bool is_ready_signal(const QString& address)
{
    return address.contains(QLatin1String("action_load_ok"));
}

QString cookie_text(const QNetworkCookie& cookie)
{
    QString expiry;
    // A session cookie keeps an empty expiry, so its text ends in "; ". Other expiries are written
    // in UTC with the C locale, so day and month names are English.
    if (!cookie.isSessionCookie())
        expiry =
            QLocale::c().toString(cookie.expirationDate().toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"));
    return QString::fromLatin1(cookie.name()) + QLatin1Char('=') + QString::fromLatin1(cookie.value()) +
           QStringLiteral("; ") + expiry;
}

bool content_accepted(const QString& html)
{
    // Counts GBK bytes, so a Chinese character counts two. "<p></p>" is exactly 7 bytes and is
    // refused.
    return gbk::encode(html).size() > 7;
}

bool should_delete_uploads(int result_flag, const QString& html, const QString& record_id)
{
    return result_flag == 0 && html.contains(QLatin1String("<img ")) && record_id.isEmpty();
}

namespace {

/** Which code points GBK holds, each asked once per text. */
class GbkHolds
{
public:
    bool operator()(char32_t cp)
    {
        // ASCII is held without consulting the encoder.
        if (cp < 0x80)
            return true;
        const auto it = m_known.constFind(cp);
        if (it != m_known.constEnd())
            return *it;
        QStringEncoder enc("GBK");
        const QString s = QString::fromUcs4(&cp, 1);
        const QByteArray b = enc.encode(s);
        bool ok = false;
        // A code point is held only when encoding reports no error and decoding gives back the
        // same character.
        const bool holds = !enc.hasError() && gbk::decode(b, &ok) == s && ok;
        m_known.insert(cp, holds);
        return holds;
    }

private:
    QHash<char32_t, bool> m_known;
};

} // namespace

QString first_non_gbk(const QString& text)
{
    // The whole text first: most texts go there and back unchanged.
    bool ok = false;
    if (gbk::decode(gbk::encode(text), &ok) == text && ok)
        return {};
    GbkHolds holds;
    // toUcs4 joins surrogate pairs, so a character outside the BMP is tested, and returned, as one
    // code point.
    for (char32_t cp : text.toUcs4())
        if (!holds(cp))
            return QString::fromUcs4(&cp, 1);
    return {};
}

QString gbk_refusal(const QString& field_caption, const QString& text)
{
    const QString c = first_non_gbk(text);
    if (c.isEmpty())
        return {};
    return field_caption + QStringLiteral("中的字符“") + c + QStringLiteral("”(U+") +
           QString::number(c.toUcs4().value(0), 16).toUpper() + QStringLiteral(")无法保存，请删除或替换后再保存");
}

QString with_char_refs(const QString& html)
{
    bool ok = false;
    if (gbk::decode(gbk::encode(html), &ok) == html && ok)
        return html;
    QString out;
    out.reserve(html.size() + 16);
    GbkHolds holds;
    for (char32_t cp : html.toUcs4()) {
        if (holds(cp))
            out += QString::fromUcs4(&cp, 1);
        else
            out += QStringLiteral("&#") + QString::number(quint32(cp)) + QLatin1Char(';');
    }
    return out;
}

bool set_browser_emulation(QSettings& key, const QString& exe_name)
{
    // An empty exe name or an existing value writes nothing. Otherwise the entry is set to 0 and
    // synced, and the result is true either way.
    if (!exe_name.isEmpty() && !key.contains(exe_name)) {
        key.setValue(exe_name, 0);
        key.sync();
    }
    return true;
}

} // namespace editor_rules
