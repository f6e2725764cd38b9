/*
 * Drives each name-taking operation of the controller through ControllerFixture and then checks
 * the result with plain git. initTestCase builds one template (a bare server with a branch per
 * name, and a prepared clone) once. init copies it into a fresh temporary folder for every row and
 * points the copy's origin at the copied server; cleanup deletes the fixture, the global push
 * model and the folder. Data functions feed rows from theNames (existingNames) or theNames plus
 * the spaced name (newNames). probe, idOf and refsBelow read git state without failing on absent
 * refs, and answerAll and refusal deal with the boxes the controller opens.
 */
#include "controllerfixture.h"

#include "actionpush.h"
#include "pushmodel.h"
#include "undostore.h"

#include <QProcess>
#include <QTemporaryDir>

// Branch, tag and remote names that git reads as something else when they reach it bare: "-f",
// "--help", "-r" and "--squash" as options, "-" as the branch checked out before, "@" and "HEAD"
// as the current commit; "a b" git refuses. Each operation of the controller that takes a name
// is driven with each of them against real repositories (a bare server, a clone with a change
// in its work tree) and git is asked afterwards: the operation did exactly what it names, or
// refused with a message and changed nothing; the work tree kept its change either way. The
// plain name "topic" shows the same path working.

namespace {

// Milliseconds used for every git probe, box wait and idle wait in this file; 60000 is one minute.
constexpr int timeout = 60000;

// Besides naming the rows, the order sets each branch's file through fileName: "-f" owns
// branch0.txt and "topic" branch7.txt, so moving an entry renames its file.
const QStringList theNames{QStringLiteral("-f"), QStringLiteral("--help"), QStringLiteral("-r"),
                           QStringLiteral("--squash"), QStringLiteral("-"), QStringLiteral("@"),
                           QStringLiteral("HEAD"), QStringLiteral("topic")};
// Used only by newNames rows; it is never pushed to the server, so no existing-name row sees it.
const QString spaced = QStringLiteral("a b");

// git's answer, whatever its exit code: the tests look at states that may be missing.
QByteArray probe(const QString& dir, const QStringList& arguments, bool* ok = nullptr)
{
    // stdout and exit status are all that is read; standard error is dropped, so refusals print
    // nothing into the test log.
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    // Closing stdin at once keeps a git command that reads standard input from waiting until the
    // timeout.
    process.closeWriteChannel();
    process.waitForFinished(timeout);
    // ok is optional; it is true only for a normal exit with code 0, so a crash and a non-zero
    // code both read as failure.
    if (ok)
        *ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    // Trimming removes git's final newline, so one-line answers compare directly with ids and ref
    // names; a failed command gives an empty array.
    return process.readAllStandardOutput().trimmed();
}

QByteArray idOf(const QString& dir, const QString& ref)
{
    // --end-of-options stops "-f" or "--help" from being read as options, ^{commit} peels a tag to
    // its commit, and -q with --verify turns a missing ref into empty output, e.g. idOf(work,
    // "refs/heads/gone") is empty.
    return probe(dir, {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                       QStringLiteral("--end-of-options"), ref + QStringLiteral("^{commit}")});
}

// Every reference below `prefix` with its commit.
QMap<QString, QByteArray> refsBelow(const QString& dir, const QString& prefix)
{
    QMap<QString, QByteArray> refs;
    const QByteArray out = probe(dir, {QStringLiteral("for-each-ref"),
                                       QStringLiteral("--format=%(refname) %(objectname)"), prefix});
    for (const QByteArray& line : out.split('\n')) {
        // Splitting at the last blank keeps everything before it as the ref name; a line with no
        // blank, such as the single empty line of no output, is skipped.
        const int blank = line.lastIndexOf(' ');
        if (blank > 0)
            refs.insert(QString::fromUtf8(line.left(blank)), line.mid(blank + 1));
    }
    return refs;
}

// A name outside theNames gets index -1 and so branch-1.txt; only names from the table are passed
// here.
QString fileName(const QString& name)
{
    // One file per branch, named after its place in the table.
    return QStringLiteral("branch%1.txt").arg(theNames.indexOf(name));
}

} // namespace

// Each slot with a _data partner runs once per row, and the partner only chooses existingNames or
// newNames; fetch and addressLikeAnOption run once without rows.
class tst_OptionNames : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // Runs before every row, so each row starts from an unchanged copy of the template.
    void init();
    void cleanup();

    void checkoutLocal_data() { existingNames(); }
    void checkoutLocal();
    void checkoutRemote_data() { existingNames(); }
    void checkoutRemote();
    void branchFrom_data() { existingNames(); }
    void branchFrom();
    void newBranchName_data() { newNames(); }
    void newBranchName();
    void tagFrom_data() { existingNames(); }
    void tagFrom();
    void newTagName_data() { newNames(); }
    void newTagName();
    void deleteLocal_data() { existingNames(); }
    void deleteLocal();
    void deleteRemote_data() { existingNames(); }
    void deleteRemote();
    void merge_data();
    void merge();
    void cherryPick_data() { existingNames(); }
    void cherryPick();
    void push_data() { existingNames(); }
    void push();
    void fetch();
    void update_data() { existingNames(); }
    void update();
    void stash_data() { existingNames(); }
    void stash();
    void discard_data() { existingNames(); }
    void discard();
    void addRemote_data() { newNames(); }
    void addRemote();
    void addressLikeAnOption();
    void remoteNamedLikeAnOption_data();
    void remoteNamedLikeAnOption();

