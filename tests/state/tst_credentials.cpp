#include "askhookserver.h"
#include "controllerfixture.h"
#include "gitexecutor.h"
#include "httpgitserver.h"
#include "plaingitreader.h"
#include "sshserver.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

// Every message the program logs while a test runs, at every level and in every category:
// what the log file and standard error would get.
QStringList loggedMessages;
QtMessageHandler previousHandler = nullptr;

void captureMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    loggedMessages.append(QString::fromLatin1(context.category ? context.category : "") + ": "
                          + message);
    if (previousHandler)
        previousHandler(type, context, message);
}

// The processes whose command line names `text` (a server's temporary folder).
QStringList processesNaming(const QString& text)
{
    QStringList found;
    const QByteArray needle = text.toLocal8Bit();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        entry.toInt(&number);
        if (!number)
            continue;
        QFile file(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        QByteArray commandLine = file.readAll();
        if (commandLine.contains(needle))
            found << entry + QLatin1Char(' ') + QString::fromLocal8Bit(commandLine.replace('\0', ' '));
    }
    return found;
}

QObject* view(const char* name)
{
    return theState->getQMLObject(QString::fromLatin1(name));
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
}

} // namespace

// Clones that need credentials, from an ssh server and an HTTP server started by the test: git
// and ssh ask through the prompt hook, the question comes to the controller's question box,
// and the test answers there as the user would.
class tst_Credentials : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString dir = QStringLiteral(LARKSPUR_HOOK_DIR);
        QVERIFY(QFileInfo(dir + QStringLiteral("/Larkspur--ask-pass-hook")).isExecutable());
        QVERIFY(QFileInfo(dir + QStringLiteral("/Larkspur--ask-yesno-hook")).isExecutable());
        AskHookServer::setDefaultHookDirectory(dir);
        // The most verbose log there is, captured for the whole run.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\n*.info=true"));
        previousHandler = qInstallMessageHandler(captureMessage);
    }
    void cleanupTestCase()
    {
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QString());
    }
    void init()
    {
        loggedMessages.clear();
        fixture = new ControllerFixture;
        dir = new QTemporaryDir;
        target = dir->filePath(QStringLiteral("clones"));
        QDir().mkpath(target);
    }
    void cleanup()
    {
        qunsetenv("GIT_SSH_COMMAND");
        delete fixture;
        fixture = nullptr;
        delete dir;
        dir = nullptr;
    }

    void controllerGitGetsTheHook();
    void sshClone_data();
    void sshClone();
    void httpClone_data();
    void httpClone();

private:
    // A bare repository with one commit, as a server keeps it.
    QString makeServerRepository(const QString& path);
    void startClone(const QString& address);
    // The message box shows a question of `kind` whose text contains `text`.
    bool boxAsks(const QString& kind, const QString& text, bool password = false);
    void verifyNothingLeaked(const QStringList& secrets);

    ControllerFixture* fixture = nullptr;
    QTemporaryDir* dir = nullptr;
    QString target;
};

QString tst_Credentials::makeServerRepository(const QString& path)
{
    const QString work = dir->filePath(QStringLiteral("work"));
    QDir().mkpath(work);
    RepoFixture::runGit(work, QStringLiteral("init -q -b main"));
    RepoFixture::commitFile(work, QStringLiteral("README"), "from the server\n",
                            QStringLiteral("first"));
    TestSandbox::run(dir->path(), {QStringLiteral("clone"), QStringLiteral("-q"),
                                   QStringLiteral("--bare"), work, path});
    return path;
}

void tst_Credentials::startClone(const QString& address)
{
    fixture->state->startCloneFromServer();
    QMetaObject::invokeMethod(view("cloneRepositoryView"), "cloneRepository",
                              Q_ARG(QString, QUrl::fromLocalFile(target).toString()),
                              Q_ARG(QString, address));
}

