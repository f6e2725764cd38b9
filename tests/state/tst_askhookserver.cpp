/*
 * Tests AskHookServer, which listens on a local socket, turns each prompt from a hook program into
 * a box of the fixture's AppState, and writes the answer back. Every test gets a fixture and a
 * server that is already listening. Clients are either RawClient, which speaks the byte protocol
 * directly, or the built hook programs started with the server's environment variables. Going by
 * these tests, the protocol is one message per connection: a kind byte, then the prompt, ended by
 * a NUL or a pause. The server replies with the answer's UTF-8 bytes, or Y or N, then closes, and
 * writes nothing at all when no answer is given. Further tests cover socket permissions, the
 * environment handed to git, withdrawing questions when a client leaves, hook exit codes and
 * keeping passwords out of the log.
 */
#include "askhookserver.h"
#include "controllerfixture.h"

#include <QLocalSocket>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every message the program logs, at any level, whatever its category.
QStringList loggedMessages;
// The handler that was installed before captureMessage; it is called after capture so messages
// still appear as usual, and it is put back at the end of passwordsAreNeverLogged.
QtMessageHandler previousHandler = nullptr;

// Each message is stored as "category: text" so a filter over loggedMessages matches both; a null
// category becomes an empty prefix.
void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    loggedMessages.append(QString::fromLatin1(context.category ? context.category : "") + ": "
                          + message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// A client that speaks the socket protocol directly, as a hook program of someone else might.
class RawClient
{
public:
    explicit RawClient(const QString& serverName)
    {
        // Every byte the server sends is appended to received as it arrives, so received holds the
        // full reply by the time the connection closes.
        QObject::connect(&socket, &QLocalSocket::readyRead,
                         [this] { received += socket.readAll(); });
        socket.connectToServer(serverName);
    }
    // Waits up to 5 s for the connection; a false result makes the caller's QVERIFY fail.
    bool connected() { return socket.waitForConnected(5000); }
    void send(const QByteArray& data)
    {
        socket.write(data);
        // flush pushes the bytes out now, so the server sees the message without waiting for this
        // side's event loop.
        socket.flush();
    }
    // Waits until the program closes the connection.
    bool waitClosed(int timeout = 10000)
    {
        // qWaitFor keeps the event loop running, so readyRead can still fill received while the
        // test waits for the close.
        const bool closed = QTest::qWaitFor(
            [this] { return socket.state() == QLocalSocket::UnconnectedState; }, timeout);
        // A final read collects any bytes that arrived together with the close and were not yet
        // handed over by readyRead.
        received += socket.readAll();
        return closed;
    }

    QLocalSocket socket;
    QByteArray received;
};

// Runs what the event loop has queued (the box's deferred bookkeeping, posted answers), so a
// check that nothing happened is not made too early.
void settle()
{
    // Three rounds, so that events posted while handling the first round, such as an answer posted
    // by the box, also run.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

// A message as the hook programs send it: ended by a NUL byte.
QByteArray terminated(const QByteArray& message)
{
    // The argument is copied before the NUL is appended because the parameter is const;
    // terminated("Y") gives the two bytes 'Y' and NUL.
    return QByteArray(message).append('\0');
}

// Both paths are fixed at build time from LARKSPUR_HOOK_DIR; initTestCase stops the whole run if
// either file is not executable.
const QString passHook = QStringLiteral(LARKSPUR_HOOK_DIR "/Larkspur--ask-pass-hook");
const QString yesNoHook = QStringLiteral(LARKSPUR_HOOK_DIR "/Larkspur--ask-yesno-hook");

} // namespace

class tst_AskHookServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(passHook).isExecutable(), qPrintable(passHook));
        QVERIFY2(QFileInfo(yesNoHook).isExecutable(), qPrintable(yesNoHook));
        // Every server created later takes this folder by default, which environmentForGit checks.
        AskHookServer::setDefaultHookDirectory(QStringLiteral(LARKSPUR_HOOK_DIR));
    }
    void init()
    {
        fixture = new ControllerFixture;
        server = new AskHookServer(fixture->state);
        // Two seconds for a message to arrive; closedWithoutAsking lowers this to 300 ms so its
        // silent client is closed sooner.
        server->setMessageTimeout(2000);
        QVERIFY(server->listen());
    }
    void cleanup()
    {
        // The server is deleted first, because it was created on the fixture's state.
        delete server;
        server = nullptr;
        delete fixture;
        fixture = nullptr;
    }

    void theSocketIsPrivate_data();
    void theSocketIsPrivate();
    void environmentForGit();
    void protocol_data();
    void protocol();
    void closedWithoutAsking_data();
    void closedWithoutAsking();
    void secondMessageWhileAsking();
    void clientGoneWhileShown();
    void clientGoneWhileWaiting();
    void hookEndsWithItsAsker();
    void boxClosedWithoutAnswer();
    void hookPrograms_data();
    void hookPrograms();
    void hookProgramsWithoutAnswer_data();
    void hookProgramsWithoutAnswer();
    void passwordsAreNeverLogged();

