/*
 * Forwards SIGTERM, SIGINT and SIGHUP to the event loop through a socket pair. The handler writes
 * the signal number as one byte into one end, a socket notifier on the other end wakes the event
 * loop, and readSignal reads the byte and emits terminationRequested. The sockets are at file
 * scope because the handler can reach nothing else. The destructor puts the default handlers back
 * before it closes them.
 */
#include "unixsignalwatcher.h"

#include <QSocketNotifier>
#include <QtDebug>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// -1 marks the pair as not open; the destructor tests index 0 against it.
int signalSockets[2] = {-1, -1};
const int watchedSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Runs in signal context: only write(2) is safe here; the event loop does the rest.
void handleSignal(int signalNumber)
{
    // The watched signal numbers are small, so one byte carries each.
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(signalSockets[0], &byte, 1);
}
} // namespace

UnixSignalWatcher::UnixSignalWatcher(QObject* parent)
    : QObject(parent)
{
    // SOCK_CLOEXEC keeps child processes started later from inheriting the pair.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalSockets) != 0) {
        qCritical("UnixSignalWatcher: socketpair() failed, signals end the program abruptly");
        // No handlers are installed then, so the signals keep their default action.
        return;
    }
    notifier = new QSocketNotifier(signalSockets[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readSignal);

    struct sigaction action = {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the handler interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : watchedSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    struct sigaction action = {};
    // Handlers go back to default before the sockets close, so no later signal writes to a closed
    // descriptor.
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : watchedSignals)
        ::sigaction(signalNumber, &action, nullptr);
    if (signalSockets[0] >= 0) {
        ::close(signalSockets[0]);
        ::close(signalSockets[1]);
        signalSockets[0] = signalSockets[1] = -1;
    }
}

void UnixSignalWatcher::readSignal()
{
    unsigned char byte = 0;
    // Only one byte per activation; bytes left over keep the socket readable, so the notifier
    // fires again for them.
    if (::read(signalSockets[1], &byte, 1) == 1) {
        qInfo("Received signal %d, shutting down", int(byte));
        emit terminationRequested(byte);
    }
}
