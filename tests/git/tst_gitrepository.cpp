#include "git.h"
#include "gitrepofixture.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <git2.h>

#include <algorithm>

#include <cstdio>
#include <functional>

#include <ftw.h>
#include <unistd.h>

using namespace RepoFixture;

using Setup = std::function<void(const QString& dir)>;
Q_DECLARE_METATYPE(Setup)
Q_DECLARE_METATYPE(Git::GitOperation)

namespace {

QRegularExpression logLine(const QString& context)
{
    return QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(context));
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

// Removes a folder with files named by bytes, which QTemporaryDir cannot name.
void removeTree(const QString& path)
{
    ::nftw(QFile::encodeName(path).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// main and "other" both change f from "base"; any replay of one onto the other conflicts.
void makeDivergedRepository(const QString& dir)
{
    runGit(dir, QStringLiteral("init -q"));
    commitFile(dir, QStringLiteral("f"), "base\n", QStringLiteral("base"));
    runGit(dir, QStringLiteral("checkout -q -b other"));
    commitFile(dir, QStringLiteral("f"), "other\n", QStringLiteral("other one"));
    commitFile(dir, QStringLiteral("g"), "other\n", QStringLiteral("other two"));
    runGit(dir, QStringLiteral("checkout -q main"));
    commitFile(dir, QStringLiteral("f"), "main\n", QStringLiteral("main change"));
}

} // namespace

class tst_GitRepository : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { git_libgit2_init(); }
    void cleanupTestCase() { git_libgit2_shutdown(); }
    void init();
    void cleanup() { removeTree(tmp->path()); }

    void activeOperation_data();
    void activeOperation();
    void headStates_data();
    void headStates();
    void referenceNamesAndCommonDir();
    void trackingBranchThroughCustomRefspec();
    void badRepositoriesGiveNeutralResults_data();
    void badRepositoriesGiveNeutralResults();
    void openFailures_data();
    void openFailures();
    void references();
    void commitsAndAncestry();
    void conflicts();
    void filesInWorkTree();
    void configuration_data();
    void configuration();
    void remoteNamesSkipDottedNames();
    void guiTools();
    void changesThroughGit();
    void configAndUserChangesGoGlobal();
    void commit();

    void dirFromCloneAddress_data();
    void dirFromCloneAddress();
    void splitCommitMessage_data();
    void splitCommitMessage();
    void filterCommitComments_data();
    void filterCommitComments();
    void unquote_data();
    void unquote();
    void pathspec_data();
    void pathspec();
    void pathspecMatchesTheName();

private:
    std::unique_ptr<QTemporaryDir> tmp;
    QString repo;
};

void tst_GitRepository::init()
{
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
    repo = tmp->path() + QStringLiteral("/repo");
    QVERIFY(QDir().mkpath(repo));
}

void tst_GitRepository::activeOperation_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<Git::GitOperation>("expected");

    QTest::newRow("nothing") << Setup([](const QString&) {}) << Git::OperationNone;
    QTest::newRow("rebase stopped on conflict") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("checkout -q other"));
        QVERIFY(gitMayFail(dir, QStringLiteral("rebase main")) != 0);
    }) << Git::OperationRebase;
    QTest::newRow("rebase --apply stopped on conflict") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("checkout -q other"));
        QVERIFY(gitMayFail(dir, QStringLiteral("rebase --apply main")) != 0);
    }) << Git::OperationRebase;
    // Older git left no marker saying which of the two it was.
    QTest::newRow("rebase-apply without marker") << Setup([](const QString& dir) {
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/.git/rebase-apply")));
    }) << Git::OperationApplyMailboxOrRebase;
    QTest::newRow("am stopped on conflict") << Setup([](const QString& dir) {
        const QByteArray patch = runGit(dir, QStringLiteral("format-patch -1 --stdout other~1"));
        TestSandbox::writeFile(dir + QStringLiteral("/../mail.patch"), patch);
        QVERIFY(gitMayFail(dir, QStringLiteral("am ../mail.patch")) != 0);
    }) << Git::OperationApplyMailbox;
    QTest::newRow("merge with conflict") << Setup([](const QString& dir) {
        QVERIFY(gitMayFail(dir, QStringLiteral("merge other")) != 0);
    }) << Git::OperationMerge;
    QTest::newRow("cherry-pick with conflict") << Setup([](const QString& dir) {
        QVERIFY(gitMayFail(dir, QStringLiteral("cherry-pick other~1")) != 0);
    }) << Git::OperationCherryPick;
    QTest::newRow("revert with conflict") << Setup([](const QString& dir) {
        commitFile(dir, QStringLiteral("f"), "later\n", QStringLiteral("later"));
        QVERIFY(gitMayFail(dir, QStringLiteral("revert --no-edit HEAD~1")) != 0);
    }) << Git::OperationRevert;
    // The first pick conflicts and is committed by hand: no CHERRY_PICK_HEAD is left, only the
    // sequencer with the remaining pick.
    QTest::newRow("cherry-pick range between picks") << Setup([](const QString& dir) {
        QVERIFY(gitMayFail(dir, QStringLiteral("cherry-pick main..other")) != 0);
        TestSandbox::writeFile(dir + QStringLiteral("/f"), "resolved\n");
        runGit(dir, QStringLiteral("add f"));
        runGit(dir, QStringLiteral("commit -q --no-edit"));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/.git/CHERRY_PICK_HEAD")));
        QVERIFY(QFile::exists(dir + QStringLiteral("/.git/sequencer/todo")));
    }) << Git::OperationCherryPick;
    QTest::newRow("revert range between reverts") << Setup([](const QString& dir) {
        // Reverts go newest first: "later" conflicts, "add h" is left in the todo list.
        commitFile(dir, QStringLiteral("h"), "h\n", QStringLiteral("add h"));
        commitFile(dir, QStringLiteral("f"), "later\n", QStringLiteral("later"));
        commitFile(dir, QStringLiteral("f"), "again\n", QStringLiteral("again"));
        QVERIFY(gitMayFail(dir, QStringLiteral("revert --no-edit HEAD~3..HEAD~1")) != 0);
        TestSandbox::writeFile(dir + QStringLiteral("/f"), "resolved\n");
        runGit(dir, QStringLiteral("add f"));
        runGit(dir, QStringLiteral("commit -q --no-edit"));
        QVERIFY(!QFile::exists(dir + QStringLiteral("/.git/REVERT_HEAD")));
    }) << Git::OperationRevert;
    QTest::newRow("bisect") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("bisect start"));
        runGit(dir, QStringLiteral("bisect bad"));
    }) << Git::OperationBisect;
}

