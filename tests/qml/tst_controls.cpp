/*
 * Drives the real window as a user would, with clicks, keys and typed text, and then checks the
 * repository with git. The controls covered are the stash menu, the start-new popup, branch
 * switching, merge abort, submodules, user tools, outside programs, settings, the update notice,
 * fetch and commit. Each test builds its own repository under the scratch folder, starts the
 * window and opens that repository. Cleanup then takes a screenshot of any failure, stops the
 * window and fails on any message the handler collected. Small shell scripts record their working
 * folder and arguments to a file, and PATH is swapped for the length of a click, so the outside
 * programs the window starts can be seen and also hidden. A local TCP server answers as the
 * download site, and a URL handler catches the pages the window would open in a browser.
 */
#include "windowfixture.h"

#include "gitrepofixture.h"
#include "testsandbox.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <git2.h>

using namespace WindowFixture;

namespace {

// Runs the git arguments through TestSandbox::run in dir and hands back its output. Every
// repository check in the file goes through it.
QByteArray git(const QString& dir, const QStringList& arguments)
{
    return TestSandbox::run(dir, arguments);
}

// Trimmed so that one-line answers, such as those of rev-parse or log --format, compare without
// their trailing newline.
QByteArray gitLine(const QString& dir, const QStringList& arguments)
{
    return git(dir, arguments).trimmed();
}

// rev-parse --abbrev-ref HEAD prints the branch name, or the word HEAD when nothing is checked out
// on a branch.
QString currentBranch(const QString& dir)
{
    return QString::fromUtf8(gitLine(dir, {"rev-parse", "--abbrev-ref", "HEAD"}));
}

// Read from the stash's reflog, which git replaces whole: `git stash list` fails outright when
// it runs while the program's pop removes the last stash.
int stashCount(const QString& dir)
{
    // Each stash entry is one line of the log, so a single save reads as 1. A log that cannot be
    // opened, because no stash was ever made or the last one is gone, counts as 0.
    QFile log(dir + "/.git/logs/refs/stash");
    return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
}

// A shell script named `name` in `folder`, runnable.
QString writeProgram(const QString& folder, const QString& name, const QByteArray& body)
{
    // The script gets a sh shebang and owner-only read, write and execute rights, so the window
    // can start it by name once its folder is on PATH.
    const QString path = folder + QLatin1Char('/') + name;
    TestSandbox::writeFile(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A program that writes its working folder and its arguments, one a line, to `record` (whole,
// once it is done).
QString writeRecorder(const QString& folder, const QString& name, const QString& record)
{
    // The lines go to record.part first and are then renamed, so waitForRecord, which waits for
    // the final name, never reads half a record. For example, running in /r with /r/b.txt and 0
    // writes the lines cwd:/r, arg:/r/b.txt and arg:0.
    return writeProgram(folder, name,
                        "{ printf 'cwd:%s\\n' \"$(pwd)\"; for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done; } > '"
                            + record.toUtf8() + ".part' && mv '" + record.toUtf8() + ".part' '"
                            + record.toUtf8() + "'\n");
}

QStringList waitForRecord(const QString& record)
{
    // Waits up to 20 seconds while events are processed. On timeout it returns a single entry that
    // no expected list contains, so the failing QCOMPARE shows that nothing came instead of
    // comparing empty lists.
    if (!QTest::qWaitFor([&record] { return QFile::exists(record); }, 20000))
        return {QStringLiteral("<nothing recorded>")};
    // Empty pieces are skipped, so the record's trailing newline does not add an empty last entry.
    return QString::fromUtf8(TestSandbox::readFile(record)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// A folder whose only program is git: everything else the window might start is missing.
QString gitOnlyFolder(const QString& scratch)
{
    // The folder lives under the scratch folder and holds only a link to git. The link is made on
    // the first call and reused after that.
    const QString folder = scratch + QStringLiteral("/git-only");
    if (!QFile::exists(folder + QStringLiteral("/git"))) {
        QDir().mkpath(folder);
        // findExecutable searches the PATH in force at this moment. Callers pass this function's
        // result straight into PathOverride, so it is evaluated before PATH is replaced and still
        // finds the real git.
        QFile::link(QStandardPaths::findExecutable(QStringLiteral("git")), folder + QStringLiteral("/git"));
    }
    return folder;
}

// Replaces PATH while it lives.
class PathOverride
{
public:
    // The old PATH is read before the new one is set, and the destructor writes it back. Tests put
    // the object in a block so that PATH returns as soon as the click under test has been made.
    explicit PathOverride(const QString& path)
        : mySaved(qgetenv("PATH"))
    {
        qputenv("PATH", QFile::encodeName(path));
    }
    ~PathOverride() { qputenv("PATH", mySaved); }

private:
    QByteArray mySaved;
};

// Takes the addresses the window would open in a browser.
class PageCatcher : public QObject
{
    Q_OBJECT
public:
    // The URLs handed to open, in the order they arrived. Tests compare this list directly.
    QList<QUrl> opened;
public slots:
    // Has to be a slot: QDesktopServices::setUrlHandler calls the handler by its method name with
    // the QUrl as the argument.
    void open(const QUrl& url) { opened.append(url); }
};

// The download site: it names a newer installer than this build.
class DownloadSite : public QObject
{
public:
    // Serves every request the same plain-text answer. When the last socket leaves, that is once
    // it has been disconnected, the socket deletes itself.
    DownloadSite()
    {
        connect(&myServer, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting sockets, so the loop drains
            // all of them.
            while (QTcpSocket* socket = myServer.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // Nothing is answered until the blank line that ends the request headers has
                    // been seen in the bytes read.
                    if (!socket->readAll().contains("\r\n\r\n"))
                        return;
                    const QByteArray body = "Larkspur-99.0.0.deb\n";
                    // Content-Length is computed from the body, and Connection: close together
                    // with disconnectFromHost ends each exchange after one reply.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n"
                                  "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        // No port is given, so the system picks a free one, and url() reads it back.
        myServer.listen(QHostAddress::LocalHost);
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(myServer.serverPort()); }

private:
    QTcpServer myServer;
};

} // namespace

// The controls of the head line, the overview, the start-new popup, the commit view, the
// unavailable-submodule view, the file and line menus and the settings, each clicked or typed
// as a user would in the real window, with the repository checked with git afterwards.
class tst_Controls : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stashSavePopAndClear();
    void startNew_data();
    void startNew();
    void switchBranchFromHeadLine();
    void abortMergeAsksFirst();
    void initialiseSubmodule();
    void updateAllSubmodules();
    void externalTools_data();
    void externalTools();
    void externalPrograms_data();
    void externalPrograms();
    void settingsSshKey();
    void settingsSshKeyWithoutSshKeygen();
    void settingsAutomaticFetch();
    void newVersionNotice();
    void fetchAlwaysInTheOverview();
    void fetchCanBeCancelled();
    void commitGoesOnToPush();

private:
    void openMenu(const QString& button, const QString& firstItem);
    void openSettings();
    QString makeRepository(const QString& name);
    // A bare server with main, and a clone of it on the branch feature with the feature-branch
    // workflow; gives the clone.
    QString makeClone(const QString& name, QString* server = nullptr);
    // main, and branch feature one commit further; main is stable in the feature-branch
    // workflow and carries the version tag v1.0.
    QString makeWorkflowRepository(const QString& name);
    // A merge of main and other that stops with a conflict in c.txt; `files` are committed
    // first.
    QString makeConflict(const QString& name, const QMap<QString, QByteArray>& files = {});

    // Every repository, record and helper folder of every test is made under this one temporary
    // folder. Each test uses its own subfolder name, so data rows do not clash.
    QTemporaryDir scratch;
};

void tst_Controls::initTestCase()
{
    // Every test builds under scratch, so nothing can run if it could not be made.
    QVERIFY(scratch.isValid());
    // Installed once for the whole run, so that complaints() collects the messages cleanup checks
    // after each test.
    installMessageHandler();
}

void tst_Controls::init()
{
    // Removing the settings file makes each test start from default settings, and clearing
    // complaints makes only this test's messages count.
    QFile::remove(settingsFile());
    complaints().clear();
}

void tst_Controls::cleanup()
{
    // The screenshot is named after the failing test function.
    if (QTest::currentTestFailed())
        shoot(QStringLiteral("failed-") + QTest::currentTestFunction());
    // stop runs only if the window was started, since a test can fail before start().
    if (theEngine)
        stop();
    // Checked after stop, so messages logged while the window shuts down fail the test too.
    QVERIFY2(complaints().isEmpty(), qPrintable(complaints().join(QLatin1Char('\n'))));
}

void tst_Controls::openMenu(const QString& button, const QString& firstItem)
{
    // The test waits until the button is shown and enabled, so that the click is not lost.
    QTRY_VERIFY(shown(button));
    QTRY_VERIFY(item(button)->isEnabled());
    click(item(button));
    // The popup is usable once its first item has settled, and only then are its items clicked.
    QTRY_VERIFY(settled(firstItem));
}

void tst_Controls::openSettings()
{
    QTRY_VERIFY(inPlace("settingsButton"));
    click(item("settingsButton"));
    // The settings name field serves as the sign that the settings page is open and has finished
    // appearing.
    QTRY_VERIFY(settled("settingsName"));
}

QString tst_Controls::makeRepository(const QString& name)
{
    // Makes one commit of a.txt holding "one". The branch keeps the installed git's default name,
    // which is why callers that need main rename it.
    const QString dir = scratch.path() + QLatin1Char('/') + name;
    QDir().mkpath(dir);
    git(dir, {"init", "-q"});
    RepoFixture::commitFile(dir, QStringLiteral("a.txt"), "one\n", QStringLiteral("one"));
    return dir;
}

QString tst_Controls::makeClone(const QString& name, QString* serverOut)
{
    const QString base = scratch.path() + QLatin1Char('/') + name;
    QDir().mkpath(base);
    const QString server = base + QStringLiteral("/server.git");
    const QString seed = base + QStringLiteral("/seed");
    const QString work = base + QStringLiteral("/work");
    // The server is bare with main as its branch. The seed clones it while it is still empty, so
    // it has to create main itself before its first commit.
    git(base, {"init", "-q", "--bare", "-b", "main", server});
    git(base, {"clone", "-q", "file://" + server, seed});
    git(seed, {"checkout", "-q", "-b", "main"});
    RepoFixture::commitFile(seed, QStringLiteral("a.txt"), "one\n", QStringLiteral("one"));
    git(seed, {"push", "-q", "origin", "main"});
    // The work clone is taken after the push, so it starts with main and origin/main on the seed's
    // commit.
    git(base, {"clone", "-q", "file://" + server, work});
    // The workflow settings go into the clone's local configuration, where the window reads them.
    // The feature branch is then made from main.
    git(work, {"config", "workflow.type", "feature-branch"});
    git(work, {"config", "workflow.stableBranch", "main"});
    git(work, {"checkout", "-q", "-b", "feature"});
    if (serverOut)
        *serverOut = server;
    return work;
}

QString tst_Controls::makeWorkflowRepository(const QString& name)
{
    const QString dir = makeRepository(name);
    // The annotated tag v1.0 is made on main's only commit before feature moves on. feature's HEAD
    // is therefore one commit ahead of both main and the tag.
    git(dir, {"branch", "-m", "main"});
    git(dir, {"tag", "-a", "-m", "v1.0", "v1.0"});
    git(dir, {"config", "workflow.type", "feature-branch"});
    git(dir, {"config", "workflow.stableBranch", "main"});
    git(dir, {"checkout", "-q", "-b", "feature"});
    RepoFixture::commitFile(dir, QStringLiteral("f.txt"), "feature\n", QStringLiteral("feature"));
    return dir;
}

QString tst_Controls::makeConflict(const QString& name, const QMap<QString, QByteArray>& files)
{
    const QString dir = makeRepository(name);
    git(dir, {"branch", "-m", "main"});
    // The extra files are committed on main before the branches split, so both sides of the merge
    // hold them unchanged.
    for (auto file = files.cbegin(); file != files.cend(); ++file)
        RepoFixture::commitFile(dir, file.key(), file.value(), file.key());
    // c.txt goes from base to "theirs" on other and to "ours" on main, so the merge of other into
    // main has to stop on it.
    RepoFixture::commitFile(dir, QStringLiteral("c.txt"), "base\n", QStringLiteral("base"));
    git(dir, {"checkout", "-q", "-b", "other"});
    RepoFixture::commitFile(dir, QStringLiteral("c.txt"), "theirs\n", QStringLiteral("theirs"));
    git(dir, {"checkout", "-q", "main"});
    RepoFixture::commitFile(dir, QStringLiteral("c.txt"), "ours\n", QStringLiteral("ours"));
    // An exit code of 0 would mean the merge went through. The warning is then raised for the test
    // to see.
    if (RepoFixture::gitMayFail(dir, QStringList{"merge", "-q", "other"}) == 0)
        qWarning("the merge did not stop with a conflict");
    return dir;
}

// Save takes the change away, Pop brings it back; Clear asks, and No (also Return) keeps the
// stash. The dot on the button tells whether a stash exists.
void tst_Controls::stashSavePopAndClear()
{
    const QString repo = makeRepository(QStringLiteral("stash"));
    TestSandbox::writeFile(repo + "/a.txt", "one\nchanged\n");
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    // No stash exists yet, so no dot is shown.
    QVERIFY(!shown("stashDot"));

    openMenu("stashButton", "stashSave");
    // With no stash, Pop and Clear are disabled and only Save can be used.
    QVERIFY(!item("stashPop")->isEnabled());
    QVERIFY(!item("stashClear")->isEnabled());
    click(item("stashSave"));
    // The stash runs in the background, so the count is polled. The file must be back at the
    // committed text.
    QTRY_COMPARE(stashCount(repo), 1);
    QTRY_VERIFY(!theState->hasActiveAction());
    // After the save, a.txt must hold only the committed line again.
    QCOMPARE(TestSandbox::readFile(repo + "/a.txt"), QByteArray("one\n"));
    QTRY_VERIFY(shown("stashDot"));
    QTRY_COMPARE(theState->statusLine(), QStringLiteral("Saved stash"));

    openMenu("stashButton", "stashPop");
    QVERIFY(item("stashPop")->isEnabled());
    click(item("stashPop"));
    QTRY_COMPARE(stashCount(repo), 0);
    QTRY_VERIFY(!theState->hasActiveAction());
    // After the pop, the change that was saved is back in a.txt.
    QCOMPARE(TestSandbox::readFile(repo + "/a.txt"), QByteArray("one\nchanged\n"));
    QTRY_VERIFY(!shown("stashDot"));

    openMenu("stashButton", "stashSave");
    click(item("stashSave"));
    QTRY_COMPARE(stashCount(repo), 1);
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_VERIFY(shown("stashDot"));
    openMenu("stashButton", "stashClear");
    click(item("stashClear"));
    QTRY_VERIFY(messageOpen());
    QCOMPARE(messageText(), QStringLiteral("Do you want to clear ALL stashes?"));
    QTRY_VERIFY(settled("messageBoxNo"));
    // No holds the focus when the question opens.
    QTRY_VERIFY(item("messageBoxNo")->hasActiveFocus());
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(!messageOpen());
    // A plain compare: nothing is meant to change, so waiting would prove nothing.
    QCOMPARE(stashCount(repo), 1);

    openMenu("stashButton", "stashClear");
    click(item("stashClear"));
    // Here the same question is answered with Yes, and the stash is cleared.
    answerQuestion(QStringLiteral("Do you want to clear ALL stashes?"), true);
    QTRY_COMPARE(stashCount(repo), 0);
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_VERIFY(!shown("stashDot"));
}

void tst_Controls::startNew_data()
{
    // check is the object name of the box to tick, or empty for starting from main itself. name is
    // the text typed after ticking it, branchAfter the branch expected afterwards, and newTag the
    // tag expected to appear, or empty.
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("branchAfter");
    QTest::addColumn<QString>("newTag");
    QTest::newRow("a new branch") << QStringLiteral("startNewBranchCheck") << QStringLiteral("topic") << QStringLiteral("topic") << QStringLiteral("");
    QTest::newRow("a version tag") << QStringLiteral("startNewVersionCheck") << QStringLiteral("v1.1") << QStringLiteral("feature") << QStringLiteral("v1.1");
    QTest::newRow("the stable branch itself") << QStringLiteral("") << QStringLiteral("") << QStringLiteral("main") << QStringLiteral("");
}

// The popup of the overview's "Start new ..." button: a branch from main (checked out at
// once), a version tag on main beside the existing tags, or main itself. Keys alone do it: the
// check box has the focus, Space ticks it and goes on to the name, Tab reaches main's button.
void tst_Controls::startNew()
{
    QFETCH(QString, check);
    QFETCH(QString, name);
    QFETCH(QString, branchAfter);
    QFETCH(QString, newTag);
    // Spaces in the data tag become dashes, so each row gets its own repository folder.
    const QString repo = makeWorkflowRepository(
        QStringLiteral("start-new-") + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-'));
    // main's commit is read before the window acts, so branches and tags made later can be checked
    // against it.
    const QByteArray mainCommit = RepoFixture::revParse(repo, QStringLiteral("main"));
    QVERIFY(start());
    hideHelp();
    // Opened without declining, because this repository already has its workflow in its
    // configuration.
    openRepository(repo);

    QTRY_VERIFY(inPlace("startNewButton"));
    click(item("startNewButton"));
    QTRY_VERIFY(settled("startNewFrom_main"));
    // The list of version tags stays hidden until the version box is ticked.
    QVERIFY(!shown("startNewVersionTags"));
    // The version box sits one Tab after the branch box, which is where the focus starts.
    if (check == QLatin1String("startNewVersionCheck")) {
        keyClick(Qt::Key_Tab);
        QTRY_VERIFY(item(check)->hasActiveFocus());
    }
    if (!check.isEmpty()) {
        QTRY_VERIFY(item(check)->hasActiveFocus());
        keyClick(Qt::Key_Space);
        QTRY_VERIFY(item(check)->property("checked").toBool());
        type(name);
    }
    if (check == QLatin1String("startNewVersionCheck")) {
        QTRY_VERIFY(shown("startNewVersionTag_v1.0"));
        // The version name field has to show exactly what was typed.
        QCOMPARE(item("startNewVersionName")->property("text").toString(), name);
    }
    // Tab to main's button, then Return.
    for (int i = 0; i < 6 && !item("startNewFrom_main")->hasActiveFocus(); ++i)
        keyClick(Qt::Key_Tab);
    // The Tab loop above stops after six presses. A focus chain that never reaches main's button
    // fails here instead of looping.
    QVERIFY(item("startNewFrom_main")->hasActiveFocus());
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(!shown("startNewFrom_main"));
    QTRY_VERIFY(!theState->hasActiveAction());

    QTRY_COMPARE(currentBranch(repo), branchAfter);
    // When the branch changes, to topic or to main, HEAD must be main's commit. The version row
    // stays on feature, whose HEAD is one commit ahead, so it is skipped.
    if (branchAfter != QLatin1String("feature"))
        QCOMPARE(RepoFixture::revParse(repo, QStringLiteral("HEAD")), mainCommit);
    if (!newTag.isEmpty()) {
        // cat-file -t reports "tag" only for an annotated tag object. The tag must also peel to
        // main's commit and use its own name as its message.
        QCOMPARE(gitLine(repo, {"cat-file", "-t", newTag}), QByteArray("tag"));
        QCOMPARE(RepoFixture::revParse(repo, newTag + "^{commit}"), mainCommit);
        QCOMPARE(gitLine(repo, {"tag", "-l", "--format=%(contents:subject)", newTag}), newTag.toUtf8());
    }
    // v1.0 is always there, so one tag is expected, or two when the row makes one.
    QCOMPARE(QString::fromUtf8(git(repo, {"tag", "-l"})).split('\n', Qt::SkipEmptyParts).size(),
             newTag.isEmpty() ? 1 : 2);
    QTRY_COMPARE(theState->branchName(), branchAfter);

    // A branch needs a name: the popup says so and nothing is made.
    click(item("startNewButton"));
    QTRY_VERIFY(settled("startNewBranchCheck"));
    // The popup opens with the branch box unticked, even in the row that ticked it last time.
    QVERIFY(!item("startNewBranchCheck")->property("checked").toBool());
    click(item("startNewBranchCheck"));
    click(item("startNewFrom_main"));
    QTRY_COMPARE(item("startNewWarning")->property("text").toString(),
                 QStringLiteral("Please enter a name for the new branch."));
    QVERIFY(shown("startNewFrom_main"));
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!shown("startNewFrom_main"));
    // The branch is unchanged, so the refused request made nothing.
    QCOMPARE(currentBranch(repo), branchAfter);
}

// The head line's branch opens the local branches; choosing one checks it out, by mouse or by
// the arrow keys and Return.
void tst_Controls::switchBranchFromHeadLine()
{
    const QString repo = makeRepository(QStringLiteral("switch"));
    git(repo, {"branch", "-m", "main"});
    git(repo, {"branch", "other"});
    git(repo, {"branch", "third"});
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    // makeRepository's branch is renamed to main, and the head line shows it.
    QTRY_COMPARE(item("headLineBranch")->property("text").toString(), QStringLiteral("Branch: main"));

    click(item("headLineBranch"));
    QTRY_VERIFY(settled("headLineBranchMenuItem_other"));
    click(item("headLineBranchMenuItem_other"));
    QTRY_VERIFY(!shown("headLineBranchMenu"));
    QTRY_COMPARE(currentBranch(repo), QStringLiteral("other"));
    QTRY_VERIFY(!theState->hasActiveAction());
    // Polled because the status line is set when the checkout finishes, after the menu closes.
    QTRY_COMPARE(theState->statusLine(), QStringLiteral("Finished checkout of branch 'other'"));
    QTRY_COMPARE(item("headLineBranch")->property("text").toString(), QStringLiteral("Branch: other"));

    // With the keyboard: Down lands on the first row, each further Down one row on.
    click(item("headLineBranch"), Qt::RightButton);
    QTRY_VERIFY(settled("headLineBranchMenuItem_third"));
    int row = -1;
    BranchListModel* branches = theState->branchModel();
    // The row is looked up in the window's own branch model, so the number of Down presses follows
    // the model's order and not an assumed sorting.
    for (int i = 0; i < branches->rowCount(); ++i) {
        if (branches->data(branches->index(i, 0), BranchListModel::NameRole).toString() == QLatin1String("third"))
            row = i;
    }
    QVERIFY(row >= 0);
    // The keys are pressed row plus one times: the first Down lands on row 0. For third on row 2,
    // that makes three presses.
    for (int i = 0; i <= row; ++i)
        keyClick(Qt::Key_Down);
    keyClick(Qt::Key_Return);
    QTRY_COMPARE(currentBranch(repo), QStringLiteral("third"));
    QTRY_VERIFY(!theState->hasActiveAction());
}

// "Abort Merge" shows only while merging and asks first; No keeps the merge.
void tst_Controls::abortMergeAsksFirst()
{
    const QString repo = makeConflict(QStringLiteral("abort-merge"));
    // HEAD before the abort. Aborting must leave it where it is.
    const QByteArray ours = RepoFixture::revParse(repo, QStringLiteral("HEAD"));
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openCommitView();
    QTRY_VERIFY(inPlace("abortMergeButton"));
    // While the merge is stopped, the commit view shows the conflict note.
    QCOMPARE(item("commitNote")->property("text").toString(),
             QStringLiteral("Conflicts! Please edit and commit the conflicting files:"));

    click(item("abortMergeButton"));
    QTRY_VERIFY(messageOpen());
    QVERIFY2(messageText().contains(QStringLiteral("Do you want to abort the merge?")), qPrintable(messageText()));
    QTRY_VERIFY(settled("messageBoxNo"));
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(!messageOpen());
    // MERGE_HEAD is still there, so answering No left the merge going.
    QVERIFY(QFile::exists(repo + "/.git/MERGE_HEAD"));

    click(item("abortMergeButton"));
    answerQuestion(QStringLiteral("Do you want to abort the merge?"), true);
    QTRY_VERIFY(!QFile::exists(repo + "/.git/MERGE_HEAD"));
    QTRY_VERIFY(!theState->hasActiveAction());
    // After the abort, HEAD, c.txt and the status are back to the state on main before the merge,
    // with a clean work tree.
    QCOMPARE(RepoFixture::revParse(repo, QStringLiteral("HEAD")), ours);
    QCOMPARE(TestSandbox::readFile(repo + "/c.txt"), QByteArray("ours\n"));
    QCOMPARE(git(repo, {"status", "--porcelain"}), QByteArray());
    // Once no merge is going on, the button is gone.
    QTRY_VERIFY(!shown("abortMergeButton"));
}

// A submodule that was never cloned shows the unavailable view with a button that clones it and
// checks out the commit its superproject records.
void tst_Controls::initialiseSubmodule()
{
    const QString base = scratch.path() + "/init-submodule";
    const QString library = base + "/library";
    const QString project = base + "/project";
    const QString clone = base + "/clone";
    QDir().mkpath(library);
    git(library, {"init", "-q"});
    // The library's commit that the project records for the submodule. The clone's submodule must
    // end up on it.
    const QByteArray recorded = RepoFixture::commitFile(library, "lib.txt", "lib\n", "lib");
    QDir().mkpath(project);
    git(project, {"init", "-q"});
    RepoFixture::commitFile(project, "p.txt", "p\n", "p");
    git(project, {"submodule", "add", "-q", library, "lib"});
    git(project, {"commit", "-q", "-m", "lib"});
    // A plain clone does not clone submodules, so lib stays empty, which the next line checks.
    git(base, {"clone", "-q", project, clone});
    QVERIFY(!QFile::exists(clone + "/lib/lib.txt"));

    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(clone);
    click(item("chooserHead"));
    QTRY_VERIFY(shown("repositoryView"));
    // The superproject's row is index 0, and expanding it through the view's expand method shows
    // its submodule rows.
    QMetaObject::invokeMethod(object("repositoryView"), "expand",
                              Q_ARG(QVariant, QVariant::fromValue(theRepositoryModel->index(0, 0))));
    QTRY_VERIFY(shown("repositoryRow_lib"));
    click(item("repositoryRow_lib"));
    // Choosing the submodule that was never cloned switches the main view to the unavailable
    // state.
    QTRY_COMPARE(mainState(), QStringLiteral("UnavailableRepository"));
    QTRY_VERIFY(inPlace("initSubmoduleButton"));
    click(item("initSubmoduleButton"));
    // Cloning the submodule can take a while, hence the 30-second wait.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(clone + "/lib/lib.txt"), 30000);
    QTRY_COMPARE(RepoFixture::revParse(clone + "/lib", "HEAD"), recorded);
    QTRY_COMPARE(theState->statusLine(), QStringLiteral("Initialised submodule 'lib'"));
    QTRY_VERIFY(!theState->hasActiveAction());
}

// A submodule away from the commit its superproject records: the overview offers to bring all
// of them back.
void tst_Controls::updateAllSubmodules()
{
    const QString base = scratch.path() + "/update-submodules";
    const QString library = base + "/library";
    const QString project = base + "/project";
    QDir().mkpath(library);
    git(library, {"init", "-q"});
    const QByteArray older = RepoFixture::commitFile(library, "lib.txt", "one\n", "one");
    // The project records this second commit when lib is added.
    const QByteArray recorded = RepoFixture::commitFile(library, "lib.txt", "two\n", "two");
    QDir().mkpath(project);
    git(project, {"init", "-q"});
    RepoFixture::commitFile(project, "p.txt", "p\n", "p");
    git(project, {"submodule", "add", "-q", library, "lib"});
    git(project, {"commit", "-q", "-m", "lib"});
    // The submodule's work copy is moved back to the older commit. This puts it away from what the
    // project records, and that is what makes the overview offer the update.
    git(project + "/lib", {"checkout", "-q", older});

    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(project);
    QTRY_VERIFY(inPlace("updateSubmodulesButton"));
    click(item("updateSubmodulesButton"));
    QTRY_COMPARE(RepoFixture::revParse(project + "/lib", "HEAD"), recorded);
    QTRY_VERIFY(!theState->hasActiveAction());
    // After the update, the project's status is clean and the button is gone.
    QCOMPARE(git(project, {"status", "--porcelain"}), QByteArray());
    QTRY_VERIFY(!shown("updateSubmodulesButton"));
}

void tst_Controls::externalTools_data()
{
    // file is the row to use, and way is how the tool is reached: the file menu, the open file's
    // buttons or the menu of its lines. tool is which configured tool to run. line is the $LINE
    // value expected, or empty when the tool must fail to start.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("way");
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("line");
    QTest::newRow("file menu") << QStringLiteral("b.txt") << QStringLiteral("fileMenu") << QStringLiteral("Record") << QStringLiteral("0");
    QTest::newRow("open file's button") << QStringLiteral("b.txt") << QStringLiteral("openFile") << QStringLiteral("Record") << QStringLiteral("0");
    // Characters of several bytes before the line must not shift it.
    QTest::newRow("line menu") << QStringLiteral("w.txt") << QStringLiteral("lineMenu") << QStringLiteral("Record") << QStringLiteral("15");
    QTest::newRow("conflict tool in the file menu") << QStringLiteral("c.txt") << QStringLiteral("fileMenu") << QStringLiteral("Merge") << QStringLiteral("0");
    QTest::newRow("conflict tool on the open file") << QStringLiteral("c.txt") << QStringLiteral("openFile") << QStringLiteral("Merge") << QStringLiteral("0");
    QTest::newRow("tool that cannot start") << QStringLiteral("b.txt") << QStringLiteral("fileMenu") << QStringLiteral("Gone") << QStringLiteral("");
}

// The user's tools (git config "guitool.<name>") from the file menu, from the open file and
// from the menu of its lines: the tool runs in the repository with the file's absolute path and
// the line. Tools for conflicts show only on a file in conflict.
void tst_Controls::externalTools()
{
    QFETCH(QString, file);
    QFETCH(QString, way);
    QFETCH(QString, tool);
    QFETCH(QString, line);
    // Spaces and apostrophes in the data tag become dashes. The repository and record paths
    // contain the tag, and the recorder script puts the record path inside single quotes.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').replace('\'', '-');
    QByteArray wide;
    // Twenty lines, each starting with characters of several bytes and ending in its line number.
    for (int i = 1; i <= 20; ++i)
        wide += "\xc3\xa4\xc3\xb6 \xf0\x9f\x9a\x80 " + QByteArray::number(i) + "\n";
    // b.txt and w.txt are committed on main before the conflict is made, so they show as plain
    // work-tree changes beside the conflicted c.txt.
    const QString repo = makeConflict(QStringLiteral("tools-") + tag,
                                      {{QStringLiteral("b.txt"), "b\n"}, {QStringLiteral("w.txt"), wide}});
    wide.replace("\xf0\x9f\x9a\x80 2\n", "\xf0\x9f\x9a\x80 two\n");
    wide.replace("\xf0\x9f\x9a\x80 15\n", "\xf0\x9f\x9a\x80 fifteen\n");
    const QString record = repo + ".record";
    const QString bin = repo + "-bin";
    const QString recorder = writeRecorder(bin, QStringLiteral("record-tool"), record);
    // Record gets the file and the line, Merge only the file and only on conflicts, and Gone names
    // a command that PATH does not hold.
    git(repo, {"config", "guitool.Record.cmd", recorder + " $FILENAME $LINE"});
    git(repo, {"config", "guitool.Record.needsfile", "true"});
    git(repo, {"config", "guitool.Merge.cmd", recorder + " $FILENAME"});
    git(repo, {"config", "guitool.Merge.needsfile", "true"});
    git(repo, {"config", "guitool.Merge.filter", "conflict"});
    git(repo, {"config", "guitool.Gone.cmd", "no-such-tool-larkspur $FILENAME"});
    git(repo, {"config", "guitool.Gone.needsfile", "true"});
    // b.txt and w.txt change in the work tree, c.txt is in conflict.
    TestSandbox::writeFile(repo + "/b.txt", "b\nchanged\n");
    TestSandbox::writeFile(repo + "/w.txt", wide);

    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openCommitView();
    const QString row = QStringLiteral("fileRow_") + file;
    QTRY_VERIFY(inPlace(row));
    // The tool decides the prefix of the entry's object name and whether a line argument is
    // expected.
    const bool conflictTool = tool == QLatin1String("Merge");
    if (way == QLatin1String("fileMenu")) {
        click(item(row), Qt::RightButton);
        const QString entry = (conflictTool ? QStringLiteral("fileMenuConflictTool_") : QStringLiteral("fileMenuTool_")) + tool;
        QTRY_VERIFY(settled(entry));
        // Tools for conflicts only on a file in conflict.
        QCOMPARE(shown("fileMenuConflictTool_Merge"), file == QLatin1String("c.txt"));
        click(item(entry));
    } else {
        click(item(row));
        const QString linesName = QStringLiteral("lines_") + file;
        QTRY_VERIFY(shown(linesName));
        QQuickItem* fileItem = item(linesName)->parentItem();
        QTRY_VERIFY(fileItem->property("linesReady").toBool());
        if (way == QLatin1String("openFile")) {
            const QString button = (conflictTool ? QStringLiteral("conflictTool_") : QStringLiteral("fileTool_")) + tool;
            QTRY_VERIFY(inPlace(button));
            click(item(button));
        } else {
            // The file item's lines model, read through its lines property. Its role Qt::UserRole
            // + 1 holds each row's text.
            auto lines = qobject_cast<QAbstractItemModel*>(fileItem->property("lines").value<QObject*>());
            QVERIFY(lines);
            int target = -1;
            for (int i = 0; i < lines->rowCount(); ++i) {
                if (lines->data(lines->index(i, 0), Qt::UserRole + 1).toString().endsWith(QStringLiteral(" fifteen")))
                    target = i;
            }
            // target must be above 0, because the line searched for is not the first row of the
            // model.
            QVERIFY(target > 0);
            const qreal height = fileItem->property("lineHeight").toReal();
            // The click aims at the middle of the target row. With a lineHeight of 20 and target
            // 5, y is 5 × 20 + 10 = 110, with x inside the text.
            click(item(linesName), Qt::RightButton, Qt::NoModifier, QPointF(40, target * height + height / 2));
            QTRY_VERIFY(settled("linesTool_Record"));
            click(item("linesTool_Record"));
        }
    }

    // The row whose tool cannot start expects only this message and no record.
    if (line.isEmpty()) {
        closeMessage(QStringLiteral("Failed to start tool 'Gone': no-such-tool-larkspur"));
        return;
    }
    const QString path = QDir(repo).absoluteFilePath(file);
    // The working folder is compared as the canonical path, so a scratch folder reached through a
    // symlink still matches what the recorder prints.
    QStringList expected{QStringLiteral("cwd:") + QDir(repo).canonicalPath(), QStringLiteral("arg:") + path};
    // Merge's command passes only $FILENAME, so no line argument is recorded.
    if (!conflictTool)
        expected << QStringLiteral("arg:") + line;
    QCOMPARE(waitForRecord(record), expected);
    QVERIFY(!messageOpen());
}

void tst_Controls::externalPrograms_data()
{
    // entry is the popup item to click, and program is the name the window runs. installed says
    // whether a recorder under that name is put on PATH during the click.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("installed");
    QTest::newRow("terminal") << QStringLiteral("externalTerminal") << QStringLiteral("x-terminal-emulator") << true;
    QTest::newRow("file manager") << QStringLiteral("externalFileManager") << QStringLiteral("xdg-open") << true;
    QTest::newRow("no terminal") << QStringLiteral("externalTerminal") << QStringLiteral("x-terminal-emulator") << false;
    QTest::newRow("no file manager") << QStringLiteral("externalFileManager") << QStringLiteral("xdg-open") << false;
}

// The External popup starts the desktop's terminal or file manager in the repository; one that
// is not installed is named in a message.
void tst_Controls::externalPrograms()
{
    QFETCH(QString, entry);
    QFETCH(QString, program);
    QFETCH(bool, installed);
    // Each row gets its own repository, with a suffix added for the rows where the program is
    // missing.
    const QString repo = makeRepository(QStringLiteral("external-") + entry + (installed ? "" : "-missing"));
    const QString record = repo + ".record";
    const QString bin = repo + "-bin";
    // The recorder is written in every row, but its folder goes on PATH only when installed is
    // true.
    writeRecorder(bin, program, record);
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);

    {
        // When installed, the recorder's folder goes first on PATH so it is found before any real
        // program. When missing, only git can be found.
        PathOverride path(installed ? bin + ":" + QString::fromLocal8Bit(qgetenv("PATH"))
                                    : gitOnlyFolder(scratch.path()));
        openMenu("externalButton", entry);
        click(item(entry));
        // In the missing rows, the wait for the message happens inside the block, so the window's
        // search for the program is done before PATH comes back.
        if (!installed)
            QTRY_VERIFY(messageOpen());
    }
    if (!installed) {
        closeMessage(QStringLiteral("'%1' was not found. Please install it to use this.").arg(program));
        // No record was written, so nothing was started.
        QVERIFY(!QFile::exists(record));
        return;
    }
    QStringList expected{QStringLiteral("cwd:") + QDir(repo).canonicalPath()};
    // The terminal gets no argument, only the working folder. The file manager is given the
    // repository folder with a trailing slash.
    if (program == QLatin1String("xdg-open"))
        expected << QStringLiteral("arg:") + repo + "/";
    QCOMPARE(waitForRecord(record), expected);
    QVERIFY(!messageOpen());
}

// No key yet: Generate runs ssh-keygen for ~/.ssh/id_rsa with the author's address, the key
// shows, Generate is off, and Copy puts it on the clipboard.
void tst_Controls::settingsSshKey()
{
    const QString repo = makeRepository(QStringLiteral("ssh-key"));
    const QString bin = repo + "-bin";
    const QString record = repo + ".record";
    // The key path lies under the sandbox's home, which is where the window is expected to create
    // the key.
    const QString keyFile = TestSandbox::home() + "/.ssh/id_rsa";
    // The script records its arguments, takes the path that follows -f and writes a private key
    // there and a public key beside it with .pub added.
    writeProgram(bin, QStringLiteral("ssh-keygen"),
                 "printf 'arg:%s\\n' \"$@\" > '" + record.toUtf8() + "'\n"
                 "while [ $# -gt 0 ]; do [ \"$1\" = -f ] && key=\"$2\"; shift; done\n"
                 "echo private > \"$key\"\n"
                 "echo 'ssh-rsa AAAAB3Nza test@example.org' > \"$key.pub\"\n");
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openSettings();
    // No key exists yet, so the field is empty, Copy is disabled and Generate is enabled.
    QCOMPARE(item("settingsSshKey")->property("text").toString(), QString());
    QVERIFY(!item("settingsSshKeyCopy")->isEnabled());
    QVERIFY(item("settingsSshKeyGenerate")->isEnabled());

    {
        PathOverride path(bin + ":" + QString::fromLocal8Bit(qgetenv("PATH")));
        click(item("settingsSshKeyGenerate"));
        // The field shows the public key file's content, including its newline. PATH returns once
        // it has appeared.
        QTRY_COMPARE(item("settingsSshKey")->property("text").toString(),
                     QStringLiteral("ssh-rsa AAAAB3Nza test@example.org\n"));
    }
    const QStringList arguments = waitForRecord(record);
    // The record has one argument per line, so joining with spaces lets pairs such as -t rsa be
    // checked as neighbours.
    QVERIFY2(arguments.join(' ').contains("arg:-t arg:rsa"), qPrintable(arguments.join(' ')));
    QVERIFY2(arguments.join(' ').contains("arg:-C arg:test@example.org arg:-f arg:" + keyFile),
             qPrintable(arguments.join(' ')));
    QVERIFY(!messageOpen());
    QTRY_VERIFY(!item("settingsSshKeyGenerate")->isEnabled());
    QVERIFY(item("settingsSshKeyCopy")->isEnabled());
    // The clipboard is cleared first, so the compare proves that Copy wrote it. The copied text
    // has no trailing newline.
    QGuiApplication::clipboard()->clear();
    click(item("settingsSshKeyCopy"));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("ssh-rsa AAAAB3Nza test@example.org"));
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!shown("settingsName"));
    // The key files are removed so that later tests, which share the sandbox home, find no key.
    QVERIFY(QFile::remove(keyFile));
    QVERIFY(QFile::remove(keyFile + ".pub"));
}

// Without ssh-keygen the message says what is missing; it closes over the settings, which stay
// usable.
void tst_Controls::settingsSshKeyWithoutSshKeygen()
{
    const QString repo = makeRepository(QStringLiteral("no-ssh-keygen"));
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openSettings();
    {
        // With only git on PATH, Generate cannot find ssh-keygen.
        PathOverride path(gitOnlyFolder(scratch.path()));
        click(item("settingsSshKeyGenerate"));
        QTRY_VERIFY(messageOpen());
    }
    closeMessage(QStringLiteral("'ssh-keygen' was not found. Please install OpenSSH's client programs."));
    QVERIFY(shown("settingsName"));
    // Nothing was generated, and Generate is usable again once the message is gone.
    QVERIFY(!QFile::exists(TestSandbox::home() + "/.ssh/id_rsa"));
    QTRY_VERIFY(item("settingsSshKeyGenerate")->isEnabled());
    click(item("settingsClose"));
    QTRY_VERIFY(!shown("settingsName"));
}

// "Enable automatic fetch" is this repository's switch: it lands in its own configuration when
// the settings close, and shows as set when they open again. Tab reaches it.
void tst_Controls::settingsAutomaticFetch()
{
    const QString repo = makeRepository(QStringLiteral("automatic-fetch"));
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openSettings();
    // A fresh repository and a removed settings file leave the switch off.
    QVERIFY(!item("settingsAutomaticFetch")->property("checked").toBool());
    // The Tab loop is bounded at five presses, so a focus chain that never reaches the box fails
    // at the next check.
    for (int i = 0; i < 5 && !item("settingsAutomaticFetch")->hasActiveFocus(); ++i)
        keyClick(Qt::Key_Tab);
    QVERIFY(item("settingsAutomaticFetch")->hasActiveFocus());
    keyClick(Qt::Key_Space);
    QTRY_VERIFY(item("settingsAutomaticFetch")->property("checked").toBool());
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!shown("settingsName"));
    // Closing with Escape still writes the value into the repository's local configuration.
    QCOMPARE(gitLine(repo, {"config", "--local", "larkspur.automaticFetch"}), QByteArray("true"));
    QVERIFY(theState->automaticFetch());

    openSettings();
    QVERIFY(item("settingsAutomaticFetch")->property("checked").toBool());
    click(item("settingsAutomaticFetch"));
    click(item("settingsClose"));
    QTRY_VERIFY(!shown("settingsName"));
    // Unticking stores an explicit false rather than removing the key.
    QCOMPARE(gitLine(repo, {"config", "--local", "larkspur.automaticFetch"}), QByteArray("false"));
    // git config --list prints section and key names in lower case, so the key is searched for in
    // that form. Its absence shows the global configuration was never touched.
    QVERIFY(git(TestSandbox::home(), {"config", "--global", "--list"}).indexOf("automaticfetch") < 0);
}

// A newer version on the download site: "Update Available" shows, and it opens the download
// page, as the logo does.
void tst_Controls::newVersionNotice()
{
    DownloadSite site;
    PageCatcher pages;
    // http addresses now go to pages.open instead of a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &pages, "open");
    QVERIFY(start());
    hideHelp();
    QVERIFY(!shown("updateAvailable"));
    // The version check is pointed at the local server and started by hand, so it gets the site's
    // answer.
    theState->setDownloadUrl(site.url());
    theState->startCheckIfNewVersionAvailable();
    QTRY_VERIFY(shown("updateAvailable"));
    click(item("updateAvailable"));
    // Exactly one page has been opened, and it is the site's address.
    QTRY_COMPARE(pages.opened, QList<QUrl>{QUrl(site.url())});
    click(item("logo"));
    QTRY_COMPARE(pages.opened.size(), 2);
    QCOMPARE(pages.opened.last(), QUrl(site.url()));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
}

// The overview's bottom row always has Fetch, not only when a fetch is due; without a remote it
// offers to add one instead.
void tst_Controls::fetchAlwaysInTheOverview()
{
    QString server;
    const QString work = makeClone(QStringLiteral("fetch-always"), &server);
    const QString other = scratch.path() + "/fetch-always/other";
    // A second clone pushes a new commit to main, so the work clone has something to fetch.
    git(scratch.path(), {"clone", "-q", "file://" + server, other});
    const QByteArray theirs = RepoFixture::commitFile(other, "g.txt", "theirs\n", "theirs");
    git(other, {"push", "-q", "origin", "main"});
    QVERIFY(start());
    hideHelp();
    openRepository(work);
    QTRY_VERIFY(inPlace("overviewBottomFetch"));
    // itemIn finds the fetch button inside the bottom row, so it is that row's button which is
    // clicked.
    click(itemIn("overviewBottomFetch", "fetchButton"));
    QTRY_VERIFY_WITH_TIMEOUT(!theState->fetching(), 30000);
    QTRY_VERIFY(!theState->hasActiveAction());
    // origin/main has moved to the other clone's commit, so the fetch brought it in.
    QTRY_COMPARE(RepoFixture::revParse(work, "origin/main"), theirs);
    QTRY_VERIFY(inPlace("overviewBottomFetch"));
    // Right after a fetch, none is suggested.
    QVERIFY(!theState->suggestFetch());

    const QString lonely = makeRepository(QStringLiteral("fetch-no-remote"));
    openRepositoryDecliningWorkflow(lonely);
    QTRY_VERIFY(inPlace("overviewBottomFetch"));
    click(itemIn("overviewBottomFetch", "fetchButton"));
    // Declining to add a remote leaves the window on the overview.
    answerQuestion(QStringLiteral("There is no remote configured to fetch from."), false);
    QCOMPARE(mainState(), QStringLiteral("Overview"));
}

// A fetch from a server that never answers can be stopped from the busy screen.
void tst_Controls::fetchCanBeCancelled()
{
    // The server accepts connections but never sends anything, so the fetch waits until it is
    // cancelled.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    const QString repo = makeRepository(QStringLiteral("fetch-cancel"));
    git(repo, {"remote", "add", "origin", QStringLiteral("git://127.0.0.1:%1/silent.git").arg(silent.serverPort())});
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    QTRY_VERIFY(inPlace("overviewBottomFetch"));
    click(itemIn("overviewBottomFetch", "fetchButton"));
    QTRY_VERIFY(theState->fetching());
    // The cancel button appears on the busy screen while the fetch is still waiting.
    QTRY_VERIFY_WITH_TIMEOUT(inPlace("scanningCancelFetch"), 10000);
    click(item("scanningCancelFetch"));
    QTRY_VERIFY_WITH_TIMEOUT(!theState->fetching(), 20000);
    QTRY_VERIFY(!theState->hasActiveAction());
    QCOMPARE(theState->statusLine(), QStringLiteral("Fetch aborted."));
    QVERIFY(!messageOpen());
    // No remote-tracking refs exist, so the aborted fetch wrote none.
    QCOMPARE(git(repo, {"for-each-ref", "refs/remotes"}), QByteArray());
}

// A commit that leaves a clean work tree in a repository with a workflow goes on to the push
// view, the workflow's next step.
void tst_Controls::commitGoesOnToPush()
{
    const QString work = makeClone(QStringLiteral("commit-push"));
    // A new file on feature gives the commit view something to stage.
    TestSandbox::writeFile(work + "/f.txt", "feature\n");
    QVERIFY(start());
    hideHelp();
    openRepository(work);
    openCommitView();
    QTRY_VERIFY(inPlace("changesDisplaySelectAll"));
    click(item("changesDisplaySelectAll"));
    // Polled until the index is no longer empty, so that Select all has staged the file before the
    // title is typed.
    QTRY_VERIFY(!git(work, {"diff", "--cached"}).isEmpty());
    QTRY_VERIFY(!theState->hasActiveAction());
    click(item("commitTitle"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("Feature file");
    // Control and Return commit from the title field.
    keyClick(Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(gitLine(work, {"log", "-1", "--format=%s"}), QByteArray("Feature file"));
    // The work tree is left clean, and the repository has a workflow, so the window moves on to
    // the push view.
    QTRY_COMPARE(mainState(), QStringLiteral("PushView"));
    QTRY_VERIFY(inPlace("pushButton"));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // libgit2's global state is set up before any test runs and shut down after qExec returns.
    git_libgit2_init();
    tst_Controls test;
    const int result = QTest::qExec(&test, argc, argv);
    git_libgit2_shutdown();
    return result;
}

#include "tst_controls.moc"