private:
    void existingNames();
    void newNames();
    // A local branch of that name at the server's branch, checked out when `checkout`.
    void makeLocal(const QString& name, bool checkout = false);
    // Every test prepares refs with plain git first and calls this afterwards.
    bool open() { return fixture->open(work); }
    // The work tree still holds the change to a.txt and the untracked notes.txt.
    bool workKept() const
    {
        return TestSandbox::readFile(work + QStringLiteral("/a.txt")) == "local change\n"
               && TestSandbox::readFile(work + QStringLiteral("/notes.txt")) == "notes\n";
    }
    // Empty when HEAD is detached or unreadable: symbolic-ref -q fails quietly and probe gives
    // empty output.
    QString headRef() const
    {
        return QString::fromUtf8(probe(work, {QStringLiteral("symbolic-ref"), QStringLiteral("-q"),
                                              QStringLiteral("HEAD")}));
    }
    // Answers the questions on the way with `yes` until no box comes; gives the last text.
    QString answerAll(bool yes);
    // Waits for the box that refuses, and closes it.
    QString refusal();
    bool refillPushModel();

    // Filled once by initTestCase and afterwards only copied; it lives as long as the test object.
    QTemporaryDir templateDir;
    // Keyed by the bare name, e.g. "-f"; the value is what commitFile returned, compared later
    // with idOf's commit ids.
    QMap<QString, QByteArray> tips; // the server's branches as the template has them
    ControllerFixture* fixture = nullptr;
    // Made by init and deleted by cleanup each row, taking the copied server and clone with it.
    QTemporaryDir* dir = nullptr;
    QString server;
    QString work;
};

// The server: main, and one branch per name, each adding its own file; "prev" was checked out
// before main, so that "-" has something to mean. The clone has a change in a.txt and an
// untracked file.
void tst_OptionNames::initTestCase()
{
    QVERIFY(templateDir.isValid());
    const QString base = templateDir.path();
    const QString bare = base + QStringLiteral("/server.git");
    const QString seed = base + QStringLiteral("/seed");
    // The server's default branch is main.
    TestSandbox::run(base, {"init", "-q", "--bare", "-b", "main", bare});
    TestSandbox::run(base, {"init", "-q", "-b", "main", seed});
    RepoFixture::commitFile(seed, QStringLiteral("a.txt"), "one\n", QStringLiteral("one"));
    TestSandbox::run(seed, {"push", "-q", bare, "main"});
    // Each branch starts from main on a detached HEAD, so every branch is main plus exactly one
    // commit adding its own file; merge can therefore fast-forward and HEAD^ is the old main.
    for (const QString& name : theNames) {
        TestSandbox::run(seed, {"checkout", "-q", "--detach", "main"});
        tips.insert(name, RepoFixture::commitFile(seed, fileName(name), name.toUtf8() + '\n',
                                                  QStringLiteral("work on ") + name));
        // The ref is spelled in full after HEAD:, so the argument never starts with '-' and "@" or
        // "HEAD" land as plain branch names.
        TestSandbox::run(seed, {"push", "-q", bare, QStringLiteral("HEAD:refs/heads/") + name});
    }
    TestSandbox::run(base, {"clone", "-q", QStringLiteral("file://") + bare, "work"});
    const QString clone = base + QStringLiteral("/work");
    // Marks main as the stable branch of the clone's workflow; cherryPick answers a question about
    // picking onto a stable branch.
    TestSandbox::run(clone, {"config", "workflow.type", "feature-branch"});
    TestSandbox::run(clone, {"config", "workflow.stableBranch", "main"});
    // Checking out prev and then main leaves prev as the branch checked out before, which is what
    // "-" means to git.
    TestSandbox::run(clone, {"checkout", "-q", "-b", "prev"});
    RepoFixture::commitFile(clone, QStringLiteral("a.txt"), "prev\n", QStringLiteral("prev"));
    TestSandbox::run(clone, {"checkout", "-q", "main"});
    // Written after the checkouts and never committed: main's commit keeps a.txt as "one\n" while
    // the work tree holds "local change\n", the pair workKept checks.
    TestSandbox::writeFile(clone + QStringLiteral("/a.txt"), "local change\n");
    TestSandbox::writeFile(clone + QStringLiteral("/notes.txt"), "notes\n");
}

