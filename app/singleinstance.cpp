#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// A request: the magic, the length of the rest (big-endian), then each path in UTF-8 followed
// by a NUL, which no path holds. The answer is one byte.
const QByteArray requestMagic("LSP1");
const int headerSize = 8;
const quint32 maximumPayload = 1 << 20;
const char answerTaken = 'Y';
const int requestTimeoutMs = 10000;

QByteArray encodeRequest(const QStringList& paths)
{
    QByteArray payload;
    for (const QString& path : paths) {
        payload += path.toUtf8();
        payload += '\0';
    }
    QByteArray request = requestMagic;
    char length[4];
    qToBigEndian(quint32(payload.size()), length);
    request.append(length, sizeof length);
    return request + payload;
}

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent)
{
    // The runtime folder belongs to the user alone (Qt makes sure of its owner and mode), so
    // no other user can reach the socket or take the lock.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    lockPath = folder + QLatin1Char('/') + name + QStringLiteral(".lock");
    serverPath = folder + QLatin1Char('/') + name + QStringLiteral(".socket");
}

SingleInstance::~SingleInstance()
{
    release();
}

QString SingleInstance::nameForSettings(const QString& settingsFile)
{
    const QByteArray hash =
        QCryptographicHash::hash(QFile::encodeName(settingsFile), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("larkspur-") + QString::fromLatin1(hash.left(16));
}

SingleInstance::Claim SingleInstance::claim(const QStringList& paths, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const LockResult lock = tryLock();
        if (lock == Locked) {
            listen();
            return Claimed;
        }
        if (lock == NoLockFile)
            return Claimed; // nothing to coordinate with: run as if alone
        if (handOver(paths, int(qMax<qint64>(deadline.remainingTime(), 0))))
            return HandedOver;
        if (deadline.hasExpired())
            return NoAnswer;
        // The other instance is starting (not listening yet) or ending (not listening any
        // more, but still writing its settings).
        QThread::msleep(50);
    }
}

SingleInstance::LockResult SingleInstance::tryLock()
{
    if (lockFd >= 0)
        return Locked;
    const int fd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning("SingleInstance: cannot open the lock file %s: %s", qUtf8Printable(lockPath),
                 std::strerror(errno));
        return NoLockFile;
    }
    // flock belongs to the open file, so the kernel lets go when the process ends however it
    // ends; O_CLOEXEC keeps git and the terminal's shell from inheriting it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return Busy;
    }
    lockFd = fd;
    return Locked;
}

void SingleInstance::listen()
{
    if (server)
        return;
    // Holding the lock, a socket file that is still there was left by an instance that died.
    QLocalServer::removeServer(serverPath);
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(serverPath)) {
        qWarning("SingleInstance: cannot listen on %s: %s", qUtf8Printable(serverPath),
                 qUtf8Printable(server->errorString()));
        delete server;
        server = nullptr;
        return;
    }
    connect(server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // A peer that never finishes its request does not keep a socket for ever.
            QTimer::singleShot(requestTimeoutMs, socket, [socket] { socket->abort(); });
            readRequest(socket);
        }
    });
}

void SingleInstance::readRequest(QLocalSocket* socket)
{
    if (socket->property("answered").toBool() || socket->bytesAvailable() < headerSize)
        return;
    const QByteArray header = socket->peek(headerSize);
    const quint32 length = qFromBigEndian<quint32>(header.constData() + 4);
    if (!header.startsWith(requestMagic) || length > maximumPayload) {
        qWarning("SingleInstance: dropped a malformed request");
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < headerSize + qint64(length))
        return;
    socket->read(headerSize);
    const QByteArray payload = socket->read(length);
    QStringList paths;
    for (const QByteArray& path : payload.split('\0'))
        if (!path.isEmpty())
            paths << QString::fromUtf8(path);
    socket->setProperty("answered", true);
    socket->write(&answerTaken, 1);
    socket->flush();
    socket->disconnectFromServer();
    emit pathsReceived(paths);
}

bool SingleInstance::handOver(const QStringList& paths, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 1000))))
        return false;
    socket.write(encodeRequest(paths));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(deadline.remainingTime(), 0))))
            return false;
    }
    while (socket.bytesAvailable() < 1) {
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState)
            return false;
        socket.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 0)));
    }
    char answer = 0;
    socket.getChar(&answer);
    return answer == answerTaken;
}

void SingleInstance::stopListening()
{
    if (!server)
        return;
    server->close(); // removes the socket file
    delete server;
    server = nullptr;
}

void SingleInstance::release()
{
    stopListening();
    if (lockFd >= 0) {
        ::close(lockFd);
        lockFd = -1;
    }
}