void tst_GitRepository::activeOperation()
{
    QFETCH(Setup, setup);
    QFETCH(Git::GitOperation, expected);

    makeDivergedRepository(repo);
    setup(repo);
    if (QTest::currentTestFailed())
        return;
    Git git(nullptr, repo.toUtf8());
    QCOMPARE(git.activeOperation(), expected);
    QCOMPARE(git.isMerging(), expected == Git::OperationMerge);
    if (expected == Git::OperationMerge)
        QVERIFY(git.mergeMessage().startsWith("Merge branch 'other'"));
}

void tst_GitRepository::headStates_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<bool>("resolves");
    QTest::addColumn<bool>("isBranch");
    QTest::addColumn<QByteArray>("shortBranch");
    QTest::addColumn<QByteArray>("upstream");

    QTest::newRow("unborn branch") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q"));
    }) << false << false << QByteArray("main") << QByteArray();
    QTest::newRow("detached HEAD") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q"));
        commitFile(dir, QStringLiteral("a"), "1", QStringLiteral("one"));
        runGit(dir, QStringLiteral("checkout -q --detach"));
    }) << true << false << QByteArray() << QByteArray();
    QTest::newRow("branch without upstream") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q"));
        commitFile(dir, QStringLiteral("a"), "1", QStringLiteral("one"));
        runGit(dir, QStringLiteral("checkout -q -b topic/x"));
    }) << true << true << QByteArray("topic/x") << QByteArray();
    QTest::newRow("linked worktree") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q ../origin-of-worktree"));
        commitFile(dir + QStringLiteral("/../origin-of-worktree"), QStringLiteral("a"), "1", QStringLiteral("one"));
        runGit(dir + QStringLiteral("/../origin-of-worktree"), QStringLiteral("worktree add -q -b wt ") + dir);
    }) << true << true << QByteArray("wt") << QByteArray();
    QTest::newRow("branch with upstream") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q --bare ../server.git"));
        runGit(dir, QStringLiteral("init -q"));
        commitFile(dir, QStringLiteral("a"), "1", QStringLiteral("one"));
        runGit(dir, QStringLiteral("remote add origin ../server.git"));
        runGit(dir, QStringLiteral("push -q -u origin main"));
    }) << true << true << QByteArray("main") << QByteArray("refs/remotes/origin/main");
}

void tst_GitRepository::headStates()
{
    QFETCH(Setup, setup);
    QFETCH(bool, resolves);
    QFETCH(bool, isBranch);
    QFETCH(QByteArray, shortBranch);
    QFETCH(QByteArray, upstream);

    setup(repo);
    if (QTest::currentTestFailed())
        return;
    Git git(nullptr, repo.toUtf8());
    QVERIFY(git.isValid());
    QCOMPARE(git.headResolves(), resolves);
    QCOMPARE(git.headIsBranch(), isBranch);
    QCOMPARE(git.branch(false), shortBranch);
    QCOMPARE(git.branch(true), shortBranch.isEmpty() ? QByteArray() : "refs/heads/" + shortBranch);
    QCOMPARE(git.head(), resolves ? revParse(repo, QStringLiteral("HEAD")) : QByteArray());
    QCOMPARE(git.ref2Oid("HEAD"), resolves ? revParse(repo, QStringLiteral("HEAD")) : QByteArray());
    if (!shortBranch.isEmpty())
        QCOMPARE(git.localTrackingBranch(shortBranch), upstream);
}

// Loose and packed references under a prefix, and nothing that only shares its first letters;
// a linked work tree shares the git folder of its repository.
void tst_GitRepository::referenceNamesAndCommonDir()
{
    runGit(repo, QStringLiteral("init -q"));
    commitFile(repo, QStringLiteral("a"), "1", QStringLiteral("one"));
    runGit(repo, QStringLiteral("update-ref refs/larkspur/undo/1/branch/x HEAD"));
    runGit(repo, QStringLiteral("update-ref refs/larkspur/undo/2/stash/0 HEAD"));
    runGit(repo, QStringLiteral("pack-refs --all"));
    runGit(repo, QStringLiteral("update-ref refs/larkspur/undo/3/push/origin/main HEAD"));
    runGit(repo, QStringLiteral("update-ref refs/larkspur/undone/4 HEAD"));
    const Git git(nullptr, repo.toUtf8());
    QList<QByteArray> names = git.referenceNames("refs/larkspur/undo/");
    std::sort(names.begin(), names.end());
    QCOMPARE(names, (QList<QByteArray>{"refs/larkspur/undo/1/branch/x", "refs/larkspur/undo/2/stash/0",
                                       "refs/larkspur/undo/3/push/origin/main"}));
    QCOMPARE(git.referenceNames("refs/nothing/"), QList<QByteArray>());

    const QString linked = tmp->path() + QStringLiteral("/linked");
    runGit(repo, QStringLiteral("worktree add -q -b linked ") + linked);
    const QByteArray common = QFileInfo(repo + QStringLiteral("/.git")).canonicalFilePath().toUtf8() + '/';
    QCOMPARE(git.commonDir(), common);
    QCOMPARE(Git(nullptr, linked.toUtf8()).commonDir(), common);
    QCOMPARE(Git(nullptr, (tmp->path() + QStringLiteral("/none")).toUtf8()).commonDir(), QByteArray());
}