void tst_OptionNames::init()
{
    // A global that refillPushModel and the push tests use; it is made before the fixture and
    // deleted after it.
    thePushModel = new PushModel;
    fixture = new ControllerFixture;
    dir = new QTemporaryDir;
    // cp -a of the folder's "/." copies its contents, hidden entries included, into the new folder
    // and keeps modes and times.
    TestSandbox::runProgram(QStringLiteral("cp"), dir->path(),
                            {QStringLiteral("-a"), templateDir.path() + QStringLiteral("/."), dir->path()});
    server = dir->path() + QStringLiteral("/server.git");
    work = dir->path() + QStringLiteral("/work");
    // The copied clone's origin still names the template's server; repointing it keeps pushes and
    // deletions from changing the template every row shares.
    TestSandbox::run(work, {"remote", "set-url", "origin", QStringLiteral("file://") + server});
}

void tst_OptionNames::cleanup()
{
    // A box left open means the row ended before answering it; this only warns, since the fixture
    // is deleted next anyway.
    if (fixture && fixture->boxOpen())
        qWarning("a box was left open: %s", qPrintable(fixture->boxText()));
    delete fixture;
    fixture = nullptr;
    delete thePushModel;
    thePushModel = nullptr;
    delete dir;
    dir = nullptr;
}

void tst_OptionNames::existingNames()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : theNames)
        QTest::newRow(qPrintable(name)) << name;
}

// Names typed for something new: all but the plain one refused.
void tst_OptionNames::newNames()
{
    existingNames();
    // Nine rows in all: the eight table names, then "a b".
    QTest::newRow(qPrintable(spaced)) << spaced;
}

void tst_OptionNames::makeLocal(const QString& name, bool checkout)
{
    // update-ref takes the full ref and the stored commit id, so no branch name reaches git where
    // it could be read as an option; for "-" the ref is refs/heads/-.
    TestSandbox::run(work, {"update-ref", QStringLiteral("refs/heads/") + name, tips.value(name)});
    if (checkout)
        TestSandbox::run(work, {"symbolic-ref", "HEAD", QStringLiteral("refs/heads/") + name});
}

QString tst_OptionNames::answerAll(bool yes)
{
    QString last;
    // Each wait lasts at most 3 seconds and the first that times out ends the loop, so a box that
    // comes later is left for the test's own checks.
    while (fixture->waitForBox(3000)) {
        last = fixture->boxText();
        // Error boxes are only closed, never answered; their text still becomes the returned last
        // text.
        if (fixture->boxKind() == QLatin1String("error"))
            fixture->closeBox();
        else
            fixture->answer(yes);
        // Lets the step started by the answer finish before the next box is awaited.
        ControllerFixture::waitIdle(timeout);
    }
    // Also covers the case of no box at all: the controller is idle on return and the text is
    // empty.
    ControllerFixture::waitIdle(timeout);
    return last;
}

QString tst_OptionNames::refusal()
{
    // No box yields a marker text instead of failing here, so the caller's contains() check fails
    // and prints it.
    if (!fixture->waitForBox(timeout))
        return QStringLiteral("<no box>");
    // Title and text joined with a newline, so callers may match words from either.
    const QString text = fixture->boxTitle() + QLatin1Char('\n') + fixture->boxText();
    fixture->closeBox();
    ControllerFixture::waitIdle(timeout);
    return text;
}

bool tst_OptionNames::refillPushModel()
{
    QSignalSpy finished(thePushModel, &PushModel::remotesListFinished);
    // Loads the remotes for the opened repository and its current branch; rows are only there
    // after remotesListFinished, so selecting waits for it.
    thePushModel->updateRemotesList(fixture->state->currentPath(),
                                    fixture->state->branchName().toUtf8());
    if (!finished.wait(timeout))
        return false;
    // Every row is selected, so a plain push goes to every remote listed; remoteNamedLikeAnOption
    // narrows the selection afterwards.
    for (int row = 0; row < thePushModel->rowCount(); ++row)
        thePushModel->setProperty(row, QStringLiteral("selected"), true);
    return true;
}

// ---- checkout

void tst_OptionNames::checkoutLocal()
{
    QFETCH(QString, name);
    makeLocal(name);
    QVERIFY(open());
    // The bare name goes in; for "-" the checks below expect refs/heads/- and its own file, not
    // the previously checked-out prev.
    fixture->state->onStartSwitchBranchName(name);
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(headRef(), QStringLiteral("refs/heads/") + name);
    QCOMPARE(idOf(work, QStringLiteral("HEAD")), tips.value(name));
    QCOMPARE(TestSandbox::readFile(work + QLatin1Char('/') + fileName(name)), name.toUtf8() + '\n');
    QVERIFY(workKept());
    // Retried, since the status line may be set only after the controller reports idle.
    QTRY_COMPARE(fixture->state->statusLine(),
                 QStringLiteral("Finished checkout of branch '%1'").arg(name));
}

