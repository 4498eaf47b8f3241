#include "accounts/recharge_env.h"

#include "app/data_module.h"
#include "platform/settings.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace accounts {

WindowRechargeEnv::WindowRechargeEnv(QLabel* status_label)
    : journal(DataModule1 ? DataModule1->conn : QSqlDatabase())
{
    env.journal = &journal;
    env.log = [](const QString& title, const QString& text) {
        if (DataModule1)
            DataModule1->write_log(title, text);
    };
    env.budget_ms = AppSettings::instance().serviceBudgetMs;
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
