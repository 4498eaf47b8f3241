#pragma once

#include "sync/food_download.h"

#include <QObject>
#include <QPointer>

class QThread;

/**
 * The worker of the food-table download: one run at a time on its own thread, with its own
 * database connection and HTTP client. The object itself lives on its owner's
 * (user-interface) thread; statusChanged and finished are emitted there. The run waits
 * until every statusChanged has been handled, so a caption set from it is shown in order.
 */
class FoodDownloadWorker : public QObject
{
    Q_OBJECT
public:
    explicit FoodDownloadWorker(QObject* parent = nullptr);
    /// Waits for a run in progress to end.
    ~FoodDownloadWorker() override;

    /// Starts a run at once; false (and nothing happens) while one is running.
    bool execute(const FoodDownloadParams& params);
    bool isRunning() const { return m_running; }
    /// Handles events until the current run has ended or msecs passed (-1: no limit);
    /// true when no run is going on afterwards.
    bool wait(int msecs = -1);
    /// The result of the last finished run.
    const FoodDownloadResult& lastResult() const { return m_lastResult; }

signals:
    /// A status text of the run (the main window shows it as its caption).
    void statusChanged(const QString& text);
    /// The run has ended (the main window enables its menu item again).
    void finished(const FoodDownloadResult& result);

private:
    void runEnded();

    QPointer<QThread> m_thread;
    bool m_running = false;
    FoodDownloadResult m_result; ///< written by the run's thread, read after it ended
    FoodDownloadResult m_lastResult;
};
