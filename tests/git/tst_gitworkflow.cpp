/*
 * Exercises the workflow and branch analyses of Git against small repositories built with the git
 * command line. Each test gets a fresh repository from init(). Some tests first call
 * makeBranches(), which builds a shared branch layout and pushes part of it to a bare origin. The
 * workflow is read from .git/config, a committed .gitworkflow file and the global configuration,
 * and that choice decides which branch names count as stable. The later tests check open, merged,
 * listed and stable-remote branches and merge bases against that layout.
 */
#include "git.h"
#include "gitrepofixture.h"
#include "testsandbox.h"

#include <QDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <git2.h>

#include <algorithm>

using namespace RepoFixture;

// Lets QTest data columns and QFETCH carry Git::WorkflowType values.
Q_DECLARE_METATYPE(Git::WorkflowType)

namespace {

// Takes the list by value and returns it sorted ascending, so comparisons do not depend on the
// order in which the code under test reports names.
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// Converts UTF-8 branch names to strings and sorts them, so a merged-branch list can be compared
// with a literal QStringList.
QStringList names(const QList<QByteArray>& list)
{
    QStringList out;
    for (const QByteArray& name : list)
        out << QString::fromUtf8(name);
    return sorted(out);
}

// An empty value removes every global entry for key, so passing QString() resets state left by an
// earlier row; any other value replaces the global setting through the sandbox.
void setGlobal(const QString& key, const QString& value)
{
    const QString home = TestSandbox::home();
    if (value.isEmpty())
        QProcess::execute(QStringLiteral("git"), {QStringLiteral("config"), QStringLiteral("--global"),
                                                  QStringLiteral("--unset-all"), key});
    else
        TestSandbox::run(home, {QStringLiteral("config"), QStringLiteral("--global"), key, value});
}

} // namespace

class tst_GitWorkflow : public QObject
{
    Q_OBJECT
private slots:
    // libgit2 is initialised once before the first test and shut down after the last, so every Git
    // object created in between can use it.
    void initTestCase() { git_libgit2_init(); }
    void cleanupTestCase() { git_libgit2_shutdown(); }
    void init();
    // Clears the global workflow.type after each test, so a global value from one data row cannot
    // change what the next row reads.
    void cleanup() { setGlobal(QStringLiteral("workflow.type"), QString()); }

    void workflowPrecedence_data();
    void workflowPrecedence();
    void workflowFileThatIsADirectory();
    void setWorkflow();
    void stableBranches_data();
    void stableBranches();
    void invalidStableBranchExpression();

    void openBranches();
    void openBranchesWithDatedHistory();
    void analysesReadPackedHistory();
    void mergedBranches_data();
    void mergedBranches();
    void branchesOnePerTip();
    void commitIsOnStableRemote();
    void basesForUpstreams();

private:
    // The branch fixture: see makeBranches().
    void makeBranches();

    // Replaced in init() for every test; resetting destroys the previous QTemporaryDir, which
    // deletes the previous repository with it.
    std::unique_ptr<QTemporaryDir> tmp;
    QString repo;
    // Commit ids recorded by makeBranches(); they are filled only in tests that call it.
    QByteArray c1, c2, f1, l2, d1;
};

// The repository lives at <tmp>/repo, so the sibling paths ../origin.git and ../up.git used by the
// tests also stay inside the temporary directory.
void tst_GitWorkflow::init()
{
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
    repo = tmp->path() + QStringLiteral("/repo");
    QVERIFY(QDir().mkpath(repo));
    runGit(repo, QStringLiteral("init -q"));
}

void tst_GitWorkflow::workflowPrecedence_data()
{
    QTest::addColumn<QString>("workflowFile");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("global");
    QTest::addColumn<Git::WorkflowType>("expected");

    // With no value anywhere, the workflow is WorkflowNone.
    QTest::newRow("nothing set") << QString() << QString() << QString() << Git::WorkflowNone;
    QTest::newRow("global only") << QString() << QString() << "git-flow" << Git::WorkflowGitFlow;
    // The committed .gitworkflow wins over the global configuration.
    QTest::newRow(".gitworkflow over global") << "feature-branch" << QString() << "git-flow"
                                              << Git::WorkflowFeatureBranch;
    // The repository's own .git/config wins over .gitworkflow.
    QTest::newRow(".git/config over .gitworkflow") << "git-flow" << "feature-branch" << QString()
                                                   << Git::WorkflowFeatureBranch;
    // "better-zip" in .git/config overrides both other sources and is expected to read as
    // Git::RedeveruZadeduRed.
    QTest::newRow(".git/config over both") << "git-flow" << "better-zip" << "feature-branch"
                                           << Git::RedeveruZadeduRed;
    // The value is matched without regard to case, so "Git-Flow" gives WorkflowGitFlow.
    QTest::newRow("case ignored") << "Git-Flow" << QString() << QString() << Git::WorkflowGitFlow;
    // An unrecognised local value does not fall back to the global "git-flow": the highest source
    // decides, and its unknown value gives WorkflowNone.
    QTest::newRow("unknown value") << QString() << "trunk-based" << "git-flow" << Git::WorkflowNone;
}