// A local branch is made for the remote one, unless git could not read its name.
void tst_OptionNames::checkoutRemote()
{
    QFETCH(QString, name);
    const QMap<QString, QByteArray> before = refsBelow(work, QStringLiteral("refs/heads"));
    QVERIFY(open());
    fixture->state->onStartSwitchBranchName(QStringLiteral("origin/") + name);
    // Every name except topic must be refused, and the refusal must leave the branch list and HEAD
    // as they were.
    if (name != QLatin1String("topic")) {
        const QString text = refusal();
        QVERIFY2(text.contains(QStringLiteral("No local branch can be made for 'origin/%1'").arg(name)),
                 qPrintable(text));
        QCOMPARE(refsBelow(work, QStringLiteral("refs/heads")), before);
        QCOMPARE(headRef(), QStringLiteral("refs/heads/main"));
    } else {
        QVERIFY(fixture->waitIdle());
        QCOMPARE(headRef(), QStringLiteral("refs/heads/topic"));
        // The new branch tracks the server's topic.
        QCOMPARE(probe(work, {"config", "branch.topic.merge"}), QByteArray("refs/heads/topic"));
    }
    QVERIFY(workKept());
}

// ---- new branches and tags

void tst_OptionNames::branchFrom()
{
    QFETCH(QString, name);
    makeLocal(name);
    QVERIFY(open());
    // From the local branch: had git read "-" as prev or "@" and "HEAD" as main, the id check
    // below would show the wrong commit.
    fixture->state->onStartBranchFrom(name, QStringLiteral("fresh"));
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(headRef(), QStringLiteral("refs/heads/fresh"));
    QCOMPARE(idOf(work, QStringLiteral("refs/heads/fresh")), tips.value(name));
    QVERIFY(workKept());

    // From the remote-tracking branch, which the new branch then tracks. (origin/HEAD is the
    // server's default branch, never its branch "HEAD".)
    if (name == QLatin1String("HEAD"))
        return;
    // The remote-tracking name is prefixed with origin/, so it no longer starts with '-', yet the
    // id and upstream checks still prove which branch was used.
    fixture->state->onStartBranchFrom(QStringLiteral("origin/") + name, QStringLiteral("fresh2"));
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(headRef(), QStringLiteral("refs/heads/fresh2"));
    QCOMPARE(idOf(work, QStringLiteral("refs/heads/fresh2")), tips.value(name));
    QCOMPARE(probe(work, {"config", "branch.fresh2.merge"}), QStringLiteral("refs/heads/%1").arg(name).toUtf8());
    QVERIFY(workKept());
}

void tst_OptionNames::newBranchName()
{
    QFETCH(QString, name);
    const QMap<QString, QByteArray> before = refsBelow(work, QStringLiteral("refs/heads"));
    QVERIFY(open());
    // main is the start and the row's name the new branch; for "HEAD" or "-f" nothing may be
    // created and HEAD stays on main.
    fixture->state->onStartBranchFrom(QStringLiteral("main"), name);
    if (name == QLatin1String("topic")) {
        QVERIFY(fixture->waitIdle());
        QCOMPARE(headRef(), QStringLiteral("refs/heads/topic"));
        QCOMPARE(idOf(work, QStringLiteral("refs/heads/topic")), idOf(work, QStringLiteral("refs/heads/main")));
    } else {
        const QString text = refusal();
        // The refusal quotes the rejected name, e.g. '--help', and says it is not a valid branch
        // name.
        QVERIFY2(text.contains(QStringLiteral("'%1'").arg(name)) && text.contains(QStringLiteral("branch name")),
                 qPrintable(text));
        QCOMPARE(refsBelow(work, QStringLiteral("refs/heads")), before);
        QCOMPARE(headRef(), QStringLiteral("refs/heads/main"));
    }
    QVERIFY(workKept());
}

void tst_OptionNames::tagFrom()
{
    QFETCH(QString, name);
    makeLocal(name);
    QVERIFY(open());
    fixture->state->onStartVersionFrom(name, QStringLiteral("v1"));
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // Exactly one tag may exist afterwards, so a name read as an option cannot have produced a tag
    // under another name.
    QCOMPARE(refsBelow(work, QStringLiteral("refs/tags")).keys(), QStringList{QStringLiteral("refs/tags/v1")});
    QCOMPARE(idOf(work, QStringLiteral("refs/tags/v1")), tips.value(name));
    // Tagging never moves HEAD off main.
    QCOMPARE(headRef(), QStringLiteral("refs/heads/main"));
}