private:
    // Starts program with prompt as its only argument, in the system environment plus the server's
    // variables. Each entry of extraEnvironment of the form NAME=value is set, and a bare NAME is
    // removed; for example "LARKSPUR_HOOK_CONNECTION" alone removes the connection variable.
    QProcess* startHook(const QString& program, const QString& prompt,
                        const QStringList& extraEnvironment = QStringList());
    // Waits with qWaitFor instead of waitForFinished, so the event loop keeps serving the server
    // and the box while the hook runs.
    static bool finished(QProcess* process, int timeout = 20000)
    {
        return QTest::qWaitFor([process] { return process->state() == QProcess::NotRunning; },
                               timeout);
    }

    ControllerFixture* fixture = nullptr;
    AskHookServer* server = nullptr;
};

QProcess* tst_AskHookServer::startHook(const QString& program, const QString& prompt,
                                       const QStringList& extraEnvironment)
{
    auto process = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> variables = server->environment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    for (const QString& assignment : extraEnvironment) {
        const int equals = assignment.indexOf(QLatin1Char('='));
        if (equals < 0)
            environment.remove(assignment);
        else
            environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    process->setProcessEnvironment(environment);
    process->start(program, {prompt});
    return process;
}

void tst_AskHookServer::theSocketIsPrivate_data()
{
    QTest::addColumn<bool>("runtimeFolder");
    QTest::newRow("in the runtime folder") << true;
    QTest::newRow("no runtime folder") << false;
}

// Only the user who runs the program may connect: the socket is owner-only, and lives in the
// user's private runtime folder when there is one.
void tst_AskHookServer::theSocketIsPrivate()
{
    QFETCH(bool, runtimeFolder);
    // XDG_RUNTIME_DIR is unset only around listen(), to check the temp-folder fallback.
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QVERIFY(!runtime.isEmpty()); // the test sandbox makes one
    if (!runtimeFolder)
        qunsetenv("XDG_RUNTIME_DIR");
    AskHookServer other(fixture->state);
    const bool listening = other.listen();
    // The variable is put back before any check that could fail and return, so later tests still
    // see the runtime folder.
    if (!runtimeFolder)
        qputenv("XDG_RUNTIME_DIR", runtime);
    QVERIFY(listening);

    const QString name = other.serverName();
    // The socket lies directly in the runtime folder when there is one, and in the temp folder
    // otherwise.
    QCOMPARE(QFileInfo(name).absolutePath(),
             runtimeFolder ? QDir(QString::fromLocal8Bit(runtime)).absolutePath()
                           : QDir(QDir::tempPath()).absolutePath());
    // The file name is the fixed prefix, ten hex digits and the fixed suffix; it differs from the
    // name of the server created in init, so each server gets its own name.
    QVERIFY2(QRegularExpression(QStringLiteral("^Larkspur_[0-9a-f]{10}_askhook_name$"))
                 .match(QFileInfo(name).fileName())
                 .hasMatch(),
             qPrintable(name));
    QVERIFY(name != server->serverName()); // a new name for every server

    struct stat status;
    // stat must find a socket file, with permission bits exactly 0700 (read, write and execute for
    // the owner only), owned by the effective user.
    QCOMPARE(::stat(QFile::encodeName(name).constData(), &status), 0);
    QVERIFY(S_ISSOCK(status.st_mode));
    QCOMPARE(status.st_mode & 0777, mode_t(0700));
    QCOMPARE(status.st_uid, ::geteuid());
}

void tst_AskHookServer::environmentForGit()
{
    const QMap<QString, QString> variables = server->environment();
    const QString dir = QStringLiteral(LARKSPUR_HOOK_DIR);
    // The connection variable holds the exact server name, and the askpass variables point to the
    // hook programs in the folder set in initTestCase.
    QCOMPARE(variables.value(QStringLiteral("LARKSPUR_HOOK_CONNECTION")), server->serverName());
    QCOMPARE(variables.value(QStringLiteral("GIT_ASKPASS")), dir + "/Larkspur--ask-pass-hook");
    QCOMPARE(variables.value(QStringLiteral("SSH_ASKPASS")), dir + "/Larkspur--ask-pass-hook");
    QCOMPARE(variables.value(QStringLiteral("GIT_ASK_YESNO")), dir + "/Larkspur--ask-yesno-hook");
    // Without these ssh would ignore the hook when there is no display, and git would fall back
    // to a terminal prompt nobody sees once the user gives no answer.
    QCOMPARE(variables.value(QStringLiteral("SSH_ASKPASS_REQUIRE")), QStringLiteral("force"));
    QCOMPARE(variables.value(QStringLiteral("GIT_TERMINAL_PROMPT")), QStringLiteral("0"));

    // setHookDirectory changes the hook paths of this server only.
    server->setHookDirectory(QStringLiteral("/opt/larkspur"));
    QCOMPARE(server->environment().value(QStringLiteral("GIT_ASK_YESNO")),
             QStringLiteral("/opt/larkspur/Larkspur--ask-yesno-hook"));

    // In a build tree, where no libexec/larkspur lies beside the program's folder, the program
    // finds the hooks beside itself (the installed layout: tst_install).
    AskHookServer::setDefaultHookDirectory(QString());
    const AskHookServer installed(fixture->state);
    AskHookServer::setDefaultHookDirectory(QStringLiteral(LARKSPUR_HOOK_DIR));
    QCOMPARE(installed.environment().value(QStringLiteral("GIT_ASKPASS")),
             QCoreApplication::applicationDirPath() + QStringLiteral("/Larkspur--ask-pass-hook"));
}

void tst_AskHookServer::protocol_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QString>("boxKind");
    QTest::addColumn<bool>("password");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QByteArray>("reply");

    // Kind byte P gives a password text box; the reply is the answer's UTF-8 bytes, with no
    // terminator.
    QTest::newRow("P: password") << terminated("PPassword for 'https://zoë@host': ")
                                 << "text" << true << QStringLiteral("Password for 'https://zoë@host': ")
                                 << QVariant(QStringLiteral("pässwörd")) << QByteArray("p\xc3\xa4ssw\xc3\xb6rd");
    // Kind byte Y gives a yes/no question, and the single bytes Y or N are the reply.
    QTest::newRow("Y: yes") << terminated("YContinue connecting?") << "question"
                            << false << QStringLiteral("Continue connecting?") << QVariant(true)
                            << QByteArray("Y");
    QTest::newRow("Y: no") << terminated("YContinue connecting?") << "question"
                           << false << QStringLiteral("Continue connecting?") << QVariant(false)
                           << QByteArray("N");
    // T and any other kind byte, here '?', give a plain text box; the kind byte is never part of
    // the shown text.
    QTest::newRow("T: text") << terminated("TUsername for 'http://host': ") << "text"
                             << false << QStringLiteral("Username for 'http://host': ")
                             << QVariant(QStringLiteral("alice")) << QByteArray("alice");
    QTest::newRow("other kind byte: text")
        << terminated("?What now?") << "text" << false
        << QStringLiteral("What now?") << QVariant(QStringLiteral("this")) << QByteArray("this");
    // A message of the kind byte alone still opens a box, with empty text.
    QTest::newRow("kind byte only") << terminated("P") << "text" << true
                                    << QString() << QVariant(QStringLiteral("x"))
                                    << QByteArray("x");
    // A client that sends its message in one write without a NUL, as a plain protocol client
    // would: what has come after a short pause is the message.
    QTest::newRow("no NUL: the pause ends it")
        << QByteArray("PEnter passphrase:") << "text" << true
        << QStringLiteral("Enter passphrase:") << QVariant(QStringLiteral("phrase"))
        << QByteArray("phrase");
    // The kind byte plus maximumMessageSize - 1 letters comes to exactly maximumMessageSize bytes
    // before the NUL, which is accepted; one more letter is rejected in closedWithoutAsking.
    const QByteArray largest(AskHookServer::maximumMessageSize - 1, 'a');
    QTest::newRow("the largest message") << terminated("T" + largest) << "text"
                                         << false << QString::fromLatin1(largest)
                                         << QVariant(QStringLiteral("ok")) << QByteArray("ok");
}

