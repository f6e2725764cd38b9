#pragma once

#include "credentialfilter.h"

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <sys/types.h>

class QSocketNotifier;
class QTimer;

// One child process started with posix_spawn. QProcess forks, and a fork copies the page tables
// of the whole program: with the diffs of a big repository in memory every git run would cost
// tens of milliseconds before git even starts. The child's output arrives through the event loop
// as with QProcess; its end is seen through a pidfd (or, on kernels without one, through the end
// of its output). Every child is counted by the GitProcessQueue.
class GitProcess : public QObject
{
    Q_OBJECT
public:
    explicit GitProcess(QObject* parent = nullptr);
    // A child still running is killed and reaped; one still waiting its turn leaves the line.
    ~GitProcess() override;

    // "NAME=value" entries; the child gets exactly these.
    void setEnvironment(const QStringList& environment) { myEnvironment = environment; }
    // False when the child cannot be started (no such program or folder); errorString() says why.
    // A queued child may start later: should it then fail to start, it ends as a crash with
    // startFailed() true.
    bool start(const QString& program, const QStringList& arguments,
               const QString& workingDirectory);
    QString errorString() const { return myError; }
    bool startFailed() const { return myStartFailed; }
    // A child started after this runs niced below this program, so that on a busy machine the
    // window keeps its share of the processor while git reads in the background.
    void setLowPriority(bool low) { myLowPriority = low; }
    // A child started after this waits its turn in the GitProcessQueue (from the main thread).
    void setQueued(bool queued) { myQueued = queued; }
    bool isWaiting() const { return myWaiting; }

    QByteArray readAllStandardOutput();
    QByteArray readAllStandardError();
    // Written as the child reads, so a big input cannot block the program.
    void write(const QByteArray& data);
    void closeWriteChannel();

    // Waits (without the event loop) until the child has ended; false on time-out. A child
    // still waiting its turn starts at once.
    bool waitForFinished(int milliseconds);
    bool isRunning() const { return myPid > 0; }
    // A child that still waits its turn does not start; it ends as a crash.
    void terminate();

    int exitCode() const { return myExitCode; }
    // The line that ends the error output of a git killed by `signal`, e.g. "git was ended by
    // the signal SIGKILL (Killed)."
    static QByteArray signalMessage(int signal);
    QProcess::ExitStatus exitStatus() const { return myExitStatus; }

signals:
    void readyReadStandardOutput();
    void readyReadStandardError();
    void finished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    friend class GitProcessQueue;
    enum Channel { Output, Error };
    // TryAgain: the system lacked a resource it hands out again (descriptors, processes).
    enum SpawnResult { Started, TryAgain, Failed };

    SpawnResult spawn();
    // Ends a child that waited its turn as a crash, later: it could not be started (or it was
    // terminated before it could).
    void reportFailedStart(bool startFailed = true);

    void readChannel(Channel channel);
    void appendError(const QByteArray& text);
    void writeInput();
    void childEnded();
    void reap(bool block);
    void closeDescriptor(int* descriptor, QSocketNotifier** notifier);
    void closeAll();

    QStringList myEnvironment;
    QString myProgram;
    QStringList myArguments;
    QString myDirectory;
    QString myError;
    pid_t myPid = -1;
    int myInput = -1;
    int myOutput = -1;
    int myErrorChannel = -1;
    int myPidFd = -1;
    QSocketNotifier* myInputNotifier = nullptr;
    QSocketNotifier* myOutputNotifier = nullptr;
    QSocketNotifier* myErrorNotifier = nullptr;
    QSocketNotifier* myPidNotifier = nullptr;
    // With a big output pipe the output is read at most once per pause: git writes on without
    // waking this program for each block it writes.
    QTimer* myOutputPause = nullptr;
    QByteArray myOutputBuffer;
    QByteArray myErrorBuffer;
    // git's error channel is its messages for people; they reach the program without the
    // passwords that addresses in them may carry.
    CredentialFilter myErrorFilter;
    bool myErrorLineOpen = false; // the error output so far ends inside a line
    QByteArray myPendingInput;
    bool myCloseInput = false;
    bool myLowPriority = false;
    bool myStopRequested = false; // this program ends the child (terminate(), destruction)
    bool myQueued = false;
    bool myWaiting = false;
    bool myStartFailed = false;
    int myExitCode = 0;
    QProcess::ExitStatus myExitStatus = QProcess::NormalExit;
};
