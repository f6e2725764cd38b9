/*
 * Drives AppState through a ControllerFixture against real git repositories made in a temporary
 * directory. It checks branch listing, checkout, branch and tag creation, cherry-pick, branch
 * deletion, the list of unmerged branches and the parsing of revision ranges. Each test starts
 * from the repository init builds, then calls one AppState action. It waits for the fixture to go
 * idle or show a box, and compares the app's models, status and boxes with what git itself reports
 * through TestSandbox::run.
 */
#include "controllerfixture.h"

#include "branchlistmodel.h"
#include "logmodel.h"

#include <QAbstractItemModelTester>
#include <QTemporaryDir>

namespace {

// Returns the short name git gives HEAD with its trailing newline trimmed; on a detached HEAD git
// prints the word HEAD instead of a branch name.
QString head(const QString& repo)
{
    return QString::fromUtf8(
        TestSandbox::run(repo, {QStringLiteral("rev-parse"), QStringLiteral("--abbrev-ref"),
                                QStringLiteral("HEAD")})
            .trimmed());
}

// Linear scan over column 0 comparing NameRole text; returns -1 when no row matches, which the
// tests use to assert that a branch has left the list.
int rowOfBranch(BranchListModel* model, const QString& name)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->data(model->index(row, 0), BranchListModel::NameRole).toString() == name)
            return row;
    }
    return -1;
}

// Sorts the names so comparisons do not depend on the model's row order, e.g. rows "topic","main"
// give {"main","topic"}.
QStringList namesOf(BranchListModel* model)
{
    QStringList names;
    for (int row = 0; row < model->rowCount(); ++row)
        names << model->data(model->index(row, 0), BranchListModel::NameRole).toString();
    names.sort();
    return names;
}

} // namespace

class tst_Branches : public QObject
{
    Q_OBJECT
private slots:
    // Each test gets its own fixture and repository: commit "one" on a.txt, branch topic created
    // there, then commit "two" on main, so topic is one commit behind main and holds nothing main
    // lacks.
    void init()
    {
        fixture = new ControllerFixture;
        dir = new QTemporaryDir;
        repo = dir->path() + QStringLiteral("/repo");
        QDir().mkpath(repo);
        RepoFixture::runGit(repo, QStringLiteral("init -q"));
        RepoFixture::commitFile(repo, QStringLiteral("a.txt"), "one\n", QStringLiteral("one"));
        RepoFixture::runGit(repo, QStringLiteral("branch topic"));
        RepoFixture::commitFile(repo, QStringLiteral("a.txt"), "two\n", QStringLiteral("two"));
    }
    // Deleting the QTemporaryDir removes the repository together with every clone, bare server or
    // second repository a test created inside it.
    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
        delete dir;
        dir = nullptr;
    }

    void branchListsFollowTheRepository();
    void checkoutFromTheList();
    void checkoutRefusedByLocalChanges();
    void checkoutNameIsNeverAPath();
    void detachedCheckoutOfACommit();
    void remoteBranchCheckoutTracksIt();
    void branchFromATag();
    void versionTags();
    void cherryPick_data();
    void cherryPick();
    void deleteLocalBranchAsksFirst();
    void deleteRemoteBranchPushes();
    void openBranchesAsGitSeesThem();
    void openBranchesOfAnotherRepositoryAreDropped();
    void revisionRanges_data();
    void revisionRanges();
    void branchViewOfATypedRange();

private:
    // Owned by the test; replaced in init and deleted in cleanup.
    ControllerFixture* fixture = nullptr;
    // Parent folder of repo and of the extra repositories some tests create.
    QTemporaryDir* dir = nullptr;
    QString repo;
};

void tst_Branches::branchListsFollowTheRepository()
{
    AppState* state = fixture->state;
    // Attached before open, so the tester checks every model signal the first load emits.
    QAbstractItemModelTester tester(state->branchModel());
    QVERIFY(fixture->open(repo));
    QCOMPARE(namesOf(state->branchModel()), QStringList({"main", "topic"}));
    // The branch is added behind the app's back; the test reloads explicitly and expects "later"
    // only after the reload has gone idle.
    RepoFixture::runGit(repo, QStringLiteral("branch later"));
    state->startLoadRepository();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(namesOf(state->branchModel()), QStringList({"later", "main", "topic"}));
}

