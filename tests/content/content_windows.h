#pragma once

// What the content window tests share: the test fixture with a service context, waiting for
// pages and modal windows, scripting the modal editors once their page is ready, grid cells.
#include "app/data_module.h"
#include "content/editor_host.h"
#include "content/tfrm_doctor.h"
#include "content/tfrm_doctor_online.h"
#include "content/tfrm_foodinfo_online.h"
#include "content/tfrm_help.h"
#include "content/tfrm_help_online.h"
#include "content/tfrm_help_show.h"
#include "platform/prompt.h"
#include "platform/settings.h"
#include "testenv.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <functional>
#include <gtest/gtest.h>

#include "content/editor_dialog.h"
#include "modal_steps.h"
#include "qt_print.h"
#include <QElapsedTimer>
#include <QPointer>

// The embedded browser shares OpenGL contexts with the widgets: set before the test's
// application object exists, as the program's start-up does.
inline const bool g_sharedContexts = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

inline QString serviceValue(const QString& sql)
{
    return testenv::adminSql(QStringLiteral("food_service"), sql).section(QLatin1Char('\n'), 1, 1);
}

/// Lines of the test service's request log that name an action.
inline int loggedActions(const QString& action)
{
    QFile f(testenv::sourceDir() + QStringLiteral("/.run/service-test-%1/service.log").arg(testenv::servicePort()));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return int(f.readAll().count(QByteArray("action=") + action.toUtf8() + ' '));
}

/// Waits (running the event loop) until the condition holds or the time is up.
inline bool waitFor(const std::function<bool()>& cond, int ms = 20000)
{
    return QTest::qWaitFor(cond, ms);
}

/// The text of the page a view shows.
inline QString pageText(content_ui::EditorHost* host)
{
    try {
        return host->run_script(QStringLiteral("return document.body ? document.body.innerText : '';")).toString();
    } catch (const std::exception&) {
        return {};
    }
}

/**
 * Runs steps on the modal article editor once its page is ready: the editor runs inside the
 * opener's exec(), so the steps are scheduled before the opener's button is clicked. An editor
 * given as `after` (the one whose steps open the next) is passed over while it exists.
 */
template <class Editor = Tfrm_help> class EditorScript : public QObject
{
public:
    explicit EditorScript(std::function<void(Editor*)> steps, Editor* after = nullptr)
        : m_steps(std::move(steps)), m_after(after)
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            auto* e = qobject_cast<Editor*>(QApplication::activeModalWidget());
            if (!e || (m_after && e == m_after.data()))
                return;
            if (!m_watching) {
                m_watching = true;
                m_clock.start();
                connect(e, &EditorDialog::editorReady, this, [this, e] {
                    m_poll.stop();
                    ran = true;
                    m_steps(e);
                });
            }
            if (m_clock.elapsed() > 30000) {
                m_poll.stop();
                ADD_FAILURE() << "the editor page never became ready";
                e->close();
            }
        });
        m_poll.start(30);
    }
    bool ran = false;

private:
    std::function<void(Editor*)> m_steps;
    QPointer<Editor> m_after;
    QTimer m_poll;
    QElapsedTimer m_clock;
    bool m_watching = false;
};

template <class T> bool navigated(T* w)
{
    return !w->host->page->url().isEmpty();
}

class ContentWindows : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        testenv::resetLocalDb();
        testenv::resetServiceDb();
    }

    void SetUp() override
    {
        ASSERT_TRUE(programDir.isValid());
        dm = std::make_unique<TDataModule1>(AppSettings::instance(), programDir.path());
        QString err;
        ASSERT_TRUE(dm->connect(err)) << err.toStdString();
        prompt::script::enable();
        content_ui::EditorHost::ready_timeout_ms() = 20000;
    }

    void TearDown() override
    {
        prompt::script::disable();
        dm.reset();
    }

    QTemporaryDir programDir;
    std::unique_ptr<TDataModule1> dm;
};

inline QString cellOf(QTableWidget* grid, int row, int col)
{
    const QTableWidgetItem* it = grid->item(row, col);
    return it ? it->text() : QString();
}

inline int rowWithTitle(QTableWidget* grid, const QString& title)
{
    for (int r = 0; r < grid->rowCount(); ++r)
        if (cellOf(grid, r, 1) == title)
            return r;
    return -1;
}