void tst_GitRepository::trackingBranchThroughCustomRefspec()
{
    runGit(repo, QStringLiteral("init -q --bare ../server.git"));
    runGit(repo, QStringLiteral("init -q"));
    commitFile(repo, QStringLiteral("a"), "1", QStringLiteral("one"));
    runGit(repo, QStringLiteral("remote add up ../server.git"));
    runGit(repo, QStringLiteral("config remote.up.fetch +refs/heads/*:refs/remotes/mirror/*"));
    runGit(repo, QStringLiteral("push -q up main"));
    runGit(repo, QStringLiteral("fetch -q up"));
    runGit(repo, QStringLiteral("branch -q --set-upstream-to=mirror/main"));

    Git git(nullptr, repo.toUtf8());
    QByteArray remote, merge;
    QVERIFY(git.trackingBranch("refs/heads/main", &remote, &merge));
    QCOMPARE(remote, QByteArray("up"));
    QCOMPARE(merge, QByteArray("refs/heads/main"));
    QCOMPARE(git.localTrackingBranch("main"), QByteArray("refs/remotes/mirror/main"));
    QVERIFY(git.isRemoteBranch("mirror/main"));
    QVERIFY(!git.isBranch("mirror/main"));

    // A remote whose only refspec does not cover the merged branch has no local counterpart.
    runGit(repo, QStringLiteral("config remote.up.fetch +refs/heads/other:refs/remotes/mirror/other"));
    QTest::ignoreMessage(QtCriticalMsg, logLine(QStringLiteral("Git::localRemoteBranch(): transform refspec, libgit error:")));
    QCOMPARE(git.localTrackingBranch("main"), QByteArray());

    QByteArray splitRemote, splitBranch;
    QVERIFY(Git::splitLocalTrackingBranch("origin/feature/x", &splitRemote, &splitBranch));
    QCOMPARE(splitRemote, QByteArray("origin"));
    QCOMPARE(splitBranch, QByteArray("feature/x"));
    QVERIFY(!Git::splitLocalTrackingBranch("origin", &splitRemote, &splitBranch));
    QVERIFY(!Git::splitLocalTrackingBranch("/x", &splitRemote, &splitBranch));
    QVERIFY(!Git::splitLocalTrackingBranch("origin/", &splitRemote, &splitBranch));
}

void tst_GitRepository::badRepositoriesGiveNeutralResults_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("subdir");
    QTest::addColumn<QString>("log");

    QTest::newRow("not a repository") << Setup([](const QString&) {}) << QString()
                                      << "Git::libGitInitIfNeeded(): open repository, libgit error:";
    QTest::newRow("subdirectory of a work tree") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q"));
        commitFile(dir, QStringLiteral("sub/a"), "1", QStringLiteral("one"));
    }) << "sub" << QString();
    QTest::newRow("corrupt config") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q"));
        commitFile(dir, QStringLiteral("a"), "1", QStringLiteral("one"));
        TestSandbox::writeFile(dir + QStringLiteral("/.git/config"), "[core\nbroken = = =\n");
    }) << QString() << "Git::libGitInitIfNeeded(): open repository, libgit error:";
    QTest::newRow("HEAD points nowhere") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q"));
        commitFile(dir, QStringLiteral("a"), "1", QStringLiteral("one"));
        TestSandbox::writeFile(dir + QStringLiteral("/.git/HEAD"), "ref: refs/heads/gone\n");
    }) << QString() << "Git::ref2Oid(): failed to find ref, libgit error:";
}

void tst_GitRepository::badRepositoriesGiveNeutralResults()
{
    QFETCH(Setup, setup);
    QFETCH(QString, subdir);
    QFETCH(QString, log);

    setup(repo);
    if (QTest::currentTestFailed())
        return;
    const QString path = subdir.isEmpty() ? repo : repo + QLatin1Char('/') + subdir;
    Git git(nullptr, path.toUtf8());
    if (!log.isEmpty())
        QTest::ignoreMessage(QtCriticalMsg, logLine(log));
    QCOMPARE(git.ref2Oid("HEAD"), QByteArray());

    // The rest may log too; what counts is that every answer is the neutral one.
    QVERIFY(!git.headResolves());
    QVERIFY(!git.headIsBranch());
    QCOMPARE(git.commitDateTime("HEAD").isValid(), false);
    QCOMPARE(git.activeOperation(), Git::OperationNone);
    QCOMPARE(git.workflow(), Git::WorkflowNone);
    QList<Git::OpenBranch> open;
    git.openBranches(&open);
    QVERIFY(open.isEmpty());
    QList<QByteArray> merged;
    git.mergedBranches(QByteArray(), "HEAD", &merged);
    QVERIFY(merged.isEmpty());
    QStringList bases;
    git.basesForUpstreams({QStringLiteral("refs/heads/main")}, QStringLiteral("HEAD"), &bases);
    QVERIFY(bases.isEmpty());
    QCOMPARE(git.localTrackingBranch("main"), QByteArray());
    QVERIFY(!git.haveConflict());
}

// Why a repository cannot be opened, in words the user can be shown.
void tst_GitRepository::openFailures_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QString>("subdir");
    QTest::addColumn<QString>("text"); // %1: the path; a trailing "..." matches any rest

    const QString sha256 = QStringLiteral(
        "this repository uses the SHA-256 object format, which is not supported yet");
    QTest::newRow("SHA-256 object format") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q --object-format=sha256"));
        commitFile(dir, QStringLiteral("a"), "1", QStringLiteral("one"));
        runGit(dir, QStringLiteral("branch feature"));
    }) << QString() << sha256;
    QTest::newRow("SHA-256, linked work tree") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q --object-format=sha256"));
        commitFile(dir, QStringLiteral("a"), "1", QStringLiteral("one"));
        runGit(dir, QStringLiteral("worktree add -q linked"));
    }) << "linked" << sha256;
    QTest::newRow("not a repository") << Setup([](const QString&) {}) << QString()
                                      << "'%1' is not a git repository";
    QTest::newRow("subdirectory of a work tree") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q"));
        commitFile(dir, QStringLiteral("sub/a"), "1", QStringLiteral("one"));
    }) << "sub" << "'%1' is not a git repository";
    QTest::newRow("corrupt config") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q"));
        TestSandbox::writeFile(dir + QStringLiteral("/.git/config"), "[core\nbroken = = =\n");
    }) << QString() << "this repository cannot be read: ...";
    QTest::newRow("readable") << Setup([](const QString& dir) {
        runGit(dir, QStringLiteral("init -q"));
    }) << QString() << QString();
}