void tst_Branches::checkoutFromTheList()
{
    AppState* state = fixture->state;
    QVERIFY(fixture->open(repo));
    const int row = rowOfBranch(state->branchModel(), QStringLiteral("topic"));
    QVERIFY(row >= 0);
    // Counts finished loads; the second half uses it to show that choosing the current branch
    // starts no reload.
    QSignalSpy loaded(state, &AppState::startLoadRepositoryFinished);
    state->onStartSwitchBranch(row);
    QVERIFY(fixture->waitIdle());
    QTRY_COMPARE(head(repo), QStringLiteral("topic"));
    QCOMPARE(state->branchName(), QStringLiteral("topic"));
    // The status line is polled with QTRY_COMPARE rather than compared once.
    QTRY_COMPARE(state->statusLine(), QStringLiteral("Finished checkout of branch 'topic'"));

    // The current branch chosen in the list: nothing happens.
    const int current = rowOfBranch(state->branchModel(), QStringLiteral("topic"));
    // Load count taken before picking the current row, so an unchanged count afterwards, together
    // with no active action, shows the choice was ignored.
    const int loads = loaded.count();
    state->onStartSwitchBranch(current);
    QVERIFY(!state->hasActiveAction());
    QCOMPARE(loaded.count(), loads);
}

void tst_Branches::checkoutRefusedByLocalChanges()
{
    // a.txt differs between main and topic, so this uncommitted edit makes git refuse the
    // checkout; the test expects git's message in the box, HEAD still on main and the edit
    // untouched.
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "mine\n");
    QVERIFY(fixture->open(repo));
    fixture->state->onStartSwitchBranchName(QStringLiteral("topic"));
    QVERIFY(fixture->waitForBox());
    QVERIFY2(fixture->boxText().contains(QStringLiteral("would be overwritten")),
             qPrintable(fixture->boxText()));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(head(repo), QStringLiteral("main"));
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("mine\n"));
}

// No branch of that name, but a folder: git must not take the name as a path and restore it.
void tst_Branches::checkoutNameIsNeverAPath()
{
    // The committed docs/guide.txt makes "docs" name a folder while no branch has that name; the
    // unsaved edit would be lost if the name were taken as a path.
    RepoFixture::commitFile(repo, QStringLiteral("docs/guide.txt"), "guide\n", QStringLiteral("docs"));
    TestSandbox::writeFile(repo + QStringLiteral("/docs/guide.txt"), "unsaved work\n");
    QVERIFY(fixture->open(repo));
    fixture->state->onStartSwitchBranchName(QStringLiteral("docs"));
    QVERIFY(fixture->waitForBox());
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/docs/guide.txt")),
             QByteArray("unsaved work\n"));
    QCOMPARE(head(repo), QStringLiteral("main"));
}

void tst_Branches::detachedCheckoutOfACommit()
{
    QVERIFY(fixture->open(repo));
    // HEAD~1 is the commit topic points at; checking out its full hash must detach HEAD without
    // any box.
    const QByteArray first = RepoFixture::revParse(repo, QStringLiteral("HEAD~1"));
    fixture->state->onStartSwitchBranchName(QString::fromUtf8(first));
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(RepoFixture::revParse(repo, QStringLiteral("HEAD")), first);
    QVERIFY(!fixture->state->haveBranch());
    // The shown branch name is expected to be a prefix of the full hash, i.e. an abbreviated form
    // of it.
    QVERIFY(first.startsWith(fixture->state->branchName().toUtf8()));
}

void tst_Branches::remoteBranchCheckoutTracksIt()
{
    const QString clone = dir->path() + QStringLiteral("/clone");
    // A fresh clone has a local branch only for the remote's HEAD, so topic exists here only as
    // the remote-tracking ref listed under its full name.
    TestSandbox::run(dir->path(), {"clone", "-q", repo, clone});
    QVERIFY(fixture->open(clone));
    const int row = rowOfBranch(fixture->state->branchModel(), QStringLiteral("refs/remotes/origin/topic"));
    // On failure the message lists every branch name the model holds.
    QVERIFY2(row >= 0, qPrintable(namesOf(fixture->state->branchModel()).join(',')));
    fixture->state->onStartSwitchBranch(row);
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(head(clone), QStringLiteral("topic"));
    // Choosing the remote row must create a local topic whose upstream is origin/topic.
    QCOMPARE(TestSandbox::run(clone, {"rev-parse", "--abbrev-ref", "topic@{upstream}"}),
             QByteArray("origin/topic\n"));
}

