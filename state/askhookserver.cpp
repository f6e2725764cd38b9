#include "askhookserver.h"

#include "appstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>
#include <QUuid>

Q_LOGGING_CATEGORY(lcAskHook, "tessaly.ask_hook")

namespace {

QString defaultHookDirectory;

const QString passHookName = QStringLiteral("Larkspur--ask-pass-hook");
const QString yesNoHookName = QStringLiteral("Larkspur--ask-yesno-hook");

// The prompt programs are helpers, not commands: installed, they are in libexec/larkspur, found
// from the program's folder so that an installation may be moved; in a build tree they are
// built beside the program.
QString hookDirectoryOf(const QString& programFolder)
{
    const QString installed =
        QDir::cleanPath(programFolder + QLatin1Char('/') + QStringLiteral(LARKSPUR_HOOK_DIR_FROM_PROGRAM));
    return QFileInfo(installed + QLatin1Char('/') + passHookName).isExecutable() ? installed : programFolder;
}

// Ten characters of a fresh random UUID: a new name at every start.
QString generateUUIDName()
{
    QString name = QUuid::createUuid().toString();
    name.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    return name.left(10);
}

// The user's runtime folder is private to the user; without one the socket goes where Qt puts
// local sockets. A socket path is limited in length, so a very deep runtime folder is passed by.
QString socketFolder()
{
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && runtime.toLocal8Bit().size() < 64)
        return QDir(runtime).absolutePath();
    return QDir::tempPath();
}

} // namespace

// Whether the question of one connection got its answer: when the box lets go of its answer
// function without calling it (closed, replaced, or never shown), the asker is told "no answer".
// Posted, because the box lets go in the middle of its own bookkeeping.
struct AskHookServer::AnswerTicket
{
    AnswerTicket(AskHookServer* server, quint64 id)
        : server(server)
        , id(id)
    {
    }
    ~AnswerTicket()
    {
        if (answered || !server)
            return;
        QPointer<AskHookServer> target = server;
        const quint64 connection = id;
        QMetaObject::invokeMethod(
            target.data(),
            [target, connection] {
                if (target)
                    target->unanswered(connection);
            },
            Qt::QueuedConnection);
    }

    QPointer<AskHookServer> server;
    quint64 id;
    bool answered = false;
};

AskHookServer::AskHookServer(AppState* state, QObject* parent)
    : QObject(parent)
    , myState(state)
    , myServer(new QLocalServer(this))
    , myHookDirectory(defaultHookDirectory.isEmpty() ? hookDirectoryOf(QCoreApplication::applicationDirPath())
                                                     : defaultHookDirectory)
{
    myServerName = socketFolder() + QStringLiteral("/Larkspur_%1_askhook_name").arg(generateUUIDName());
    // Qt makes the socket in a private folder, sets its mode and only then moves it into place,
    // so there is no moment in which another user could connect.
    myServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(myServer, &QLocalServer::newConnection, this, &AskHookServer::acceptConnections);
}

AskHookServer::~AskHookServer()
{
    // Questions still waiting are taken back; while the controller itself is being destroyed
    // (it owns this server) it is no longer there to ask.
    const auto ids = myConnections.keys();
    for (quint64 id : ids) {
        Connection& connection = myConnections[id];
        if (myState && connection.stage == Stage::Asking && connection.boxId)
            myState->cancelBox(connection.boxId);
        connection.socket->disconnect(this);
        connection.socket->abort();
    }
    myConnections.clear();
}

void AskHookServer::setDefaultHookDirectory(const QString& directory)
{
    defaultHookDirectory = directory;
}