void tst_GitWorkflow::workflowPrecedence()
{
    QFETCH(QString, workflowFile);
    QFETCH(QString, local);
    QFETCH(QString, global);
    QFETCH(Git::WorkflowType, expected);

    // The file uses git config syntax, and the value is written exactly as given, including its
    // case.
    if (!workflowFile.isEmpty())
        TestSandbox::writeFile(repo + QStringLiteral("/.gitworkflow"),
                               "[workflow]\n\ttype = " + workflowFile.toUtf8() + '\n');
    if (!local.isEmpty())
        TestSandbox::run(repo, {QStringLiteral("config"), QStringLiteral("workflow.type"), local});
    // Called on every row, so an empty global column actively unsets any leftover global value.
    setGlobal(QStringLiteral("workflow.type"), global);

    // The Git object is created only after all three sources are written.
    Git git(nullptr, repo.toUtf8());
    QCOMPARE(git.workflow(), expected);
    // The same view answers ordinary configuration reads.
    QByteArray value;
    // getConfig succeeds exactly when at least one of the three sources set workflow.type, so
    // .gitworkflow counts as part of the configuration that getConfig reads.
    QCOMPARE(git.getConfig("workflow.type", &value),
             !workflowFile.isEmpty() || !local.isEmpty() || !global.isEmpty());
}

void tst_GitWorkflow::workflowFileThatIsADirectory()
{
    // A directory where the workflow file is expected makes opening that file fail.
    QVERIFY(QDir().mkpath(repo + QStringLiteral("/.gitworkflow")));
    runGit(repo, QStringLiteral("config workflow.type feature-branch"));
    Git git(nullptr, repo.toUtf8());
    // The expected critical message is registered before the call that logs it; QTest would
    // otherwise report it as a failure.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
                                            "^openWorkflowConfig\\(\\): open workflow config: .* is not a file")));
    // The failed workflow file does not hide .git/config, which still supplies feature-branch.
    QCOMPARE(git.workflow(), Git::WorkflowFeatureBranch);
    // Stable-branch matching still works, because main is stable under the feature-branch
    // workflow.
    QVERIFY(git.isStableBranch("main"));
    // Storing the workflow cannot work and must say so.
    QVERIFY(!git.setWorkflow(Git::WorkflowGitFlow));
    // The failed store leaves the previous workflow in effect.
    QCOMPARE(git.workflow(), Git::WorkflowFeatureBranch);
}

void tst_GitWorkflow::setWorkflow()
{
    // A new repository has no workflow configured.
    Git git(nullptr, repo.toUtf8());
    QCOMPARE(git.workflow(), Git::WorkflowNone);
    QVERIFY(git.setWorkflow(Git::WorkflowGitFlow));
    // The exact bytes written: a [workflow] section with a tab-indented type key.
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/.gitworkflow")),
             QByteArray("[workflow]\n\ttype = git-flow\n"));
    QCOMPARE(git.workflow(), Git::WorkflowGitFlow);
    // A second store overwrites the first in the same file.
    QVERIFY(git.setWorkflow(Git::RedeveruZadeduRed));
    QCOMPARE(git.workflow(), Git::RedeveruZadeduRed);
    // Storing never touches .git/config; the workflow goes only to the shared .gitworkflow.
    QVERIFY(!TestSandbox::readFile(repo + QStringLiteral("/.git/config")).contains("workflow"));

    QVERIFY(git.setWorkflow(Git::WorkflowNone));
    // Storing WorkflowNone removes the type entry instead of writing a value for it.
    QVERIFY(!TestSandbox::readFile(repo + QStringLiteral("/.gitworkflow")).contains("type"));
    QCOMPARE(git.workflow(), Git::WorkflowNone);
    QVERIFY(git.setWorkflow(Git::WorkflowNone)); // already unset
    // The cast value 7 is refused, and setWorkflow returns false.
    QVERIFY(!git.setWorkflow(Git::WorkflowType(7)));
}

