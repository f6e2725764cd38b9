/*
 * Qt Test cases for AppState's external tools, its terminal launcher, SSH key generation and
 * new-version check. Tools are set up as git guitool entries whose command runs the recorder shell
 * snippet, which writes the arguments and environment it received to a file that waitForRecord
 * polls and splits into lines. The version check is pointed at TinyHttpServer, a local server that
 * answers every request with one fixed reply, counts connections and keeps the request bytes for
 * assertions. init() gives each test a fresh fixture, temporary directory and repository with one
 * committed a.txt.
 */
#include "controllerfixture.h"

#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

// One HTTP reply per connection, as a download site would give it.
class TinyHttpServer : public QObject
{
public:
    // Every connection appends to the shared request member until the blank line ending the
    // headers arrives, then gets the fixed status, a Content-Length taken from the body, the body
    // itself, and a close.
    explicit TinyHttpServer(QByteArray status, QByteArray body)
        : myStatus(std::move(status)), myBody(std::move(body))
    {
        connect(&myServer, &QTcpServer::newConnection, this, [this] {
            // Drains every pending connection, since one newConnection signal can stand for
            // several.
            while (QTcpSocket* socket = myServer.nextPendingConnection()) {
                ++connections;
                // The socket is the context object, so the handler goes away when the socket is
                // deleted.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    request += socket->readAll();
                    // Headers may arrive over several reads; a GET carries no body, so the header
                    // terminator marks a complete request.
                    if (!request.contains("\r\n\r\n"))
                        return;
                    // Content-Length and Connection: close tell the client where the reply ends.
                    socket->write("HTTP/1.1 " + myStatus + "\r\nContent-Type: text/plain\r\n"
                                  "Connection: close\r\nContent-Length: "
                                  + QByteArray::number(myBody.size()) + "\r\n\r\n" + myBody);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one, which url() reads back.
        myServer.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(myServer.serverPort()); }

    int connections = 0;
    QByteArray request;

private:
    QTcpServer myServer;
    QByteArray myStatus;
    QByteArray myBody;
};

// What a tool was started with: its arguments one per line, then FILENAME and LINE from its
// environment, then the prompt variables it should never see.
const char* const recorder =
    "sh -c '{ for a in \"$@\"; do printf \"arg:%s\\n\" \"$a\"; done;"
    " printf \"env:%s\\nenv:%s\\nhook:%s%s%s\\n\" \"$FILENAME\" \"$LINE\""
    " \"$LARKSPUR_HOOK_CONNECTION\" \"$GIT_ASKPASS\" \"$SSH_ASKPASS\"; } > \"$0\"' ";

} // namespace

class tst_Tools : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        fixture = new ControllerFixture;
        dir = new QTemporaryDir;
        repo = dir->path() + QStringLiteral("/repo");
        QDir().mkpath(repo);
        RepoFixture::runGit(repo, QStringLiteral("init -q"));
        RepoFixture::commitFile(repo, QStringLiteral("a.txt"), "one\n", QStringLiteral("one"));
        record = dir->path() + QStringLiteral("/record");
    }
    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
        delete dir;
        dir = nullptr;
    }

    void fileNameAndLineAsWholeWords_data();
    void fileNameAndLineAsWholeWords();
    void lineOfThePositionInADiff();
    void missingTool();
    void missingExternalProgram();
    void sshKeyIsMadeOnceAndNeverOverwritten();
    void newVersionCheck_data();
    void newVersionCheck();
    void noVersionCheckWithoutAddress();

private:
    // Writes guitool.<name>.cmd and guitool.<name>.needsfile=true into the repository's git
    // config, where the app reads its tools.
    void configureTool(const QString& name, const QString& command)
    {
        TestSandbox::run(repo, {"config", "guitool." + name + ".cmd", command});
        TestSandbox::run(repo, {"config", "guitool." + name + ".needsfile", "true"});
    }
    QStringList waitForRecord()
    {
        // Waits up to 20 s until the file ends in a newline and contains "hook:", which the
        // recorder writes last, so a half-written record is never read.
        if (!QTest::qWaitFor([this] { return TestSandbox::readFile(record).endsWith('\n')
                                              && TestSandbox::readFile(record).contains("hook:"); },
                             20000))
            return {QStringLiteral("<no record>")};
        // SkipEmptyParts drops the empty piece after the final newline.
        return QString::fromUtf8(TestSandbox::readFile(record)).split(QLatin1Char('\n'),
                                                                       Qt::SkipEmptyParts);
    }

    ControllerFixture* fixture = nullptr;
    QTemporaryDir* dir = nullptr;
    QString repo;
    QString record;
};

