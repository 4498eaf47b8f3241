#pragma once

#include <QDate>
#include <QString>

/** The texts and rules of the health-doctor change review. */
namespace doctor_review {

inline const QString applied = QStringLiteral("申请");
inline const QString passed = QStringLiteral("通过");
inline const QString rejected = QStringLiteral("未通过");

/// "确认通过" + unit + " 的变更保健医生  " + doctor + " 申请吗 ?"
QString pass_question(const QString& unit_name, const QString& doctor);
/// "确认驳回" + unit + " 变更保健医生  " + doctor + " 申请吗 ?"
QString reject_question(const QString& unit_name, const QString& doctor);
/// The review date: the date only, in the system's short date format (Chinese when the system
/// names no language).
QString review_date(const QDate& day);
/// The review buttons are enabled only while the filter shows applications waiting for review.
bool review_enabled(const QString& state_filter);

} // namespace doctor_review
