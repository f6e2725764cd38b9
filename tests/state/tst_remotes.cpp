#include "controllerfixture.h"

#include "actionpush.h"
#include "gitdaemon.h"
#include "pushmodel.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

using RepoFixture::commitFile;
using RepoFixture::revParse;
using RepoFixture::runGit;

namespace {

constexpr int timeout = 60000;

// Every message the program logs while a test watches.
QStringList* theMessages = nullptr;
QtMessageHandler thePreviousHandler = nullptr;

void collectMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (theMessages)
        theMessages->append(text);
    if (thePreviousHandler)
        thePreviousHandler(type, context, text);
}

// What a repository looks like to its user: the branch tip, the status and a file.
struct Snapshot
{
    QByteArray head;
    QByteArray status;
    QByteArray file;
    bool operator==(const Snapshot& other) const
    {
        return head == other.head && status == other.status && file == other.file;
    }
};

Snapshot snapshot(const QString& repo, const QString& file)
{
    return {revParse(repo, QStringLiteral("HEAD")),
            TestSandbox::run(repo, {QStringLiteral("status"), QStringLiteral("--porcelain")}),
            TestSandbox::readFile(repo + QLatin1Char('/') + file)};
}

QByteArray remoteId(const QString& bare, const QString& branch)
{
    QProcess process;
    process.setWorkingDirectory(bare);
    process.start(QStringLiteral("git"), {QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                          QStringLiteral("-q"), QStringLiteral("refs/heads/") + branch});
    process.waitForFinished(30000);
    return process.readAllStandardOutput().trimmed();
}

} // namespace

class tst_Remotes : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void pushNewBranchSetsUpstream();
    void pushToTwoRemotesOneDiverged_data();
    void pushToTwoRemotesOneDiverged();
    void forcedPushKeepsAColleaguesPush_data();
    void forcedPushKeepsAColleaguesPush();
    void stablePushOffersMergedRemoteBranches_data();
    void stablePushOffersMergedRemoteBranches();
    void stablePushOffersOnlyFeatureBranchesOnce_data();
    void stablePushOffersOnlyFeatureBranchesOnce();
    void pushMakesSense();
    void pushWithoutRemoteSelected();
    void chooserClosedDuringPush();
    void addAndRemoveRemotesWithoutShowingCredentials();
    void pushOverGitDaemonAndServerDyingMidTransfer();

    void fetchWithOneRemoteDown();
    void fetchServerDyingMidTransfer();
    void automaticFetchOnlyWhenDue();

    void updateFastForward();
    void updateRefused_data();
    void updateRefused();
    void updateOffersOnlyMergedFeatureBranches();

    void mergeCleanOffersToDeleteTheBranch();
    void mergeOfRemoteBranchOffersNothing();
    void mergeConflictAndAbortAsksFirst();

private:
    // A clone "work" of the bare "server.git" with main pushed; feature-branch workflow with
    // main as the stable branch.
    void makeWork();
    bool refillPushModel();
    void selectRemotes(const QStringList& names);
    // Pushes through the controller and gives the git command lines it ran.
    QStringList press(bool answered = false, bool force = false);
    QString colleague(); // a second clone of server.git
    bool openWork() { return fixture->open(work); }
    QString nextTitle()
    {
        return fixture->waitForBox(timeout) ? fixture->boxTitle() : QStringLiteral("<no box>");
    }

    ControllerFixture* fixture = nullptr;
    QTemporaryDir* dir = nullptr;
    QString server;
    QString work;
    QStringList lastCommandLines;
};

void tst_Remotes::init()
{
    // The push model is a global of start-up; the controller connects to it when it is built.
    thePushModel = new PushModel;
    fixture = new ControllerFixture;
    dir = new QTemporaryDir;
    makeWork();
}

void tst_Remotes::cleanup()
{
    delete fixture;
    fixture = nullptr;
    delete thePushModel;
    thePushModel = nullptr;
    delete dir;
    dir = nullptr;
}

// No git (or daemon) of ours outlives the tests.
void tst_Remotes::cleanupTestCase()
{
    QTRY_COMPARE_WITH_TIMEOUT(GitDaemon::descendants(int(getpid())).size(), 0, 10000);
}

void tst_Remotes::makeWork()
{
    server = dir->path() + QStringLiteral("/server.git");
    work = dir->path() + QStringLiteral("/work");
    runGit(dir->path(), QStringLiteral("init -q --bare -b main ") + server);
    runGit(dir->path(), QStringLiteral("clone -q file://") + server + QLatin1Char(' ') + work);
    runGit(work, QStringLiteral("checkout -q -b main"));
    commitFile(work, QStringLiteral("a.txt"), "one\n", QStringLiteral("one"));
    runGit(work, QStringLiteral("push -q -u origin main"));
    runGit(work, QStringLiteral("config workflow.type feature-branch"));
    runGit(work, QStringLiteral("config workflow.stableBranch main"));
}

QString tst_Remotes::colleague()
{
    const QString path = dir->path() + QStringLiteral("/colleague");
    if (!QDir(path).exists())
        runGit(dir->path(), QStringLiteral("clone -q file://") + server + QLatin1Char(' ') + path);
    else
        runGit(path, QStringLiteral("fetch -q origin"));
    return path;
}