void tst_GitRepository::openFailures()
{
    QFETCH(Setup, setup);
    QFETCH(QString, subdir);
    QFETCH(QString, text);

    setup(repo);
    if (QTest::currentTestFailed())
        return;
    const QString path = subdir.isEmpty() ? repo : repo + QLatin1Char('/') + subdir;
    const Git git(nullptr, path.toUtf8());
    const QString expected = text.contains(QStringLiteral("%1")) ? text.arg(path) : text;
    if (expected.endsWith(QStringLiteral("...")))
        QVERIFY2(git.openErrorText().startsWith(expected.chopped(3)), qUtf8Printable(git.openErrorText()));
    else
        QCOMPARE(git.openErrorText(), expected);
    QCOMPARE(git.isValid(), text.isEmpty());
    if (text.isEmpty())
        return;

    // A query that fails on it leaves the same reason behind.
    Git analysis(nullptr, path.toUtf8());
    QTest::ignoreMessage(QtCriticalMsg, logLine(QStringLiteral("Git::libGitInitIfNeeded(): open repository")));
    QList<Git::OpenBranch> open;
    analysis.openBranches(&open);
    QVERIFY(open.isEmpty());
    QCOMPARE(QString::fromUtf8(analysis.errorOutput()), git.openErrorText());
}

void tst_GitRepository::references()
{
    runGit(repo, QStringLiteral("init -q"));
    const QByteArray first = commitFile(repo, QStringLiteral("a"), "1", QStringLiteral("one"));
    runGit(repo, QStringLiteral("tag -a -m release v1.0"));
    runGit(repo, QStringLiteral("tag light"));
    runGit(repo, QStringLiteral("branch feature/x"));

    Git git(nullptr, repo.toUtf8());
    QCOMPARE(git.refResolveDWIM("feature/x"), QByteArray("refs/heads/feature/x"));
    QCOMPARE(git.refResolveDWIM("v1.0"), QByteArray("refs/tags/v1.0"));
    QVERIFY(git.isBranch("feature/x"));
    QVERIFY(git.isBranch("refs/heads/main"));
    QVERIFY(!git.isBranch("v1.0"));
    QVERIFY(!git.isRemoteBranch("main"));
    QTest::ignoreMessage(QtCriticalMsg, logLine(QStringLiteral("Git::refResolveDWIM(): failed to find ref, libgit error:")));
    QCOMPARE(git.refResolveDWIM("missing"), QByteArray());

    QCOMPARE(git.ref2Oid("feature/x"), first);
    const QByteArray abbreviated = git.ref2Oid("main", true);
    QVERIFY(abbreviated.size() >= 7 && abbreviated.size() < 40);
    QVERIFY(first.startsWith(abbreviated));

    // An annotated tag names a tag object; resolving it gives the commit.
    const QByteArray tagObject = git.ref2Oid("refs/tags/v1.0");
    QVERIFY(tagObject != first);
    QCOMPARE(git.resolveTag(tagObject), first);
    QTest::ignoreMessage(QtCriticalMsg, logLine(QStringLiteral("Git::resolveTag(): failed to lookup tag, libgit error:")));
    QCOMPARE(git.resolveTag(first), QByteArray()); // a commit is not a tag
    QTest::ignoreMessage(QtCriticalMsg, logLine(QStringLiteral("Git::resolveTag(): failed to lookup tag, libgit error:")));
    QCOMPARE(git.resolveTag("not hex"), QByteArray());
}

void tst_GitRepository::commitsAndAncestry()
{
    runGit(repo, QStringLiteral("init -q"));
    const QByteArray base = commitFile(repo, QStringLiteral("a"), "1", QStringLiteral("subject\n\nbody"));
    runGit(repo, QStringLiteral("checkout -q -b side"));
    commitFile(repo, QStringLiteral("b"), "2", QStringLiteral("side"));
    runGit(repo, QStringLiteral("checkout -q main"));
    QProcessEnvironment later = QProcessEnvironment::systemEnvironment();
    later.insert(QStringLiteral("GIT_COMMITTER_DATE"), QStringLiteral("2025-06-07T08:09:10Z"));
    TestSandbox::runProgram(QStringLiteral("git"), repo,
                            {QStringLiteral("merge"), QStringLiteral("-q"), QStringLiteral("--no-ff"),
                             QStringLiteral("-m"), QStringLiteral("merge side"), QStringLiteral("side")},
                            QByteArray(), later);

    Git git(nullptr, repo.toUtf8());
    QByteArray message;
    QVERIFY(git.readCommitMessage("refs/heads/side", &message));
    QCOMPARE(message, QByteArray("side\n"));
    QVERIFY(git.readCommitMessage("refs/heads/side", &message));
    QTest::ignoreMessage(QtCriticalMsg, logLine(QStringLiteral("Git::readCommitMessage(): failed to lookup reference, libgit error:")));
    QVERIFY(!git.readCommitMessage("side", &message)); // full names only

    QCOMPARE(git.commitDateTime("refs/heads/side"), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    QCOMPARE(git.commitDateTime("refs/heads/main"), QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10), Qt::UTC));
    QCOMPARE(git.repositoryDateTime(), QDateTime(QDate(2025, 6, 7), QTime(8, 9, 10), Qt::UTC));
    QVERIFY(git.commitIsMerge("refs/heads/main"));
    QVERIFY(!git.commitIsMerge("refs/heads/side"));

    QVERIFY(git.isFastForward("refs/heads/main", "refs/heads/side"));
    QVERIFY(!git.isFastForward("refs/heads/side", "refs/heads/main"));
    QVERIFY(!git.isFastForward("refs/heads/main", "refs/heads/main"));
    const QByteArray mainId = git.ref2Oid("main");
    QVERIFY(git.isFastForwardOid(mainId, base));
    QVERIFY(!git.isFastForwardOid(base, mainId));
    QVERIFY(git.isFastForwardOid(mainId, mainId, true));
    QVERIFY(!git.isFastForwardOid(mainId, mainId, false));
    QVERIFY(!git.isRefSameCommit("refs/heads/main", "refs/heads/side"));
    runGit(repo, QStringLiteral("branch copy side"));
    QVERIFY(git.isRefSameCommit("refs/heads/copy", "refs/heads/side"));
}