void tst_Branches::branchFromATag()
{
    // Annotated tag on the first commit; "fix/1.0" must be created there and checked out.
    RepoFixture::runGit(repo, QStringLiteral("tag -a -m v1 v1.0 HEAD~1"));
    QVERIFY(fixture->open(repo));
    fixture->state->onStartBranchFrom(QStringLiteral("v1.0"), QStringLiteral("fix/1.0"));
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(head(repo), QStringLiteral("fix/1.0"));
    QCOMPARE(RepoFixture::revParse(repo, QStringLiteral("HEAD")),
             RepoFixture::revParse(repo, QStringLiteral("v1.0^{commit}")));
}

void tst_Branches::versionTags()
{
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    state->onStartVersionFrom(QStringLiteral("HEAD"), QStringLiteral("v2.0"));
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // cat-file -t reports "tag" only for an annotated tag object; a lightweight tag would report
    // "commit".
    QCOMPARE(TestSandbox::run(repo, {"cat-file", "-t", "v2.0"}), QByteArray("tag\n"));
    QCOMPARE(namesOf(state->versionTagsModel()), QStringList{"v2.0"});

    // Same tag name on another commit: expected to fail with git's "already exists", and the test
    // checks the existing tag still points at HEAD.
    state->onStartVersionFrom(QStringLiteral("HEAD~1"), QStringLiteral("v2.0"));
    QVERIFY(fixture->waitForBox());
    QCOMPARE(fixture->boxTitle(), QStringLiteral("Failed to create tag 'v2.0'!"));
    QVERIFY2(fixture->boxText().contains(QStringLiteral("already exists")), qPrintable(fixture->boxText()));
    QCOMPARE(RepoFixture::revParse(repo, QStringLiteral("v2.0^{commit}")),
             RepoFixture::revParse(repo, QStringLiteral("HEAD")));
}

void tst_Branches::cherryPick_data()
{
    QTest::addColumn<bool>("conflict");
    // The clean row adds b.txt, which main never touched; the conflicting row edits a.txt, which
    // main changed after topic branched off.
    QTest::newRow("clean") << false;
    QTest::newRow("with a conflict") << true;
}

void tst_Branches::cherryPick()
{
    QFETCH(bool, conflict);
    RepoFixture::runGit(repo, QStringLiteral("checkout -q topic"));
    // The commit's hash returned here is what the app is asked to cherry-pick.
    const QByteArray picked = RepoFixture::commitFile(
        repo, conflict ? QStringLiteral("a.txt") : QStringLiteral("b.txt"), "from topic\n",
        QStringLiteral("on topic"));
    RepoFixture::runGit(repo, QStringLiteral("checkout -q main"));
    QVERIFY(fixture->open(repo));
    fixture->state->onStartCherryPick(QString::fromUtf8(picked));
    QVERIFY(fixture->waitIdle());
    // The clean case ends here: b.txt is present and HEAD's subject is the picked commit's.
    if (!conflict) {
        QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
        QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/b.txt")), QByteArray("from topic\n"));
        QCOMPARE(TestSandbox::run(repo, {"log", "-1", "--format=%s"}), QByteArray("on topic\n"));
        return;
    }
    QVERIFY(fixture->waitForBox());
    // The failure box title carries the full hash that was passed in.
    QCOMPARE(fixture->boxTitle(), QStringLiteral("Failed to cherry pick %1").arg(QString::fromUtf8(picked)));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    // Left for the user to resolve: the conflict shows in the work tree list.
    QVERIFY(QFile::exists(repo + QStringLiteral("/.git/CHERRY_PICK_HEAD")));
    QCOMPARE(fixture->state->note(),
             QStringLiteral("Conflicts! Please edit and commit the conflicting files:"));
    QVERIFY(fixture->readAllModels());
    // The test expects a.txt listed in theDiffModel with its conflict role set.
    const int row = ControllerFixture::rowOf(theDiffModel, "a.txt");
    QVERIFY(row >= 0);
    QVERIFY(theDiffModel->data(theDiffModel->index(row, 0), DiffModel::DiffModelRoleConflict).toBool());
}