// A crafted name stays one argument and one environment value: nothing in it is run, and a
// variable name inside it or inside another word is left as it is.
void tst_Tools::fileNameAndLineAsWholeWords_data()
{
    // Each row is a file name passed to the tool, from plain to shell syntax, variable references
    // and non-ASCII text.
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("file.txt");
    QTest::newRow("spaces and quotes") << QStringLiteral("my \"odd\" 'file' name.txt");
    QTest::newRow("shell code") << QStringLiteral("$(touch pwned);`touch pwned2`.txt");
    QTest::newRow("variable names") << QStringLiteral("$LINE and ${FILENAME}.txt");
    QTest::newRow("non-ASCII") << QStringLiteral("Grüße 🚀.txt");
}

void tst_Tools::fileNameAndLineAsWholeWords()
{
    QFETCH(QString, name);
    // The record path follows the snippet and becomes its $0, and the rest become $@. For
    // "file.txt" the expected lines are arg:<repo>/file.txt, arg:x$LINE, arg:0,
    // env:<repo>/file.txt, env:0 and "hook:". Only whole words are replaced, and LINE is 0 when no
    // position is given.
    configureTool(QStringLiteral("Record"), QString::fromLatin1(recorder) + record
                                                + QStringLiteral(" $FILENAME x$LINE $LINE"));
    QVERIFY(fixture->open(repo));
    auto tools = qobject_cast<QAbstractItemModel*>(
        fixture->state->property("fileToolsModel").value<QObject*>());
    QVERIFY(tools);
    // One tool is configured, so the model has exactly one row.
    QCOMPARE(tools->rowCount(), 1);
    QCOMPARE(tools->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("Record"));
    // Hook variables of the program's own git runs must not reach the user's tools.
    qputenv("LARKSPUR_HOOK_CONNECTION", "/run/user/0/larkspur-test");
    qputenv("GIT_ASKPASS", "/usr/bin/Larkspur--ask-pass-hook");
    qputenv("SSH_ASKPASS", "/usr/bin/Larkspur--ask-pass-hook");
    fixture->state->invokeTool(QStringLiteral("Record"), name);
    qunsetenv("LARKSPUR_HOOK_CONNECTION");
    qunsetenv("GIT_ASKPASS");
    qunsetenv("SSH_ASKPASS");

    // The tool receives the name made absolute against the repository.
    const QString path = QDir(repo).absoluteFilePath(name);
    const QStringList lines = waitForRecord();
    QCOMPARE(lines, QStringList({QStringLiteral("arg:") + path, QStringLiteral("arg:x$LINE"),
                                 QStringLiteral("arg:0"), QStringLiteral("env:") + path,
                                 QStringLiteral("env:0"), QStringLiteral("hook:")}));
    // Either marker file would exist had the command substitutions in the name been run.
    QVERIFY(!QFile::exists(repo + QStringLiteral("/pwned")));
    QVERIFY(!QFile::exists(repo + QStringLiteral("/pwned2")));
    QVERIFY(!fixture->boxOpen());
}

// The line handed to a tool opened from a diff is the new file's line at the clicked place.
void tst_Tools::lineOfThePositionInADiff()
{
    QByteArray text;
    for (int line = 1; line <= 30; ++line)
        text += "line " + QByteArray::number(line) + '\n';
    RepoFixture::commitFile(repo, QStringLiteral("a.txt"), text, QStringLiteral("thirty"));
    text.replace("line 3\n", "line 3 changed\n");
    text.replace("line 25\n", "inserted\nline 25\n");
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), text);
    configureTool(QStringLiteral("Record"), QString::fromLatin1(recorder) + record
                                                + QStringLiteral(" $FILENAME $LINE"));
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    DiffModel* model = fixture->state->workDirDiffModel();
    const int row = ControllerFixture::rowOf(model, "a.txt");
    QVERIFY(row >= 0);
    const QByteArray raw = model->diff(row)->rawText();
    // Three bytes into the "+inserted" line of the raw diff; if indexOf returned -1 the position
    // would be 2, which the next check rejects.
    const int position = raw.indexOf("+inserted") + 3;
    QVERIFY(position > 3);
    fixture->state->invokeToolPosition(QStringLiteral("Record"), model, row, position);
    const QStringList lines = waitForRecord();
    // Index 1 is the $LINE argument and index 3 is the LINE environment value; indexes 0 and 2
    // hold the file name.
    QCOMPARE(lines.value(1), QStringLiteral("arg:25"));
    QCOMPARE(lines.value(3), QStringLiteral("env:25"));
}

void tst_Tools::missingTool()
{
    // The program does not exist, so starting it fails and the box must name both the tool and the
    // program.
    configureTool(QStringLiteral("Gone"), QStringLiteral("no-such-tool-larkspur $FILENAME"));
    QVERIFY(fixture->open(repo));
    fixture->state->invokeTool(QStringLiteral("Gone"), QStringLiteral("a.txt"));
    QVERIFY(fixture->waitForBox());
    QVERIFY2(fixture->boxText().contains(QStringLiteral("Failed to start tool 'Gone'"))
                 && fixture->boxText().contains(QStringLiteral("no-such-tool-larkspur")),
             qPrintable(fixture->boxText()));
    fixture->closeBox();
    // A name that is not configured at all changes nothing and asks nothing.
    fixture->state->invokeTool(QStringLiteral("Unknown"), QStringLiteral("a.txt"));
    QVERIFY(!fixture->boxOpen());
}