bool tst_Remotes::refillPushModel()
{
    QSignalSpy finished(thePushModel, &PushModel::remotesListFinished);
    if (!thePushModel->reading())
        thePushModel->updateRemotesList(fixture->state->currentPath(),
                                        fixture->state->branchName().toUtf8());
    return finished.wait(timeout);
}

void tst_Remotes::selectRemotes(const QStringList& names)
{
    for (int row = 0; row < thePushModel->rowCount(); ++row) {
        const QString name =
            thePushModel->data(thePushModel->index(row, 0), PushModel::PushModelRoleName).toString();
        thePushModel->setProperty(row, QStringLiteral("selected"), names.contains(name));
    }
}

QStringList tst_Remotes::press(bool answered, bool force)
{
    lastCommandLines.clear();
    fixture->state->onPressedPush(answered, force);
    ActionPush* action = fixture->state->pushAction();
    if (action) {
        connect(action, &UserAction::finished, this,
                [this, action] { lastCommandLines = action->commandLines(); });
    }
    return lastCommandLines;
}

void tst_Remotes::pushNewBranchSetsUpstream()
{
    runGit(work, QStringLiteral("checkout -q -b feature"));
    const QByteArray id = commitFile(work, QStringLiteral("b.txt"), "b\n", QStringLiteral("b"));
    QVERIFY(openWork());
    QVERIFY(fixture->state->pushMakesSense()); // the remote does not have the branch
    fixture->state->onStartPush();
    QCOMPARE(fixture->state->mainState(), QStringLiteral("PushView"));
    QVERIFY(refillPushModel());
    QCOMPARE(thePushModel->rowCount(), 1);
    selectRemotes({QStringLiteral("origin")});
    press();
    QVERIFY(!fixture->boxOpen()); // nothing to overwrite: no question
    QVERIFY(fixture->waitIdle());
    QCOMPARE(lastCommandLines,
             QStringList{QStringLiteral(
                 "git push --follow-tags --progress --set-upstream --end-of-options origin "
                 "refs/heads/feature:refs/heads/feature")});
    QCOMPARE(remoteId(server, QStringLiteral("feature")), id);
    QCOMPARE(runGit(work, QStringLiteral("config branch.feature.remote")).trimmed(), QByteArray("origin"));
    QTRY_COMPARE(fixture->state->statusLine(), QStringLiteral("Finished pushing 'feature' to 'origin/feature'"));
    QVERIFY(!fixture->state->pushMakesSense());
    QCOMPARE(fixture->state->mainState(), QStringLiteral("Overview"));
}

void tst_Remotes::pushToTwoRemotesOneDiverged_data()
{
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("no leaves the remote as it was") << false;
    QTest::newRow("yes overwrites only that remote") << true;
}

void tst_Remotes::pushToTwoRemotesOneDiverged()
{
    QFETCH(bool, overwrite);
    const QString backup = dir->path() + QStringLiteral("/backup.git");
    runGit(dir->path(), QStringLiteral("init -q --bare -b main ") + backup);
    runGit(work, QStringLiteral("remote add backup file://") + backup);
    runGit(work, QStringLiteral("checkout -q -b feature"));
    const QByteArray first = commitFile(work, QStringLiteral("b.txt"), "b\n", QStringLiteral("b"));
    runGit(work, QStringLiteral("push -q -u origin feature"));
    runGit(work, QStringLiteral("push -q backup feature"));
    // Rewritten and already pushed again to origin: only backup has the old commit.
    TestSandbox::writeFile(work + QStringLiteral("/b.txt"), "b2\n");
    runGit(work, QStringLiteral("commit -q -a --amend -m b2"));
    const QByteArray second = revParse(work, QStringLiteral("HEAD"));
    runGit(work, QStringLiteral("push -q -f origin feature"));

    QVERIFY(openWork());
    fixture->state->onStartPush();
    QVERIFY(refillPushModel());
    selectRemotes({QStringLiteral("origin"), QStringLiteral("backup")});
    QVERIFY(thePushModel->multipleRemotesSelected());
    press();
    QCOMPARE(fixture->nextBoxText(), QStringLiteral(
        "We detected that there is a remote branch which needs to be overwritten. Do you want to "
        "do that?\n\n(This should normally be ok)"));
    QCOMPARE(fixture->boxTitle(), QStringLiteral("Overwrite remote branch?"));
    QVERIFY(fixture->box()->property("guideYes").toBool());
    QVERIFY(!fixture->state->hasActiveAction()); // nothing runs before the answer
    fixture->answer(overwrite);
    ActionPush* action = fixture->state->pushAction();
    QVERIFY(action);
    connect(action, &UserAction::finished, this, [this, action] { lastCommandLines = action->commandLines(); });
    if (!overwrite) {
        QCOMPARE(nextTitle(), QStringLiteral("Failed to push 'feature' to 'backup/feature' !"));
        fixture->closeBox();
    }
    QVERIFY(fixture->waitIdle());
    QCOMPARE(lastCommandLines.size(), 2);
    // Neither with --set-upstream (two remotes); origin never forced.
    QCOMPARE(lastCommandLines.at(0), QStringLiteral("git push --follow-tags --progress --end-of-options "
                                                    "origin refs/heads/feature:refs/heads/feature"));
    if (overwrite) {
        QCOMPARE(lastCommandLines.at(1),
                 QStringLiteral("git push --follow-tags --force-with-lease=refs/heads/feature:%1 "
                                "--progress --end-of-options backup refs/heads/feature:refs/heads/feature")
                     .arg(QString::fromLatin1(first)));
        QCOMPARE(remoteId(backup, QStringLiteral("feature")), second);
    } else {
        QCOMPARE(lastCommandLines.at(1), QStringLiteral("git push --follow-tags --progress --end-of-options "
                                                        "backup refs/heads/feature:refs/heads/feature"));
        QCOMPARE(remoteId(backup, QStringLiteral("feature")), first);
    }
    QCOMPARE(remoteId(server, QStringLiteral("feature")), second);
}

