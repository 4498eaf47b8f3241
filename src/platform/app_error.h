#pragma once

#include <QString>
#include <stdexcept>

/** An error whose text is meant for the user; the base of the program's error kinds. */
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};