void tst_Tools::missingExternalProgram()
{
    QVERIFY(fixture->open(repo));
    const QByteArray path = qgetenv("PATH");
    // PATH holds only the temporary directory, so no terminal program is found; it is restored
    // right after the call, so the test relies on the lookup happening inside that call.
    qputenv("PATH", QFile::encodeName(dir->path()));
    fixture->state->onOpenExternalTerminal();
    qputenv("PATH", path);
    QVERIFY(fixture->waitForBox());
    QCOMPARE(fixture->boxText(),
             QStringLiteral("'x-terminal-emulator' was not found. Please install it to use this."));
    fixture->closeBox();
    QTRY_VERIFY(fixture->state->repositoryEnabled());
}

void tst_Tools::sshKeyIsMadeOnceAndNeverOverwritten()
{
    if (QStandardPaths::findExecutable(QStringLiteral("ssh-keygen")).isEmpty())
        QSKIP("ssh-keygen is not installed (openssh-client)");
    AppState* state = fixture->state;
    QCOMPARE(state->sshKey(), QString());
    QSignalSpy changed(state, &AppState::sshKeyChanged);
    state->sshKeyGenerate();
    // The signal may already have fired before the spy is checked; otherwise the test waits up to
    // 60 s.
    QVERIFY(changed.count() == 1 || changed.wait(60000));
    QVERIFY2(state->sshKey().startsWith(QStringLiteral("ssh-rsa ")), qPrintable(state->sshKey()));
    const QString keyFile = QDir::homePath() + QStringLiteral("/.ssh/id_rsa");
    const QByteArray key = TestSandbox::readFile(keyFile);

    // A second request must refuse with a message box and leave the key file byte for byte as it
    // was.
    state->sshKeyGenerate();
    QVERIFY(fixture->waitForBox());
    QVERIFY(fixture->boxText().startsWith(QStringLiteral("There is an SSH key already")));
    fixture->closeBox();
    QCOMPARE(TestSandbox::readFile(keyFile), key);
    // Both key files are removed so later tests start without a key.
    QVERIFY(QFile::remove(keyFile));
    QVERIFY(QFile::remove(keyFile + QStringLiteral(".pub")));
}

void tst_Tools::newVersionCheck_data()
{
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("newer");
    // A newer file name with status 200 counts as newer; a 500 status, an unreadable body or an
    // empty body must not count, even when the 500 reply carries a newer name.
    QTest::newRow("newer") << QByteArray("200 OK") << QByteArray("Larkspur-99.1.0.deb\n") << true;
    QTest::newRow("same") << QByteArray("200 OK") << QByteArray("<same>") << false;
    QTest::newRow("error") << QByteArray("500 Internal Server Error")
                           << QByteArray("Larkspur-99.1.0.deb") << false;
    QTest::newRow("garbage") << QByteArray("200 OK") << QByteArray("\x01\xff<html>nonsense")
                             << false;
    QTest::newRow("empty") << QByteArray("200 OK") << QByteArray() << false;
}

void tst_Tools::newVersionCheck()
{
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, newer);
    AppState* state = fixture->state;
    // The placeholder row is turned into the file name for the running version, which must not
    // count as newer.
    if (body == "<same>")
        body = "Larkspur-" + state->versionString().toUtf8() + ".deb";
    TinyHttpServer server(status, body);
    state->setDownloadUrl(server.url());
    state->startCheckIfNewVersionAvailable();
    // Exactly one request is made per check.
    QTRY_COMPARE(server.connections, 1);
    // The check is over when its network manager is gone.
    QTRY_VERIFY(state->findChildren<QNetworkAccessManager*>().isEmpty());
    QVERIFY2(server.request.startsWith("GET /installer/latest-linux?"), server.request.constData());
    QCOMPARE(state->newVersionAvailable(), newer);
}

// A build with no download site sends nothing at all.
void tst_Tools::noVersionCheckWithoutAddress()
{
    AppState* state = fixture->state;
    // The default address comes from the build; clearing it must turn the check off.
    QCOMPARE(state->downloadUrl(), AppState::buildDownloadUrl());
    state->setDownloadUrl(QString());
    state->startCheckIfNewVersionAvailable();
    // Checked right away: without an address, no network manager is ever created.
    QVERIFY(state->findChildren<QNetworkAccessManager*>().isEmpty());
    QVERIFY(!state->newVersionAvailable());
}

// The moc include that follows is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(tst_Tools)
#include "tst_tools.moc"