bool tst_Credentials::boxAsks(const QString& kind, const QString& text, bool password)
{
    if (!fixture->waitForBox(60000)) {
        qWarning("no box came for '%s'", qUtf8Printable(text));
        return false;
    }
    const bool matches = fixture->boxKind() == kind && fixture->boxTitle().isEmpty()
                         && fixture->boxText().contains(text)
                         && (kind != QLatin1String("text")
                             || fixture->box()->property("password").toBool() == password);
    if (!matches)
        qWarning("box %s '%s' (password %d), expected %s '%s' (password %d)",
                 qUtf8Printable(fixture->boxKind()), qUtf8Printable(fixture->boxText()),
                 fixture->box()->property("password").toBool(), qUtf8Printable(kind),
                 qUtf8Printable(text), password);
    return matches;
}

// Nothing typed into a box appears in the log (any level), the messages shown, or the tree.
void tst_Credentials::verifyNothingLeaked(const QStringList& secrets)
{
    QVERIFY(!loggedMessages.isEmpty()); // the capture works: the controller logs at debug level
    for (const QString& secret : secrets) {
        const QStringList hits = loggedMessages.filter(secret);
        QVERIFY2(hits.isEmpty(), qPrintable(hits.join(QLatin1Char('\n'))));
    }
}

// Every git process the controller starts gets the hook; the prompt reaches the question box
// even from git's own askpass use, and the variables name our programs and our server.
void tst_Credentials::controllerGitGetsTheHook()
{
    AskHookServer* server = fixture->state->askHookServer();
    QVERIFY(server);
    QVERIFY(server->isListening());
    const QMap<QString, QString>& variables = fixture->state->variables();
    QCOMPARE(variables.value(QStringLiteral("LARKSPUR_HOOK_CONNECTION")), server->serverName());
    QCOMPARE(variables.value(QStringLiteral("GIT_ASKPASS")),
             QStringLiteral(LARKSPUR_HOOK_DIR "/Larkspur--ask-pass-hook"));
    QCOMPARE(variables.value(QStringLiteral("SSH_ASKPASS")),
             QStringLiteral(LARKSPUR_HOOK_DIR "/Larkspur--ask-pass-hook"));
    QCOMPARE(variables.value(QStringLiteral("GIT_ASK_YESNO")),
             QStringLiteral(LARKSPUR_HOOK_DIR "/Larkspur--ask-yesno-hook"));
    QCOMPARE(variables.value(QStringLiteral("SSH_ASKPASS_REQUIRE")), QStringLiteral("force"));
    // Only git's children get them: the program's own environment (and so the user's tools and
    // the console's shell) stays without.
    QVERIFY(!qEnvironmentVariableIsSet("LARKSPUR_HOOK_CONNECTION"));
    QVERIFY(qgetenv("GIT_ASKPASS") != variables.value(QStringLiteral("GIT_ASKPASS")).toLocal8Bit());

    // A git process of the controller that asks: `git credential fill` prompts like a clone.
    const QString repository = dir->filePath(QStringLiteral("repository"));
    QDir().mkpath(repository);
    RepoFixture::runGit(repository, QStringLiteral("init -q"));
    PlainGitReader reader;
    QSignalSpy finished(&reader, qOverload<int>(&PlainGitReader::finished));
    GitExecutor executor(fixture->state, {QStringLiteral("credential"), QStringLiteral("fill")},
                         &reader);
    QVERIFY(executor.start(repository));
    executor.writeAndClose("protocol=https\nhost=example.invalid\n\n");
    QVERIFY(boxAsks(QStringLiteral("text"), QStringLiteral("Username for 'https://example.invalid'")));
    fixture->answerText(QStringLiteral("alice"));
    QVERIFY(boxAsks(QStringLiteral("text"),
                    QStringLiteral("Password for 'https://alice@example.invalid'"), true));
    fixture->answerText(QStringLiteral("wonder-land-42"));
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toInt(), 0);
    QVERIFY2(reader.output.contains("username=alice\n")
                 && reader.output.contains("password=wonder-land-42\n"),
             reader.output.constData());
    verifyNothingLeaked({QStringLiteral("wonder-land-42")});
}