void tst_AskHookServer::protocol()
{
    QFETCH(QByteArray, message);
    QFETCH(QString, boxKind);
    QFETCH(bool, password);
    QFETCH(QString, text);
    QFETCH(QVariant, answer);
    QFETCH(QByteArray, reply);

    RawClient client(server->serverName());
    QVERIFY(client.connected());
    client.send(message);
    QVERIFY(fixture->waitForBox());
    QCOMPARE(fixture->boxKind(), boxKind);
    // Boxes opened for hook messages have no title, and the server holds exactly one connection
    // while the box is open.
    QCOMPARE(fixture->boxTitle(), QString());
    QCOMPARE(fixture->boxText(), text);
    if (boxKind == QLatin1String("text"))
        QCOMPARE(fixture->box()->property("password").toBool(), password);
    QCOMPARE(server->connectionCount(), 1);

    // A boolean answer means a yes/no question; any other value is given as text.
    if (answer.type() == QVariant::Bool)
        fixture->answer(answer.toBool());
    else
        fixture->answerText(answer.toString());
    // After the answer the server writes the reply and closes; boxesShown confirms that one
    // message led to exactly one box.
    QVERIFY(client.waitClosed());
    QCOMPARE(client.received, reply);
    QTRY_COMPARE(server->connectionCount(), 0);
    QCOMPARE(fixture->boxesShown(), 1);
}

