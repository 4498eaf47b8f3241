#pragma once

#include <QString>
#include <ostream>

/// Qt texts in GoogleTest failure output as readable quoted text instead of bytes.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
