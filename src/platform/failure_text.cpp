#include "platform/failure_text.h"

namespace failure_text {

namespace {

/// The length of the separator (":", "：", spaces, in any mix) at position i.
qsizetype separatorLength(const QString& s, qsizetype i)
{
    qsizetype n = 0;
    while (i + n < s.size() && (s[i + n] == u':' || s[i + n] == QChar(0xFF1A) || s[i + n].isSpace()))
        ++n;
    return n;
}

/// The prefix the text starts with at position i (the longest), empty when none.
QString prefixAt(const QString& s, qsizetype i)
{
    QString best;
    for (const QString& p : prefixes())
        if (p.size() > best.size() && QStringView(s).mid(i).startsWith(p))
            best = p;
    return best;
}

} // namespace

const QStringList& prefixes()
{
    static const QStringList list = {QStringLiteral("错误"),         QStringLiteral("同步失败"),
                                     QStringLiteral("同步错误"),     QStringLiteral("网络错误"),
                                     QStringLiteral("应用错误信息"), QStringLiteral("无法"),
                                     QStringLiteral("失败")};
    return list;
}

bool is_failure(const QString& text)
{
    return !prefixAt(text.trimmed(), 0).isEmpty();
}

QString without_repeated_prefix(const QString& text)
{
    QString s = text;
    qsizetype lead = 0;
    while (lead < s.size() && s[lead].isSpace())
        ++lead;
    for (;;) {
        const QString first = prefixAt(s, lead);
        if (first.isEmpty())
            return s;
        const qsizetype afterFirst = lead + first.size();
        const qsizetype second = afterFirst + separatorLength(s, afterFirst);
        // The second must stand as a prefix too: "错误:错误的密码" keeps both.
        const qsizetype afterSecond = second + first.size();
        if (prefixAt(s, second) != first || (afterSecond < s.size() && separatorLength(s, afterSecond) == 0))
            return s;
        // Keep the second one with its own separator: it belongs to the text that follows.
        s.remove(lead, second - lead);
    }
}

QString without_prefix(const QString& text)
{
    const QString s = without_repeated_prefix(text.trimmed());
    const QString p = prefixAt(s, 0);
    if (p.isEmpty())
        return text;
    const qsizetype rest = p.size() + separatorLength(s, p.size());
    return rest < s.size() ? s.mid(rest) : text;
}

QString prefixed(const QString& prefix, const QString& text)
{
    return without_repeated_prefix(prefix + text);
}

} // namespace failure_text