void tst_GitRepository::conflicts()
{
    makeDivergedRepository(repo);
    runGit(repo, QStringLiteral("checkout -q -b deleter other"));
    runGit(repo, QStringLiteral("rm -q g"));
    runGit(repo, QStringLiteral("commit -q -m delete"));
    runGit(repo, QStringLiteral("checkout -q main"));
    Git git(nullptr, repo.toUtf8());
    QVERIFY(!git.haveConflict());
    QSet<QByteArray> files;
    QCOMPARE(git.filenamesWithConflict(&files), 0);

    QVERIFY(gitMayFail(repo, QStringLiteral("merge other")) != 0);
    QVERIFY(git.haveConflict());
    QCOMPARE(git.filenamesWithConflict(&files), 1);
    QCOMPARE(files, QSet<QByteArray>{"f"});
    QVERIFY(git.haveConflict("f"));
    QVERIFY(!git.haveConflict("g"));
    QVERIFY(git.haveConflictMarker("f"));
    QVERIFY(!git.haveConflictMarker("g"));
}

void tst_GitRepository::filesInWorkTree()
{
    runGit(repo, QStringLiteral("init -q"));
    commitFile(repo, QStringLiteral("dir/tracked.txt"), "text\n", QStringLiteral("one"));
    TestSandbox::writeFile(repo + QStringLiteral("/untracked.txt"), "x\n");
    TestSandbox::writeFile(repo + QStringLiteral("/nul.bin"), QByteArray("ab\0cd", 5));
    TestSandbox::writeFile(repo + QStringLiteral("/markers.txt"), "a\n=======\nb\n");
    TestSandbox::writeFile(repo + QStringLiteral("/inline.txt"), "a <<<<<<< b\n");

    Git git(nullptr, repo.toUtf8());
    QVERIFY(git.isTrackedFile("dir/tracked.txt"));
    QVERIFY(!git.isTrackedFile("untracked.txt"));
    QVERIFY(!git.isTrackedFile("dir/other.txt"));

    QVERIFY(git.isBinary("nul.bin"));
    QVERIFY(!git.isBinary("untracked.txt"));
    QVERIFY(!git.haveConflictMarker("nul.bin"));
    QVERIFY(git.haveConflictMarker("markers.txt"));
    QVERIFY(!git.haveConflictMarker("inline.txt")); // markers count at line starts only
    QTest::ignoreMessage(QtCriticalMsg, "Git::isBinary(missing) failed to open file.");
    QVERIFY(!git.isBinary("missing"));

    QVERIFY(!git.hasStash());
    TestSandbox::writeFile(repo + QStringLiteral("/dir/tracked.txt"), "changed\n");
    runGit(repo, QStringLiteral("stash -q"));
    TestSandbox::writeFile(repo + QStringLiteral("/dir/tracked.txt"), "changed again\n");
    runGit(repo, QStringLiteral("stash -q"));
    QVERIFY(git.hasStash());

    Git nowhere(nullptr, (tmp->path() + QStringLiteral("/none")).toUtf8());
    QTest::ignoreMessage(QtCriticalMsg, logLine(QStringLiteral("Git::libGitInitIfNeeded(): open repository")));
    QVERIFY(nowhere.isTrackedFile("a")); // unknown is treated as tracked: never offered for deletion
}

void tst_GitRepository::configuration_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("boolOk");
    QTest::addColumn<bool>("boolValue");

    QTest::newRow("yes") << QByteArray("test.flag") << QByteArray("yes") << true << true << true;
    QTest::newRow("on") << QByteArray("test.flag") << QByteArray("on") << true << true << true;
    QTest::newRow("1") << QByteArray("test.flag") << QByteArray("1") << true << true << true;
    QTest::newRow("false") << QByteArray("test.flag") << QByteArray("false") << true << true << false;
    QTest::newRow("off") << QByteArray("test.flag") << QByteArray("off") << true << true << false;
    QTest::newRow("empty") << QByteArray("test.flag") << QByteArray("") << true << true << false;
    QTest::newRow("not a boolean") << QByteArray("test.flag") << QByteArray("maybe") << true << false << false;
    QTest::newRow("missing") << QByteArray("test.other") << QByteArray() << false << false << false;
}

