/*
 * Runs one child program on a pseudo-terminal and passes its bytes to and from Qt signals. start
 * forks the child with forkpty and hands it a prepared argv and environment. It then watches the
 * non-blocking master with a QSocketNotifier: readReady turns each readable chunk into
 * receivedData, and end of input or a read error into hangUp. hangUp, closeConnection and the
 * destructor each close the master and reap the child. The window size is kept in myWindowSize,
 * given to forkpty at start and pushed again with TIOCSWINSZ on every setWidth or setHeight.
 */
#include "ptyhost.h"

#include <QFile>
#include <QSize>
#include <QSocketNotifier>
#include <QThread>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

// Read directly because the child's environment is built by hand and passed to execve explicitly.
extern char** environ;

namespace {

// The environment of the child: ours with the terminal's variables put over it.
std::vector<QByteArray> childEnvironment()
{
    // Each pair is a name and the value it gets in the child; an inherited variable of the same
    // name is dropped, and an empty value still yields an entry such as LINES=.
    static const char* const overrides[][2] = {
        {"TERM", "xterm-color"}, {"COLORTERM", "xterm"}, {"COLORFGBG", "15;0"},
        {"LINES", ""},           {"COLUMNS", ""},        {"TERMCAP", ""}};
    std::vector<QByteArray> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray variable(*entry);
        const QByteArray name = variable.left(variable.indexOf('='));
        bool overridden = false;
        for (const auto& override : overrides)
            overridden = overridden || name == override[0];
        if (!overridden)
            result.push_back(variable);
    }
    // Appended after the inherited ones, so each of these names appears exactly once.
    for (const auto& override : overrides)
        result.push_back(QByteArray(override[0]) + '=' + override[1]);
    return result;
}

// Writes a message from the child, where nothing that may take a lock is safe to call.
void childMessage(const QByteArray& text, int error)
{
    // Digits come out least significant first and are written in reverse; the loop also stops at
    // 16 digits. Example: error 13 gives '3','1' and is written as 13.
    char number[16];
    int length = 0;
    unsigned value = unsigned(error);
    do {
        number[length++] = char('0' + value % 10);
        value /= 10;
    } while (value && length < int(sizeof(number)));
    // Only raw write calls on stderr, with no buffering or allocation; the results go to one
    // variable only to mark them unused.
    ssize_t ignored = ::write(STDERR_FILENO, text.constData(), size_t(text.size()));
    for (int i = length - 1; i >= 0; --i)
        ignored = ::write(STDERR_FILENO, &number[i], 1);
    ignored = ::write(STDERR_FILENO, "\n", 1);
    Q_UNUSED(ignored)
}

} // namespace

PTYHost::PTYHost(QObject* parent)
    : QObject(parent)
{
}

PTYHost::~PTYHost()
{
    // The notifier goes first so it is not left watching a descriptor that is already closed.
    delete myNotifier;
    myNotifier = nullptr;
    if (myMaster >= 0) {
        ::close(myMaster);
        myMaster = -1;
    }
    if (myChild > 0) {
        // Closing the master hangs the shell up; make sure it is gone and reaped.
        ::kill(myChild, SIGHUP);
        // Polls up to 50 times with 2 ms sleeps, about 100 ms, after SIGHUP; waitpid returns
        // nonzero once the child is reaped or if it fails, and either ends the wait.
        for (int i = 0; i < 50 && myChild > 0; ++i) {
            if (::waitpid(myChild, nullptr, WNOHANG) != 0)
                myChild = -1;
            else
                QThread::msleep(2);
        }
        // Still running after the grace period: SIGKILL cannot be caught, so the blocking waitpid
        // returns.
        if (myChild > 0) {
            ::kill(myChild, SIGKILL);
            ::waitpid(myChild, nullptr, 0);
            myChild = -1;
        }
    }
}

