/*
 * Exercises AppState's commit form against real git repositories: message shaping, refusals, the
 * first commit, committing onto a new branch, amending, asking for an author, workflow questions
 * and failed commits. Each test starts from the empty repository init creates; most then call
 * prepare to add one commit and one staged change and open it. The pattern is to set form state,
 * call onPressedCommit, answer the boxes the fixture reports or wait idle, then compare with git's
 * log, rev-list and symbolic-ref output. cleanup also clears the application's QSettings, so no
 * test starts with settings stored by another.
 */
#include "controllerfixture.h"

#include <QSettings>
#include <QTemporaryDir>

namespace {

// %B gives subject, blank line and body; git log adds one newline, so tests compare against the
// expected message plus '\n', e.g. "Title\n\nBody line\n" is read back as "Title\n\nBody
// line\n\n".
QByteArray lastMessage(const QString& repo)
{
    return TestSandbox::run(repo, {QStringLiteral("log"), QStringLiteral("-1"),
                                   QStringLiteral("--format=%B")});
}

// Number of commits reachable from HEAD; output toInt cannot parse yields 0.
int commitCount(const QString& repo)
{
    return TestSandbox::run(repo, {QStringLiteral("rev-list"), QStringLiteral("--count"),
                                   QStringLiteral("HEAD")})
        .trimmed()
        .toInt();
}

} // namespace

class tst_Commit : public QObject
{
    Q_OBJECT
private slots:
    // No commit is made here; tests needing one call prepare or commit themselves.
    void init()
    {
        fixture = new ControllerFixture;
        dir = new QTemporaryDir;
        repo = dir->path() + QStringLiteral("/repo");
        QDir().mkpath(repo);
        RepoFixture::runGit(repo, QStringLiteral("init -q"));
    }
    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
        delete dir;
        dir = nullptr;
        QSettings().clear();
    }

    void message_data();
    void message();
    void refused_data();
    void refused();
    void firstCommitWithoutQuestion();
    void withANewBranch();
    void amend();
    void amendOnlyTheMessage();
    void askedForTheAuthor();
    void workflowQuestions_data();
    void workflowQuestions();
    void failedCommitKeepsTheForm_data();
    void failedCommitKeepsTheForm();

private:
    // A repository with one commit and one staged change, open in the controller.
    void prepare()
    {
        // QVERIFY failing inside this helper returns from prepare only; the calling test keeps
        // running.
        RepoFixture::commitFile(repo, QStringLiteral("a.txt"), "one\n", QStringLiteral("first"));
        TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "two\n");
        RepoFixture::runGit(repo, QStringLiteral("add a.txt"));
        QVERIFY(fixture->open(repo));
        QVERIFY(fixture->readAllModels());
    }

    ControllerFixture* fixture = nullptr;
    QTemporaryDir* dir = nullptr;
    QString repo;
};

void tst_Commit::message_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<QByteArray>("expected");
    // Rows of title, body and the message git must store: body lines starting with # and trailing
    // blank lines are dropped, an empty body leaves only the title, and non-ASCII text round-trips
    // as UTF-8.
    QTest::newRow("title and body") << "Title" << "Body line" << QByteArray("Title\n\nBody line\n");
    QTest::newRow("title only") << "Only a title" << "" << QByteArray("Only a title\n");
    QTest::newRow("comment lines and trailing blank lines")
        << "Title" << "kept\n# dropped\n\n\n" << QByteArray("Title\n\nkept\n");
    QTest::newRow("not ASCII") << "Ünïcödé ✓" << "日本語の本文" << QByteArray("Ünïcödé ✓\n\n日本語の本文\n");
}

void tst_Commit::message()
{
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(QByteArray, expected);
    prepare();
    AppState* state = fixture->state;
    // Both the form fields and the call arguments are set, so the test can check the fields are
    // cleared after success.
    state->setCommitTitle(title);
    state->setCommitBody(body);
    state->onPressedCommit(title, body);
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(commitCount(repo), 2);
    QCOMPARE(lastMessage(repo), expected + '\n');
    QCOMPARE(state->commitTitle(), QString()); // the form is cleared
    QCOMPARE(state->commitBody(), QString());
    QVERIFY(fixture->readAllModels());
    // The staged change went into the commit, so the diff list is empty afterwards.
    QCOMPARE(theDiffModel->rowCount(), 0);
}