void tst_GitRepository::configuration()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, value);
    QFETCH(bool, found);
    QFETCH(bool, boolOk);
    QFETCH(bool, boolValue);

    runGit(repo, QStringLiteral("init -q"));
    if (found)
        TestSandbox::run(repo, {QStringLiteral("config"), QString::fromUtf8(key), QString::fromUtf8(value)});
    Git git(nullptr, repo.toUtf8());
    QByteArray read = "unchanged";
    QCOMPARE(git.getConfig(key, &read), found);
    QCOMPARE(read, found ? value : QByteArray("unchanged"));
    if (found && !boolOk)
        QTest::ignoreMessage(QtCriticalMsg,
                             logLine(QStringLiteral("Git::getConfigBool(): failed to parse bool for '%1': %2")
                                         .arg(QString::fromUtf8(key), QString::fromUtf8(value))));
    bool flag = !boolValue;
    QCOMPARE(git.getConfigBool(key, &flag), boolOk);
    if (boolOk)
        QCOMPARE(flag, boolValue);

    QByteArray name, email;
    QVERIFY(git.getUser(&name, &email));
    QCOMPARE(name, QByteArray("Test User"));
    QCOMPARE(email, QByteArray("test@example.org"));
    QVERIFY(git.userConfigured());
}

void tst_GitRepository::remoteNamesSkipDottedNames()
{
    runGit(repo, QStringLiteral("init -q"));
    runGit(repo, QStringLiteral("remote add origin ../a.git"));
    runGit(repo, QStringLiteral("remote add up-stream ../b.git"));
    runGit(repo, QStringLiteral("remote add my.fork ../c.git"));
    Git git(nullptr, repo.toUtf8());
    QSet<QByteArray> names;
    git.getRemoteNames(&names);
    QCOMPARE(names, (QSet<QByteArray>{"origin", "up-stream"}));
}

void tst_GitRepository::guiTools()
{
    runGit(repo, QStringLiteral("init -q"));
    TestSandbox::run(repo, {QStringLiteral("config"), QStringLiteral("guitool.Only cmd.cmd"), QStringLiteral("make")});
    runGit(repo, QStringLiteral("config guitool.Edit.cmd gedit"));
    runGit(repo, QStringLiteral("config guitool.Edit.icon edit"));
    runGit(repo, QStringLiteral("config guitool.Edit.needsfile yes"));
    runGit(repo, QStringLiteral("config guitool.Edit.filter *.txt"));
    runGit(repo, QStringLiteral("config guitool.Own.icon X"));
    runGit(repo, QStringLiteral("config guitool.Own.needsfile perhaps"));
    TestSandbox::run(repo, {QStringLiteral("config"), QStringLiteral("guitool.dotted.name.cmd"), QStringLiteral("run")});

    Git git(nullptr, repo.toUtf8());
    QMap<QString, Git::GuiTool> tools;
    git.readGuiTools(&tools);
    QCOMPARE(tools.keys(), (QStringList{QStringLiteral("Edit"), QStringLiteral("Only cmd"),
                                        QStringLiteral("Own"), QStringLiteral("dotted.name")}));
    const Git::GuiTool only = tools.value(QStringLiteral("Only cmd"));
    QCOMPARE(only.name, QStringLiteral("Only cmd"));
    QCOMPARE(only.cmd, QStringLiteral("make"));
    QCOMPARE(only.icon, QString(QChar(0xF059)));
    QVERIFY(!only.needsFile);
    const Git::GuiTool edit = tools.value(QStringLiteral("Edit"));
    QCOMPARE(edit.icon, QString(QChar(0xF044)));
    QVERIFY(edit.needsFile);
    QCOMPARE(edit.filter, QStringLiteral("*.txt"));
    const Git::GuiTool own = tools.value(QStringLiteral("Own"));
    QCOMPARE(own.icon, QStringLiteral("X"));
    QVERIFY(!own.needsFile); // not a boolean: left as it was
    QCOMPARE(tools.value(QStringLiteral("dotted.name")).cmd, QStringLiteral("run"));
}

void tst_GitRepository::changesThroughGit()
{
    Git git(nullptr, repo.toUtf8());
    QSignalSpy output(&git, &Git::output);
    QVERIFY(git.init());
    QCOMPARE(output.value(0).value(0).toString(), QStringLiteral("git init\n"));
    QVERIFY(git.isValid());

    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "one\n");
    TestSandbox::writeFile(repo + QStringLiteral("/b.txt"), "two\n");
    // Names are cut at a NUL byte, as they would be in a C string.
    QVERIFY(git.add(QList<QByteArray>{"a.txt", QByteArray("b.txt\0junk", 10)}));
    QCOMPARE(runGit(repo, QStringLiteral("diff --cached --name-only")), QByteArray("a.txt\nb.txt\n"));
    QVERIFY(git.reset("b.txt"));
    QCOMPARE(runGit(repo, QStringLiteral("diff --cached --name-only")), QByteArray("a.txt\n"));
    QByteArray commitOutput;
    QVERIFY(git.commit("first\n", &commitOutput));
    QVERIFY(!git.add("does-not-exist"));
    QVERIFY(!git.errorOutput().isEmpty());

    // apply to the index only, then take it back
    const QByteArray patch = "--- a/a.txt\n+++ b/a.txt\n@@ -1 +1 @@\n-one\n+uno\n";
    QVERIFY(git.apply(patch, false, true));
    QCOMPARE(runGit(repo, QStringLiteral("diff --cached --name-only")), QByteArray("a.txt\n"));
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("one\n"));
    QVERIFY(git.apply(patch, true, true));
    QCOMPARE(runGit(repo, QStringLiteral("diff --cached --name-only")), QByteArray());
    QVERIFY(git.apply(patch));
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("uno\n"));
    QVERIFY(!git.apply(patch)); // no longer applies

    QVERIFY(git.clean({"b.txt"}));
    QVERIFY(!QFile::exists(repo + QStringLiteral("/b.txt")));

    const QByteArray headId = git.head();
    QVERIFY(git.createTag(headId, "v2.0"));
    QCOMPARE(runGit(repo, QStringLiteral("cat-file -p v2.0")).split('\n').last(), QByteArray());
    QVERIFY(runGit(repo, QStringLiteral("cat-file -p v2.0")).endsWith("\nv2.0\n"));
    QCOMPARE(runGit(repo, QStringLiteral("rev-parse v2.0^{commit}")).trimmed(), headId);

    QVERIFY(git.createBranch("topic"));
    QCOMPARE(git.branch(), QByteArray("topic"));
    commitFile(repo, QStringLiteral("c.txt"), "c\n", QStringLiteral("unmerged"));
    runGit(repo, QStringLiteral("checkout -q main"));
    QVERIFY(!git.deleteBranch("topic")); // not merged
    QVERIFY(git.deleteBranch("topic", true));
    QCOMPARE(runGit(repo, QStringLiteral("branch --list topic")), QByteArray());

    QVERIFY(git.addRemote("origin", "../server.git"));
    QSet<QByteArray> remotes;
    git.getRemoteNames(&remotes);
    QCOMPARE(remotes, QSet<QByteArray>{"origin"});
    QVERIFY(!git.addRemote("origin", "../other.git"));
    QVERIFY(git.removeRemote("origin"));
    QVERIFY(!git.removeRemote("origin"));
}

