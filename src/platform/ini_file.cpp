/*
 * Finds one key in one section of an INI file in a single pass over its lines. The file is decoded
 * as UTF-8 first and, failing that, as GBK.
 */
#include "ini_file.h"

#include "platform/gbk.h"

#include <QFile>

QString read_ini_value(const QString& path, const QString& section, const QString& key, const QString& defaultValue)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return defaultValue;
    // Only the first 1 << 20 bytes are read, so a key found further on gives the default.
    const QByteArray bytes = f.read(1 << 20);
    bool ok = false;
    QString text = gbk::decodeUtf8(bytes, &ok);
    if (!ok)
        text = gbk::decode(bytes);
    // A leading byte order mark is removed so that a first line such as "[section]" still starts
    // with "[".
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);

    bool inSection = false;
    const QStringList lines = text.split(u'\n');
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[')) {
            const qsizetype end = line.indexOf(u']');
            const QString name = line.mid(1, end < 0 ? -1 : end - 1).trimmed();
            inSection = name.compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf(u'=');
        // The first matching key in the section wins, and a line without "=" is skipped.
        if (eq < 0 || line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 &&
            ((value.startsWith(u'"') && value.endsWith(u'"')) || (value.startsWith(u'\'') && value.endsWith(u'\''))))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return defaultValue;
}
