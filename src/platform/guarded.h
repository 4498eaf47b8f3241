#pragma once

#include <QString>
#include <functional>

class QWidget;

/**
 * Runs body; a database failure it throws (SqlError) is shown over parent as one critical
 * message, prefix and the driver's text, and guarded returns false. Anything else body throws
 * passes through. The windows wrap each database step in it instead of a catch of their own.
 */
bool guarded(QWidget* parent, const std::function<void()>& body, const QString& prefix = QStringLiteral("错误:"));
