#pragma once

// What the window tests share to act inside a modal dialog: the dialog runs in its opener's
// exec(), so the steps are scheduled before the opener's button is clicked.
#include <QApplication>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

/// Runs the step on the next modal dialog of type T once it is shown.
template <class T> void onModal(std::function<void(T*)> step)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, step] {
        auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dlg || !dlg->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        step(dlg);
    });
    poll->start(10);
}

/// The child of that object name (a failure of the test when there is none).
template <class W> W* child(QObject* parent, const char* name)
{
    W* w = parent->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}