void tst_Commit::refused_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("stageSomething");
    QTest::addColumn<QString>("message");
    // A title of blanks only is refused like an empty one; with nothing staged a valid title is
    // refused too, since a.txt is changed but not added.
    QTest::newRow("empty title") << "" << true << "Can not commit: Please enter a commit description";
    QTest::newRow("blank title") << "   " << true << "Can not commit: Please enter a commit description";
    QTest::newRow("nothing staged") << "Title" << false
                                    << "Can not commit: Please select something to commit first!";
}

void tst_Commit::refused()
{
    QFETCH(QString, title);
    QFETCH(bool, stageSomething);
    QFETCH(QString, message);
    RepoFixture::commitFile(repo, QStringLiteral("a.txt"), "one\n", QStringLiteral("first"));
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "two\n");
    if (stageSomething)
        RepoFixture::runGit(repo, QStringLiteral("add a.txt"));
    QVERIFY(fixture->open(repo));
    // HEAD is recorded beforehand, so an unchanged hash shows no commit was made.
    const QByteArray head = RepoFixture::revParse(repo, QStringLiteral("HEAD"));
    fixture->state->onPressedCommit(title, QStringLiteral("body"));
    QCOMPARE(fixture->nextBoxText(), message);
    QCOMPARE(RepoFixture::revParse(repo, QStringLiteral("HEAD")), head);
}

void tst_Commit::firstCommitWithoutQuestion()
{
    // No prepare: the very first commit in an empty repository must go through without any box and
    // leave HEAD on main.
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "first\n");
    RepoFixture::runGit(repo, QStringLiteral("add a.txt"));
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    fixture->state->onPressedCommit(QStringLiteral("Initial"), QString());
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(commitCount(repo), 1);
    QCOMPARE(TestSandbox::run(repo, {"symbolic-ref", "--short", "HEAD"}), QByteArray("main\n"));
}

void tst_Commit::withANewBranch()
{
    prepare();
    AppState* state = fixture->state;
    // With the checkbox on and a name, the commit must land on a new feature/x while main keeps
    // its single commit.
    state->setCommitBranchCheckboxUserChoice(true);
    state->setCommitBranch(QStringLiteral("feature/x"));
    state->onPressedCommit(QStringLiteral("On a branch"), QString());
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(TestSandbox::run(repo, {"symbolic-ref", "--short", "HEAD"}), QByteArray("feature/x\n"));
    QCOMPARE(lastMessage(repo), QByteArray("On a branch\n\n"));
    QCOMPARE(state->branchName(), QStringLiteral("feature/x"));
    QCOMPARE(TestSandbox::run(repo, {"rev-list", "--count", "main"}).trimmed(), QByteArray("1"));

    // The box checked without a name: refused before anything changes.
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "three\n");
    RepoFixture::runGit(repo, QStringLiteral("add a.txt"));
    QVERIFY(fixture->readAllModels());
    // The branch field is not set again, so the refusal relies on it being empty after the
    // previous commit.
    state->setCommitBranchCheckboxUserChoice(true);
    state->onPressedCommit(QStringLiteral("No name"), QString());
    QCOMPARE(fixture->nextBoxText(), QStringLiteral("Can not commit: Please enter a branchname."));
    QCOMPARE(commitCount(repo), 2);
}

