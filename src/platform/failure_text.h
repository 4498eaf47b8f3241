#pragma once

#include <QString>
#include <QStringList>

/**
 * The program's failure texts begin with one of a few fixed words ("错误", "网络错误", ...).
 * An error passes through several hands (the HTTP client, a job, a window) and each may put
 * its word in front; these keep that word from appearing twice in a row.
 */
namespace failure_text {

/// The fixed failure prefixes: "错误", "同步失败", "同步错误", "网络错误", "应用错误信息", "无法", "失败".
const QStringList& prefixes();

/// True when the text (spaces aside) starts with one of the prefixes.
bool is_failure(const QString& text);

/// The text with a prefix that follows itself at its start said once ("网络错误网络错误: x" and
/// "错误: 错误:x" become "网络错误: x" and "错误:x"), repeatedly; anything else unchanged.
QString without_repeated_prefix(const QString& text);

/// The text after its leading failure word and separator ("网络错误: 连接中断" gives "连接中断"),
/// for a text quoted as the detail of another message; a text without one unchanged.
QString without_prefix(const QString& text);

/// prefix + text, except that a prefix the text already begins with is not repeated.
QString prefixed(const QString& prefix, const QString& text);

} // namespace failure_text