void tst_GitWorkflow::stableBranches_data()
{
    QTest::addColumn<QString>("workflow");
    QTest::addColumn<QStringList>("stable");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("expected");

    const QStringList none;
    const QString gitFlow = QStringLiteral("git-flow");
    // Under git-flow, develop, master, main and release/ branches are stable, and short
    // remote-tracking names such as origin/develop count as well.
    QTest::newRow("git-flow: develop") << gitFlow << none << QByteArray("develop") << true;
    QTest::newRow("git-flow: release/1.0") << gitFlow << none << QByteArray("release/1.0") << true;
    QTest::newRow("git-flow: master") << gitFlow << none << QByteArray("master") << true;
    QTest::newRow("git-flow: main") << gitFlow << none << QByteArray("main") << true;
    QTest::newRow("git-flow: origin/develop") << gitFlow << none << QByteArray("origin/develop") << true;
    QTest::newRow("git-flow: origin/release/1.0") << gitFlow << none << QByteArray("origin/release/1.0") << true;
    // A full local ref for a fixed name is accepted.
    QTest::newRow("git-flow: refs/heads/develop") << gitFlow << none << QByteArray("refs/heads/develop") << true;
    // The release prefix is matched against short names only, so the full ref of a release branch
    // is not stable.
    QTest::newRow("git-flow: full release name") << gitFlow << none << QByteArray("refs/heads/release/1.0") << false;
    QTest::newRow("git-flow: feature/x") << gitFlow << none << QByteArray("feature/x") << false;
    // The release prefix must start the name; prerelease/1 does not match.
    QTest::newRow("git-flow: prerelease/1") << gitFlow << none << QByteArray("prerelease/1") << false;

    // With no workflow, only master and main are stable by default.
    QTest::newRow("none: master") << QString() << none << QByteArray("master") << true;
    QTest::newRow("none: main") << QString() << none << QByteArray("main") << true;
    QTest::newRow("none: origin/main") << QString() << none << QByteArray("origin/main") << true;
    QTest::newRow("none: refs/remotes/origin/master") << QString() << none << QByteArray("refs/remotes/origin/master") << true;
    QTest::newRow("none: develop") << QString() << none << QByteArray("develop") << false;
    QTest::newRow("none: release/1.0") << QString() << none << QByteArray("release/1.0") << false;
    QTest::newRow("none: maintenance") << QString() << none << QByteArray("maintenance") << false;
    // "up" fetches into refs/remotes/mirror/: its branches are known by that name.
    QTest::newRow("none: mirror/main") << QString() << none << QByteArray("mirror/main") << true;
    // up's branches are fetched under mirror/, so the remote's own name as a prefix is not treated
    // as a remote-tracking name.
    QTest::newRow("none: up/main") << QString() << none << QByteArray("up/main") << false;
    QTest::newRow("feature-branch: main") << "feature-branch" << none << QByteArray("main") << true;
    QTest::newRow("feature-branch: develop") << "feature-branch" << none << QByteArray("develop") << false;

    // Configured stable names replace the defaults of the workflow entirely, even those of
    // git-flow.
    const QStringList trunk{QStringLiteral("trunk")};
    QTest::newRow("configured: master no longer") << gitFlow << trunk << QByteArray("master") << false;
    QTest::newRow("configured: develop no longer") << gitFlow << trunk << QByteArray("develop") << false;
    QTest::newRow("configured: trunk") << gitFlow << trunk << QByteArray("trunk") << true;
    QTest::newRow("configured: origin/trunk") << gitFlow << trunk << QByteArray("origin/trunk") << true;
    QTest::newRow("configured: refs/heads/trunk") << gitFlow << trunk << QByteArray("refs/heads/trunk") << true;
    QTest::newRow("configured: refs/remotes/origin/trunk") << gitFlow << trunk << QByteArray("refs/remotes/origin/trunk") << true;
    // A plain name is matched whole, so trunk2 does not match trunk.
    QTest::newRow("configured: trunk2") << gitFlow << trunk << QByteArray("trunk2") << false;

    // A value enclosed in slashes is a regular expression, while any other value is a literal
    // name; the two kinds can be mixed.
    const QStringList several{QStringLiteral("trunk"), QStringLiteral("/^v[0-9]+$/")};
    QTest::newRow("several: trunk") << QString() << several << QByteArray("trunk") << true;
    QTest::newRow("several: v2") << QString() << several << QByteArray("v2") << true;
    QTest::newRow("several: origin/v2") << QString() << several << QByteArray("origin/v2") << true;
    // The expression is anchored with $, so v2x fails even though it starts with v2.
    QTest::newRow("several: v2x") << QString() << several << QByteArray("v2x") << false;

    const QStringList prefix{QStringLiteral("/^rel-/")};
    QTest::newRow("regex: rel-1") << QString() << prefix << QByteArray("rel-1") << true;
    QTest::newRow("regex: origin/rel-1") << QString() << prefix << QByteArray("origin/rel-1") << true;
    QTest::newRow("regex: mirror/rel-1") << QString() << prefix << QByteArray("mirror/rel-1") << true;
    // Expressions see short names, origin/ or mirror/ removed, but a full refs/heads/ name is left
    // as is and fails ^rel-.
    QTest::newRow("regex: refs/heads/rel-1") << QString() << prefix << QByteArray("refs/heads/rel-1") << false;
    // ^ anchors at the start of the short name, so my-rel-1 does not match.
    QTest::newRow("regex: my-rel-1") << QString() << prefix << QByteArray("my-rel-1") << false;
    // The shared start "ma" must not be cut off the alternation.
    const QStringList alternation{QStringLiteral("/main|master/")};
    QTest::newRow("regex: main|master on master") << QString() << alternation << QByteArray("master") << true;
    QTest::newRow("regex: main|master on origin/master") << QString() << alternation << QByteArray("origin/master") << true;
    // A quantifier inside the expression must survive intact: ^a+$ matches aaa.
    QTest::newRow("regex: a+ on aaa") << QString() << QStringList{QStringLiteral("/^a+$/")} << QByteArray("aaa") << true;
    // A lone "/" is too short to be an expression and is compared as the literal name "/".
    QTest::newRow("single slash is a name") << QString() << QStringList{QStringLiteral("/")} << QByteArray("/") << true;
}