bool PTYHost::start(const QString& workingDirectory, const QString& program,
                    const QStringList& arguments)
{
    // Everything the child needs is prepared here: between fork and exec only
    // async-signal-safe calls are allowed.
    const QByteArray programPath = QFile::encodeName(program);
    // argv[0] is the program path, which execve also uses as the file to run.
    std::vector<QByteArray> argumentBytes{programPath};
    for (const QString& argument : arguments)
        argumentBytes.push_back(argument.toLocal8Bit());
    // These pointers point into argumentBytes and environment, which stay alive in the child until
    // execve.
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> environment = childEnvironment();
    std::vector<char*> envp;
    for (QByteArray& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(workingDirectory);
    // The failure text is built in the parent; the child only writes it and appends errno in
    // decimal.
    const QByteArray execFailure = "PTYHost: failed to execv(" + programPath + ", "
        + arguments.join(QStringLiteral(", ")).toLocal8Bit() + ") errno: ";

    int master = -1;
    // forkpty opens the pair, makes the slave the child's controlling terminal and standard
    // streams, and applies myWindowSize to it.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &myWindowSize);
    if (child < 0) {
        qCritical("PTYHost: failed to forkpty: %s (errno: %i)", strerror(errno), errno);
        return false;
    }
    if (child == 0) {
        // A folder that is gone leaves the shell in the current one; it still works.
        if (!directory.isEmpty() && ::chdir(directory.constData()) != 0) {
        }
        ::execve(argv[0], argv.data(), envp.data());
        childMessage(execFailure, errno);
        // Not 0: a shell that never ran must not look like one that ended normally.
        ::_exit(127);
    }

    // Non-blocking mode makes readReady and writeData get EAGAIN instead of blocking the event
    // loop; FD_CLOEXEC keeps the master out of programs this process runs later.
    myMaster = master;
    myChild = child;
    ::fcntl(myMaster, F_SETFL, ::fcntl(myMaster, F_GETFL) | O_NONBLOCK);
    ::fcntl(myMaster, F_SETFD, FD_CLOEXEC);
    // Only readability is watched; writes are retried inside writeData.
    myNotifier = new QSocketNotifier(myMaster, QSocketNotifier::Read, this);
    connect(myNotifier, &QSocketNotifier::activated, this, &PTYHost::readReady);
    emit connected();
    return true;
}

void PTYHost::readReady()
{
    if (myMaster < 0)
        return;
    // One read of at most 1024 bytes per activation; if more is waiting, the notifier fires again.
    char buffer[1024];
    const ssize_t n = ::read(myMaster, buffer, sizeof(buffer));
    if (n > 0) {
        emit receivedData(QByteArray(buffer, int(n)));
        return;
    }
    // EAGAIN is a wakeup with nothing to read and EINTR an interrupted read; both wait for the
    // next activation.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Linux reports the end of the child's side as EIO: that is a normal hang-up.
    if (n == 0 || errno == EIO) {
        hangUp(0);
        return;
    }
    // errno is saved before qCritical, which may change it.
    const int error = errno;
    qCritical("PTYHost: read error (errno %u)", unsigned(error));
    hangUp(error);
}

void PTYHost::hangUp(int errorCode)
{
    if (myNotifier) {
        myNotifier->setEnabled(false);
        // deleteLater rather than delete, because hangUp runs from readReady inside the notifier's
        // activated signal.
        myNotifier->deleteLater();
        myNotifier = nullptr;
    }
    if (myMaster >= 0) {
        ::close(myMaster);
        myMaster = -1;
    }
    reapChild();
    emit connectionClosed(errorCode);
}

void PTYHost::reapChild()
{
    if (myChild <= 0)
        return;
    // With WNOHANG, 0 means the child still runs: it then gets SIGHUP and is waited for with no
    // time limit. If it was already reaped or waitpid fails, nothing more is done.
    if (::waitpid(myChild, nullptr, WNOHANG) == 0) {
        ::kill(myChild, SIGHUP);
        ::waitpid(myChild, nullptr, 0);
    }
    myChild = -1;
}

void PTYHost::writeData(const QByteArray& data)
{
    if (myMaster < 0) {
        qCritical("PTYHost: failed to write to child, fd < 0");
        return;
    }
    const char* bytes = data.constData();
    qsizetype left = data.size();
    // Counts EAGAIN retries: up to 1000 sleeps of 1 ms, about one second, before the rest is given
    // up.
    int waits = 0;
    // write may take only part of the data; the pointer and count advance by what it took.
    // Example: 5000 bytes with 4096 accepted leave 904 for the next pass.
    while (left > 0) {
        const ssize_t n = ::write(myMaster, bytes, size_t(left));
        if (n > 0) {
            bytes += n;
            left -= n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && waits++ < 1000) {
            // The shell is slow to read; give it a moment rather than drop input.
            QThread::msleep(1);
            continue;
        }
        // Reached on any other error, on a zero return, or once the retries are used up; the
        // remaining bytes are not written.
        qCritical("PTYHost: failed to writo to child, n < 0, errno: %i", errno);
        return;
    }
}

// Values are clamped to what winsize's unsigned short fields hold, and columns never go below 1.
// Example: columns 0 becomes 1, pixelWidth 70000 becomes 65535.
void PTYHost::setWidth(int columns, int pixelWidth)
{
    myWindowSize.ws_col = ushort(qBound(1, columns, 0xffff));
    myWindowSize.ws_xpixel = ushort(qBound(0, pixelWidth, 0xffff));
    applyWindowSize();
}

void PTYHost::setHeight(int lines, int pixelHeight)
{
    myWindowSize.ws_row = ushort(qBound(1, lines, 0xffff));
    myWindowSize.ws_ypixel = ushort(qBound(0, pixelHeight, 0xffff));
    applyWindowSize();
}

QSize PTYHost::size() const
{
    return QSize(myWindowSize.ws_col, myWindowSize.ws_row);
}

// Before start there is no master; the size is only stored and reaches forkpty later.
void PTYHost::applyWindowSize()
{
    if (myMaster >= 0 && ::ioctl(myMaster, TIOCSWINSZ, &myWindowSize) != 0)
        qCritical("PTYHost: failed to set the window size (errno: %i)", errno);
}

void PTYHost::closeConnection()
{
    // Deletes the notifier at once, where hangUp uses deleteLater, and always reports error code
    // 0.
    delete myNotifier;
    myNotifier = nullptr;
    if (myMaster >= 0) {
        ::close(myMaster);
        myMaster = -1;
    }
    reapChild();
    emit connectionClosed(0);
}
