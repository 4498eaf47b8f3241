#include "platform/collation.h"

#include <QCollator>
#include <QLocale>

namespace {
const QCollator& collator()
{
    // A collator is used by one thread at a time; every thread has its own.
    thread_local const QCollator c = [] {
        QCollator made(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        made.setCaseSensitivity(Qt::CaseInsensitive);
        made.setNumericMode(true);
        return made;
    }();
    return c;
}
} // namespace

int chinese_compare(const QString& a, const QString& b)
{
    return collator().compare(a, b);
}

bool chinese_less(const QString& a, const QString& b)
{
    return chinese_compare(a, b) < 0;
}