void tst_GitWorkflow::stableBranches()
{
    QFETCH(QString, workflow);
    QFETCH(QStringList, stable);
    QFETCH(QByteArray, name);
    QFETCH(bool, expected);

    // The remotes are only configured, never fetched; the answers rest on names and on the fetch
    // refspec that maps up to mirror/.
    runGit(repo, QStringLiteral("remote add origin ../origin.git"));
    runGit(repo, QStringLiteral("remote add up ../up.git"));
    runGit(repo, QStringLiteral("config remote.up.fetch +refs/heads/*:refs/remotes/mirror/*"));
    if (!workflow.isEmpty())
        runGit(repo, QStringLiteral("config workflow.type ") + workflow);
    // Stable names come from the shared .gitworkflow, as a team would commit them.
    for (const QString& value : stable)
        TestSandbox::run(repo, {QStringLiteral("config"), QStringLiteral("-f"), QStringLiteral(".gitworkflow"),
                                QStringLiteral("--add"), QStringLiteral("workflow.stableBranch"), value});

    Git git(nullptr, repo.toUtf8());
    QCOMPARE(git.isStableBranch(name), expected);
}

void tst_GitWorkflow::invalidStableBranchExpression()
{
    runGit(repo, QStringLiteral("remote add origin ../origin.git"));
    // An invalid expression comes first, followed by a valid literal name, to show that one bad
    // entry does not void the rest.
    TestSandbox::run(repo, {QStringLiteral("config"), QStringLiteral("--add"), QStringLiteral("workflow.stableBranch"), QStringLiteral("/[/")});
    TestSandbox::run(repo, {QStringLiteral("config"), QStringLiteral("--add"), QStringLiteral("workflow.stableBranch"), QStringLiteral("trunk")});
    Git git(nullptr, repo.toUtf8());
    // The message quotes the expression without its slashes, here '['.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^regexMatcher\\(\\): invalid regular expression '\\[': ")));
    QVERIFY(!git.isStableBranch("main")); // the configured names replace the defaults
    QVERIFY(git.isStableBranch("trunk"));
    // The literal name still matches its remote-tracking short name.
    QVERIFY(git.isStableBranch("origin/trunk"));
}