void tst_Branches::deleteLocalBranchAsksFirst()
{
    RepoFixture::runGit(repo, QStringLiteral("checkout -q topic"));
    // The extra commit leaves topic unmerged into main; the test still expects deletion once
    // confirmed.
    RepoFixture::commitFile(repo, QStringLiteral("c.txt"), "unmerged\n", QStringLiteral("unmerged"));
    RepoFixture::runGit(repo, QStringLiteral("checkout -q main"));
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;

    // The ref kind is passed as an int of the Ref enum.
    state->deleteBranch(QStringLiteral("topic"), int(Ref::LocalBranch));
    QCOMPARE(fixture->nextBoxText(), QStringLiteral("Do you really want to delete the branch 'topic'?"));
    // Answering no must leave the branch in git.
    fixture->answer(false);
    QVERIFY(fixture->waitIdle());
    QVERIFY(TestSandbox::run(repo, {"branch", "--list", "topic"}).contains("topic"));

    state->deleteBranch(QStringLiteral("topic"), int(Ref::LocalBranch));
    QVERIFY(fixture->waitForBox());
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(TestSandbox::run(repo, {"branch", "--list", "topic"}), QByteArray());
    // After the confirmed delete the branch must also be gone from the branch model.
    QCOMPARE(rowOfBranch(state->branchModel(), QStringLiteral("topic")), -1);

    // The checked-out branch is never deleted.
    state->deleteBranch(QStringLiteral("main"), int(Ref::LocalBranch));
    // For the checked-out branch the test expects a box mentioning "checked out" and the branch
    // kept.
    QVERIFY(fixture->nextBoxText().contains(QStringLiteral("checked out")));
    fixture->closeBox();
    QVERIFY(TestSandbox::run(repo, {"branch", "--list", "main"}).contains("main"));
}

void tst_Branches::deleteRemoteBranchPushes()
{
    const QString server = dir->path() + QStringLiteral("/server.git");
    // A bare server cloned from repo, then a clone of it, so origin in the clone is the bare
    // server.
    TestSandbox::run(dir->path(), {"clone", "-q", "--bare", repo, server});
    const QString clone = dir->path() + QStringLiteral("/clone");
    TestSandbox::run(dir->path(), {"clone", "-q", server, clone});
    QVERIFY(fixture->open(clone));
    fixture->state->deleteBranch(QStringLiteral("origin/topic"), int(Ref::RemoteBranch));
    QVERIFY(fixture->waitForBox());
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // The deletion must reach the server: its branch list no longer has topic, and the
    // remote-tracking row is gone from the clone's list.
    QCOMPARE(TestSandbox::run(server, {"branch", "--list", "topic"}), QByteArray());
    QCOMPARE(rowOfBranch(fixture->state->branchModel(), QStringLiteral("refs/remotes/origin/topic")), -1);
}

void tst_Branches::openBranchesAsGitSeesThem()
{
    RepoFixture::runGit(repo, QStringLiteral("checkout -q -b feature"));
    // feature gets a commit main lacks, while topic is an ancestor of main.
    RepoFixture::commitFile(repo, QStringLiteral("f.txt"), "feature\n", QStringLiteral("feature"));
    RepoFixture::runGit(repo, QStringLiteral("checkout -q main"));
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    QSignalSpy ready(state, &AppState::openBranchesReadyChanged);
    // The list is filled asynchronously; readiness is polled before reading its rows.
    BranchListModel* open = state->openBranchesModel();
    QTRY_VERIFY(state->openBranchesReady());
    QStringList expected;
    // Expected names come from git: local branches with commits not reachable from HEAD.
    for (const QByteArray& line :
         TestSandbox::run(repo, {"for-each-ref", "--no-merged", "HEAD", "--format=%(refname:short)",
                                 "refs/heads"})
             .split('\n')) {
        // Skips the empty piece left after the final newline of git's output.
        if (!line.isEmpty())
            expected << QString::fromUtf8(line);
    }
    QCOMPARE(namesOf(open), expected);
}

