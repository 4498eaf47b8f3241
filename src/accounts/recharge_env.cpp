/*
 * Builds the recharge environment for the account windows from the context and the settings. The
 * journal member is constructed first, so env can keep its address.
 */
#include "accounts/recharge_env.h"

#include "platform/settings.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace accounts {

WindowRechargeEnv::WindowRechargeEnv(const ServiceAccess& context, QLabel* status_label) : journal(context.db)
{
    env.journal = &journal;
    env.log = context.log;
    env.budget_ms = AppSettings::instance().serviceBudgetMs;
    // The QPointer turns null if the label is destroyed, so later status texts are dropped rather
    // than written to a deleted widget.
    QPointer<QLabel> label(status_label);
    env.status = [label](const QString& text) {
        if (label)
            label->setText(text);
    };
    env.wait = [](int ms) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        QApplication::restoreOverrideCursor();
    };
}

} // namespace accounts
