/*
 * Qt Test cases that drive AppState through ControllerFixture against throwaway git repositories:
 * saving, popping and clearing stashes, and initializing and updating nested submodules, including
 * the failure paths. init() gives each test a fresh fixture and temporary directory with a
 * repository holding one committed a.txt of "v1\n", and cleanup() deletes both so nothing carries
 * over. Git is run directly through TestSandbox and RepoFixture to set up state the app then
 * reads. Outcomes are checked in the app's status line and message box, and on disk or in git's
 * own stash list. Asynchronous work is awaited with waitIdle, waitForBox or the QTRY macros.
 */
#include "controllerfixture.h"

#include <QTemporaryDir>

namespace {

// Returns git's raw stash list output; an empty array means there are no stash entries left.
QByteArray stashList(const QString& repo)
{
    return TestSandbox::run(repo, {QStringLiteral("stash"), QStringLiteral("list")});
}

// Creates the directory, initializes a repository and commits the file with "v1\n", then returns
// the path so callers can use it inline, both for the main repository and for submodule remotes.
QString makeRepo(const QString& path, const QString& file)
{
    QDir().mkpath(path);
    RepoFixture::runGit(path, QStringLiteral("init -q"));
    RepoFixture::commitFile(path, file, "v1\n", QStringLiteral("v1"));
    return path;
}

} // namespace

class tst_Stash : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        fixture = new ControllerFixture;
        dir = new QTemporaryDir;
        repo = makeRepo(dir->path() + QStringLiteral("/repo"), QStringLiteral("a.txt"));
    }
    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
        delete dir;
        dir = nullptr;
    }

    void saveAndPop();
    void popWithAConflictKeepsTheStash();
    void clearAsksFirst();
    void initAndUpdateNestedSubmodules();
    void updateWithARemoteGone();

private:
    ControllerFixture* fixture = nullptr;
    QTemporaryDir* dir = nullptr;
    QString repo;
};

void tst_Stash::saveAndPop()
{
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "changed\n");
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    QVERIFY(!state->hasStash());
    // The spy is made before saving so that signals emitted during the asynchronous save are
    // counted.
    QSignalSpy stashChanged(state, &AppState::hasStashChanged);

    state->saveStash();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(state->statusLine(), QStringLiteral("Saved stash"));
    // The stash takes the edit away, so the working copy is back to the committed "v1\n".
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("v1\n"));
    QVERIFY(state->hasStash());
    QVERIFY(stashChanged.count() >= 1);
    // Waits up to 10 s for the save message to give way to "Ready.", so the later "Popped stash"
    // comparison can only pass because of the pop itself.
    QTRY_COMPARE_WITH_TIMEOUT(state->statusLine(), QStringLiteral("Ready."), 10000);

    state->popStash();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(state->statusLine(), QStringLiteral("Popped stash"));
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("changed\n"));
    QVERIFY(!state->hasStash());
    QVERIFY(fixture->readAllModels());
    // After the pop, the single modified file shows up as one row of the diff model.
    QCOMPARE(theDiffModel->rowCount(), 1);
}

void tst_Stash::popWithAConflictKeepsTheStash()
{
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "stashed\n");
    // The stash is made with git directly, then a.txt is committed with different content, so
    // applying the stash conflicts with the new commit.
    RepoFixture::runGit(repo, QStringLiteral("stash -q"));
    RepoFixture::commitFile(repo, QStringLiteral("a.txt"), "committed since\n", QStringLiteral("v2"));
    QVERIFY(fixture->open(repo));
    fixture->state->popStash();
    // The failure comes as a message box, which must be closed before the controller can become
    // idle.
    QVERIFY(fixture->waitForBox());
    QVERIFY2(fixture->boxText().startsWith(QStringLiteral("Failed to pop stash.")),
             qPrintable(fixture->boxText()));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QVERIFY(!stashList(repo).isEmpty()); // nothing lost
    // Checked with contains rather than equality, because after the failed pop the file may hold
    // more than the stashed text.
    QVERIFY(TestSandbox::readFile(repo + QStringLiteral("/a.txt")).contains("stashed"));
}

void tst_Stash::clearAsksFirst()
{
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "stashed\n");
    RepoFixture::runGit(repo, QStringLiteral("stash -q"));
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    state->clearStash();
    // The first call only asks; answering no must leave git's stash list untouched.
    QCOMPARE(fixture->nextBoxText(), QStringLiteral("Do you want to clear ALL stashes?"));
    fixture->answer(false);
    QVERIFY(fixture->waitIdle());
    QVERIFY(!stashList(repo).isEmpty());

    state->clearStash();
    QVERIFY(fixture->waitForBox());
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    // After confirming, git reports no stashes at all.
    QCOMPARE(stashList(repo), QByteArray());
    QCOMPARE(state->statusLine(), QStringLiteral("Cleared all stashes"));
}

