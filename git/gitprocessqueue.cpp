#include "gitprocessqueue.h"

#include "gitprocess.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QtDebug>

namespace {

constexpr int firstRetryMs = 20;
constexpr int longestRetryMs = 1000;

} // namespace

GitProcessQueue* GitProcessQueue::instance()
{
    // Made once and kept to the end: children may still be reaped while the program goes down.
    static GitProcessQueue* const queue = [] {
        auto made = new GitProcessQueue;
        if (QCoreApplication* application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        return made;
    }();
    return queue;
}

int GitProcessQueue::defaultLimit()
{
    return qBound(4, 2 * QThread::idealThreadCount(), 8);
}

GitProcessQueue::GitProcessQueue(QObject* parent)
    : QObject(parent)
    , myRetry(new QTimer(this))
    , myLimit(defaultLimit())
{
    myRetry->setSingleShot(true);
    connect(myRetry, &QTimer::timeout, this, &GitProcessQueue::startWaiting);
}

void GitProcessQueue::setLimit(int children)
{
    myLimit = qMax(1, children);
    QMetaObject::invokeMethod(this, &GitProcessQueue::startWaiting, Qt::QueuedConnection);
}

bool GitProcessQueue::submit(GitProcess* process)
{
    bool lacking = false;
    if (myWaiting.isEmpty() && myRunning < myLimit) {
        const GitProcess::SpawnResult result = process->spawn();
        if (result != GitProcess::TryAgain)
            return result == GitProcess::Started;
        lacking = true;
    }
    process->myWaiting = true;
    myWaiting.append(process);
    if (lacking)
        retryLater();
    return true;
}

void GitProcessQueue::withdraw(GitProcess* process)
{
    process->myWaiting = false;
    myWaiting.removeOne(process);
}

void GitProcessQueue::childStarted()
{
    ++myStarted;
    const int now = ++myRunning;
    int peak = myPeak;
    while (now > peak && !myPeak.compare_exchange_weak(peak, now)) {
    }
}

void GitProcessQueue::childEnded(bool queued)
{
    --myRunning;
    // From whichever thread reaped it: the waiting ones start in this object's thread.
    QMetaObject::invokeMethod(this, &GitProcessQueue::startWaiting, Qt::QueuedConnection);
    if (!queued)
        QMetaObject::invokeMethod(this, &GitProcessQueue::commandEnded, Qt::QueuedConnection);
}

void GitProcessQueue::startWaiting()
{
    while (!myWaiting.isEmpty() && myRunning < myLimit) {
        GitProcess* process = myWaiting.first();
        const GitProcess::SpawnResult result = process->spawn();
        if (result == GitProcess::TryAgain) {
            retryLater();
            return;
        }
        withdraw(process);
        if (result == GitProcess::Failed)
            process->reportFailedStart();
    }
    if (myWaiting.isEmpty())
        myRetryDelayMs = 0;
}

// A child that ends frees what the failed start lacked and starts the line again at once; the
// timer is for what others hold (the rest of the system). Said once per shortage, not per try.
void GitProcessQueue::retryLater()
{
    if (myRetryDelayMs == 0) {
        qInfo("GitProcessQueue: git cannot start just now (%s); it starts as soon as the system "
              "has room again",
              qUtf8Printable(myWaiting.first()->errorString()));
    }
    myRetryDelayMs = qBound(firstRetryMs, myRetryDelayMs * 2, longestRetryMs);
    if (!myRetry->isActive())
        myRetry->start(myRetryDelayMs);
}