void tst_Remotes::forcedPushKeepsAColleaguesPush_data()
{
    QTest::addColumn<bool>("whileAsked");
    QTest::newRow("pushed after our last fetch") << false;
    QTest::newRow("pushed and fetched while the question was open") << true;
}

// The overwrite we agreed to was of the remote commit the question showed. A colleague pushed
// after our last fetch, or while the question was open and a fetch (the automatic one, or one in
// the console) brought their commit: git refuses, the colleague's commit stays, and nothing was
// overwritten, so there is nothing to undo.
void tst_Remotes::forcedPushKeepsAColleaguesPush()
{
    QFETCH(bool, whileAsked);
    runGit(work, QStringLiteral("checkout -q -b feature"));
    commitFile(work, QStringLiteral("b.txt"), "b\n", QStringLiteral("b"));
    runGit(work, QStringLiteral("push -q -u origin feature"));
    const auto colleaguePushes = [this] {
        const QString other = colleague();
        runGit(other, QStringLiteral("checkout -q feature"));
        const QByteArray theirs = commitFile(other, QStringLiteral("c.txt"), "c\n", QStringLiteral("theirs"));
        runGit(other, QStringLiteral("push -q origin feature"));
        return theirs;
    };
    QByteArray theirs;
    if (!whileAsked)
        theirs = colleaguePushes();
    TestSandbox::writeFile(work + QStringLiteral("/b.txt"), "b2\n");
    runGit(work, QStringLiteral("commit -q -a --amend -m b2"));
    const Snapshot before = snapshot(work, QStringLiteral("b.txt"));

    QVERIFY(openWork());
    fixture->state->onStartPush();
    QVERIFY(refillPushModel());
    press();
    QCOMPARE(nextTitle(), QStringLiteral("Overwrite remote branch?"));
    if (whileAsked) {
        theirs = colleaguePushes();
        runGit(work, QStringLiteral("fetch -q origin"));
    }
    fixture->answer(true);
    QCOMPARE(nextTitle(), QStringLiteral("Failed to push 'feature' to 'origin/feature' !"));
    QVERIFY(fixture->boxText().contains(QStringLiteral("stale info")));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(remoteId(server, QStringLiteral("feature")), theirs);
    QVERIFY(snapshot(work, QStringLiteral("b.txt")) == before);
    QCOMPARE(runGit(work, QStringLiteral("for-each-ref refs/larkspur/")), QByteArray());
    QCOMPARE(fixture->state->undoModel()->rowCount(), 0);
}

void tst_Remotes::stablePushOffersMergedRemoteBranches_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::newRow("yes deletes them") << true;
    QTest::newRow("no keeps them") << false;
}

void tst_Remotes::stablePushOffersMergedRemoteBranches()
{
    QFETCH(bool, confirm);
    runGit(work, QStringLiteral("config --add workflow.stableBranch /^release-.*/"));
    for (const QString& name : {QStringLiteral("done1"), QStringLiteral("done2"), QStringLiteral("open"),
                                QStringLiteral("release-1")}) {
        runGit(work, QStringLiteral("checkout -q -b ") + name + QStringLiteral(" main"));
        commitFile(work, name + QStringLiteral(".txt"), name.toUtf8(), name);
        runGit(work, QStringLiteral("push -q origin ") + name);
    }
    runGit(work, QStringLiteral("checkout -q main"));
    for (const QString& name : {QStringLiteral("done1"), QStringLiteral("done2"), QStringLiteral("release-1")})
        runGit(work, QStringLiteral("merge -q --no-ff --no-edit ") + name);
    // main has diverged from origin/main too: a stable branch is never asked about overwriting.
    const QString other = colleague();
    commitFile(other, QStringLiteral("x.txt"), "x\n", QStringLiteral("x"));
    runGit(other, QStringLiteral("push -q origin main"));
    runGit(work, QStringLiteral("fetch -q origin"));
    runGit(work, QStringLiteral("merge -q --no-edit origin/main"));
    const QByteArray id = revParse(work, QStringLiteral("HEAD"));

    QVERIFY(openWork());
    fixture->state->onStartPush();
    QVERIFY(refillPushModel());
    press();
    QCOMPARE(nextTitle(), QStringLiteral("Delete merged branches?"));
    QCOMPARE(fixture->boxText(), QStringLiteral("The following remote branches have been merged:\n\n"
                                                "origin/done1, origin/done2\n\nDo you want to delete them?"));
    QCOMPARE(remoteId(server, QStringLiteral("main")), id);
    fixture->answer(confirm);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(remoteId(server, QStringLiteral("done1")).isEmpty(), confirm);
    QCOMPARE(remoteId(server, QStringLiteral("done2")).isEmpty(), confirm);
    QVERIFY(!remoteId(server, QStringLiteral("open")).isEmpty());
    QVERIFY(!remoteId(server, QStringLiteral("release-1")).isEmpty());
    QVERIFY(!remoteId(server, QStringLiteral("main")).isEmpty());
    QVERIFY(!fixture->boxOpen());
}

