#include "windowfixture.h"

#include "gitrepofixture.h"
#include "logger.h"
#include "logmodel.h"
#include "pushmodel.h"
#include "screen.h"
#include "terminalscreen.h"
#include "testsandbox.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QUrl>

using namespace WindowFixture;

namespace {

QByteArray git(const QString& dir, const QStringList& arguments)
{
    return TestSandbox::run(dir, arguments);
}

QByteArray head(const QString& dir, const QString& revision = QStringLiteral("HEAD"))
{
    return git(dir, {QStringLiteral("rev-parse"), revision}).trimmed();
}

QString screenText(QObject* terminal)
{
    auto screen = qobject_cast<TerminalScreen*>(terminal);
    return screen && screen->screen() ? screen->screen()->screenText().join(QLatin1Char('\n')) : QString();
}

} // namespace

// The overview's tasks and the update, push and merge views, walked with the mouse in the real
// window on a scratch clone of a bare repository.
class tst_RemoteViews : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();

    void fullCycleThroughTheTasks();
    void pushViewAddsAndRemovesRemotes();
    void credentialsNeverShown();

private:
    // A bare server with main and a clone of it on a feature branch, with the feature-branch
    // workflow; gives the clone's folder.
    QString makeClone(const QString& name);

    QTemporaryDir scratch;
    QString server;
};

void tst_RemoteViews::initTestCase()
{
    QVERIFY(scratch.isValid());
    installMessageHandler();
}

void tst_RemoteViews::cleanup()
{
    if (QTest::currentTestFailed())
        shoot(QStringLiteral("failed-") + QTest::currentTestFunction());
    if (theEngine)
        stop();
    QVERIFY2(complaints().isEmpty(), qPrintable(complaints().join(QLatin1Char('\n'))));
    complaints().clear();
    QFile::remove(settingsFile());
}

QString tst_RemoteViews::makeClone(const QString& name)
{
    const QString base = scratch.path() + QLatin1Char('/') + name;
    QDir().mkpath(base);
    server = base + QStringLiteral("/server.git");
    const QString seed = base + QStringLiteral("/seed");
    const QString work = base + QStringLiteral("/work");
    git(base, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("--bare"), QStringLiteral("-b"),
               QStringLiteral("main"), server});
    git(base, {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("file://") + server, seed});
    git(seed, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main")});
    RepoFixture::commitFile(seed, QStringLiteral("a.txt"), "one\n", QStringLiteral("one"));
    git(seed, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("main")});
    git(base, {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("file://") + server, work});
    git(work, {QStringLiteral("config"), QStringLiteral("workflow.type"), QStringLiteral("feature-branch")});
    git(work, {QStringLiteral("config"), QStringLiteral("workflow.stableBranch"), QStringLiteral("main")});
    git(work, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature")});
    return work;
}

