#pragma once

#include <QString>
#include <stdexcept>
#include <utility>

/** An error whose text is meant for the user; the base of the program's error kinds. */
class AppError : public std::runtime_error
{
public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    QString text() const { return m_text; }

private:
    QString m_text;
};

/// What stands between a message and its details (the words of a driver or library, for whoever
/// looks into it): message boxes show the part after it as their details, not in the message.
inline QString details_marker()
{
    return QStringLiteral("\n\n详细信息:\n");
}

/// A message with its details after the marker (none when details is empty).
inline QString with_details(const QString& message, const QString& details)
{
    return details.isEmpty() ? message : message + details_marker() + details;
}

/// A text split into its message and its details (empty when it has none).
inline std::pair<QString, QString> split_details(const QString& text)
{
    const qsizetype at = text.indexOf(details_marker());
    if (at < 0)
        return {text, QString()};
    return {text.left(at), text.mid(at + details_marker().size())};
}

/// The text of any error: an AppError's own text, otherwise what() read as UTF-8.
inline QString error_text(const std::exception& e)
{
    if (const auto* app = dynamic_cast<const AppError*>(&e))
        return app->text();
    return QString::fromUtf8(e.what());
}