// main: c1 - c2 (HEAD); behind, release/1.0 at c1; same at c2; feature: c2 - f1 (pushed);
// develop: c2 - d1; local-only: c1 - l1 - l2. origin has main (upstream of main), behind,
// release/1.0, feature, and origin/HEAD.
void tst_GitWorkflow::makeBranches()
{
    // A bare origin next to the working repository receives the pushes.
    runGit(repo, QStringLiteral("init -q --bare ../origin.git"));
    runGit(repo, QStringLiteral("remote add origin ../origin.git"));
    c1 = commitFile(repo, QStringLiteral("a"), "1", QStringLiteral("c1"));
    c2 = commitFile(repo, QStringLiteral("a"), "2", QStringLiteral("c2"));
    runGit(repo, QStringLiteral("branch behind ") + QString::fromLatin1(c1));
    runGit(repo, QStringLiteral("branch release/1.0 ") + QString::fromLatin1(c1));
    // same is created at HEAD, so it shares c2 with main.
    runGit(repo, QStringLiteral("branch same"));
    runGit(repo, QStringLiteral("checkout -q -b feature"));
    f1 = commitFile(repo, QStringLiteral("f"), "f", QStringLiteral("f1"));
    // develop forks from main at c2, not from feature.
    runGit(repo, QStringLiteral("checkout -q -b develop main"));
    d1 = commitFile(repo, QStringLiteral("d"), "d", QStringLiteral("d1"));
    // local-only forks from c1 and is never pushed.
    runGit(repo, QStringLiteral("checkout -q -b local-only ") + QString::fromLatin1(c1));
    commitFile(repo, QStringLiteral("l"), "1", QStringLiteral("l1"));
    l2 = commitFile(repo, QStringLiteral("l"), "2", QStringLiteral("l2"));
    runGit(repo, QStringLiteral("checkout -q main"));
    // -u makes origin/main the upstream of main.
    runGit(repo, QStringLiteral("push -q -u origin main"));
    // develop, same and local-only stay local.
    runGit(repo, QStringLiteral("push -q origin behind release/1.0 feature"));
    // Creates the symbolic origin/HEAD, which points at origin/main.
    runGit(repo, QStringLiteral("remote set-head origin main"));
}

void tst_GitWorkflow::openBranches()
{
    // HEAD is main at c2 here.
    makeBranches();
    Git git(nullptr, repo.toUtf8());
    // The spy is attached before the call, so it records every newOpenBranch emission of this
    // call.
    QSignalSpy found(&git, &Git::newOpenBranch);
    QList<Git::OpenBranch> open;
    git.openBranches(&open);

    QStringList openNames;
    for (const Git::OpenBranch& branch : open)
        openNames << QString::fromUtf8(branch.name);
    // Open means having commits missing from HEAD: develop (d1), feature and origin/feature (f1)
    // and local-only (l2); behind, release/1.0, same and origin/main are all in c2's history.
    QCOMPARE(sorted(openNames), (QStringList{QStringLiteral("develop"), QStringLiteral("feature"),
                                             QStringLiteral("local-only"), QStringLiteral("origin/feature")}));
    QStringList signalled;
    for (const QList<QVariant>& arguments : found)
        signalled << QString::fromUtf8(arguments.at(0).toByteArray());
    // Compared unsorted: the signals come in exactly the order of the returned list.
    QCOMPARE(signalled, openNames); // once each, in the same order

    for (Git::OpenBranch& branch : open) {
        // base is HEAD's commit c2 for every open branch, even local-only, whose fork point is c1.
        QCOMPARE(branch.base, c2);
        // Merge bases are not computed by openBranches itself; ensureMergeBasesForOpenBranch fills
        // them on demand and sets haveMergeBases.
        QVERIFY(!branch.haveMergeBases);
        if (branch.name == "origin/feature") {
            QVERIFY(branch.isRemote);
            QCOMPARE(branch.fullName, QByteArray("refs/remotes/origin/feature"));
            QCOMPARE(branch.commitId, f1);
        } else if (branch.name == "local-only") {
            QVERIFY(!branch.isRemote);
            QCOMPARE(branch.fullName, QByteArray("refs/heads/local-only"));
            QCOMPARE(branch.commitId, l2);
            git.ensureMergeBasesForOpenBranch(&branch);
            QVERIFY(branch.haveMergeBases);
            QCOMPARE(branch.mergeBases, QList<QByteArray>{c1});
        } else if (branch.name == "develop") {
            git.ensureMergeBasesForOpenBranch(&branch);
            // develop forked from main at c2, so c2 is its merge base.
            QCOMPARE(branch.mergeBases, QList<QByteArray>{c2});
        }
    }

    // From another point of view: on local-only, main and everything at c2 is open.
    runGit(repo, QStringLiteral("checkout -q local-only"));
    // The same Git object is reused, so the second call must follow the moved HEAD.
    open.clear();
    git.openBranches(&open);
    openNames.clear();
    for (const Git::OpenBranch& branch : open)
        openNames << QString::fromUtf8(branch.name);
    // With HEAD at l2, every branch at c2 (main, same, origin/main) and the develop and feature
    // lines are open, while behind and release/1.0 at c1 lie in local-only's history.
    QCOMPARE(sorted(openNames),
             (QStringList{QStringLiteral("develop"), QStringLiteral("feature"), QStringLiteral("main"),
                          QStringLiteral("origin/feature"), QStringLiteral("origin/main"), QStringLiteral("same")}));
}