void tst_RemoteViews::fullCycleThroughTheTasks()
{
    const QString work = makeClone(QStringLiteral("cycle"));
    QVERIFY(start());
    hideHelp();
    openRepository(work);
    // A fresh clone: nothing to fetch yet, only the new branch to publish.
    QTRY_VERIFY(inPlace("overviewPushButton"));
    QVERIFY(!shown("overviewFetchButton"));
    QVERIFY(!shown("overviewUpdateButton"));

    // Commit: the overview sends us to the commit view.
    TestSandbox::writeFile(work + QStringLiteral("/f.txt"), "feature\n");
    keyClick(Qt::Key_F5);
    QTRY_VERIFY(inPlace("overviewCommitButton"));
    click(item("overviewCommitButton"));
    QTRY_COMPARE(mainState(), QStringLiteral("CommitView"));
    QTRY_VERIFY(inPlace("changesDisplaySelectAll"));
    // Greyed out while the refresh runs.
    QTRY_VERIFY(item("changesDisplaySelectAll")->isEnabled());
    click(item("changesDisplaySelectAll"));
    QTRY_VERIFY(!git(work, {QStringLiteral("diff"), QStringLiteral("--cached")}).isEmpty());
    QTRY_VERIFY(!theState->hasActiveAction());
    QVERIFY(clickToFocus(item("commitTitle")));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("Feature file");
    QTRY_COMPARE(item("commitTitle")->property("text").toString(), QStringLiteral("Feature file"));
    keyClick(Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(git(work, {QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%s")}).trimmed(),
                 QByteArray("Feature file"));
    QTRY_VERIFY(!theState->hasActiveAction());

    // Push: a clean work tree after the commit; the workflow's next step, the push view, opens.
    // Back in the overview, the branch, not on the server yet, is offered for publishing.
    QTRY_COMPARE(mainState(), QStringLiteral("PushView"));
    click(item("todoButton"));
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
    QTRY_VERIFY(inPlace("overviewPushButton"));
    QVERIFY(propertyOf("pushControl", "guide").toBool());
    click(item("overviewPushButton"));
    QTRY_COMPARE(mainState(), QStringLiteral("PushView"));
    QTRY_VERIFY(inPlace("pushRemoteSelected_origin"));
    QCOMPARE(propertyOf("pushTargets", "text").toString(), QStringLiteral("feature -> feature (all)"));
    if (!item("pushRemoteSelected_origin")->property("checked").toBool())
        click(item("pushRemoteSelected_origin"));
    QTRY_VERIFY(item("pushRemoteSelected_origin")->property("checked").toBool());
    QVERIFY(propertyOf("pushSetUpstream", "checked").toBool());
    click(item("pushButton"));
    // Polled with a command that does not fail while the branch is still missing there.
    QTRY_COMPARE(git(server, {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(objectname)"),
                              QStringLiteral("refs/heads/feature")})
                     .trimmed(),
                 head(work));
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
    QTRY_VERIFY(!theState->pushMakesSense());

    // Another clone pushes to the branch.
    const QString other = scratch.path() + QStringLiteral("/cycle/other");
    git(scratch.path(), {QStringLiteral("clone"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("feature"),
                         QStringLiteral("file://") + server, other});
    const QByteArray theirs = RepoFixture::commitFile(other, QStringLiteral("g.txt"), "theirs\n", QStringLiteral("Theirs"));
    git(other, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("feature")});

    // Ten minutes later a fetch is suggested; the overview's fetch button fetches.
    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 11 * 60 * 1000;
    theState->setFetchClock([later] { return later; });
    theState->checkFetchDue();
    QTRY_VERIFY(inPlace("overviewFetchButton"));
    QVERIFY(propertyOf("fetchButton", "guide").toBool());
    click(itemIn(QStringLiteral("overviewFetch"), QStringLiteral("fetchButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!theState->fetching(), 30000);
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_COMPARE(head(work, QStringLiteral("origin/feature")), theirs);

    // Update: behind its remote branch now.
    QTRY_VERIFY(inPlace("overviewUpdateButton"));
    QVERIFY(propertyOf("updateControl", "guide").toBool());
    click(item("overviewUpdateButton"));
    QTRY_COMPARE(mainState(), QStringLiteral("UpdateView"));
    QTRY_COMPARE(propertyOf("updateHeadline", "text").toString(),
                 QStringLiteral("These are the changes that can be updated:"));
    QTRY_VERIFY(inPlace("updateButton"));
    click(item("updateButton"));
    QTRY_COMPARE(head(work), theirs);
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_COMPARE(propertyOf("updateHeadline", "text").toString(),
                 QStringLiteral("There are no new changes... this is what we have:"));

    // One more commit of ours, published (git keeps a branch that is ahead of its remote
    // branch), then merge the branch into main from the merge view.
    RepoFixture::commitFile(work, QStringLiteral("h.txt"), "last\n", QStringLiteral("Last"));
    git(work, {QStringLiteral("push"), QStringLiteral("-q"), QStringLiteral("origin"), QStringLiteral("feature")});
    keyClick(Qt::Key_F5);
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_VERIFY(inPlace("mergeControl"));
    click(item("mergeControl"));
    QTRY_COMPARE(mainState(), QStringLiteral("MergeView"));
    QTRY_VERIFY(inPlace("mergeSwitchTo_main"));
    click(item("mergeSwitchTo_main"));
    QTRY_COMPARE(theState->branchName(), QStringLiteral("main"));
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_VERIFY_WITH_TIMEOUT(inPlace("branchMerge_feature"), 30000);
    click(item("branchMerge_feature"));
    answerQuestion(QStringLiteral("Do you want to remove the branch 'feature' ?"), true);
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_COMPARE(git(work, {QStringLiteral("branch"), QStringLiteral("--format=%(refname:short)")}),
                 QByteArray("main\n"));
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/g.txt")), QByteArray("theirs\n"));
    // After a merge the push view is next, and a push makes sense.
    QTRY_COMPARE(mainState(), QStringLiteral("PushView"));
    QTRY_VERIFY(theState->pushMakesSense());
}

void tst_RemoteViews::pushViewAddsAndRemovesRemotes()
{
    const QString work = makeClone(QStringLiteral("remotes"));
    QVERIFY(start());
    hideHelp();
    openRepository(work);
    click(item("pushControl"));
    QTRY_COMPARE(mainState(), QStringLiteral("PushView"));
    QTRY_VERIFY(inPlace("pushAddRemoteButton"));

    // An existing name is refused without asking the controller.
    click(item("pushAddRemoteButton"));
    QTRY_VERIFY(settled("addRemoteName"));
    type("origin");
    click(item("addRemoteAddress"));
    type("file:///nowhere");
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(messageOpen());
    QCOMPARE(messageText(), QStringLiteral("Remote with name 'origin' already exists"));
    QTRY_VERIFY(settled("messageBoxClose"));
    click(item("messageBoxClose"));
    QTRY_VERIFY(!messageOpen());

    // A new one, its credentials kept out of sight.
    QTRY_VERIFY(settled("addRemoteName"));
    click(item("addRemoteName"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("backup");
    click(item("addRemoteAddress"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("https://jane:secret@example.com/x.git");
    click(item("addRemoteOk"));
    QTRY_VERIFY(!shown("addRemoteBalloon"));
    QTRY_COMPARE(theState->statusLine(),
                 QStringLiteral("Added remote 'backup' with address 'https://example.com/x.git'."));
    QTRY_VERIFY(shown("pushRemote_backup"));
    QCOMPARE(git(work, {QStringLiteral("config"), QStringLiteral("remote.backup.url")}).trimmed(),
             QByteArray("https://jane:secret@example.com/x.git"));

    // Removing asks first.
    click(item("pushRemoteRemove_backup"));
    answerQuestion(QStringLiteral("Do you want to remove the remote 'backup' ?"), true);
    QTRY_COMPARE(thePushModel->rowCount(), 1);
    QTRY_VERIFY(!shown("pushRemote_backup"));
}

// git repeats a remote's address as it was configured: a .gitmodules naming one with a password
// puts it into git's messages ("Submodule 'sub' (http://bob:s3cret@...) registered for path
// 'sub'"). Cloning such a repository, initialising and updating its submodule show git's words
// in the message box, the console and the log without the user name and password.
void tst_RemoteViews::credentialsNeverShown()
{
    const QString work = makeClone(QStringLiteral("secrets"));
    const QString base = scratch.path() + QStringLiteral("/secrets");
    const QString secretAddress = QStringLiteral("http://bob:s3cret@127.0.0.1:1/sub.git");
    const QString shownAddress = QStringLiteral("http://127.0.0.1:1/sub.git");
    const QString seed = base + QStringLiteral("/with-submodule");
    git(base, {QStringLiteral("init"), QStringLiteral("-q"), QStringLiteral("-b"), QStringLiteral("main"), seed});
    RepoFixture::commitFile(seed, QStringLiteral("a.txt"), "one\n", QStringLiteral("one"));
    TestSandbox::writeFile(seed + QStringLiteral("/.gitmodules"),
                           "[submodule \"sub\"]\n\tpath = sub\n\turl = " + secretAddress.toUtf8() + "\n");
    git(seed, {QStringLiteral("update-index"), QStringLiteral("--add"), QStringLiteral("--cacheinfo"),
               QStringLiteral("160000,%1,sub").arg(QString::fromLatin1(head(seed)))});
    git(seed, {QStringLiteral("add"), QStringLiteral(".gitmodules")});
    git(seed, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("sub")});
    const QString target = base + QStringLiteral("/clones");
    QDir().mkpath(target);

    Logger logger;
    QVERIFY(start());
    hideHelp();
    openRepository(work);
    // The console, where the program shows the git it runs.
    click(item(QStringLiteral("footerToggle")));
    QObject* terminal = nullptr;
    QTRY_VERIFY((terminal = theRepositoryModel->terminal()));

    // Each step ends in a message that quotes git (a step may leave more than one box).
    auto checkNothingShown = [&](const QString& expected) {
        QTRY_VERIFY_WITH_TIMEOUT(messageOpen(), 60000);
        QString messages;
        while (messageOpen()) {
            const QString text = messageText();
            messages += text + QLatin1Char('\n');
            click(item(QStringLiteral("messageBoxClose")));
            QTest::qWaitFor([&] { return !messageOpen() || messageText() != text; }, 5000);
            QTRY_VERIFY(!theState->hasActiveAction());
        }
        QVERIFY2(messages.contains(expected), qPrintable(messages));
        QVERIFY2(messages.contains(shownAddress), qPrintable(messages));
        QTRY_VERIFY(screenText(terminal).contains(shownAddress));
        const QString log = QString::fromUtf8(TestSandbox::readFile(Logger::logFilePath()));
        QVERIFY(log.contains(shownAddress));
        // The console wraps long lines: a password cut in two must not slip through either.
        const QString console = screenText(terminal) + screenText(terminal).remove(QLatin1Char('\n'));
        for (const QString& shown : {messages, console, log, theState->statusLine()}) {
            QVERIFY2(!shown.contains(QLatin1String("s3cret")), qPrintable(shown));
            QVERIFY2(!shown.contains(QLatin1String("bob")), qPrintable(shown));
        }
    };

    theState->startCloneFromServer();
    QTRY_VERIFY(inPlace(QStringLiteral("cloneStart")));
    QVERIFY(clickToFocus(item(QStringLiteral("cloneAddress"))));
    type(QStringLiteral("file://") + seed);
    QTRY_COMPARE(propertyOf(QStringLiteral("cloneAddress"), "text").toString(), QStringLiteral("file://") + seed);
    QVERIFY(clickToFocus(item(QStringLiteral("cloneFolder"))));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type(target);
    QTRY_COMPARE(propertyOf(QStringLiteral("cloneFolder"), "text").toString(), target);
    click(item(QStringLiteral("cloneStart")));
    checkNothingShown(QStringLiteral("registered for path 'sub'"));

    // The superproject arrived; its submodule did not.
    const QString clone = target + QStringLiteral("/with-submodule");
    QVERIFY(QFile::exists(clone + QStringLiteral("/a.txt")));
    openRepository(clone);
    QTRY_VERIFY((terminal = theRepositoryModel->terminal()));
    theState->startInitSubmodule(clone + QStringLiteral("/sub"));
    checkNothingShown(QStringLiteral("into submodule path"));
    theState->startUpdateAllSubmodules();
    checkNothingShown(QStringLiteral("Failed to checkout submodules: 'sub'"));
}

QTEST_MAIN(tst_RemoteViews)
#include "tst_remoteviews.moc"