void tst_OptionNames::newTagName()
{
    QFETCH(QString, name);
    QVERIFY(open());
    const QByteArray main = idOf(work, QStringLiteral("refs/heads/main"));
    fixture->state->onStartVersionFrom(QStringLiteral("main"), name);
    if (name == QLatin1String("topic")) {
        QVERIFY(fixture->waitIdle());
        QCOMPARE(idOf(work, QStringLiteral("refs/tags/topic")), main);
    } else {
        const QString text = refusal();
        QVERIFY2(text.contains(QStringLiteral("tag name")), qPrintable(text));
        // No tag at all after a refusal.
        QCOMPARE(refsBelow(work, QStringLiteral("refs/tags")).size(), 0);
    }
    QCOMPARE(idOf(work, QStringLiteral("refs/heads/main")), main);
}

// ---- deleting

void tst_OptionNames::deleteLocal()
{
    QFETCH(QString, name);
    makeLocal(name);
    QMap<QString, QByteArray> expected = refsBelow(work, QStringLiteral("refs/heads"));
    // Expected: every local branch except this one, so deleting main or prev in its place shows as
    // a mismatch.
    expected.remove(QStringLiteral("refs/heads/") + name);
    QVERIFY(open());
    // The Ref kind, passed as an int, tells the controller whether it gets a local or a
    // remote-tracking name.
    fixture->state->deleteBranch(name, int(Ref::LocalBranch));
    QVERIFY(fixture->waitForBox());
    QCOMPARE(fixture->boxText(), QStringLiteral("Do you really want to delete the branch '%1'?").arg(name));
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(refsBelow(work, QStringLiteral("refs/heads")), expected);
    QCOMPARE(headRef(), QStringLiteral("refs/heads/main"));
    // Kept for an undo.
    const QMap<QString, QByteArray> kept = refsBelow(work, QStringLiteral("refs/larkspur/undo"));
    QCOMPARE(kept.size(), 1);
    // The undo ref ends in the branch name, so deleting "-f" leaves a key ending in /branch/-f
    // holding that branch's tip.
    QVERIFY2(kept.firstKey().endsWith(QStringLiteral("/branch/") + name), qPrintable(kept.firstKey()));
    QCOMPARE(kept.first(), tips.value(name));
    QVERIFY(workKept());
}

void tst_OptionNames::deleteRemote()
{
    QFETCH(QString, name);
    // The server's branches before deletion; the matching entry is removed only when deletion is
    // expected.
    QMap<QString, QByteArray> expected = refsBelow(server, QStringLiteral("refs/heads"));
    QVERIFY(open());
    fixture->state->deleteBranch(QStringLiteral("origin/") + name, int(Ref::RemoteBranch));
    QVERIFY(fixture->waitForBox());
    // Answers the confirmation; for "HEAD" the refusal comes only after it.
    fixture->answer(true);
    if (name == QLatin1String("HEAD")) {
        // origin/HEAD is the server's default branch: never deleted in its stead.
        const QString text = refusal();
        QVERIFY2(text.contains(QStringLiteral("names the default branch of 'origin'")), qPrintable(text));
    } else {
        QVERIFY(fixture->waitIdle());
        QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
        expected.remove(QStringLiteral("refs/heads/") + name);
        QVERIFY(idOf(work, QStringLiteral("refs/remotes/origin/") + name).isEmpty());
        const QMap<QString, QByteArray> kept = refsBelow(work, QStringLiteral("refs/larkspur/undo"));
        QCOMPARE(kept.size(), 1);
        QVERIFY2(kept.firstKey().endsWith(QStringLiteral("/branch/remotes/origin/") + name),
                 qPrintable(kept.firstKey()));
        QCOMPARE(kept.first(), tips.value(name));
    }
    // For HEAD expected is untouched: the server keeps every branch, main and its branch "HEAD"
    // included.
    QCOMPARE(refsBelow(server, QStringLiteral("refs/heads")), expected);
    QVERIFY(workKept());
}

// ---- bringing work in

void tst_OptionNames::merge_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("remote");
    for (const QString& name : theNames) {
        QTest::newRow(qPrintable(name)) << name << false;
        // origin/HEAD is the server's default branch (main), not its branch "HEAD".
        if (name != QLatin1String("HEAD"))
            QTest::newRow(qPrintable(QStringLiteral("origin/") + name)) << name << true;
    }
}

void tst_OptionNames::merge()
{
    QFETCH(QString, name);
    QFETCH(bool, remote);
    if (!remote)
        makeLocal(name);
    const QByteArray before = idOf(work, QStringLiteral("HEAD"));
    QVERIFY(open());
    // The flag tells the controller whether the name is a remote-tracking branch.
    fixture->state->onPressedMerge(remote ? QStringLiteral("origin/") + name : name, remote);
    // Offered afterwards: deleting the merged local branch. Not now.
    answerAll(false);
    QVERIFY(fixture->waitIdle());
    // The branch grew from main: a fast-forward to it.
    QCOMPARE(headRef(), QStringLiteral("refs/heads/main"));
    // HEAD^ at the old main proves a fast-forward by one commit, and the tip check that it was
    // this branch's commit, not prev's or main's.
    QCOMPARE(idOf(work, QStringLiteral("HEAD^")), before);
    QCOMPARE(idOf(work, QStringLiteral("HEAD")), tips.value(name));
    QCOMPARE(TestSandbox::readFile(work + QLatin1Char('/') + fileName(name)), name.toUtf8() + '\n');
    if (!remote)
        QCOMPARE(idOf(work, QStringLiteral("refs/heads/") + name), tips.value(name));
    QVERIFY(workKept());
}