void tst_AskHookServer::closedWithoutAsking_data()
{
    QTest::addColumn<QByteArray>("message");
    // A lone NUL is an empty message, with not even a kind byte; in the second row nothing is
    // sent, so the message time-out closes the connection.
    QTest::newRow("empty message") << QByteArray(1, '\0');
    QTest::newRow("nothing sent in time") << QByteArray();
    QTest::newRow("one byte too many")
        << terminated("P" + QByteArray(AskHookServer::maximumMessageSize, 'a'));
    QTest::newRow("far too big, no NUL")
        << QByteArray(4 * AskHookServer::maximumMessageSize, 'P');
    // The length is given explicitly because the literal holds NUL bytes, and a length-less
    // construction would stop at the first one.
    QTest::newRow("two messages") << QByteArray("Pfirst\0Psecond\0", 15);
    QTest::newRow("something after the NUL") << QByteArray("Yfirst\0x", 8);
}

// Nothing is asked for a message that is missing, too big or not alone on its connection; the
// connection is closed with nothing written.
void tst_AskHookServer::closedWithoutAsking()
{
    QFETCH(QByteArray, message);
    // A short time-out keeps the rows that send nothing, or no NUL, from waiting the full 2 s.
    server->setMessageTimeout(300);
    RawClient client(server->serverName());
    QVERIFY(client.connected());
    // An empty row sends nothing at all, leaving the connection silent.
    if (!message.isEmpty())
        client.send(message);
    QVERIFY(client.waitClosed());
    QCOMPARE(client.received, QByteArray());
    QCOMPARE(fixture->boxesShown(), 0);
    QVERIFY(!fixture->boxOpen());
    QTRY_COMPARE(server->connectionCount(), 0);
}