// The analysis of one repository still running when another is selected must never fill the
// list of the other.
void tst_Branches::openBranchesOfAnotherRepositoryAreDropped()
{
    // only-in-first would be listed for repo, so its presence in the result would show the first
    // analysis leaked into the second.
    RepoFixture::runGit(repo, QStringLiteral("checkout -q -b only-in-first"));
    RepoFixture::commitFile(repo, QStringLiteral("f.txt"), "first\n", QStringLiteral("first"));
    RepoFixture::runGit(repo, QStringLiteral("checkout -q main"));
    const QString second = dir->path() + QStringLiteral("/second");
    QDir().mkpath(second);
    RepoFixture::runGit(second, QStringLiteral("init -q"));
    RepoFixture::commitFile(second, QStringLiteral("s.txt"), "s\n", QStringLiteral("s"));

    QVERIFY(fixture->open(second));
    // Opening second and then repo leaves repo current, with second already known to the fixture.
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    state->openBranchesModel(); // starts the analysis of the first repository
    // Select the other repository before the result arrives.
    fixture->state->openRepositoryFolder(QUrl::fromLocalFile(second).toString());
    QVERIFY(fixture->waitIdle());
    QTest::qWait(200); // the dropped result of the first analysis is delivered meanwhile
    BranchListModel* open = state->openBranchesModel();
    QTRY_VERIFY(state->openBranchesReady());
    QVERIFY2(!namesOf(open).contains(QStringLiteral("only-in-first")), qPrintable(namesOf(open).join(',')));
    // The list must belong to second: its path is second's local path in UTF-8 with a trailing
    // slash.
    QCOMPARE(open->repositoryPath(), QUrl::fromLocalFile(second).toLocalFile().toUtf8() + '/');
}

void tst_Branches::revisionRanges_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QByteArray>>("arguments");
    // Rows of text and expected arguments: an empty text gives one empty argument, not an empty
    // list; two blanks give an empty argument between "a" and "b"; a backslash keeps a blank
    // inside a word; double quotes group words; a lone trailing backslash is dropped.
    QTest::newRow("empty") << "" << QList<QByteArray>{""};
    QTest::newRow("words") << "topic ^main" << QList<QByteArray>{"topic", "^main"};
    QTest::newRow("two blanks") << "a  b" << QList<QByteArray>{"a", "", "b"};
    QTest::newRow("escaped blank") << "my\\ branch ^x" << QList<QByteArray>{"my branch", "^x"};
    QTest::newRow("quoted") << "\"a b\" c" << QList<QByteArray>{"a b", "c"};
    QTest::newRow("backslash at the end") << "a\\" << QList<QByteArray>{"a"};
}

void tst_Branches::revisionRanges()
{
    QFETCH(QString, text);
    QFETCH(QList<QByteArray>, arguments);
    QCOMPARE(AppState::splitRevRange(text), arguments);
}

// Expects the range computed for a feature branch to exclude its stable branch, to be splittable
// back into two arguments, and to drive the branch view's log and diff.
void tst_Branches::branchViewOfATypedRange()
{
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    // A feature branch shows its own commits against the stable ones.
    TestSandbox::writeFile(repo + QStringLiteral("/.gitworkflow"),
                           "[workflow]\n\ttype = feature-branch\n\tstableBranch = main\n");
    RepoFixture::runGit(repo, QStringLiteral("checkout -q -b feature"));
    RepoFixture::commitFile(repo, QStringLiteral("g.txt"), "g\n", QStringLiteral("g"));
    state->startLoadRepository();
    QVERIFY(fixture->waitIdle());
    const int row = rowOfBranch(state->branchModel(), QStringLiteral("feature"));
    // The range's log must show only g, feature's one commit not on main.
    const QString range = state->getRevisionRangeForBranch(row);
    QCOMPARE(range, QStringLiteral("feature ^refs/heads/main"));
    QCOMPARE(AppState::splitRevRange(range), (QList<QByteArray>{"feature", "^refs/heads/main"}));
    // The range is set before the branch view is selected.
    state->setBranchViewRevisionRange(range);
    state->selectBranchView(row);
    LogModel* log = state->currentBranchLogModel();
    QTRY_COMPARE(log->rowCount(), 1);
    DiffModel* diff = state->currentBranchDiffModel();
    QVERIFY(ControllerFixture::readModel(diff));
    QCOMPARE(state->currentBranchBase().isEmpty(), false);
    // g.txt, the only file that commit changes, is expected at row 0 of the diff.
    QCOMPARE(ControllerFixture::rowOf(diff, "g.txt"), 0);

    // A range git cannot read: said in words.
    state->setBranchViewRevisionRange(QStringLiteral("no-such-branch..main"));
    QVERIFY(fixture->waitForBox());
    QCOMPARE(fixture->boxTitle(), QStringLiteral("Cannot show 'no-such-branch..main'"));
}

// QTEST_MAIN supplies main(); the moc include is needed because a Q_OBJECT class is defined in
// this .cpp.
QTEST_MAIN(tst_Branches)
#include "tst_branches.moc"
