#include "sync/download_worker.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

FoodDownloadWorker::FoodDownloadWorker(QObject* parent) : QObject(parent)
{
    qRegisterMetaType<FoodDownloadResult>("FoodDownloadResult");
}

FoodDownloadWorker::~FoodDownloadWorker()
{
    // The owner may be half destroyed by now: let a run in progress end without telling it.
    blockSignals(true);
    wait();
}

bool FoodDownloadWorker::execute(const FoodDownloadParams& params)
{
    if (m_running)
        return false;
    m_running = true;
    m_result = {};
    QThread* thread = QThread::create([this, params] {
        m_result = download_food_table(params, [this](const QString& text) {
            // Shown on the owner's thread before the run goes on.
            QMetaObject::invokeMethod(
                this, [this, text] { emit statusChanged(text); }, Qt::BlockingQueuedConnection);
        });
    });
    m_thread = thread;
    connect(thread, &QThread::finished, this, &FoodDownloadWorker::runEnded);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return true;
}

void FoodDownloadWorker::runEnded()
{
    if (m_thread)
        m_thread->wait();
    m_running = false;
    m_lastResult = m_result;
    emit finished(m_lastResult);
}

bool FoodDownloadWorker::wait(int msecs)
{
    // The run's status calls need this thread's events, so wait by handling them.
    QDeadlineTimer deadline(msecs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(msecs));
    while (m_running && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return !m_running;
}