void tst_AskHookServer::secondMessageWhileAsking()
{
    RawClient client(server->serverName());
    QVERIFY(client.connected());
    client.send(QByteArray("Pfirst\0", 7));
    QVERIFY(fixture->waitForBox());
    // A second message on the same connection while its first question is shown closes the
    // connection with nothing written and withdraws the box.
    client.send(QByteArray("Psecond\0", 8));
    QVERIFY(client.waitClosed());
    QCOMPARE(client.received, QByteArray());
    QTRY_VERIFY(!fixture->boxOpen()); // the question is taken back
    QCOMPARE(fixture->boxesShown(), 1);
    QCOMPARE(server->connectionCount(), 0);
}

// A hook that goes away (git killed, time out) takes its shown question with it; an answer
// given to the box afterwards reaches nobody and writes nothing.
void tst_AskHookServer::clientGoneWhileShown()
{
    // connectionFinished is counted to show that a late answer does not finish the connection a
    // second time.
    QSignalSpy finished(server, &AskHookServer::connectionFinished);
    {
        RawClient client(server->serverName());
        QVERIFY(client.connected());
        client.send(QByteArray("PPassphrase:\0", 13));
        QVERIFY(fixture->waitForBox());
        // The disconnect happens while the box is open; the client object itself is destroyed at
        // the end of the block.
        client.socket.disconnectFromServer();
    }
    QTRY_VERIFY(!fixture->boxOpen());
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(server->connectionCount(), 0);
    // A late answer from the window: nothing runs, nothing is written, nothing crashes.
    QMetaObject::invokeMethod(fixture->box(), "answerText", Q_ARG(QString, QStringLiteral("late")));
    // settle lets any queued handling of the late answer run before the checks that nothing
    // happened.
    settle();
    QCOMPARE(finished.count(), 1);
    QVERIFY(!fixture->boxOpen());

    // The server goes on serving.
    RawClient next(server->serverName());
    QVERIFY(next.connected());
    next.send(QByteArray("YAgain?\0", 8));
    QVERIFY(fixture->waitForBox());
    QCOMPARE(fixture->boxText(), QStringLiteral("Again?"));
    fixture->answer(true);
    QVERIFY(next.waitClosed());
    QCOMPARE(next.received, QByteArray("Y"));
}

// git (or ssh) stopped while its hook asks, as when the user cancels the operation: the hook
// ends with it, and its question leaves the screen instead of waiting there for minutes.
void tst_AskHookServer::hookEndsWithItsAsker()
{
    auto asker = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QMap<QString, QString> variables = server->environment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    asker->setProcessEnvironment(environment);
    // The shell stands for git: it runs the hook as its child and waits for it.
    asker->start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("\"$0\" 'Password:'; echo done"), passHook});
    QVERIFY(fixture->waitForBox());
    QCOMPARE(server->connectionCount(), 1);
    // Only the shell is killed; the box closing and the connection count reaching zero show that
    // the hook went too.
    asker->kill();
    QVERIFY(asker->waitForFinished(10000));
    QTRY_VERIFY(!fixture->boxOpen());
    QTRY_COMPARE(server->connectionCount(), 0);
    QCOMPARE(fixture->boxesShown(), 1);
}