// Real histories have rising commit dates; the walk may stop early there, but a branch far
// down HEAD's history, and one behind a commit with a skewed clock, must still count as merged.
void tst_GitWorkflow::openBranchesWithDatedHistory()
{
    // Commits with the committer date set to the given day of one month, so the order of commit
    // dates is fully controlled.
    const auto commitOn = [this](int day, const QString& message) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GIT_COMMITTER_DATE"), QStringLiteral("2024-01-%1T12:00:00Z").arg(day, 2, 10, QLatin1Char('0')));
        TestSandbox::writeFile(repo + QStringLiteral("/file"), message.toUtf8());
        runGit(repo, QStringLiteral("add file"));
        TestSandbox::runProgram(QStringLiteral("git"), repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message},
                                QByteArray(), env);
    };
    commitOn(1, QStringLiteral("c1"));
    commitOn(2, QStringLiteral("c2"));
    // old sits at c2, far below main's tip once the later commits are added.
    runGit(repo, QStringLiteral("branch old"));
    commitOn(3, QStringLiteral("c3"));
    // skewed sits at c3, directly below a commit dated day 1, older than c3 itself.
    runGit(repo, QStringLiteral("branch skewed"));
    commitOn(1, QStringLiteral("skewed: older than its parent"));
    // Nine more commits, dated days 4 to 12, push old and skewed deeper into main's history.
    for (int day = 4; day <= 12; ++day)
        commitOn(day, QStringLiteral("c%1").arg(day));
    // The open branch forks from old and carries the newest date of all, day 20.
    runGit(repo, QStringLiteral("checkout -q -b open old"));
    commitOn(20, QStringLiteral("open"));
    runGit(repo, QStringLiteral("checkout -q main"));

    Git git(nullptr, repo.toUtf8());
    QList<Git::OpenBranch> open;
    git.openBranches(&open);
    // Only "open" has commits missing from main, in spite of the skewed date and the depth of old.
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first().name, QByteArray("open"));
    QList<QByteArray> merged;
    // An empty from means all of main's history counts.
    git.mergedBranches(QByteArray(), "main", &merged);
    QCOMPARE(names(merged), (QStringList{QStringLiteral("old"), QStringLiteral("skewed")}));
}

// The analyses read commits from pack files themselves; packed, partly packed and
// deltified histories must give the same answers as loose objects.
void tst_GitWorkflow::analysesReadPackedHistory()
{
    makeBranches();
    // A new Git object per call, so every layout of the object store is read from scratch.
    const auto answers = [this]() {
        Git git(nullptr, repo.toUtf8());
        QList<Git::OpenBranch> open;
        git.openBranches(&open);
        QStringList result;
        for (const Git::OpenBranch& branch : open)
            result << QStringLiteral("open ") + QString::fromUtf8(branch.name);
        QList<QByteArray> merged;
        git.mergedBranches(QByteArray(), "main", &merged);
        for (const QByteArray& name : merged)
            result << QStringLiteral("merged ") + QString::fromUtf8(name);
        return sorted(result);
    };
    const QStringList loose = answers();
    // Four open branches (develop, feature, local-only, origin/feature) plus three merged ones
    // (behind, release/1.0, same).
    QCOMPARE(loose.size(), 7);

    // -a and -d move every object into a single pack and delete the loose copies.
    runGit(repo, QStringLiteral("repack -adq"));
    QVERIFY(QDir(repo + QStringLiteral("/.git/objects/pack")).entryList({QStringLiteral("*.pack")}).size() == 1);
    QCOMPARE(answers(), loose);

    // New commits stay loose next to the pack.
    runGit(repo, QStringLiteral("checkout -q feature"));
    // feature gains f2 as a loose object; it was already open, so the set of names does not
    // change.
    commitFile(repo, QStringLiteral("f"), "f2", QStringLiteral("f2"));
    runGit(repo, QStringLiteral("checkout -q main"));
    QCOMPARE(answers(), loose);

    // Commits stored as deltas of each other are read through libgit2.
    for (int i = 0; i < 20; ++i)
        commitFile(repo, QStringLiteral("a"), QByteArray::number(i + 10), QStringLiteral("same long message body ").repeated(20));
    // -f recomputes every delta, and the large window and depth let the 20 commits with the same
    // message become deltas of each other.
    runGit(repo, QStringLiteral("repack -adfq --window=250 --depth=50"));
    // verify-pack runs on the first index file in the pack directory, with its path relative to
    // the repository.
    const QByteArray verify = TestSandbox::run(repo, {QStringLiteral("verify-pack"), QStringLiteral("-v"),
                                                      QDir(repo + QStringLiteral("/.git/objects/pack")).entryList({QStringLiteral("*.idx")}).value(0).prepend(QStringLiteral(".git/objects/pack/"))});
    bool deltaCommit = false;
    for (const QByteArray& line : verify.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // verify-pack -v prints a depth and a base id only for deltified objects, so a commit line
        // with at least seven fields is a deltified commit.
        deltaCommit |= fields.size() >= 7 && fields.at(1) == "commit";
    }
    QVERIFY2(deltaCommit, "no commit was stored as a delta");
    QCOMPARE(answers(), loose); // main only moved further ahead
}