void tst_OptionNames::cherryPick()
{
    QFETCH(QString, name);
    makeLocal(name);
    const QByteArray before = idOf(work, QStringLiteral("HEAD"));
    QVERIFY(open());
    fixture->state->onStartCherryPick(name);
    // "onto a stable branch?": yes.
    answerAll(true);
    QCOMPARE(headRef(), QStringLiteral("refs/heads/main"));
    QCOMPARE(idOf(work, QStringLiteral("HEAD^")), before);
    // The subject must be this branch's "work on <name>"; picking prev for "-" or main for "@"
    // would fail here.
    QCOMPARE(probe(work, {"log", "-1", "--format=%s"}), (QStringLiteral("work on ") + name).toUtf8());
    QCOMPARE(TestSandbox::readFile(work + QLatin1Char('/') + fileName(name)), name.toUtf8() + '\n');
    QVERIFY(workKept());
}

// ---- remotes

void tst_OptionNames::push()
{
    QFETCH(QString, name);
    // HEAD is put on the branch and a new commit made there, so the push has something to send.
    makeLocal(name, true);
    const QByteArray mine = RepoFixture::commitFile(work, QStringLiteral("mine.txt"), "mine\n",
                                                    QStringLiteral("mine"));
    QMap<QString, QByteArray> expected = refsBelow(server, QStringLiteral("refs/heads"));
    // Only this branch may move on the server, and to the new commit; every other branch must
    // stay.
    expected.insert(QStringLiteral("refs/heads/") + name, mine);
    QVERIFY(open());
    fixture->state->onStartPush();
    QVERIFY(refillPushModel());
    fixture->state->onPressedPush();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(refsBelow(server, QStringLiteral("refs/heads")), expected);
    // The push also records the upstream under the bare name, e.g. branch.-f.merge.
    QCOMPARE(probe(work, {"config", QStringLiteral("branch.%1.merge").arg(name)}),
             QStringLiteral("refs/heads/%1").arg(name).toUtf8());
    QCOMPARE(headRef(), QStringLiteral("refs/heads/") + name);
    QVERIFY(workKept());
}

// The server's new commits reach every remote-tracking branch, and nothing else moves.
void tst_OptionNames::fetch()
{
    const QString colleague = dir->path() + QStringLiteral("/colleague");
    TestSandbox::run(dir->path(), {"clone", "-q", QStringLiteral("file://") + server, colleague});
    QMap<QString, QByteArray> expected;
    for (const QString& name : theNames) {
        if (name == QLatin1String("HEAD"))
            continue; // the server's branch "HEAD" is never fetched: origin/HEAD is its default
        // Each branch gets a later.txt commit on its own tip, pushed back to the server; expected
        // holds the new ids under their remote-tracking names.
        TestSandbox::run(colleague, {"checkout", "-q", "--detach", tips.value(name)});
        expected.insert(QStringLiteral("refs/remotes/origin/") + name,
                        RepoFixture::commitFile(colleague, QStringLiteral("later.txt"), "later\n",
                                                QStringLiteral("later")));
        TestSandbox::run(colleague, {"push", "-q", "origin", QStringLiteral("HEAD:refs/heads/") + name});
    }
    const QMap<QString, QByteArray> locals = refsBelow(work, QStringLiteral("refs/heads"));
    QVERIFY(open());
    fixture->state->startFetch();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    const QMap<QString, QByteArray> fetched = refsBelow(work, QStringLiteral("refs/remotes/origin"));
    // Only the names in expected are checked, so other refs below refs/remotes/origin do not
    // decide the result.
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
        QCOMPARE(fetched.value(it.key()), it.value());
    // Fetching must leave every local branch where it was.
    QCOMPARE(refsBelow(work, QStringLiteral("refs/heads")), locals);
    QVERIFY(workKept());
}