// A question waiting behind another box is dropped when its client goes, and never shows.
void tst_AskHookServer::clientGoneWhileWaiting()
{
    bool otherAnswer = false;
    // This question fills the box first, so the hook's message has to wait in the queue, as
    // pendingBoxCount 1 shows.
    fixture->state->questionBox(QStringLiteral("Other"), QStringLiteral("Something else?"),
                                [&otherAnswer](bool yes) { otherAnswer = yes; });
    QVERIFY(fixture->boxOpen());
    {
        RawClient client(server->serverName());
        QVERIFY(client.connected());
        client.send(QByteArray("PPassphrase:\0", 13));
        QTRY_COMPARE(fixture->state->pendingBoxCount(), 1);
        client.socket.disconnectFromServer();
    }
    QTRY_COMPARE(fixture->state->pendingBoxCount(), 0);
    QTRY_COMPARE(server->connectionCount(), 0);
    // The question that was already shown stays on screen, untouched by the withdrawn one.
    QCOMPARE(fixture->boxText(), QStringLiteral("Something else?"));
    fixture->answer(true);
    QVERIFY(otherAnswer);
    settle(); // a queued box would show now
    QVERIFY(!fixture->boxOpen());
    QCOMPARE(fixture->boxesShown(), 1);
}

// The user closes the box without answering: the connection closes with nothing written, which
// the hook takes for "no answer".
void tst_AskHookServer::boxClosedWithoutAnswer()
{
    RawClient client(server->serverName());
    QVERIFY(client.connected());
    client.send(QByteArray("PPassword:\0", 11));
    QVERIFY(fixture->waitForBox());
    // Closing without an answer makes the server close the connection with nothing written.
    fixture->closeBox();
    QVERIFY(client.waitClosed());
    QCOMPARE(client.received, QByteArray());
    QTRY_COMPARE(server->connectionCount(), 0);
}

void tst_AskHookServer::hookPrograms_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("boxKind");
    QTest::addColumn<bool>("password");
    QTest::addColumn<QVariant>("answer");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<int>("exitCode");

    const QString hostKey = QStringLiteral(
        "The authenticity of host '[127.0.0.1]:2222 ([127.0.0.1]:2222)' can't be established.\n"
        "ED25519 key fingerprint is SHA256:abc.\n"
        "Are you sure you want to continue connecting (yes/no/[fingerprint])? ");
    const QString retry =
        QStringLiteral("Unlink of file 'a.txt' failed. Should I try again? (y/n) ");

    // The pass hook prints the answer followed by a newline and exits with 0.
    QTest::newRow("git password") << passHook << "Password for 'http://alice@127.0.0.1:1': "
                                  << QStringList() << "text" << true
                                  << QVariant(QStringLiteral("s3cret wörd"))
                                  << QByteArray("s3cret w\xc3\xb6rd\n") << 0;
    QTest::newRow("git user name") << passHook << "Username for 'http://127.0.0.1:1': "
                                   << QStringList() << "text" << false
                                   << QVariant(QStringLiteral("alice")) << QByteArray("alice\n")
                                   << 0;
    QTest::newRow("ssh passphrase") << passHook << "Enter passphrase for key '/k/id': "
                                    << QStringList() << "text" << true
                                    << QVariant(QStringLiteral("phrase")) << QByteArray("phrase\n")
                                    << 0;
    // The host-key prompt, sent through the ask-pass hook, is shown as a yes/no question; yes
    // prints "yes", and no prints "no" and exits with 1.
    QTest::newRow("ssh host key: yes") << passHook << hostKey << QStringList() << "question"
                                       << false << QVariant(true) << QByteArray("yes\n") << 0;
    QTest::newRow("ssh host key: no") << passHook << hostKey << QStringList() << "question"
                                      << false << QVariant(false) << QByteArray("no\n") << 1;
    // With SSH_ASKPASS_PROMPT set to confirm or none, the pass hook asks a yes/no question instead
    // of asking for text.
    QTest::newRow("ssh confirmation") << passHook << "Allow use of key id?"
                                      << QStringList{QStringLiteral("SSH_ASKPASS_PROMPT=confirm")}
                                      << "question" << false << QVariant(true)
                                      << QByteArray("yes\n") << 0;
    QTest::newRow("ssh notice") << passHook << "Confirm user presence for key ED25519-SK"
                                << QStringList{QStringLiteral("SSH_ASKPASS_PROMPT=none")}
                                << "question" << false << QVariant(true) << QByteArray("yes\n")
                                << 0;
    // The yes/no hook prints "yes" or "no"; no makes it exit with 1.
    QTest::newRow("git yes/no: yes") << yesNoHook << retry << QStringList() << "question" << false
                                     << QVariant(true) << QByteArray("yes\n") << 0;
    QTest::newRow("git yes/no: no") << yesNoHook << retry << QStringList() << "question" << false
                                    << QVariant(false) << QByteArray("no\n") << 1;
}

