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

/// The text of any error: an AppError's own text, otherwise what() read as UTF-8.
inline QString error_text(const std::exception& e)
{
    if (const auto* app = dynamic_cast<const AppError*>(&e))
        return app->text();
    return QString::fromUtf8(e.what());
}