bool AskHookServer::listen()
{
    if (myServer->isListening())
        return true;
    // What a developer pastes into a shell to run a hook program by hand.
    if (lcAskHook().isInfoEnabled()) {
        qCInfo(lcAskHook, "export LARKSPUR_HOOK_CONNECTION=%s", qUtf8Printable(myServerName));
        qCInfo(lcAskHook, "export GIT_ASKPASS=%s/%s", qUtf8Printable(myHookDirectory), qUtf8Printable(passHookName));
    }
    QLocalServer::removeServer(myServerName);
    if (!myServer->listen(myServerName)) {
        qCritical("ask-hook Error: Failed to listen");
        qCInfo(lcAskHook, "AskHookServer::listen(): %s: %s", qUtf8Printable(myServerName),
               qUtf8Printable(myServer->errorString()));
        return false;
    }
    return true;
}

bool AskHookServer::isListening() const
{
    return myServer->isListening();
}

QMap<QString, QString> AskHookServer::environment() const
{
    const QString passHook = myHookDirectory + QLatin1Char('/') + passHookName;
    QMap<QString, QString> variables;
    variables.insert(QStringLiteral("LARKSPUR_HOOK_CONNECTION"), myServerName);
    variables.insert(QStringLiteral("GIT_ASKPASS"), passHook);
    variables.insert(QStringLiteral("SSH_ASKPASS"), passHook);
    variables.insert(QStringLiteral("GIT_ASK_YESNO"),
                     myHookDirectory + QLatin1Char('/') + yesNoHookName);
    // Without a display ssh ignores SSH_ASKPASS, and with a terminal it asks there: either way
    // the question would never reach the user. Always through the hook.
    variables.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
    // When the user gives no answer git must stop, not ask again on a terminal nobody watches.
    variables.insert(QStringLiteral("GIT_TERMINAL_PROMPT"), QStringLiteral("0"));
    return variables;
}

void AskHookServer::acceptConnections()
{
    while (QLocalSocket* socket = myServer->nextPendingConnection()) {
        const quint64 id = ++myLastId;
        Connection connection;
        connection.socket = socket;
        // Qt stops reading from the socket when this much waits, so a flood costs nothing.
        socket->setReadBufferSize(maximumMessageSize + 2);
        connection.deadline = new QTimer(socket);
        connection.deadline->setSingleShot(true);
        connection.quiet = new QTimer(socket);
        connection.quiet->setSingleShot(true);
        myConnections.insert(id, connection);

        connect(connection.deadline, &QTimer::timeout, this, [this, id] {
            const auto it = myConnections.constFind(id);
            if (it == myConnections.cend())
                return;
            if (it->stage == Stage::Reading)
                drop(id, "no message in time");
            else if (it->stage == Stage::Closing)
                drop(id, "the answer was not taken");
        });
        connect(connection.quiet, &QTimer::timeout, this, [this, id] {
            const auto it = myConnections.find(id);
            if (it != myConnections.end() && it->stage == Stage::Reading)
                messageComplete(id, it->buffer);
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, id] { readMessage(id); });
        connect(socket, &QLocalSocket::disconnected, this, [this, id] { forget(id); });

        connection.deadline->start(myMessageTimeout);
        if (socket->bytesAvailable() > 0)
            readMessage(id);
        else if (socket->state() != QLocalSocket::ConnectedState)
            forget(id);
    }
}

void AskHookServer::readMessage(quint64 id)
{
    const auto it = myConnections.find(id);
    if (it == myConnections.end())
        return;
    Connection& connection = *it;
    const QByteArray data = connection.socket->readAll();
    if (data.isEmpty())
        return;
    if (connection.stage != Stage::Reading) {
        drop(id, "a second message");
        return;
    }
    connection.buffer += data;
    const int end = connection.buffer.indexOf('\0');
    if (end < 0) {
        if (connection.buffer.size() > maximumMessageSize)
            drop(id, "message too big");
        else
            connection.quiet->start(myQuietTime);
        return;
    }
    if (end + 1 < connection.buffer.size()) {
        drop(id, "a second message");
        return;
    }
    messageComplete(id, connection.buffer.left(end));
}