void tst_Remotes::stablePushOffersOnlyFeatureBranchesOnce_data()
{
    QTest::addColumn<QString>("workflow");
    QTest::addColumn<QString>("offered");
    QTest::newRow("feature branches") << QStringLiteral("feature-branch")
                                      << QStringLiteral("origin/feature/x, origin/topic");
    QTest::newRow("git-flow") << QStringLiteral("git-flow") << QStringLiteral("origin/feature/x");
}

// After a push of the stable branch only finished topics are offered: never a release or
// maintenance line, nor the server's default branch; a No is remembered for each branch.
void tst_Remotes::stablePushOffersOnlyFeatureBranchesOnce()
{
    QFETCH(QString, workflow);
    QFETCH(QString, offered);
    runGit(work, QStringLiteral("config workflow.type ") + workflow);
    const QStringList names{QStringLiteral("maint"), QStringLiteral("release/2.0"), QStringLiteral("hotfix-1"),
                            QStringLiteral("topic"), QStringLiteral("feature/x"), QStringLiteral("shared")};
    for (const QString& name : names) {
        runGit(work, QStringLiteral("checkout -q -b ") + name + QStringLiteral(" main"));
        commitFile(work, QString(name).replace(QLatin1Char('/'), QLatin1Char('-')) + QStringLiteral(".txt"),
                   name.toUtf8(), name);
        runGit(work, QStringLiteral("push -q origin ") + name);
    }
    runGit(work, QStringLiteral("checkout -q main"));
    for (const QString& name : names)
        runGit(work, QStringLiteral("merge -q --no-ff --no-edit ") + name);
    // The server's default branch, as a clone of it sees it.
    runGit(work, QStringLiteral("remote set-head origin shared"));

    QVERIFY(openWork());
    fixture->state->onStartPush();
    QVERIFY(refillPushModel());
    press();
    QCOMPARE(nextTitle(), QStringLiteral("Delete merged branches?"));
    QCOMPARE(fixture->boxText(), QStringLiteral("The following remote branches have been merged:\n\n%1\n\n"
                                                "Do you want to delete them?").arg(offered));
    fixture->answer(false);
    QVERIFY(fixture->waitIdle());

    // The next push finds them merged again and asks nothing.
    commitFile(work, QStringLiteral("more.txt"), "more\n", QStringLiteral("more"));
    fixture->state->startLoadRepository();
    QVERIFY(fixture->waitIdle());
    QSignalSpy scanned(fixture->state, &AppState::newMergedBranches);
    press();
    QVERIFY(scanned.wait(timeout));
    QVERIFY(fixture->waitIdle());
    QVERIFY(!fixture->boxOpen());
    QCOMPARE(remoteId(server, QStringLiteral("main")), revParse(work, QStringLiteral("HEAD")));
    for (const QString& name : names)
        QVERIFY2(!remoteId(server, name).isEmpty(), qPrintable(name));
}

void tst_Remotes::pushMakesSense()
{
    QVERIFY(openWork());
    AppState* state = fixture->state;
    QVERIFY(!state->pushMakesSense()); // the only remote has the same commit
    QSignalSpy changed(state, &AppState::pushMakesSenseChanged);
    commitFile(work, QStringLiteral("b.txt"), "b\n", QStringLiteral("b"));
    state->readIfPushMakesSense();
    QVERIFY(state->pushMakesSense()); // ahead of its upstream
    QCOMPARE(changed.count(), 1);
    QCOMPARE(state->currentRemoteBranch(), QStringLiteral("refs/remotes/origin/main"));

    runGit(work, QStringLiteral("checkout -q --detach"));
    state->readIfPushMakesSense();
    QVERIFY(!state->pushMakesSense());

    // A branch without upstream that one of two remotes lacks.
    const QString backup = dir->path() + QStringLiteral("/backup.git");
    runGit(dir->path(), QStringLiteral("init -q --bare -b main ") + backup);
    runGit(work, QStringLiteral("remote add backup file://") + backup);
    runGit(work, QStringLiteral("checkout -q -b side main"));
    runGit(work, QStringLiteral("push -q origin side"));
    state->readIfPushMakesSense();
    QVERIFY(state->pushMakesSense());
    runGit(work, QStringLiteral("push -q backup side"));
    runGit(work, QStringLiteral("fetch -q backup"));
    state->readIfPushMakesSense();
    QVERIFY(!state->pushMakesSense());
    QVERIFY(fixture->waitIdle());
}