void tst_GitWorkflow::mergedBranches_data()
{
    QTest::addColumn<QString>("workflow");
    QTest::addColumn<QByteArray>("from");
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<QStringList>("remotes");
    QTest::addColumn<QStringList>("expected");

    const QStringList local;
    // Local branches whose tips lie in main's history; main itself is the target, and develop,
    // feature and local-only are not contained in it.
    QTest::newRow("local, no workflow") << QString() << QByteArray() << QByteArray("main") << local
                                        << QStringList{QStringLiteral("behind"), QStringLiteral("release/1.0"), QStringLiteral("same")};
    // release/1.0 is stable under git-flow and is left out.
    QTest::newRow("local, git-flow skips release") << "git-flow" << QByteArray() << QByteArray("main") << local
                                                   << QStringList{QStringLiteral("behind"), QStringLiteral("same")};
    // The target may be given as a full ref, with the same result.
    QTest::newRow("local, full name of to") << "git-flow" << QByteArray() << QByteArray("refs/heads/main") << local
                                            << QStringList{QStringLiteral("behind"), QStringLiteral("same")};
    // feature contains c1 and c2, but main at c2 is stable by default and is not listed.
    QTest::newRow("into feature") << QString() << QByteArray() << QByteArray("feature") << local
                                  << QStringList{QStringLiteral("behind"), QStringLiteral("release/1.0"), QStringLiteral("same")};
    // Only tips in behind..main count, which leaves same at c2; behind and release/1.0 at c1 are
    // outside the range.
    QTest::newRow("range brought in by an update") << QString() << QByteArray("behind") << QByteArray("main") << local
                                                   << QStringList{QStringLiteral("same")};
    // origin/main is left out as the upstream of main; origin/feature is not contained in main.
    QTest::newRow("remote, upstream excluded") << QString() << QByteArray() << QByteArray("main")
                                               << QStringList{QStringLiteral("origin")}
                                               << QStringList{QStringLiteral("origin/behind"), QStringLiteral("origin/release/1.0")};
    // git-flow removes origin/release/1.0 as well, because it is stable.
    QTest::newRow("remote, git-flow") << "git-flow" << QByteArray() << QByteArray("main")
                                      << QStringList{QStringLiteral("origin")} << QStringList{QStringLiteral("origin/behind")};
    // A remote that does not exist gives no branches, not even local ones.
    QTest::newRow("remote, other remote only") << QString() << QByteArray() << QByteArray("main")
                                               << QStringList{QStringLiteral("elsewhere")} << QStringList();
}

void tst_GitWorkflow::mergedBranches()
{
    QFETCH(QString, workflow);
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(QStringList, remotes);
    QFETCH(QStringList, expected);

    makeBranches();
    if (!workflow.isEmpty())
        runGit(repo, QStringLiteral("config workflow.type ") + workflow);
    // An empty set means only local branches are reported.
    QSet<QByteArray> remoteSet;
    for (const QString& remote : remotes)
        remoteSet.insert(remote.toUtf8());
    Git git(nullptr, repo.toUtf8());
    QList<QByteArray> merged;
    git.mergedBranches(from, to, &merged, remoteSet);
    QCOMPARE(names(merged), expected);
}

