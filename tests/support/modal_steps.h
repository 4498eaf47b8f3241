#pragma once

// What the window tests share to act inside a modal dialog: the dialog runs in its opener's
// exec(), so the steps are scheduled before the opener's button is clicked.
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

/// What happens to the dialog when the step returns with it still open.
enum class Leftover {
    Keep,  ///< stays open (the step or a later one closes it)
    Close, ///< closed without any question, so that the opener's exec() returns and the test never hangs
};

/// How long a modal step waits for its dialog before the test fails.
inline constexpr int kModalBoundMs = 30000;

/// What a scheduled step tells its test: whether it ran.
struct ModalStep
{
    bool ran = false;
};

/// Closes the window without any question its close event might ask (a dialog is rejected).
inline void closeWithoutQuestion(QWidget* w)
{
    if (auto* dlg = qobject_cast<QDialog*>(w))
        dlg->done(QDialog::Rejected);
    else
        w->close();
}

/**
 * Runs the step on the next modal window of type T once it is shown and settled(window) holds,
 * polling from whichever event loop runs. When none comes within kModalBoundMs, the test fails
 * and the modal window then open is closed. A step scheduled by a test that ended before its
 * window came is dropped, never run on another test's window.
 */
template <class T>
std::shared_ptr<const ModalStep> onModalWhen(std::function<bool(T*)> settled, std::function<void(T*)> step,
                                             Leftover leftover = Leftover::Keep)
{
    auto state = std::make_shared<ModalStep>();
    auto* poll = new QTimer;
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    const ::testing::TestInfo* owner = ::testing::UnitTest::GetInstance()->current_test_info();
    QObject::connect(poll, &QTimer::timeout, [=] {
        const auto finish = [poll] {
            poll->stop();
            poll->deleteLater();
        };
        if (::testing::UnitTest::GetInstance()->current_test_info() != owner)
            return finish();
        T* w = qobject_cast<T*>(QApplication::activeModalWidget());
        if (w && w->isVisible() && (!settled || settled(w))) {
            finish();
            state->ran = true;
            QPointer<T> guard(w);
            step(w);
            if (leftover == Leftover::Close && guard && guard->isVisible())
                closeWithoutQuestion(guard);
            return;
        }
        if (clock->elapsed() > kModalBoundMs) {
            finish();
            ADD_FAILURE() << "no modal " << T::staticMetaObject.className() << " came";
            if (QWidget* open = QApplication::activeModalWidget())
                closeWithoutQuestion(open);
        }
    });
    poll->start(10);
    return state;
}

/// Runs the step on the next modal window of type T once it is shown (see onModalWhen).
template <class T>
std::shared_ptr<const ModalStep> onModal(std::function<void(T*)> step, Leftover leftover = Leftover::Keep)
{
    return onModalWhen<T>({}, std::move(step), leftover);
}

/**
 * Acts on modal windows in turn while a modal loop runs: every step waits until a modal widget
 * of the wanted class (not the one the step before acted on) is active, then runs once. Steps
 * run in the order given; the steps left are dropped when the driver ends.
 */
class ModalDriver : public QObject
{
public:
    struct Step
    {
        const char* className;
        std::function<void(QWidget*)> action;
    };

    explicit ModalDriver(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::poll);
        m_timer.start(10);
    }
    bool finished() const { return m_steps.isEmpty(); }

private:
    void poll()
    {
        if (m_steps.isEmpty()) {
            m_timer.stop();
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->inherits(m_steps.first().className) || modal == m_last)
            return;
        m_last = modal;
        Step step = m_steps.takeFirst();
        step.action(modal);
    }

    QList<Step> m_steps;
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

/// The child of that object name (a failure of the test when there is none).
template <class W> W* child(QObject* parent, const char* name)
{
    W* w = parent->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}