void tst_OptionNames::update()
{
    QFETCH(QString, name);
    if (name == QLatin1String("HEAD"))
        QSKIP("the server's branch \"HEAD\" has no remote-tracking branch to update from");
    makeLocal(name, true);
    // The upstream is set with plain git, using the full origin/<name>.
    TestSandbox::run(work, {"branch", "-q", "--set-upstream-to", QStringLiteral("origin/") + name});
    const QString colleague = dir->path() + QStringLiteral("/colleague");
    TestSandbox::run(dir->path(), {"clone", "-q", QStringLiteral("file://") + server, colleague});
    TestSandbox::run(colleague, {"checkout", "-q", "--detach", tips.value(name)});
    const QByteArray later = RepoFixture::commitFile(colleague, QStringLiteral("later.txt"), "later\n",
                                                     QStringLiteral("later"));
    TestSandbox::run(colleague, {"push", "-q", "origin", QStringLiteral("HEAD:refs/heads/") + name});
    // Fetched beforehand, so the update only has to move the branch to origin's new commit.
    TestSandbox::run(work, {"fetch", "-q", "origin"});
    QVERIFY(open());
    fixture->state->onPressedUpdate();
    answerAll(false); // no merged branches to delete
    QCOMPARE(headRef(), QStringLiteral("refs/heads/") + name);
    // The branch reached the colleague's commit and HEAD stayed on it.
    QCOMPARE(idOf(work, QStringLiteral("HEAD")), later);
    QVERIFY(workKept());
}

void tst_OptionNames::stash()
{
    QFETCH(QString, name);
    makeLocal(name, true);
    QVERIFY(open());
    fixture->state->saveStash();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // a.txt back at the committed "one\n" shows the change went into the stash.
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/a.txt")), QByteArray("one\n"));
    // One line means one entry; an empty list would also split into one (empty) line, but the
    // a.txt check already rules that out.
    QCOMPARE(probe(work, {"stash", "list", "--format=%H"}).split('\n').size(), 1);
    fixture->state->popStash();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // Popping left the stash list empty.
    QCOMPARE(probe(work, {"stash", "list"}), QByteArray());
    QCOMPARE(headRef(), QStringLiteral("refs/heads/") + name);
    QVERIFY(workKept());
}

// Discarding a file on the branch restores the branch's own version of it, never another
// branch's (git reads "-" as the branch checked out before, "prev" here).
void tst_OptionNames::discard()
{
    QFETCH(QString, name);
    makeLocal(name, true);
    QVERIFY(open());
    // Only a.txt is discarded; the box that follows is the confirmation.
    fixture->state->discardChangesSafe(QStringLiteral("a.txt"));
    QVERIFY(fixture->waitForBox());
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // "one\n" is the branch's own version; prev's commit holds "prev\n", which a "-" read as the
    // previous branch would bring.
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/a.txt")), QByteArray("one\n"));
    QCOMPARE(headRef(), QStringLiteral("refs/heads/") + name);
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/notes.txt")), QByteArray("notes\n"));
}

void tst_OptionNames::addRemote()
{
    QFETCH(QString, name);
    QVERIFY(open());
    const bool added = fixture->state->addNewRemote(name, QStringLiteral("file://") + server);
    // Only "topic" is accepted; every other new name, "a b" included, must return false.
    QCOMPARE(added, name == QLatin1String("topic"));
    if (added) {
        // origin then topic, one per line; probe's trim removes the last newline.
        QCOMPARE(probe(work, {"remote"}), QByteArray("origin\ntopic"));
    } else {
        const QString text = refusal();
        QVERIFY2(text.startsWith(QStringLiteral("Failed to add remote!\n")) && text.contains(QStringLiteral("remote name")),
                 qPrintable(text));
        QCOMPARE(probe(work, {"remote"}), QByteArray("origin"));
    }
}

// An address is never an option to git (such as "--upload-pack=<a command>").
void tst_OptionNames::addressLikeAnOption()
{
    QVERIFY(open());
    const QString marker = dir->path() + QStringLiteral("/ran");
    // Had the address reached git as an --upload-pack option, a later git command could run touch
    // and create the marker; its absence is checked last.
    QVERIFY(!fixture->state->addNewRemote(QStringLiteral("evil"),
                                          QStringLiteral("--upload-pack=touch ") + marker));
    const QString text = refusal();
    // Refused by the controller's own check of the address.
    QVERIFY2(text.contains(QStringLiteral("An address cannot start with '-'")), qPrintable(text));
    QCOMPARE(probe(work, {"remote"}), QByteArray("origin"));
    QVERIFY(!QFile::exists(marker));
}

void tst_OptionNames::remoteNamedLikeAnOption_data()
{
    QTest::addColumn<QString>("name");
    for (const QString& name : theNames) {
        // A remote called "HEAD" or "@" git itself refuses.
        bool ok = false;
        // A fresh repository per name, so each probe starts without remotes.
        QTemporaryDir scratch;
        probe(scratch.path(), {"init", "-q"});
        // Only names plain git accepts as a remote become rows, so the row list follows the
        // installed git.
        probe(scratch.path(), {"remote", "add", "--end-of-options", name, "file:///x"}, &ok);
        if (ok)
            QTest::newRow(qPrintable(name)) << name;
    }
}

