#include "gitprocess.h"

#include "gitprocessqueue.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// pidfd_open(2): glibc 2.36 has no wrapper; Linux has the call since 5.3.
int openPidFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    Q_UNUSED(pid);
    errno = ENOSYS;
    return -1;
#endif
}

// A write to a child that has ended would kill this program with SIGPIPE. The signal is held
// back for the write and a pending one taken away again, so the write only fails with EPIPE;
// nothing changes for the rest of the program (whose handlers may be anybody's).
ssize_t writeWithoutSigPipe(int descriptor, const char* data, size_t size)
{
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const ssize_t written = ::write(descriptor, data, size);
    const int error = errno;
    if (written < 0 && error == EPIPE && !sigismember(&previous, SIGPIPE)) {
        const timespec noWait = {0, 0};
        while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return written;
}

void setNonBlocking(int descriptor)
{
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

// Owns the C strings that posix_spawn takes.
class CStringList
{
public:
    explicit CStringList(const QList<QByteArray>& strings)
        : myStrings(strings)
    {
        for (QByteArray& string : myStrings)
            myPointers.push_back(string.data());
        myPointers.push_back(nullptr);
    }
    char* const* data() { return myPointers.data(); }

private:
    QList<QByteArray> myStrings;
    std::vector<char*> myPointers;
};

// How far below this program a background git runs: the window wins every contest for the
// processor, and git still has whatever the window leaves, which is nearly all of it.
constexpr int backgroundNiceness = 10;

// posix_spawn cannot set a niceness, so it is set at once after the start, while the child is
// still loading git; the threads git starts later inherit it. Best effort: a child that has
// already ended or a system that refuses leaves git at the program's own priority.
void lowerPriority(pid_t pid)
{
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    if (errno != 0)
        return;
    ::setpriority(PRIO_PROCESS, id_t(pid), qMin(own + backgroundNiceness, 19));
}

} // namespace

GitProcess::GitProcess(QObject* parent)
    : QObject(parent)
{
}

GitProcess::~GitProcess()
{
    if (myWaiting)
        GitProcessQueue::instance()->withdraw(this);
    if (myPid > 0) {
        myStopRequested = true;
        ::kill(myPid, SIGKILL);
        reap(true);
    }
    closeAll();
}

bool GitProcess::start(const QString& program, const QStringList& arguments,
                       const QString& workingDirectory)
{
    if (myPid > 0 || myWaiting)
        return false;
    myProgram = program;
    myArguments = arguments;
    myDirectory = workingDirectory;
    myStartFailed = false;
    GitProcessQueue* queue = GitProcessQueue::instance();
    if (myQueued && thread() == queue->thread())
        return queue->submit(this);
    return spawn() == Started;
}

GitProcess::SpawnResult GitProcess::spawn()
{
    // What the system hands out again once others give it back.
    const auto failure = [](int error) {
        return error == EMFILE || error == ENFILE || error == EAGAIN || error == ENOMEM
                       || error == ENOBUFS
                   ? TryAgain
                   : Failed;
    };
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int error[2] = {-1, -1};
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0
        || ::pipe2(error, O_CLOEXEC) != 0) {
        const int pipeError = errno;
        myError = QString::fromLocal8Bit(std::strerror(pipeError));
        for (int descriptor : {input[0], input[1], output[0], output[1], error[0], error[1]}) {
            if (descriptor >= 0)
                ::close(descriptor);
        }
        return failure(pipeError);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error[1], STDERR_FILENO);
    const QByteArray directory = QFile::encodeName(myDirectory);
    if (!directory.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.constData());

    // The child starts with default signal handling and nothing blocked, whatever this
    // program set up for itself.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGQUIT})
        sigaddset(&defaults, signal);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    QList<QByteArray> argumentBytes{QFile::encodeName(myProgram)};
    for (const QString& argument : qAsConst(myArguments))
        argumentBytes.append(argument.toLocal8Bit());
    QList<QByteArray> environmentBytes;
    for (const QString& variable : qAsConst(myEnvironment))
        environmentBytes.append(variable.toLocal8Bit());
    CStringList argv(argumentBytes);
    CStringList envp(environmentBytes);

    pid_t pid = -1;
    const int result = ::posix_spawn(&pid, argumentBytes.first().constData(), &actions,
                                     &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    if (result != 0) {
        myError = QString::fromLocal8Bit(std::strerror(result));
        ::close(input[1]);
        ::close(output[0]);
        ::close(error[0]);
        return failure(result);
    }

    if (myLowPriority)
        lowerPriority(pid);
    myPid = pid;
    GitProcessQueue::instance()->childStarted();
    myInput = input[1];
    myOutput = output[0];
    myErrorChannel = error[0];
    for (int descriptor : {myInput, myOutput, myErrorChannel})
        setNonBlocking(descriptor);
    myOutputNotifier = new QSocketNotifier(myOutput, QSocketNotifier::Read, this);
    connect(myOutputNotifier, &QSocketNotifier::activated, this, [this] { readChannel(Output); });
    // git writes its output in blocks of a few KiB. Woken for each, this program would spend
    // more on waking than on reading a long log; with room for a few milliseconds of output in
    // the pipe it reads once per pause instead, and git never waits for it.
    if (::fcntl(myOutput, F_SETPIPE_SZ, 1 << 20) >= (1 << 20)) {
        myOutputPause = new QTimer(this);
        myOutputPause->setSingleShot(true);
        myOutputPause->setTimerType(Qt::PreciseTimer);
        myOutputPause->setInterval(2);
        connect(myOutputPause, &QTimer::timeout, this, [this] {
            if (myOutputNotifier)
                myOutputNotifier->setEnabled(true);
        });
    }
    myErrorNotifier = new QSocketNotifier(myErrorChannel, QSocketNotifier::Read, this);
    connect(myErrorNotifier, &QSocketNotifier::activated, this, [this] { readChannel(Error); });
    myPidFd = openPidFd(pid);
    if (myPidFd >= 0) {
        myPidNotifier = new QSocketNotifier(myPidFd, QSocketNotifier::Read, this);
        connect(myPidNotifier, &QSocketNotifier::activated, this, [this] { childEnded(); });
    }
    if (!myPendingInput.isEmpty() || myCloseInput)
        writeInput();
    return Started;
}

void GitProcess::reportFailedStart(bool startFailed)
{
    myStartFailed = startFailed;
    myExitCode = -1;
    myExitStatus = QProcess::CrashExit;
    // Not from inside the queue's own loop: a receiver may start or end other children.
    QMetaObject::invokeMethod(
        this, [this] { emit finished(myExitCode, myExitStatus); }, Qt::QueuedConnection);
}

void GitProcess::readChannel(Channel channel)
{
    int* descriptor = channel == Output ? &myOutput : &myErrorChannel;
    QSocketNotifier** notifier = channel == Output ? &myOutputNotifier : &myErrorNotifier;
    QByteArray* buffer = channel == Output ? &myOutputBuffer : &myErrorBuffer;
    if (*descriptor < 0)
        return;
    bool got = false;
    bool ended = false;
    char chunk[65536];
    for (;;) {
        const ssize_t length = ::read(*descriptor, chunk, sizeof chunk);
        if (length > 0) {
            if (channel == Output) {
                buffer->append(chunk, int(length));
                got = true;
            } else {
                const QByteArray lines = myErrorFilter.add(QByteArray(chunk, int(length)));
                appendError(lines);
                got = got || !lines.isEmpty();
            }
            continue;
        }
        if (length < 0 && errno == EINTR)
            continue;
        ended = length == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
    }
    if (ended) {
        closeDescriptor(descriptor, notifier);
        if (channel == Error) {
            const QByteArray rest = myErrorFilter.finish();
            appendError(rest);
            got = got || !rest.isEmpty();
        }
    } else if (got && channel == Output && myOutputPause && myOutputNotifier) {
        myOutputNotifier->setEnabled(false);
        myOutputPause->start();
    }
    if (got) {
        if (channel == Output)
            emit readyReadStandardOutput();
        else
            emit readyReadStandardError();
    }
    // Without a pidfd the child's end shows as the end of both of its channels.
    if (myPidFd < 0 && myPid > 0 && myOutput < 0 && myErrorChannel < 0)
        childEnded();
}

void GitProcess::appendError(const QByteArray& text)
{
    if (text.isEmpty())
        return;
    myErrorBuffer.append(text);
    myErrorLineOpen = !text.endsWith('\n');
}

QByteArray GitProcess::readAllStandardOutput()
{
    QByteArray data;
    data.swap(myOutputBuffer);
    return data;
}

QByteArray GitProcess::readAllStandardError()
{
    QByteArray data;
    data.swap(myErrorBuffer);
    return data;
}

void GitProcess::write(const QByteArray& data)
{
    myPendingInput += data;
    writeInput();
}

void GitProcess::closeWriteChannel()
{
    myCloseInput = true;
    writeInput();
}

void GitProcess::writeInput()
{
    if (myInput < 0)
        return;
    while (!myPendingInput.isEmpty()) {
        const ssize_t written = writeWithoutSigPipe(myInput, myPendingInput.constData(),
                                                    size_t(myPendingInput.size()));
        if (written > 0) {
            myPendingInput.remove(0, int(written));
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!myInputNotifier) {
                myInputNotifier = new QSocketNotifier(myInput, QSocketNotifier::Write, this);
                connect(myInputNotifier, &QSocketNotifier::activated, this, [this] { writeInput(); });
            }
            myInputNotifier->setEnabled(true);
            return;
        }
        // The child does not read its input any more (it ended, or closed it).
        myPendingInput.clear();
        myCloseInput = true;
        break;
    }
    if (myInputNotifier)
        myInputNotifier->setEnabled(false);
    if (myCloseInput)
        closeDescriptor(&myInput, &myInputNotifier);
}