void tst_Commit::amend()
{
    prepare();
    AppState* state = fixture->state;
    state->setCommitTitle(QStringLiteral("Typed before"));
    state->setCommitBranch(QStringLiteral("kept-branch"));
    // Turning amend on is expected to put the last commit's message in the title and empty the
    // branch field; turning it off restores what was typed.
    state->setAmendCommit(true);
    QVERIFY(state->amendCommit());
    QCOMPARE(state->commitTitle(), QStringLiteral("first")); // the last commit's message
    QCOMPARE(state->commitBranch(), QString());
    state->setAmendCommit(false);
    QCOMPARE(state->commitTitle(), QStringLiteral("Typed before"));
    QCOMPARE(state->commitBranch(), QStringLiteral("kept-branch"));

    // Checkbox off before the real amend, so no branch is created.
    state->setCommitBranchCheckboxUserChoice(false);
    state->setAmendCommit(true);
    QVERIFY(fixture->waitIdle());
    QVERIFY(fixture->readAllModels());
    // While amending, the staged list holds what the amended commit will hold.
    QCOMPARE(ControllerFixture::rowOf(state->stagingDiffModel(), "a.txt"), 0);
    state->onPressedCommit(QStringLiteral("first, amended"), QString());
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // An amend replaces the commit, so the count stays 1 while HEAD now holds the staged "two".
    QCOMPARE(commitCount(repo), 1);
    QCOMPARE(lastMessage(repo), QByteArray("first, amended\n\n"));
    QCOMPARE(TestSandbox::run(repo, {"show", "HEAD:a.txt"}), QByteArray("two\n"));
    QVERIFY(!state->amendCommit());
}

// Amending only the message stages nothing: the commit waits for the staged list to be read
// instead of refusing at once.
void tst_Commit::amendOnlyTheMessage()
{
    RepoFixture::commitFile(repo, QStringLiteral("a.txt"), "one\n", QStringLiteral("typo in mesage"));
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    state->setAmendCommit(true);
    QVERIFY(fixture->waitIdle());
    // Nothing is staged and the staged list is still unread right after idle; the commit must wait
    // for it rather than report nothing to commit.
    QVERIFY(!state->stagingDiffModel()->completed());
    state->onPressedCommit(QStringLiteral("typo in message"), QString());
    QVERIFY(fixture->waitIdle());
    // Polled because the amend only runs once the staged list has been read.
    QTRY_COMPARE(lastMessage(repo), QByteArray("typo in message\n\n"));
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(commitCount(repo), 1);
}

void tst_Commit::askedForTheAuthor()
{
    prepare();
    // No author anywhere: the sandbox's global configuration is replaced by an empty one.
    const QString globalConfig = QString::fromLocal8Bit(qgetenv("GIT_CONFIG_GLOBAL"));
    const QByteArray savedConfig = TestSandbox::readFile(globalConfig);
    TestSandbox::writeFile(globalConfig, "[init]\n\tdefaultBranch = main\n");
    QVERIFY(!fixture->state->userConfigured());

    fixture->state->onPressedCommit(QStringLiteral("By someone"), QString());
    // Two text boxes are expected in turn, first for the name, then for the e-mail.
    QVERIFY(fixture->nextBoxText().contains(QStringLiteral("name")));
    QCOMPARE(fixture->boxKind(), QStringLiteral("text"));
    fixture->answerText(QStringLiteral("Zoë Example"));
    QVERIFY(fixture->nextBoxText().contains(QStringLiteral("e-mail")));
    fixture->answerText(QStringLiteral("zoe@example.org"));
    QVERIFY(fixture->waitIdle());
    // The saved configuration is written back before the remaining checks.
    TestSandbox::writeFile(globalConfig, savedConfig);
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(TestSandbox::run(repo, {"log", "-1", "--format=%an <%ae>"}),
             QByteArray("Zoë Example <zoe@example.org>\n"));
    QCOMPARE(fixture->state->authorName(), QStringLiteral("Zoë Example"));
}

void tst_Commit::workflowQuestions_data()
{
    // Rows of workflow type, checkbox state and expected question; only a feature-branch workflow
    // committing on main without a branch asks.
    QTest::addColumn<QString>("workflow");
    QTest::addColumn<bool>("branchBox");
    QTest::addColumn<QString>("question"); // empty: committed without a question
    QTest::newRow("feature branches, on main, no branch")
        << "feature-branch" << false
        << "Are you sure you want to skip creating a branch? Enable the branch checkbox and "
           "enter a branchname if unsure";
    QTest::newRow("feature branches, on main, with a branch") << "feature-branch" << true << "";
    QTest::newRow("no workflow") << "" << false << "";
}