void AskHookServer::messageComplete(quint64 id, QByteArray message)
{
    if (message.isEmpty()) {
        drop(id, "empty message");
        return;
    }
    if (message.size() > maximumMessageSize) {
        drop(id, "message too big");
        return;
    }
    ask(id, std::move(message));
}

void AskHookServer::ask(quint64 id, QByteArray message)
{
    Connection& connection = myConnections[id];
    connection.stage = Stage::Asking;
    connection.buffer.clear();
    connection.deadline->stop();
    connection.quiet->stop();
    if (!myState) {
        drop(id, "no one to ask");
        return;
    }

    const char kind = message.at(0);
    // git and ssh write their prompts in UTF-8 (a user name in an address may not be ASCII).
    const QString text = QString::fromUtf8(message.constData() + 1, message.size() - 1);
    auto ticket = std::make_shared<AnswerTicket>(this, id);
    QPointer<AskHookServer> self(this);
    int boxId = 0;
    if (kind == 'Y') {
        boxId = myState->questionBox(QString(), text, [self, ticket, id](bool yes) {
            ticket->answered = true;
            if (self)
                self->reply(id, yes ? QByteArrayLiteral("Y") : QByteArrayLiteral("N"));
        });
    } else {
        boxId = myState->questionBox(
            QString(), text,
            [self, ticket, id](QString answer) {
                ticket->answered = true;
                if (self)
                    self->reply(id, answer.toUtf8());
            },
            kind == 'P');
    }
    ticket.reset();
    // The box may have answered or let go already (no box in the window).
    const auto it = myConnections.find(id);
    if (it != myConnections.end() && it->stage == Stage::Asking)
        it->boxId = boxId;
}

void AskHookServer::reply(quint64 id, const QByteArray& answer)
{
    const auto it = myConnections.find(id);
    if (it == myConnections.end() || it->stage != Stage::Asking)
        return; // the asker has gone: nothing is written anywhere
    Connection& connection = *it;
    connection.stage = Stage::Closing;
    connection.boxId = 0;
    connection.socket->write(answer);
    // Whatever the client does, the connection does not outlive its answer for long.
    connection.deadline->start(myMessageTimeout);
    connection.socket->disconnectFromServer();
}

void AskHookServer::unanswered(quint64 id)
{
    const auto it = myConnections.find(id);
    if (it == myConnections.end() || it->stage != Stage::Asking)
        return;
    it->boxId = 0; // the box has already let go
    drop(id, "no answer");
}

void AskHookServer::drop(quint64 id, const char* reason)
{
    const auto it = myConnections.find(id);
    if (it == myConnections.end())
        return;
    qCInfo(lcAskHook, "AskHookServer: connection closed: %s", reason);
    const int boxId = it->stage == Stage::Asking ? it->boxId : 0;
    QLocalSocket* socket = it->socket;
    myConnections.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    if (boxId && myState)
        myState->cancelBox(boxId);
    emit connectionFinished();
}

// The client has gone: its question, shown or waiting, is taken back, so its answer can never
// be written to a socket that no longer exists.
void AskHookServer::forget(quint64 id)
{
    const auto it = myConnections.find(id);
    if (it == myConnections.end())
        return;
    const int boxId = it->stage == Stage::Asking ? it->boxId : 0;
    QLocalSocket* socket = it->socket;
    myConnections.erase(it);
    socket->disconnect(this);
    socket->deleteLater();
    if (boxId && myState)
        myState->cancelBox(boxId);
    emit connectionFinished();
}

// The controller's side: one server for the whole run, whose variables every git process of
// the controller gets (tools and the console do not: they are the user's, not ours). A server
// that cannot listen is logged and the variables are set all the same: the hook programs then
// fail to reach us, and git stops instead of asking on a terminal nobody watches.
void AppState::initializeAskHookServer()
{
    if (myAskHookServer)
        return;
    myAskHookServer = new AskHookServer(this, this);
    myAskHookServer->listen();
    const QMap<QString, QString> variables = myAskHookServer->environment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        myVariables.insert(it.key(), it.value());
}
