#pragma once

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

class AppState;
class QLocalServer;
class QLocalSocket;
class QTimer;

// The local socket through which git's and ssh's prompt programs (our two hook programs) ask
// the user for passwords, user names and confirmations. Each connection carries one message: a
// kind byte ("P" a password, "Y" a yes/no question, any other byte a text question) followed by
// the prompt, ended by a NUL byte or by a short pause. The question goes to the controller's
// question box; the answer goes back ("Y"/"N", or the text in UTF-8) and the connection is
// closed. A connection closed without an answer means the user gave none.
//
// Only the user who runs the program can connect: the socket is owner-only and lives in the
// user's runtime folder when there is one. A message that is too big, does not come in time or
// is followed by another is dropped without asking anything. Answers are never logged.
class AskHookServer : public QObject
{
    Q_OBJECT
public:
    // The biggest message taken (kind byte and prompt).
    static constexpr int maximumMessageSize = 64 * 1024;

    explicit AskHookServer(AppState* state, QObject* parent = nullptr);
    ~AskHookServer() override;

    // Starts listening; false (and logged) when the socket cannot be made. The environment is
    // valid either way: hooks that cannot reach the program make git stop.
    bool listen();
    bool isListening() const;
    // The socket's full path, as the hook programs are given it.
    QString serverName() const { return myServerName; }

    // The variables every git process gets so that its prompts come here.
    QMap<QString, QString> environment() const;

    // Where the hook programs are; by default libexec/larkspur of the installation the running
    // program belongs to, or the program's own folder in a build tree.
    QString hookDirectory() const { return myHookDirectory; }
    void setHookDirectory(const QString& directory) { myHookDirectory = directory; }
    // The folder servers made from now on take (tests run from another folder than the hooks).
    static void setDefaultHookDirectory(const QString& directory);

    // How long a connection may take to send its message (milliseconds), and the pause after
    // which what has arrived counts as the whole message when no NUL ends it.
    void setMessageTimeout(int milliseconds) { myMessageTimeout = milliseconds; }
    int messageTimeout() const { return myMessageTimeout; }
    void setQuietTime(int milliseconds) { myQuietTime = milliseconds; }

    // Connections being read, asked or closed.
    int connectionCount() const { return myConnections.size(); }

signals:
    // A connection has been closed and forgotten (answered, dropped or gone).
    void connectionFinished();

private:
    enum class Stage { Reading, Asking, Closing };
    struct Connection
    {
        QLocalSocket* socket = nullptr;
        QTimer* deadline = nullptr;
        QTimer* quiet = nullptr;
        QByteArray buffer;
        Stage stage = Stage::Reading;
        int boxId = 0;
    };
    struct AnswerTicket;

    void acceptConnections();
    void readMessage(quint64 id);
    void messageComplete(quint64 id, QByteArray message);
    void ask(quint64 id, QByteArray message);
    void reply(quint64 id, const QByteArray& answer);
    void unanswered(quint64 id);
    void drop(quint64 id, const char* reason);
    void forget(quint64 id);

    QPointer<AppState> myState;
    QLocalServer* myServer;
    QString myServerName;
    QString myHookDirectory;
    int myMessageTimeout = 10000;
    int myQuietTime = 200;
    quint64 myLastId = 0;
    QHash<quint64, Connection> myConnections;
};