void tst_Commit::workflowQuestions()
{
    QFETCH(QString, workflow);
    QFETCH(bool, branchBox);
    QFETCH(QString, question);
    if (!workflow.isEmpty()) {
        // The workflow file is staged before prepare; main is named as the stable branch.
        TestSandbox::writeFile(repo + QStringLiteral("/.gitworkflow"),
                               "[workflow]\n\ttype = " + workflow.toUtf8()
                                   + "\n\tstableBranch = main\n");
        RepoFixture::runGit(repo, QStringLiteral("add .gitworkflow"));
    }
    prepare();
    AppState* state = fixture->state;
    state->setCommitBranchCheckboxUserChoice(branchBox);
    state->setCommitBranch(QStringLiteral("topic"));
    state->onPressedCommit(QStringLiteral("Work"), QString());
    if (!question.isEmpty()) {
        QCOMPARE(fixture->nextBoxText(), question);
        // Answering no must leave the count at prepare's single commit; pressing again must ask
        // again, and yes then commits.
        fixture->answer(false);
        QVERIFY(fixture->waitIdle());
        QCOMPARE(commitCount(repo), 1);
        state->onPressedCommit(QStringLiteral("Work"), QString());
        QCOMPARE(fixture->nextBoxText(), question);
        fixture->answer(true);
    }
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // rev-list counts from HEAD, so a commit made on the new topic branch still counts as 2.
    QCOMPARE(commitCount(repo), 2);
}

void tst_Commit::failedCommitKeepsTheForm_data()
{
    // Rows of the failure cause and a fragment git's error text must contain.
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("gitSays");
    QTest::newRow("refused by a hook") << "hook" << "refused";
    QTest::newRow("index locked") << "lock" << "index.lock";
}

void tst_Commit::failedCommitKeepsTheForm()
{
    QFETCH(QString, cause);
    QFETCH(QString, gitSays);
    prepare();
    if (cause == QLatin1String("hook")) {
        const QString hook = repo + QStringLiteral("/.git/hooks/pre-commit");
        // The hook prints "refused" to stderr and exits 1, which makes git reject the commit; it
        // is made executable for the owner only.
        TestSandbox::writeFile(hook, "#!/bin/sh\necho refused >&2\nexit 1\n");
        QFile::setPermissions(hook, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    } else {
        // An existing index.lock makes git unable to take the index lock, so the commit fails.
        TestSandbox::writeFile(repo + QStringLiteral("/.git/index.lock"), "");
    }
    AppState* state = fixture->state;
    state->setCommitTitle(QStringLiteral("Keep me"));
    state->setCommitBody(QStringLiteral("and me"));
    state->onPressedCommit(QStringLiteral("Keep me"), QStringLiteral("and me"));
    QVERIFY(fixture->waitForBox());
    QCOMPARE(fixture->boxTitle(), QStringLiteral("Failed to execute commit!"));
    QVERIFY2(fixture->boxText().contains(gitSays), qPrintable(fixture->boxText()));
    // After the failure the form keeps title and body and no commit exists.
    QCOMPARE(state->commitTitle(), QStringLiteral("Keep me"));
    QCOMPARE(state->commitBody(), QStringLiteral("and me"));
    QCOMPARE(commitCount(repo), 1);
    // The lock is removed first so git can read the index; in the hook case there is no file and
    // the call just returns false.
    QFile::remove(repo + QStringLiteral("/.git/index.lock"));
    // The change must still be staged after the failed commit.
    QCOMPARE(TestSandbox::run(repo, {"diff", "--cached", "--name-only"}), QByteArray("a.txt\n"));
}

// QTEST_MAIN supplies main(); the moc include serves the Q_OBJECT class defined in this file.
QTEST_MAIN(tst_Commit)
#include "tst_commit.moc"