void tst_Remotes::pushWithoutRemoteSelected()
{
    QVERIFY(openWork());
    fixture->state->onStartPush();
    QVERIFY(refillPushModel());
    selectRemotes({});
    press();
    QCOMPARE(fixture->nextBoxText(), QStringLiteral("Can not push! You need to select a remote to push to..."));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QVERIFY(fixture->state->pushEnabled()); // the controls come back
}

// The push remembers the state entry it started in; closing the chooser frees that entry and
// opening it again may put a new entry at the same address, which the push must leave alone.
void tst_Remotes::chooserClosedDuringPush()
{
    runGit(work, QStringLiteral("push -q origin main:gone"));
    runGit(work, QStringLiteral("fetch -q origin"));
    QVERIFY(openWork());
    AppState* state = fixture->state;
    state->setMainState(AppState::MainStateBranchView);
    state->onClickedHeadLine(); // opens the chooser: a new entry
    QCOMPARE(state->stateStackSize(), 2);
    ActionPush* action = state->startDeleteRemoteBranch(QStringLiteral("origin/gone"));
    QVERIFY(action);
    QPointer<ActionPush> guard(action);
    state->onClickedHeadLine(); // closed: the entry is freed
    state->onClickedHeadLine(); // open again
    QCOMPARE(state->mainStateBase(), QStringLiteral("GuideView"));
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!guard);
    QVERIFY(remoteId(server, QStringLiteral("gone")).isEmpty());
    QCOMPARE(state->mainStateBase(), QStringLiteral("GuideView"));
    state->onClickedHeadLine();
    QCOMPARE(state->mainStateBase(), QStringLiteral("BranchView"));
}

void tst_Remotes::addAndRemoveRemotesWithoutShowingCredentials()
{
    QVERIFY(openWork());
    AppState* state = fixture->state;
    QVERIFY(refillPushModel());
    QObject terminal; // not a terminal: what would go there is logged instead
    theRepositoryModel->setTerminal(&terminal);
    QStringList messages;
    theMessages = &messages;
    thePreviousHandler = qInstallMessageHandler(collectMessage);
    const QString address = QStringLiteral("https://jane:s3cret@example.com/x.git");
    QSignalSpy suggest(state, &AppState::suggestFetchChanged);
    const bool added = state->addNewRemote(QStringLiteral("backup"), address);
    const bool again = state->addNewRemote(QStringLiteral("backup"), address);
    qInstallMessageHandler(thePreviousHandler);
    theMessages = nullptr;
    theRepositoryModel->setTerminal(nullptr);

    QVERIFY(added);
    QVERIFY(!again);
    QCOMPARE(runGit(work, QStringLiteral("config remote.backup.url")).trimmed(), address.toUtf8());
    QVERIFY(!messages.isEmpty());
    QVERIFY(messages.join(QLatin1Char('\n')).contains(QStringLiteral("git remote add --end-of-options backup https://example.com/x.git")));
    for (const QString& message : qAsConst(messages))
        QVERIFY2(!message.contains(QStringLiteral("s3cret")), qPrintable(message));
    QVERIFY(state->fetchSuggested());
    QVERIFY(suggest.count() > 0);
    QTRY_COMPARE(thePushModel->rowCount(), 2);
    QVERIFY(thePushModel->hasRemote(QByteArray("backup")));

    QVERIFY(state->removeRemote(QStringLiteral("backup")));
    QTRY_COMPARE(thePushModel->rowCount(), 1);
    QVERIFY(!state->removeRemote(QStringLiteral("backup")));
    QVERIFY(fixture->waitIdle());
}

// A push over the network, then one whose server goes away while it waits for the server to
// take it: a clear message, the remote branch as it was, and the program goes on.
void tst_Remotes::pushOverGitDaemonAndServerDyingMidTransfer()
{
    GitDaemon daemon;
    QVERIFY2(daemon.start(dir->path()), qPrintable(daemon.errorString()));
    runGit(work, QStringLiteral("remote set-url origin ") + daemon.url(QStringLiteral("server.git")));
    runGit(work, QStringLiteral("checkout -q -b feature"));
    const QByteArray first = commitFile(work, QStringLiteral("b.txt"), "b\n", QStringLiteral("b"));
    QVERIFY(openWork());
    fixture->state->onStartPush();
    QVERIFY(refillPushModel());
    selectRemotes({QStringLiteral("origin")});
    press();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(remoteId(server, QStringLiteral("feature")), first);

    // The server takes the pack, then hangs in its hook until it is stopped.
    const QString marker = dir->path() + QStringLiteral("/receiving");
    TestSandbox::writeFile(server + QStringLiteral("/hooks/pre-receive"),
                           "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\nsleep 60\n");
    QFile::setPermissions(server + QStringLiteral("/hooks/pre-receive"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    commitFile(work, QStringLiteral("b.txt"), "b2\n", QStringLiteral("b2"));
    const Snapshot before = snapshot(work, QStringLiteral("b.txt"));
    fixture->state->onStartPush();
    QVERIFY(refillPushModel());
    press();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), timeout);
    daemon.stop();
    QCOMPARE(nextTitle(), QStringLiteral("Failed to push 'feature' to 'origin/feature' !"));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(remoteId(server, QStringLiteral("feature")), first);
    QVERIFY(snapshot(work, QStringLiteral("b.txt")) == before);
    QVERIFY(fixture->state->pushMakesSense());
    QVERIFY(fixture->state->pushEnabled());
}