void tst_Credentials::sshClone_data()
{
    QTest::addColumn<bool>("hostKnown");
    QTest::addColumn<QString>("hostAnswer");   // "yes", "no" or "" (not asked)
    QTest::addColumn<QString>("passphrase");   // "right", "closed" or "" (not asked)
    QTest::addColumn<QString>("failure");      // what the error message says; empty: success

    QTest::newRow("known host: passphrase asked") << true << "" << "right" << "";
    QTest::newRow("unknown host: yes, then the passphrase") << false << "yes" << "right" << "";
    QTest::newRow("unknown host: no stops the clone") << false << "no" << ""
                                                      << "Host key verification failed";
    QTest::newRow("passphrase box closed") << true << "" << "closed" << "Permission denied";
}

// git's ssh asks for the key's passphrase and about an unknown host key through the hook; the
// answers given in the question box decide, and a refused clone leaves nothing behind.
void tst_Credentials::sshClone()
{
    QFETCH(bool, hostKnown);
    QFETCH(QString, hostAnswer);
    QFETCH(QString, passphrase);
    QFETCH(QString, failure);

    if (SshServer::sshdPath().isEmpty())
        QSKIP("sshd is not installed (Debian package openssh-server): no ssh server to clone from");
    const QString secret = QStringLiteral("key-phrase-7781");
    const QString project = makeServerRepository(dir->filePath(QStringLiteral("server/project.git")));
    QString serverFolder;
    {
        SshServer ssh(secret.toUtf8());
        QVERIFY2(ssh.start(), qPrintable(ssh.errorString()));
        serverFolder = QFileInfo(ssh.knownHostsPath()).absolutePath();
        if (hostKnown)
            ssh.trustHostKey();
        else
            ssh.forgetHostKey();
        qputenv("GIT_SSH_COMMAND", ssh.sshCommand().toLocal8Bit());

        startClone(ssh.url(project));
        if (!hostAnswer.isEmpty()) {
            QVERIFY(boxAsks(QStringLiteral("question"), QStringLiteral("authenticity of host")));
            QVERIFY(fixture->boxText().contains(QStringLiteral("(yes/no")));
            fixture->answer(hostAnswer == QLatin1String("yes"));
        }
        if (!passphrase.isEmpty()) {
            QVERIFY(boxAsks(QStringLiteral("text"), QStringLiteral("Enter passphrase for key"), true));
            if (passphrase == QLatin1String("right"))
                fixture->answerText(secret);
            else
                fixture->closeBox();
        }
        QVERIFY(fixture->waitIdle(120000));

        if (failure.isEmpty()) {
            QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
            QCOMPARE(TestSandbox::readFile(target + QStringLiteral("/project/README")),
                     QByteArray("from the server\n"));
            QCOMPARE(theRepositoryModel->rootCount(), 1);
            QCOMPARE(theRepositoryModel->selectionName(), QStringLiteral("project"));
            // A host the user accepted is remembered, so the next clone does not ask again.
            QCOMPARE(TestSandbox::readFile(ssh.knownHostsPath()).isEmpty(), false);
        } else {
            QVERIFY(fixture->waitForBox());
            const QString text = fixture->boxText();
            QVERIFY2(text.startsWith(QStringLiteral("Failed to clone")) && text.contains(failure),
                     qPrintable(text));
            QVERIFY2(!text.contains(secret), qPrintable(text));
            fixture->closeBox();
            QVERIFY(fixture->waitIdle());
            QCOMPARE(theRepositoryModel->rootCount(), 0);
            QCOMPARE(entries(target), QStringList());
            if (!hostKnown)
                QCOMPARE(TestSandbox::readFile(ssh.knownHostsPath()), QByteArray());
        }
        QCOMPARE(fixture->state->askHookServer()->connectionCount(), 0);
    }
    // The server and every ssh of the clone have ended.
    QTRY_COMPARE(processesNaming(serverFolder), QStringList());
    verifyNothingLeaked({secret});
}