void tst_GitRepository::configAndUserChangesGoGlobal()
{
    runGit(repo, QStringLiteral("init -q"));
    Git git(nullptr, repo.toUtf8());
    const QString global = TestSandbox::home() + QStringLiteral("/.gitconfig");

    QVERIFY(git.setConfigBool("larkspur.testFlag", true));
    QVERIFY(TestSandbox::readFile(global).contains("testFlag = true"));
    QVERIFY(!TestSandbox::readFile(repo + QStringLiteral("/.git/config")).contains("testFlag"));
    bool flag = false;
    QVERIFY(git.getConfigBool("larkspur.testFlag", &flag));
    QVERIFY(flag);
    QVERIFY(git.resetConfig("larkspur.testFlag"));
    QVERIFY(!TestSandbox::readFile(global).contains("testFlag"));

    QVERIFY(git.setConfig("section.key", "value", ".gitworkflow"));
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/.gitworkflow")), QByteArray("[section]\n\tkey = value\n"));
    QVERIFY(git.resetConfig("section.key", ".gitworkflow"));
    QVERIFY(!TestSandbox::readFile(repo + QStringLiteral("/.gitworkflow")).contains("key"));

    QVERIFY(git.resetUser());
    QVERIFY(!git.userConfigured());
    Git noRepository;
    QVERIFY(!noRepository.userConfigured());
    QVERIFY(git.configureUser("New Name", "new@example.org"));
    QByteArray name, email;
    QVERIFY(git.getUser(&name, &email));
    QCOMPARE(name, QByteArray("New Name"));
    QVERIFY(noRepository.userConfigured());
    QVERIFY(git.configureUser("Test User", "test@example.org"));
}

void tst_GitRepository::commit()
{
    runGit(repo, QStringLiteral("init -q"));
    Git git(nullptr, repo.toUtf8());
    QSignalSpy output(&git, &Git::output);
    TestSandbox::writeFile(repo + QStringLiteral("/a"), "a\n");
    runGit(repo, QStringLiteral("add a"));

    QByteArray out;
    QVERIFY(git.commit("subject\n\nbody with \"quotes\"\n", &out));
    QVERIFY(out.contains("subject"));
    QCOMPARE(runGit(repo, QStringLiteral("log -1 --format=%B")), QByteArray("subject\n\nbody with \"quotes\"\n\n"));
    QVERIFY(git.commit("amended\n", &out, true));
    QCOMPARE(runGit(repo, QStringLiteral("rev-list --count HEAD")), QByteArray("1\n"));
    QCOMPARE(runGit(repo, QStringLiteral("log -1 --format=%s")), QByteArray("amended\n"));
    QCOMPARE(output.count(), 0);

    // The log has git's answer, never the message: a commit's words are the user's.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^Git::commit\\(\\), error: .*nothing"),
                                                          QRegularExpression::DotMatchesEverythingOption));
    QVERIFY(!git.commit("again\n", &out));
    QVERIFY(git.errorOutput().contains("nothing to commit"));
}

void tst_GitRepository::dirFromCloneAddress_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("dir");

    QTest::newRow("https .git") << QByteArray("https://example.org/group/project.git") << QByteArray("project");
    QTest::newRow("trailing slash after .git") << QByteArray("https://example.org/project.git/") << QByteArray("project");
    QTest::newRow("/.git/ suffix") << QByteArray("/srv/project/.git/") << QByteArray("project");
    QTest::newRow("scp style") << QByteArray("host:dir/name") << QByteArray("name");
    QTest::newRow("scp style, no folder") << QByteArray("git@host:project") << QByteArray("project");
    QTest::newRow("trailing white space") << QByteArray("https://h/x/project.git \t\n") << QByteArray("project");
    QTest::newRow("bare name") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("bare name.git") << QByteArray("abc.git") << QByteArray("abc");
    QTest::newRow("only slashes") << QByteArray("///") << QByteArray();
}

void tst_GitRepository::dirFromCloneAddress()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, dir);
    QCOMPARE(Git::dirFromCloneAddress(address), dir);
}

void tst_GitRepository::splitCommitMessage_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("subject");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("subject, blank, body") << QByteArray("s\n\nb1\nb2") << QByteArray("s") << QByteArray("b1\nb2");
    QTest::newRow("trailing line feed") << QByteArray("s\n\nb1\nb2\n") << QByteArray("s") << QByteArray("b1\nb2\n");
    QTest::newRow("subject only") << QByteArray("s") << QByteArray("s") << QByteArray();
    QTest::newRow("no blank line") << QByteArray("s\nb1") << QByteArray("s") << QByteArray("b1");
    QTest::newRow("later blank lines kept") << QByteArray("s\n\nb1\n\nb2") << QByteArray("s") << QByteArray("b1\n\nb2");
    QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void tst_GitRepository::splitCommitMessage()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, subject);
    QFETCH(QByteArray, body);
    QByteArray s, b;
    Git::splitCommitMessage(message, &s, &b);
    QCOMPARE(s, subject);
    QCOMPARE(b, body);
}