// ---- fetch

void tst_Remotes::fetchWithOneRemoteDown()
{
    GitDaemon daemon;
    QVERIFY2(daemon.start(dir->path()), qPrintable(daemon.errorString()));
    // A remote whose server is gone, listed before the one that works.
    runGit(work, QStringLiteral("remote add down ") + daemon.url(QStringLiteral("server.git")));
    daemon.stop();
    const QString other = colleague();
    const QByteArray theirs = commitFile(other, QStringLiteral("c.txt"), "c\n", QStringLiteral("theirs"));
    runGit(other, QStringLiteral("push -q origin main"));

    const qint64 later = QDateTime::currentMSecsSinceEpoch() + 11 * 60 * 1000;
    AppState* state = fixture->state;
    state->setFetchClock([later] { return later; });
    QVERIFY(openWork());
    QVERIFY(refillPushModel());
    QVERIFY(state->suggestFetch()); // the clone was more than ten minutes ago by this clock
    QSignalSpy loads(state, &AppState::startLoadRepositoryStarted);
    state->startFetch();
    QVERIFY(state->fetching());
    state->startFetch(); // a second press while it runs does nothing
    QCOMPARE(nextTitle(), QStringLiteral("Failed to fetch from remotes"));
    QVERIFY(fixture->boxText().contains(QStringLiteral("down")));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QVERIFY(!state->fetching());
    QCOMPARE(revParse(work, QStringLiteral("origin/main")), theirs);
    QVERIFY(loads.count() >= 1);
    QVERIFY(!state->suggestFetch());
    QTRY_COMPARE(theLogModel->property("canUpdate").toInt(), int(LogModel::UpdateStateCanUpdate));
}

void tst_Remotes::fetchServerDyingMidTransfer()
{
    // The server sends part of the pack, then stalls until it is stopped.
    const QString marker = dir->path() + QStringLiteral("/sending");
    const QString hook = dir->path() + QStringLiteral("/slow-pack");
    TestSandbox::writeFile(hook, "#!/bin/sh\n\"$@\" | { head -c 20000; touch '" + marker.toUtf8()
                                     + "'; sleep 60; cat; }\n");
    QFile::setPermissions(hook, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("GIT_CONFIG_COUNT"), QStringLiteral("1"));
    environment.insert(QStringLiteral("GIT_CONFIG_KEY_0"), QStringLiteral("uploadpack.packObjectsHook"));
    environment.insert(QStringLiteral("GIT_CONFIG_VALUE_0"), hook);
    GitDaemon daemon;
    QVERIFY2(daemon.start(dir->path(), environment), qPrintable(daemon.errorString()));
    runGit(work, QStringLiteral("remote set-url origin ") + daemon.url(QStringLiteral("server.git")));
    const QString other = colleague();
    QByteArray noise;
    for (int i = 0; i < 200000; ++i)
        noise += QByteArray::number(qint64(i) * 2654435761LL % 1000003) + '\n';
    commitFile(other, QStringLiteral("big.txt"), noise, QStringLiteral("big"));
    runGit(other, QStringLiteral("push -q origin main"));
    const QByteArray before = revParse(work, QStringLiteral("origin/main"));

    QVERIFY(openWork());
    fixture->state->startFetch();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), timeout);
    daemon.stop();
    QCOMPARE(nextTitle(), QStringLiteral("Failed to fetch from remotes"));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(revParse(work, QStringLiteral("origin/main")), before);
    QVERIFY(!fixture->state->fetching());

    // Usable again once the server is back.
    QVERIFY2(daemon.start(dir->path()), qPrintable(daemon.errorString()));
    runGit(work, QStringLiteral("remote set-url origin ") + daemon.url(QStringLiteral("server.git")));
    fixture->state->startFetch();
    QTRY_VERIFY_WITH_TIMEOUT(!fixture->state->fetching(), timeout);
    QVERIFY(fixture->waitIdle());
    QVERIFY(!fixture->boxOpen());
    QCOMPARE(revParse(work, QStringLiteral("origin/main")), revParse(other, QStringLiteral("HEAD")));
}