// top/outer/inner, each a bare remote of its own; the clone of top has none of them yet.
void tst_Stash::initAndUpdateNestedSubmodules()
{
    const QString base = dir->path();
    const QString inner = makeRepo(base + QStringLiteral("/src/inner"), QStringLiteral("i.txt"));
    const QString outer = makeRepo(base + QStringLiteral("/src/outer"), QStringLiteral("o.txt"));
    TestSandbox::run(outer, {"submodule", "add", "-q", inner, "inner"});
    RepoFixture::runGit(outer, QStringLiteral("commit -q -m inner"));
    TestSandbox::run(repo, {"submodule", "add", "-q", outer, "outer"});
    RepoFixture::runGit(repo, QStringLiteral("commit -q -m outer"));
    const QString clone = base + QStringLiteral("/clone");
    TestSandbox::run(base, {"clone", "-q", repo, clone});
    // A plain clone does not check out submodules, so outer's file is still absent here.
    QVERIFY(!QFile::exists(clone + QStringLiteral("/outer/o.txt")));

    QVERIFY(fixture->open(clone));
    AppState* state = fixture->state;
    // Exactly one child row under the first top-level row, matching the one submodule the clone
    // records.
    QCOMPARE(theRepositoryModel->rowCount(theRepositoryModel->index(0, 0)), 1);
    state->startInitSubmodule(clone + QStringLiteral("/outer"));
    // The init runs asynchronously and fetches from a local remote; the test polls up to 60 s for
    // its file.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(clone + QStringLiteral("/outer/o.txt")), 60000);
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QTRY_VERIFY(state->repositoryEnabled());

    // The superproject records a newer commit of outer: updating all brings it.
    const QString work = base + QStringLiteral("/work");
    // A second clone with all submodules checked out, used only to make the superproject commit
    // that records outer's new tip.
    TestSandbox::run(base, {"clone", "-q", "--recurse-submodules", repo, work});
    RepoFixture::commitFile(outer, QStringLiteral("o.txt"), "v2\n", QStringLiteral("outer v2"));
    // Submodules are checked out detached: move outer to its remote's new tip.
    TestSandbox::run(work + QStringLiteral("/outer"), {"fetch", "-q"});
    TestSandbox::run(work + QStringLiteral("/outer"), {"checkout", "-q", "origin/HEAD"});
    // -a stages the moved submodule pointer along with anything else tracked.
    RepoFixture::runGit(work, QStringLiteral("commit -q -am outer-v2"));
    // Pulling moves the commit recorded for outer in the clone, but its checked-out files stay at
    // v1 until an update, as the next check shows.
    TestSandbox::run(clone, {"pull", "-q", work, "main"});
    QCOMPARE(TestSandbox::readFile(clone + QStringLiteral("/outer/o.txt")), QByteArray("v1\n"));
    // The pull may have woken the file watcher, whose reload refuses an update that comes
    // while it runs (the window's buttons are disabled then): try again once it is over.
    for (int attempt = 0; attempt < 5; ++attempt) {
        QVERIFY(fixture->waitIdle());
        state->startUpdateAllSubmodules();
        QVERIFY(fixture->waitIdle());
        QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
        if (TestSandbox::readFile(clone + QStringLiteral("/outer/o.txt")) == "v2\n")
            break;
    }
    // Final check after at most five tries of the loop above.
    QCOMPARE(TestSandbox::readFile(clone + QStringLiteral("/outer/o.txt")), QByteArray("v2\n"));
}

void tst_Stash::updateWithARemoteGone()
{
    const QString base = dir->path();
    const QString one = makeRepo(base + QStringLiteral("/src/one"), QStringLiteral("1.txt"));
    const QString two = makeRepo(base + QStringLiteral("/src/two"), QStringLiteral("2.txt"));
    TestSandbox::run(repo, {"submodule", "add", "-q", one, "one"});
    TestSandbox::run(repo, {"submodule", "add", "-q", two, "two"});
    RepoFixture::runGit(repo, QStringLiteral("commit -q -m both"));
    const QString clone = base + QStringLiteral("/clone");
    TestSandbox::run(base, {"clone", "-q", repo, clone});
    // With this source deleted, fetching submodule two fails during the update while one can still
    // be fetched.
    QVERIFY(QDir(two).removeRecursively()); // its remote is gone

    QVERIFY(fixture->open(clone));
    fixture->state->startUpdateAllSubmodules();
    QVERIFY(fixture->waitForBox(60000));
    QVERIFY2(fixture->boxText().startsWith(QStringLiteral("Failed to checkout submodules")),
             qPrintable(fixture->boxText()));
    // The error text names the submodule that failed.
    QVERIFY(fixture->boxText().contains(QStringLiteral("two")));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    // The other one is there all the same.
    QCOMPARE(TestSandbox::readFile(clone + QStringLiteral("/one/1.txt")), QByteArray("v1\n"));
}

// The moc include that follows is needed because the Q_OBJECT class is declared in this source
// file.
QTEST_MAIN(tst_Stash)
#include "tst_stash.moc"