void tst_AskHookServer::hookPrograms()
{
    QFETCH(QString, program);
    QFETCH(QString, prompt);
    QFETCH(QStringList, environment);
    QFETCH(QString, boxKind);
    QFETCH(bool, password);
    QFETCH(QVariant, answer);
    QFETCH(QByteArray, output);
    QFETCH(int, exitCode);

    QProcess* hook = startHook(program, prompt, environment);
    QVERIFY(fixture->waitForBox());
    QCOMPARE(fixture->boxKind(), boxKind);
    QCOMPARE(fixture->boxTitle(), QString());
    // The box shows the whole prompt as the hook received it, multi-line host-key text included.
    QCOMPARE(fixture->boxText(), prompt);
    if (boxKind == QLatin1String("text"))
        QCOMPARE(fixture->box()->property("password").toBool(), password);
    if (answer.type() == QVariant::Bool)
        fixture->answer(answer.toBool());
    else
        fixture->answerText(answer.toString());
    QVERIFY(finished(hook));
    QCOMPARE(hook->exitStatus(), QProcess::NormalExit);
    QCOMPARE(hook->exitCode(), exitCode);
    QCOMPARE(hook->readAllStandardOutput(), output);
    // A hook that got its answer writes nothing to standard error.
    QCOMPARE(hook->readAllStandardError(), QByteArray());
}

void tst_AskHookServer::hookProgramsWithoutAnswer_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QByteArray>("error");

    // Each hook program gets four rows; the tag starts with its file name, so row names stay
    // unique.
    for (const QString& program : {passHook, yesNoHook}) {
        const QString name = QFileInfo(program).fileName();
        const QByteArray tag = name.toLatin1() + ": ";
        QTest::newRow((tag + "no program running").constData())
            << program << "unreachable" << QByteArray("cannot reach Larkspur");
        QTest::newRow((tag + "no variable").constData()) << program << "no variable"
                                           << QByteArray("cannot reach Larkspur");
        QTest::newRow((tag + "box closed").constData()) << program << "cancelled"
                                          << QByteArray("no answer given");
        QTest::newRow((tag + "no answer in time").constData()) << program << "timeout"
                                                 << QByteArray("no answer in time");
    }
}