void tst_Remotes::automaticFetchOnlyWhenDue()
{
    // The clone and push of makeWork() were just now: not due until ten minutes later.
    qint64 now = QDateTime::currentMSecsSinceEpoch();
    AppState* state = fixture->state;
    state->setFetchClock([&now] { return now; });
    QVERIFY(openWork());
    QVERIFY(refillPushModel());
    QVERIFY(!state->suggestFetch());
    now += 11 * 60 * 1000;
    state->checkFetchDue();
    QVERIFY(state->suggestFetch());

    // Off: opening the views never fetches.
    QVERIFY(!state->automaticFetch());
    state->onStartUpdate();
    QVERIFY(!state->fetching());
    state->onStartMerge();
    QVERIFY(!state->fetching());

    QSignalSpy automatic(state, &AppState::automaticFetchChanged);
    state->configureAutomaticFetch(true);
    QCOMPARE(automatic.count(), 1);
    QVERIFY(state->automaticFetch());
    // The repository's switch, not the user's for all repositories.
    QCOMPARE(runGit(work, QStringLiteral("config --local larkspur.automaticFetch")).trimmed(), QByteArray("true"));
    QCOMPARE(RepoFixture::gitMayFail(work, QStringLiteral("config --global larkspur.automaticFetch")), 1);
    state->onStartUpdate();
    QCOMPARE(state->mainState(), QStringLiteral("UpdateView"));
    QVERIFY(state->fetching());
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!state->fetching());
    QVERIFY(!state->suggestFetch());

    // Five minutes later it is not due.
    now += 5 * 60 * 1000;
    state->checkFetchDue();
    QVERIFY(!state->suggestFetch());
    state->onStartMerge();
    QVERIFY(!state->fetching());

    // Eleven minutes after the fetch it is.
    now += 6 * 60 * 1000;
    state->checkFetchDue();
    QVERIFY(state->suggestFetch());
    state->onStartMerge();
    QCOMPARE(state->mainState(), QStringLiteral("MergeView"));
    QVERIFY(state->fetching());
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!state->fetching());

    // Due, but no remote to fetch from: nothing is suggested and nothing runs.
    now += 11 * 60 * 1000;
    runGit(work, QStringLiteral("remote remove origin"));
    QVERIFY(refillPushModel());
    state->checkFetchDue();
    QVERIFY(state->fetchSuggested());
    QVERIFY(!state->suggestFetch());
    state->onStartUpdate();
    QVERIFY(!state->fetching());
}

// ---- update

void tst_Remotes::updateFastForward()
{
    const QString other = colleague();
    const QByteArray theirs = commitFile(other, QStringLiteral("a.txt"), "two\n", QStringLiteral("two"));
    runGit(other, QStringLiteral("push -q origin main"));
    QVERIFY(openWork());
    fixture->state->onStartUpdate();
    fixture->state->onPressedUpdate();
    QVERIFY(fixture->state->updateRunning());
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!fixture->state->updateRunning());
    QCOMPARE(revParse(work, QStringLiteral("HEAD")), theirs);
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/a.txt")), QByteArray("two\n"));
    QTRY_COMPARE(fixture->state->statusLine(), QStringLiteral("Update finished."));
    QVERIFY(!fixture->boxOpen());
}

void tst_Remotes::updateRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("diverged") << QStringLiteral("diverged");
    QTest::newRow("local changes in the way") << QStringLiteral("changes");
    QTest::newRow("no upstream") << QStringLiteral("upstream");
}

void tst_Remotes::updateRefused()
{
    QFETCH(QString, kind);
    const QString other = colleague();
    commitFile(other, QStringLiteral("a.txt"), "theirs\n", QStringLiteral("theirs"));
    runGit(other, QStringLiteral("push -q origin main"));
    if (kind == QLatin1String("diverged"))
        commitFile(work, QStringLiteral("b.txt"), "ours\n", QStringLiteral("ours"));
    else if (kind == QLatin1String("changes"))
        TestSandbox::writeFile(work + QStringLiteral("/a.txt"), "my edit\n");
    else
        runGit(work, QStringLiteral("checkout -q -b lonely"));
    const Snapshot before = snapshot(work, QStringLiteral("a.txt"));
    QVERIFY(openWork());
    fixture->state->onPressedUpdate();
    if (kind == QLatin1String("upstream")) {
        QCOMPARE(fixture->nextBoxText(), QStringLiteral("Can not update: No remote branch found"));
        QVERIFY(!fixture->state->updateRunning());
    } else {
        QCOMPARE(nextTitle(), QStringLiteral("Updating failed"));
        QVERIFY(fixture->boxText().contains(kind == QLatin1String("diverged")
                                                ? QStringLiteral("Not possible to fast-forward")
                                                : QStringLiteral("would be overwritten")));
    }
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QVERIFY(snapshot(work, QStringLiteral("a.txt")) == before);
    QVERIFY(fixture->state->updateEnabled());
}

// After an update, the local branches it merged are offered for deletion; never a stable
// branch, nor the branch we are on.
void tst_Remotes::updateOffersOnlyMergedFeatureBranches()
{
    runGit(work, QStringLiteral("config --add workflow.stableBranch /^release-.*/"));
    runGit(work, QStringLiteral("branch release-1"));
    runGit(work, QStringLiteral("checkout -q -b topic"));
    commitFile(work, QStringLiteral("t.txt"), "t\n", QStringLiteral("topic"));
    runGit(work, QStringLiteral("push -q origin topic"));
    runGit(work, QStringLiteral("checkout -q main"));
    runGit(work, QStringLiteral("branch unrelated")); // merged before the update: also offered
    const QString other = colleague();
    runGit(other, QStringLiteral("merge -q --no-ff --no-edit origin/topic"));
    runGit(other, QStringLiteral("push -q origin main"));

    QVERIFY(openWork());
    fixture->state->onPressedUpdate();
    QCOMPARE(nextTitle(), QStringLiteral("Delete merged branches?"));
    const QString text = fixture->boxText();
    QVERIFY2(text.contains(QStringLiteral("topic")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("release-1")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("main")), qPrintable(text));
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    const QByteArray branches = runGit(work, QStringLiteral("branch --format=%(refname:short)"));
    QCOMPARE(branches, QByteArray("main\nrelease-1\n"));
}