// Everything the child wrote before it ended is in its pipes now: read it, then report the end.
void GitProcess::childEnded()
{
    if (myPid <= 0)
        return;
    readChannel(Output);
    readChannel(Error);
    if (myPid <= 0)
        return; // reported while reading
    reap(true);
}

void GitProcess::reap(bool block)
{
    if (myPid <= 0)
        return;
    int status = 0;
    pid_t done;
    do {
        done = ::waitpid(myPid, &status, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    if (done == 0)
        return;
    myPid = -1;
    GitProcessQueue::instance()->childEnded(myQueued);
    // An unfinished last line of a channel that a grandchild still holds open.
    QByteArray rest = myErrorFilter.finish();
    // git cannot say that it was killed; its messages end with that, so that every report of
    // the failure says why (a signal this program sent is its own business).
    if (done > 0 && WIFSIGNALED(status) && !myStopRequested) {
        if (!rest.isEmpty() ? !rest.endsWith('\n') : myErrorLineOpen)
            rest += '\n';
        rest += signalMessage(WTERMSIG(status));
    }
    if (!rest.isEmpty()) {
        appendError(rest);
        emit readyReadStandardError();
    }
    if (done > 0 && WIFEXITED(status)) {
        myExitCode = WEXITSTATUS(status);
        myExitStatus = QProcess::NormalExit;
    } else {
        myExitCode = -1;
        myExitStatus = QProcess::CrashExit;
    }
    closeDescriptor(&myPidFd, &myPidNotifier);
    closeDescriptor(&myInput, &myInputNotifier);
    emit finished(myExitCode, myExitStatus);
}

bool GitProcess::waitForFinished(int milliseconds)
{
    if (myWaiting) {
        GitProcessQueue::instance()->withdraw(this);
        if (spawn() != Started) {
            myStartFailed = true;
            myExitCode = -1;
            myExitStatus = QProcess::CrashExit;
            emit finished(myExitCode, myExitStatus);
            return true;
        }
    }
    QElapsedTimer timer;
    timer.start();
    while (myPid > 0) {
        std::vector<pollfd> descriptors;
        if (myOutput >= 0)
            descriptors.push_back({myOutput, POLLIN, 0});
        if (myErrorChannel >= 0)
            descriptors.push_back({myErrorChannel, POLLIN, 0});
        if (myPidFd >= 0)
            descriptors.push_back({myPidFd, POLLIN, 0});
        if (myInput >= 0 && !myPendingInput.isEmpty())
            descriptors.push_back({myInput, POLLOUT, 0});
        const int left = milliseconds < 0 ? -1 : int(qMax<qint64>(0, milliseconds - timer.elapsed()));
        if (descriptors.empty()) {
            reap(true);
            break;
        }
        const int ready = ::poll(descriptors.data(), nfds_t(descriptors.size()), left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return myPid <= 0;
        for (const pollfd& entry : descriptors) {
            if (!entry.revents)
                continue;
            if (entry.fd == myOutput)
                readChannel(Output);
            else if (entry.fd == myErrorChannel)
                readChannel(Error);
            else if (entry.fd == myInput)
                writeInput();
            else if (entry.fd == myPidFd)
                childEnded();
        }
    }
    return true;
}

void GitProcess::terminate()
{
    if (myWaiting) {
        GitProcessQueue::instance()->withdraw(this);
        reportFailedStart(false);
        return;
    }
    if (myPid <= 0)
        return;
    myStopRequested = true;
    ::kill(myPid, SIGTERM);
}

QByteArray GitProcess::signalMessage(int signal)
{
    const char* abbreviation = ::sigabbrev_np(signal);
    const char* description = ::strsignal(signal);
    QByteArray name = abbreviation ? QByteArray("SIG") + abbreviation : QByteArray::number(signal);
    if (description)
        name += QByteArray(" (") + description + ')';
    return "git was ended by the signal " + name + ".\n";
}

void GitProcess::closeDescriptor(int* descriptor, QSocketNotifier** notifier)
{
    if (*notifier) {
        (*notifier)->setEnabled(false);
        (*notifier)->deleteLater();
        *notifier = nullptr;
    }
    if (*descriptor >= 0) {
        ::close(*descriptor);
        *descriptor = -1;
    }
}

void GitProcess::closeAll()
{
    closeDescriptor(&myInput, &myInputNotifier);
    closeDescriptor(&myOutput, &myOutputNotifier);
    closeDescriptor(&myErrorChannel, &myErrorNotifier);
    closeDescriptor(&myPidFd, &myPidNotifier);
}