// Without an answer the hooks fail, so that git or ssh stop instead of going on with nothing.
void tst_AskHookServer::hookProgramsWithoutAnswer()
{
    QFETCH(QString, program);
    QFETCH(QString, situation);
    QFETCH(QByteArray, error);

    QStringList environment;
    if (situation == QLatin1String("unreachable"))
        environment << QStringLiteral("LARKSPUR_HOOK_CONNECTION=") + server->serverName() + "-gone";
    else if (situation == QLatin1String("no variable"))
        environment << QStringLiteral("LARKSPUR_HOOK_CONNECTION");
    else if (situation == QLatin1String("timeout"))
        environment << QStringLiteral("LARKSPUR_HOOK_TIMEOUT_MS=500");

    QProcess* hook = startHook(program, QStringLiteral("Password:"), environment);
    if (situation == QLatin1String("cancelled")) {
        QVERIFY(fixture->waitForBox());
        fixture->closeBox();
    }
    QVERIFY(finished(hook));
    QCOMPARE(hook->exitStatus(), QProcess::NormalExit);
    QCOMPARE(hook->exitCode(), 2);
    QCOMPARE(hook->readAllStandardOutput(), QByteArray());
    const QByteArray errorOutput = hook->readAllStandardError();
    QVERIFY2(errorOutput.contains(error), errorOutput.constData());
    // A hook that gave up takes its question back with it.
    QTRY_VERIFY(!fixture->boxOpen());
    QTRY_COMPARE(server->connectionCount(), 0);
    // A box appears only in the cancelled and time-out cases; when the hook cannot reach the
    // server, none is ever shown.
    if (situation != QLatin1String("timeout") && situation != QLatin1String("cancelled"))
        QCOMPARE(fixture->boxesShown(), 0);
}

// Passwords never reach the log or standard error, at any log level, on either side.
void tst_AskHookServer::passwordsAreNeverLogged()
{
    const QString secret = QStringLiteral("Tr0ub4dor-4711");
    // Debug and info output is enabled for all categories, and every message is captured, so a
    // logged secret would be seen at any level.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true"));
    loggedMessages.clear();
    previousHandler = qInstallMessageHandler(captureMessage);

    AskHookServer logged(fixture->state);
    QVERIFY(logged.listen());
    QProcess* hook = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const auto variables = logged.environment();
    for (auto it = variables.cbegin(); it != variables.cend(); ++it)
        environment.insert(it.key(), it.value());
    // The hook program also gets debug logging turned on, so its standard error would show a leak
    // on its side.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true"));
    hook->setProcessEnvironment(environment);
    hook->start(passHook, {QStringLiteral("Password for 'http://alice@127.0.0.1:1': ")});
    QVERIFY(fixture->waitForBox());
    fixture->answerText(secret);
    QVERIFY(finished(hook));

    // A raw client with a text question.
    RawClient client(logged.serverName());
    QVERIFY(client.connected());
    client.send(QByteArray("TToken:\0", 8));
    QVERIFY(fixture->waitForBox());
    fixture->answerText(secret);
    QVERIFY(client.waitClosed());

    // The handler and filter rules are restored before the checks, so a failing check does not
    // leave them in place for later tests.
    qInstallMessageHandler(previousHandler);
    QLoggingCategory::setFilterRules(QString());

    QCOMPARE(hook->exitCode(), 0);
    QCOMPARE(hook->readAllStandardOutput(), secret.toUtf8() + '\n');
    QCOMPARE(client.received, secret.toUtf8());
    QVERIFY(!hook->readAllStandardError().contains(secret.toUtf8()));
    // The handler did see the server's messages (so a leak would have been caught).
    QVERIFY2(loggedMessages.filter(QStringLiteral("export LARKSPUR_HOOK_CONNECTION=")).size() == 1,
             qPrintable(loggedMessages.join(QLatin1Char('\n'))));
    // The secret appears in no captured message.
    QCOMPARE(loggedMessages.filter(secret).size(), 0);
}

// QTEST_MAIN creates the application and runs the private slots; including the moc file is needed
// for the Q_OBJECT class in this .cpp.
QTEST_MAIN(tst_AskHookServer)
#include "tst_askhookserver.moc"
