/*
 * Builds the confirmation questions and the review date of the health-doctor change review, and
 * decides when its review buttons apply.
 */
#include "content/doctor_review.h"

#include <QLocale>

namespace doctor_review {

QString pass_question(const QString& unit_name, const QString& doctor)
{
    return QStringLiteral("确认通过") + unit_name + QStringLiteral(" 的变更保健医生  ") + doctor +
           QStringLiteral(" 申请吗 ?");
}

QString reject_question(const QString& unit_name, const QString& doctor)
{
    return QStringLiteral("确认驳回") + unit_name + QStringLiteral(" 变更保健医生  ") + doctor +
           QStringLiteral(" 申请吗 ?");
}

QString review_date(const QDate& day)
{
    QLocale locale = QLocale::system();
    // The C locale, where no language is set, falls back to Chinese (China).
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::Chinese, QLocale::China);
    return locale.toString(day, QLocale::ShortFormat);
}

bool review_enabled(const QString& state_filter)
{
    // An exact match only: any other filter, including an empty one, disables review.
    return state_filter == applied;
}

} // namespace doctor_review