void tst_GitRepository::filterCommitComments_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("filtered");

    QTest::newRow("comment lines dropped") << QByteArray("s\n# comment\nbody\n#x") << QByteArray("s\nbody\n");
    QTest::newRow("hash later in line kept") << QByteArray("fix #12\n  # indented") << QByteArray("fix #12\n  # indented\n");
    QTest::newRow("trailing space trimmed") << QByteArray("s\n\n\n \t\n") << QByteArray("s\n");
    QTest::newRow("only comments") << QByteArray("# a\n# b\n") << QByteArray("\n");
}

void tst_GitRepository::filterCommitComments()
{
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, filtered);
    QByteArray out;
    Git::filterCommitComments(message, &out);
    QCOMPARE(out, filtered);
}

void tst_GitRepository::unquote_data()
{
    QTest::addColumn<QByteArray>("quoted");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("unquoted");

    QTest::newRow("plain") << QByteArray("\"a b\"") << true << QByteArray("a b");
    QTest::newRow("escapes") << QByteArray("\"t\\tn\\n\\\\q\\\"\"") << true << QByteArray("t\tn\n\\q\"");
    QTest::newRow("octal UTF-8") << QByteArray("\"\\303\\251t\\303\\251.txt\"") << true << QByteArray("\xc3\xa9t\xc3\xa9.txt");
    QTest::newRow("empty") << QByteArray("\"\"") << true << QByteArray();
    QTest::newRow("not quoted") << QByteArray("abc") << false << QByteArray("keep");
    QTest::newRow("unterminated") << QByteArray("\"abc") << false << QByteArray("keep");
    QTest::newRow("dangling backslash") << QByteArray("\"abc\\\"") << false << QByteArray("keep");
    QTest::newRow("short octal") << QByteArray("\"\\30\"") << false << QByteArray("keep");
    QTest::newRow("unknown escape") << QByteArray("\"\\q\"") << false << QByteArray("keep");
}

void tst_GitRepository::unquote()
{
    QFETCH(QByteArray, quoted);
    QFETCH(bool, ok);
    QFETCH(QByteArray, unquoted);
    QByteArray out = "keep";
    if (!ok)
        QTest::ignoreMessage(QtCriticalMsg, logLine(QStringLiteral("Git::unquote(): failed to unquote: ")));
    QCOMPARE(Git::unquote(quoted, &out), ok);
    QCOMPARE(out, unquoted);
}

// A pathspec for every name git may give: literal for text, a pattern that matches the name's
// bytes for anything else.
void tst_GitRepository::pathspec_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << QByteArray("dir/a.txt") << QStringLiteral(":(literal)dir/a.txt");
    QTest::newRow("glob characters in text")
        << QByteArray("[ab]*?\\.txt") << QStringLiteral(":(literal)[ab]*?\\.txt");
    QTest::newRow("UTF-8") << QByteArray("\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80")
                           << QString::fromUtf8(":(literal)\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80");
    QTest::newRow("magic in the name") << QByteArray(":(glob)*") << QStringLiteral(":(literal):(glob)*");
    QTest::newRow("Latin-1") << QByteArray("caf\xe9.txt") << QStringLiteral(":(glob)caf?.txt");
    QTest::newRow("Latin-1 and glob characters")
        << QByteArray("\xe9[1]*?\\]") << QStringLiteral(":(glob)?\\[1\\]\\*\\?\\\\\\]");
    QTest::newRow("UTF-8 beside Latin-1")
        << QByteArray("\xc3\xa9\xe9/x") << QString::fromUtf8(":(glob)\xc3\xa9?/x");
    QTest::newRow("cut UTF-8 sequence") << QByteArray("a\xc3") << QStringLiteral(":(glob)a?");
    QTest::newRow("UTF-16 surrogate in UTF-8") << QByteArray("\xed\xa0\x80x")
                                                << QStringLiteral(":(glob)???x");
    QTest::newRow("overlong") << QByteArray("\xc0\xafx") << QStringLiteral(":(glob)??x");
    QTest::newRow("empty names nothing") << QByteArray() << QString();
    QTest::newRow("cut at NUL") << QByteArray("a\0b", 3) << QStringLiteral(":(literal)a");
}

void tst_GitRepository::pathspec()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, expected);
    QCOMPARE(Git::pathspec(path), expected);
}

// What git makes of them: the name itself is among what it lists, and for a name that is text,
// nothing else is.
void tst_GitRepository::pathspecMatchesTheName()
{
    runGit(repo, QStringLiteral("init -q"));
    const QList<QByteArray> names{"caf\xe9.txt", "caf\xe8.txt", "cafX.txt", "[ab]*.txt", "a.txt",
                                  "\xe9[1]*", "\xe9" "1", "\xc3\xa9.txt", "dir/\xe9/x"};
    QVERIFY(QDir(repo).mkpath(QStringLiteral("dir/tmp")));
    QVERIFY(::rename(QFile::encodeName(repo + QStringLiteral("/dir/tmp")).constData(),
                     (QFile::encodeName(repo) + "/dir/\xe9").constData()) == 0);
    for (const QByteArray& name : names) {
        FILE* raw = std::fopen((QFile::encodeName(repo) + '/' + name).constData(), "w");
        QVERIFY(raw);
        std::fputs("x\n", raw);
        std::fclose(raw);
    }
    for (const QByteArray& name : names) {
        const QString spec = Git::pathspec(name);
        QList<QByteArray> listed = TestSandbox::run(repo, {"status", "--porcelain", "-z", "-u", "--", spec})
                                       .split('\0');
        listed.removeAll(QByteArray());
        for (QByteArray& entry : listed)
            entry = entry.mid(3);
        QVERIFY2(listed.contains(name), qUtf8Printable(spec));
        if (spec.startsWith(QStringLiteral(":(literal)")))
            QCOMPARE(listed, QList<QByteArray>{name});
    }
}

QTEST_GUILESS_MAIN(tst_GitRepository)
#include "tst_gitrepository.moc"
