#pragma once

#include <QList>
#include <QObject>

#include <atomic>

class GitProcess;
class QTimer;

// The git children of this program: how many are alive, and the turn of those that can wait.
//
// A child that waits its turn (GitProcess::setQueued: the window's reads) starts only while fewer
// than limit() children are alive; beyond that it waits in line, first come first served, and
// starts when another child has ended. A start that fails for want of a resource the system
// hands out again (descriptors, processes, memory) stays first in line and is tried again when a
// child ends, or after a pause that grows while nothing ends: it is never dropped. Any other
// failure (no such program or folder) ends the child as a failed start.
//
// Every child counts, also one that does not wait (a command the user runs, a blocking run, a run
// in a worker thread), so that reads make room for them. One instance serves the program; it
// lives in the main thread, where the children that wait are started.
class GitProcessQueue : public QObject
{
    Q_OBJECT
public:
    static GitProcessQueue* instance();

    // A few per core: git reads are bound by the disk and the processor alike, and more of them
    // at once only share the same cores.
    static int defaultLimit();
    int limit() const { return myLimit; }
    void setLimit(int children);

    int running() const { return myRunning; }
    int waiting() const { return myWaiting.size(); }
    // The most children alive at once since the last resetPeak().
    int peakRunning() const { return myPeak; }
    void resetPeak() { myPeak = myRunning.load(); }
    // Children started since the program started.
    int startedCount() const { return myStarted; }

signals:
    // A child that did not wait its turn (a command of the program's own, as opposed to a read
    // in the background) has ended; told in this object's thread.
    void commandEnded();

private:
    friend class GitProcess;

    explicit GitProcessQueue(QObject* parent = nullptr);

    // Starts `process` now when there is room, else queues it; false when it cannot start at all.
    bool submit(GitProcess* process);
    // A waiting process that goes, or that is started out of turn.
    void withdraw(GitProcess* process);
    // Any thread: a child was born or has been reaped.
    void childStarted();
    void childEnded(bool queued);

    void startWaiting();
    void retryLater();

    QList<GitProcess*> myWaiting;
    QTimer* myRetry;
    int myRetryDelayMs = 0;
    int myLimit;
    std::atomic<int> myRunning{0};
    std::atomic<int> myPeak{0};
    std::atomic<int> myStarted{0};
};