// A remote the user named so by hand: pushing to it, fetching, updating from it and removing it
// reach that remote and no other.
void tst_OptionNames::remoteNamedLikeAnOption()
{
    QFETCH(QString, name);
    const QString other = dir->path() + QStringLiteral("/other.git");
    // A second bare server, cloned from the first.
    TestSandbox::run(dir->path(), {"clone", "-q", "--bare", QStringLiteral("file://") + server, other});
    TestSandbox::run(work, {"remote", "add", "--end-of-options", name, QStringLiteral("file://") + other});
    TestSandbox::run(work, {"fetch", "-q", "--end-of-options", name});
    // feature tracks the new remote's main, so update and push below work against that remote.
    TestSandbox::run(work, {"checkout", "-q", "-b", "feature", "--track", QStringLiteral("refs/remotes/%1/main").arg(name)});
    // All of origin's server refs, compared after the push and the removal to show origin was
    // never touched.
    const QMap<QString, QByteArray> origin = refsBelow(server, QStringLiteral("refs"));

    // Fetch: the other remote's new commit arrives. git's fetch from all remotes hands each
    // name on bare, so one that starts with '-' is refused with the way out, and nothing is
    // fetched (nor forced).
    const QString colleague = dir->path() + QStringLiteral("/colleague");
    TestSandbox::run(dir->path(), {"clone", "-q", QStringLiteral("file://") + other, colleague});
    const QByteArray theirs = RepoFixture::commitFile(colleague, QStringLiteral("c.txt"), "c\n",
                                                      QStringLiteral("theirs"));
    TestSandbox::run(colleague, {"push", "-q", "origin", "main"});
    const QMap<QString, QByteArray> tracking = refsBelow(work, QStringLiteral("refs/remotes"));
    const QString wayOut = QStringLiteral("git remote rename --end-of-options %1 <new name>").arg(name);
    // Names of two or more characters starting with '-' count, e.g. "-f" and "--help"; a lone "-"
    // does not.
    const bool optionLike = name.size() > 1 && name.startsWith(QLatin1Char('-'));
    QVERIFY(open());
    fixture->state->startFetch();
    if (optionLike) {
        const QString text = refusal();
        QVERIFY2(text.contains(QStringLiteral("Nothing was fetched")) && text.contains(wayOut),
                 qPrintable(text));
        QCOMPARE(refsBelow(work, QStringLiteral("refs/remotes")), tracking);
        // Done by hand with --end-of-options, so the steps below start from the fetched commit.
        TestSandbox::run(work, {"fetch", "-q", "--end-of-options", name});
    } else {
        QVERIFY(fixture->waitIdle());
        QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    }
    QCOMPARE(idOf(work, QStringLiteral("refs/remotes/%1/main").arg(name)), theirs);

    // Update the branch from it (git's pull, too, hands the name on bare).
    const QByteArray before = idOf(work, QStringLiteral("refs/heads/feature"));
    fixture->state->onPressedUpdate();
    if (optionLike) {
        const QString text = refusal();
        QVERIFY2(text.contains(QStringLiteral("Nothing was updated")) && text.contains(wayOut),
                 qPrintable(text));
        QCOMPARE(idOf(work, QStringLiteral("refs/heads/feature")), before);
        // Brings feature to the fetched commit by hand, so the push below starts from the same
        // state either way.
        TestSandbox::run(work, {"merge", "-q", "--ff-only", theirs});
    } else {
        answerAll(false);
    }
    QCOMPARE(idOf(work, QStringLiteral("refs/heads/feature")), theirs);

    // Push to it alone.
    const QByteArray mine = RepoFixture::commitFile(work, QStringLiteral("mine.txt"), "mine\n",
                                                    QStringLiteral("mine"));
    // Reload, so the controller sees the commit made with plain git before the push list is built.
    fixture->state->startLoadRepository();
    QVERIFY(fixture->waitIdle());
    fixture->state->onStartPush();
    QVERIFY(refillPushModel());
    for (int row = 0; row < thePushModel->rowCount(); ++row) {
        const QString remote =
            thePushModel->data(thePushModel->index(row, 0), PushModel::PushModelRoleName).toString();
        // Only this remote's row stays selected.
        thePushModel->setProperty(row, QStringLiteral("selected"), remote == name);
    }
    fixture->state->onPressedPush();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // The new branch reached the other server under feature, with the new commit.
    QCOMPARE(idOf(other, QStringLiteral("refs/heads/feature")), mine);
    QCOMPARE(refsBelow(server, QStringLiteral("refs")), origin);

    // Remove it.
    QVERIFY(fixture->state->removeRemote(name));
    QCOMPARE(probe(work, {"remote"}), QByteArray("origin"));
    QCOMPARE(refsBelow(server, QStringLiteral("refs")), origin);
    QVERIFY(workKept());
}

QTEST_MAIN(tst_OptionNames)
#include "tst_optionnames.moc"
