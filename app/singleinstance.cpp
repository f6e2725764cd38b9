#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <QtEndian>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A request: the magic, the length of the rest (big-endian), then the startup id (possibly
// empty) and each path in UTF-8, each followed by a NUL, which neither holds. The answer is
// one byte.
const QByteArray requestMagic("LSP1");
const int headerSize = 8;
const quint32 maximumPayload = 1 << 20;
const char answerTaken = 'Y';
const int requestTimeoutMs = 10000;

QByteArray encodeRequest(const QStringList& paths, const QByteArray& startupId)
{
    QByteArray payload = startupId;
    payload += '\0';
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

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The launcher writes the server time of the user's click into the id: "..._TIME<time>".
quint32 launchTime(const QByteArray& startupId)
{
    const int at = startupId.lastIndexOf("_TIME");
    if (at < 0)
        return 0;
    bool ok = false;
    const quint32 time = startupId.mid(at + 5).toUInt(&ok);
    return ok ? time : 0;
}

// A value of a startup-notification message, quoted when it holds a space, quote or backslash.
QByteArray startupValue(const QByteArray& value)
{
    if (!value.contains(' ') && !value.contains('"') && !value.contains('\\'))
        return value;
    QByteArray quoted = value;
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + quoted + '"';
}

// The window manager's activation request and the end of the launch's feedback, as the
// freedesktop startup-notification and window-manager specifications describe them, over a
// connection of our own (Qt keeps its own to itself).
void activateOnX11(QWindow* window, const QByteArray& startupId)
{
    int screen = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection)) {
        qWarning("SingleInstance: cannot reach the X server to bring the window to the front");
        xcb_disconnect(connection);
        return;
    }
    const xcb_window_t id = xcb_window_t(window->winId());
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr), std::free);
    if (!geometry) {
        xcb_disconnect(connection);
        return;
    }
    const xcb_window_t root = geometry->root;

    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, internAtom(connection, "_NET_STARTUP_ID"),
                        internAtom(connection, "UTF8_STRING"), 8, uint32_t(startupId.size()),
                        startupId.constData());

    xcb_client_message_event_t activate = {};
    activate.response_type = XCB_CLIENT_MESSAGE;
    activate.format = 32;
    activate.window = id;
    activate.type = internAtom(connection, "_NET_ACTIVE_WINDOW");
    activate.data.data32[0] = 1; // from an application
    activate.data.data32[1] = launchTime(startupId);
    activate.data.data32[2] = XCB_NONE;
    xcb_send_event(connection, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&activate));

    // The message goes in pieces of 20 bytes, its closing NUL included.
    const QByteArray message = "remove: ID=" + startupValue(startupId);
    const int length = message.size() + 1;
    xcb_client_message_event_t piece = {};
    piece.response_type = XCB_CLIENT_MESSAGE;
    piece.format = 8;
    piece.window = id;
    piece.type = internAtom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = internAtom(connection, "_NET_STARTUP_INFO");
    for (int sent = 0; sent < length; sent += 20) {
        std::memset(piece.data.data8, 0, sizeof piece.data.data8);
        std::memcpy(piece.data.data8, message.constData() + sent, size_t(qMin(20, length - sent)));
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&piece));
        piece.type = more;
    }
    // A round trip before hanging up: the server may drop requests it has not yet handled
    // from a connection that closes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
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

SingleInstance::Claim SingleInstance::claim(const QStringList& paths, const QByteArray& startupId,
                                            int timeoutMs)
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
        if (handOver(paths, startupId, int(qMax<qint64>(deadline.remainingTime(), 0))))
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
    QList<QByteArray> fields = socket->read(length).split('\0');
    const QByteArray startupId = fields.takeFirst();
    QStringList paths;
    for (const QByteArray& path : qAsConst(fields))
        if (!path.isEmpty())
            paths << QString::fromUtf8(path);
    socket->setProperty("answered", true);
    socket->write(&answerTaken, 1);
    socket->flush();
    socket->disconnectFromServer();
    emit pathsReceived(paths, startupId);
}

bool SingleInstance::handOver(const QStringList& paths, const QByteArray& startupId, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 1000))))
        return false;
    socket.write(encodeRequest(paths, startupId));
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

void SingleInstance::activate(QWindow* window, const QByteArray& startupId)
{
    if (!window)
        return;
    window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !startupId.isEmpty())
        activateOnX11(window, startupId);
    else
        window->requestActivate();
}