// ---- merge

void tst_Remotes::mergeCleanOffersToDeleteTheBranch()
{
    runGit(work, QStringLiteral("checkout -q -b feature"));
    commitFile(work, QStringLiteral("f.txt"), "f\n", QStringLiteral("feature"));
    runGit(work, QStringLiteral("checkout -q main"));
    QVERIFY(openWork());
    QVERIFY(fixture->state->isMergeBranch());
    fixture->state->onStartMerge();
    fixture->state->onPressedMerge(QStringLiteral("feature"), false);
    QVERIFY(fixture->state->mergeRunning());
    QCOMPARE(nextTitle(), QStringLiteral("Sure?"));
    QCOMPARE(fixture->boxText(), QStringLiteral("Merge successful\nDo you want to remove the branch 'feature' ?"));
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(runGit(work, QStringLiteral("branch --format=%(refname:short)")), QByteArray("main\n"));
    QVERIFY(TestSandbox::readFile(work + QStringLiteral("/f.txt")) == "f\n");
    QTRY_COMPARE(fixture->state->mainState(), QStringLiteral("PushView"));
    QVERIFY(fixture->state->pushMakesSense());
}

void tst_Remotes::mergeOfRemoteBranchOffersNothing()
{
    const QString other = colleague();
    runGit(other, QStringLiteral("checkout -q -b shared"));
    commitFile(other, QStringLiteral("s.txt"), "s\n", QStringLiteral("shared"));
    runGit(other, QStringLiteral("push -q origin shared"));
    runGit(work, QStringLiteral("fetch -q origin"));
    QVERIFY(openWork());
    fixture->state->onPressedMerge(QStringLiteral("origin/shared"), true);
    QVERIFY(fixture->waitIdle());
    QTRY_COMPARE(fixture->state->mainState(), QStringLiteral("PushView"));
    QVERIFY(!fixture->boxOpen());
    QCOMPARE(fixture->boxesShown(), 0);
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/s.txt")), QByteArray("s\n"));
}

void tst_Remotes::mergeConflictAndAbortAsksFirst()
{
    runGit(work, QStringLiteral("checkout -q -b feature"));
    commitFile(work, QStringLiteral("a.txt"), "feature\n", QStringLiteral("feature side"));
    runGit(work, QStringLiteral("checkout -q main"));
    commitFile(work, QStringLiteral("a.txt"), "main\n", QStringLiteral("main side"));
    TestSandbox::writeFile(work + QStringLiteral("/notes.txt"), "untracked\n");
    const Snapshot before = snapshot(work, QStringLiteral("a.txt"));
    QVERIFY(openWork());
    AppState* state = fixture->state;
    state->onPressedMerge(QStringLiteral("feature"), false);
    QCOMPARE(nextTitle(), QStringLiteral("Failed to merge branch"));
    QVERIFY(fixture->boxText().contains(QStringLiteral("CONFLICT")));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QTRY_COMPARE(state->mainState(), QStringLiteral("CommitView"));
    QVERIFY(state->merging());
    QCOMPARE(state->commitTitle(), QStringLiteral("Merge branch 'feature'"));
    QVERIFY(fixture->readModel(theDiffModel));
    QVERIFY(ControllerFixture::rowOf(theDiffModel, "a.txt") >= 0);
    const QByteArray conflicted = TestSandbox::readFile(work + QStringLiteral("/a.txt"));

    // The abort asks; a no keeps the merge and every resolution.
    state->abortMerge();
    QCOMPARE(nextTitle(), QStringLiteral("Abort merge?"));
    QVERIFY(fixture->box()->property("guideNo").toBool());
    QVERIFY(!state->mergeRunning());
    fixture->answer(false);
    QVERIFY(fixture->waitIdle());
    QVERIFY(state->merging());
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/a.txt")), conflicted);
    QCOMPARE(state->commitTitle(), QStringLiteral("Merge branch 'feature'"));

    state->abortMerge();
    QCOMPARE(nextTitle(), QStringLiteral("Abort merge?"));
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!state->mergeRunning());
    QVERIFY(fixture->waitIdle());
    QVERIFY(!state->merging());
    QVERIFY(snapshot(work, QStringLiteral("a.txt")) == before);
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/notes.txt")), QByteArray("untracked\n"));
    QVERIFY(state->commitTitle().isEmpty());
    QTRY_COMPARE(state->statusLine(), QStringLiteral("Merge aborted."));
}

QTEST_MAIN(tst_Remotes)
#include "tst_remotes.moc"