void tst_Credentials::httpClone_data()
{
    QTest::addColumn<bool>("userInAddress");
    QTest::addColumn<QString>("userAnswer");     // "alice", "closed" or "" (not asked)
    QTest::addColumn<QString>("passwordAnswer"); // the password typed, or "" (not asked)
    QTest::addColumn<QString>("failure");

    const QString right = QStringLiteral("c0rrect-h0rse");
    QTest::newRow("user name and password") << false << "alice" << right << "";
    QTest::newRow("user in the address: password only") << true << "" << right << "";
    QTest::newRow("wrong password") << false << "alice" << "wr0ng-pony" << "Authentication failed";
    QTest::newRow("user name box closed") << false << "closed" << "" << "could not read Username";
}

// An HTTP server with basic authentication in front of git http-backend: git asks for the user
// name and the password through the hook. A refused login ends with git's own message shown
// and no half-made repository in the list or on disk.
void tst_Credentials::httpClone()
{
    QFETCH(bool, userInAddress);
    QFETCH(QString, userAnswer);
    QFETCH(QString, passwordAnswer);
    QFETCH(QString, failure);

    const QString right = QStringLiteral("c0rrect-h0rse");
    const QString root = dir->filePath(QStringLiteral("server"));
    makeServerRepository(root + QStringLiteral("/project.git"));
    HttpGitServer http;
    QVERIFY2(http.start(root, QStringLiteral("alice"), right), qPrintable(http.errorString()));
    QString address = http.url(QStringLiteral("project.git"));
    if (userInAddress)
        address.replace(QStringLiteral("http://"), QStringLiteral("http://alice@"));
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(http.port());

    startClone(address);
    if (!userAnswer.isEmpty()) {
        QVERIFY(boxAsks(QStringLiteral("text"), QStringLiteral("Username for '%1'").arg(origin)));
        if (userAnswer == QLatin1String("closed"))
            fixture->closeBox();
        else
            fixture->answerText(userAnswer);
    }
    if (!passwordAnswer.isEmpty()) {
        QVERIFY(boxAsks(QStringLiteral("text"),
                        QStringLiteral("Password for 'http://alice@127.0.0.1:%1'").arg(http.port()),
                        true));
        fixture->answerText(passwordAnswer);
    }
    QVERIFY(fixture->waitIdle(120000));

    const QStringList requests = http.requests();
    if (failure.isEmpty()) {
        QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
        QCOMPARE(TestSandbox::readFile(target + QStringLiteral("/project/README")),
                 QByteArray("from the server\n"));
        QCOMPARE(theRepositoryModel->rootCount(), 1);
        QCOMPARE(theRepositoryModel->selectionName(), QStringLiteral("project"));
        QVERIFY2(requests.filter(QRegularExpression(QStringLiteral(" 200 alice$"))).size() > 0,
                 qPrintable(requests.join(QLatin1Char('\n'))));
    } else {
        QVERIFY(fixture->waitForBox());
        const QString text = fixture->boxText();
        QVERIFY2(text.startsWith(QStringLiteral("Failed to clone")) && text.contains(failure),
                 qPrintable(text));
        QVERIFY2(passwordAnswer.isEmpty() || !text.contains(passwordAnswer), qPrintable(text));
        fixture->closeBox();
        QVERIFY(fixture->waitIdle());
        QCOMPARE(theRepositoryModel->rootCount(), 0);
        QCOMPARE(entries(target), QStringList());
        QVERIFY2(requests.filter(QStringLiteral(" 200 ")).isEmpty(),
                 qPrintable(requests.join(QLatin1Char('\n'))));
    }
    QCOMPARE(fixture->state->askHookServer()->connectionCount(), 0);
    http.stop();
    QTRY_COMPARE(processesNaming(root), QStringList());
    verifyNothingLeaked({right, QStringLiteral("wr0ng-pony")});
}

QTEST_MAIN(tst_Credentials)
#include "tst_credentials.moc"