void tst_GitWorkflow::branchesOnePerTip()
{
    makeBranches();
    Git git(nullptr, repo.toUtf8());
    QStringList all;
    // By default, local branches are listed with one name per tip commit, so seven branches over
    // five tips give five names.
    git.branches(&all);
    // c1, c2, f1, d1 and l2: one name each, whichever comes first at that tip.
    QCOMPARE(all.size(), 5);
    QSet<QByteArray> tips;
    for (const QString& name : all)
        tips.insert(git.ref2Oid(name.toUtf8()));
    QCOMPARE(tips, (QSet<QByteArray>{c1, c2, f1, d1, l2}));

    QStringList remote;
    // Remote names are full refs; origin/main, origin/behind, origin/release/1.0 and
    // origin/feature cover three tips.
    git.branches(&remote, [](const QString&) { return true; }, Git::BranchRemote);
    QCOMPARE(remote.size(), 3); // origin/HEAD is symbolic and origin/main shares c2
    for (const QString& name : remote)
        QVERIFY2(name.startsWith(QStringLiteral("refs/remotes/origin/")), qPrintable(name));

    // main and same share c2: whichever is listed first there, a filter that refuses it must
    // still let the other through.
    for (const QString& wanted : {QStringLiteral("refs/heads/main"), QStringLiteral("refs/heads/same")}) {
        QStringList filtered;
        git.branches(&filtered, [&wanted](const QString& name) { return name == wanted; });
        // The filter is applied before a tip is claimed, so a refused name does not use up its
        // tip.
        QCOMPARE(filtered, QStringList{wanted});
    }
}

void tst_GitWorkflow::commitIsOnStableRemote()
{
    makeBranches();
    Git git(nullptr, repo.toUtf8());
    // c2 is on origin/main, a stable remote branch.
    QVERIFY(git.commitIsOnStableRemote("HEAD"));
    // c1 lies below origin/main, so it counts as on the stable remote too.
    QVERIFY(git.commitIsOnStableRemote("refs/heads/behind"));
    QVERIFY(!git.commitIsOnStableRemote("refs/heads/feature")); // pushed, but not to a stable branch

    const QByteArray c3 = commitFile(repo, QStringLiteral("a"), "3", QStringLiteral("c3"));
    // c3 is committed but not pushed yet.
    QVERIFY(!git.commitIsOnStableRemote("HEAD"));
    // Pushed to a branch that sorts before main on the same commit as the stable one.
    runGit(repo, QStringLiteral("push -q origin main main:aaa"));
    // The fetch updates the remote-tracking refs that the check reads.
    runGit(repo, QStringLiteral("fetch -q origin"));
    QCOMPARE(git.ref2Oid("refs/remotes/origin/aaa"), c3);
    // origin/aaa sorts first at c3, but the check still finds origin/main there.
    QVERIFY(git.commitIsOnStableRemote("HEAD"));

    // A release branch is stable through a regular expression, which matches short names.
    runGit(repo, QStringLiteral("checkout -q -b release/2.0"));
    commitFile(repo, QStringLiteral("r"), "r", QStringLiteral("r1"));
    runGit(repo, QStringLiteral("push -q origin release/2.0"));
    // Without a workflow, release/2.0 is not stable, so a push to it does not count.
    QVERIFY(!git.commitIsOnStableRemote("HEAD"));
    runGit(repo, QStringLiteral("config workflow.type git-flow"));
    // The same Git object picks up the configuration change; under git-flow, release/2.0 is
    // stable.
    QVERIFY(git.commitIsOnStableRemote("HEAD"));
}

void tst_GitWorkflow::basesForUpstreams()
{
    makeBranches();
    Git git(nullptr, repo.toUtf8());
    QStringList bases;
    // local-only forked from main at c1, so c1 is the base it needs.
    git.basesForUpstreams({QStringLiteral("refs/heads/main")}, QStringLiteral("local-only"), &bases);
    QCOMPARE(bases, QStringList{QString::fromLatin1(c1)});

    bases.clear();
    // The empty entry adds nothing; origin/main gives c2, develop's fork point.
    git.basesForUpstreams({QStringLiteral("refs/remotes/origin/main"), QString()}, QStringLiteral("develop"), &bases);
    QCOMPARE(bases, QStringList{QString::fromLatin1(c2)});

    bases.clear();
    // Since develop already contains all of main, no base is reported.
    git.basesForUpstreams({QStringLiteral("refs/heads/develop")}, QStringLiteral("main"), &bases);
    QVERIFY(bases.isEmpty()); // nothing of main is missing from develop

    bases.clear();
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(
                                            "^Git::buildCommitSet\\(\\): failed to hide ref: 'refs/heads/gone' aborting")));
    // An upstream that cannot be resolved aborts with a logged error and leaves the list empty.
    git.basesForUpstreams({QStringLiteral("refs/heads/gone")}, QStringLiteral("develop"), &bases);
    QVERIFY(bases.isEmpty());

    QList<QByteArray> mergeBases;
    // Called directly with commit ids: l2 and f1 meet at c1.
    git.mergeBases(l2, f1, &mergeBases);
    QCOMPARE(mergeBases, QList<QByteArray>{c1});
}

QTEST_GUILESS_MAIN(tst_GitWorkflow)
#include "tst_gitworkflow.moc"
