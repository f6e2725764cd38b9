#include "windowfixture.h"

#include "gitrepofixture.h"
#include "testsandbox.h"
#include "undocontroller.h"

#include <QAbstractItemModel>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

using namespace WindowFixture;

namespace {

QByteArray git(const QString& dir, const QStringList& arguments)
{
    return TestSandbox::run(dir, arguments).trimmed();
}

// The commit of `ref`, empty when there is none (the tests look at branches that go).
QByteArray idOf(const QString& dir, const QString& ref)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), {"rev-parse", "--verify", "-q", ref});
    process.waitForFinished(30000);
    return process.readAllStandardOutput().trimmed();
}

// The references an undo keeps: full name -> commit.
QMap<QString, QByteArray> keptRefs(const QString& dir)
{
    QMap<QString, QByteArray> refs;
    const QByteArray out = TestSandbox::run(
        dir, {"for-each-ref", "--format=%(refname) %(objectname)", "refs/larkspur/undo/"});
    for (const QByteArray& line : out.split('\n')) {
        const int blank = line.lastIndexOf(' ');
        if (blank > 0)
            refs.insert(QString::fromUtf8(line.left(blank)), line.mid(blank + 1));
    }
    return refs;
}

} // namespace

// Every row of the README's "Undoing" table, through the window: the operation from its button,
// menu or offer, answered in the question box, then undone with the status line's Undo or from
// the list of recent operations, and the repository (and the server) checked with git. Also:
// every question's default is No.
class tst_UndoWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void discardAndUndo_data();
    void discardAndUndo();
    void localBranchDeletionAndUndo_data();
    void localBranchDeletionAndUndo();
    void clearStashAndUndo();
    void forcedPushAndUndo();
    void remoteBranchDeletionAndUndo_data();
    void remoteBranchDeletionAndUndo();
    void returnAndEscapeAnswerNo_data();
    void returnAndEscapeAnswerNo();

private:
    void startOnWork();
    void openBranchViewOfAll();
    void deleteFromChip(const QString& name);
    void pushToOrigin();
    void undoWithButton();
    void undoFromList(const QString& text);
    QString colleague();

    QTemporaryDir scratch;
    // Every text the status line showed since the last undo began: "Undone: ..." stays only for
    // a while, and a slow run may look after it has gone.
    QStringList statusTexts;
    QString base;
    QString server;
    QString work;
};

void tst_UndoWindow::initTestCase()
{
    QVERIFY(scratch.isValid());
    installMessageHandler();
}

// A server with main and topic (one commit ahead of main) and a clone on main with the
// feature-branch workflow, topic tracking its remote branch.
void tst_UndoWindow::init()
{
    QFile::remove(settingsFile());
    complaints().clear();
    base = scratch.path() + QLatin1Char('/') + QTest::currentTestFunction() + QLatin1Char('-')
           + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
    QDir().mkpath(base);
    server = base + QStringLiteral("/server.git");
    work = base + QStringLiteral("/work");
    git(base, {"init", "-q", "--bare", "-b", "main", server});
    git(base, {"clone", "-q", QStringLiteral("file://") + server, work});
    git(work, {"checkout", "-q", "-b", "main"});
    RepoFixture::commitFile(work, QStringLiteral("a.txt"), "line 1\nline 2\nline 3\n", QStringLiteral("one"));
    RepoFixture::commitFile(work, QStringLiteral("b.txt"), "b\n", QStringLiteral("b"));
    git(work, {"push", "-q", "-u", "origin", "main"});
    git(work, {"checkout", "-q", "-b", "topic"});
    RepoFixture::commitFile(work, QStringLiteral("t.txt"), "topic\n", QStringLiteral("topic work"));
    git(work, {"push", "-q", "-u", "origin", "topic"});
    git(work, {"checkout", "-q", "main"});
    git(work, {"config", "workflow.type", "feature-branch"});
    git(work, {"config", "workflow.stableBranch", "main"});
}

void tst_UndoWindow::cleanup()
{
    if (QTest::currentTestFailed())
        shoot(QStringLiteral("failed-") + QTest::currentTestFunction());
    if (theEngine)
        stop();
    QVERIFY2(complaints().isEmpty(), qPrintable(complaints().join(QLatin1Char('\n'))));
}

void tst_UndoWindow::startOnWork()
{
    QVERIFY(start());
    connect(theState, &AppState::statusLineChanged, this,
            [this] { statusTexts << theState->statusLine(); });
    hideHelp();
    // The offer stays until the test clicks it, however slow the run.
    theState->undoController()->setOfferTimeout(600000);
    WindowFixture::openRepository(work);
}

// The branch view showing every branch's commits, local and remote, with their chips.
void tst_UndoWindow::openBranchViewOfAll()
{
    QTRY_VERIFY(inPlace("branchControl"));
    QTRY_VERIFY(item("branchControl")->isEnabled());
    click(item("branchControl"));
    QTRY_COMPARE(mainState(), QStringLiteral("BranchView"));
    QTRY_VERIFY(inPlace("branchViewRange"));
    click(item("branchViewRange"));
    type(QStringLiteral("--all"));
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(!theState->currentBranchLogModel()->reading());
}

// "Delete" from the menu of the branch's chip in the branch view; the question follows.
void tst_UndoWindow::deleteFromChip(const QString& name)
{
    openBranchViewOfAll();
    QTRY_VERIFY(shown("refChip_" + name));
    click(item("refChip_" + name), Qt::RightButton);
    QTRY_VERIFY(settled("refMenuCopy"));
    QTRY_VERIFY(shown("refMenuDelete"));
    click(item("refMenuDelete"));
}

// The current branch pushed to origin from the push view.
void tst_UndoWindow::pushToOrigin()
{
    QTRY_VERIFY(inPlace("pushControl"));
    click(item("pushControl"));
    QTRY_COMPARE(mainState(), QStringLiteral("PushView"));
    QTRY_VERIFY(inPlace("pushRemoteSelected_origin"));
    if (!item("pushRemoteSelected_origin")->property("checked").toBool())
        click(item("pushRemoteSelected_origin"));
    QTRY_VERIFY(item("pushRemoteSelected_origin")->property("checked").toBool());
    QTRY_VERIFY(inPlace("pushButton"));
    click(item("pushButton"));
}

void tst_UndoWindow::undoWithButton()
{
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_VERIFY(inPlace("undoButton"));
    QTRY_VERIFY(item("undoButton")->isEnabled());
    const QString offer = theState->undoOffer();
    statusTexts.clear();
    click(item("undoButton"));
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_VERIFY(statusTexts.contains(QStringLiteral("Undone: ") + offer));
}

// From the settings' list of recent operations, the newest row, which must read `text`.
void tst_UndoWindow::undoFromList(const QString& text)
{
    QTRY_VERIFY(!theState->hasActiveAction());
    click(item("settingsButton"));
    QTRY_VERIFY(settled("settingsUndoList"));
    QAbstractItemModel* model = theState->undoModel();
    QTRY_VERIFY(model->rowCount() > 0);
    QCOMPARE(model->index(0, 0).data(Qt::DisplayRole).toString(), text);
    QTRY_VERIFY(settled("settingsUndo"));
    QVERIFY(item("settingsUndo")->isEnabled());
    statusTexts.clear();
    click(item("settingsUndo"));
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_VERIFY(statusTexts.contains(QStringLiteral("Undone: ") + text));
    QTRY_COMPARE(item("settingsUndo")->property("text").toString(), QStringLiteral("Undone"));
    click(item("settingsClose"));
    QTRY_VERIFY(!shown("settingsUndoList"));
}

QString tst_UndoWindow::colleague()
{
    const QString path = base + QStringLiteral("/colleague");
    if (!QDir(path).exists())
        git(base, {"clone", "-q", QStringLiteral("file://") + server, path});
    return path;
}

// ---- discarding

void tst_UndoWindow::discardAndUndo_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("a file") << QStringLiteral("file");
    QTest::newRow("selected lines") << QStringLiteral("lines");
    QTest::newRow("everything") << QStringLiteral("all");
    QTest::newRow("everything, undone from the list") << QStringLiteral("all from list");
}

void tst_UndoWindow::discardAndUndo()
{
    QFETCH(QString, how);
    const QByteArray changedA = "line 1\nline two\nline 3\n";
    TestSandbox::writeFile(work + QStringLiteral("/a.txt"), changedA);
    TestSandbox::writeFile(work + QStringLiteral("/b.txt"), "b changed\n");
    TestSandbox::writeFile(work + QStringLiteral("/new.txt"), "new\n");
    TestSandbox::writeFile(work + QStringLiteral("/folder/inner.txt"), "inner\n");
    startOnWork();
    openCommitView();
    QTRY_VERIFY(shown("fileRow_a.txt"));

    QString text;
    if (how == QLatin1String("file") || how == QLatin1String("lines")) {
        click(item("fileRow_a.txt"));
        QTRY_VERIFY(shown("lines_a.txt"));
        QQuickItem* linesArea = item("lines_a.txt");
        QQuickItem* file = linesArea->parentItem();
        QTRY_VERIFY(file->property("linesReady").toBool());
        QTRY_VERIFY(!theState->hasActiveAction());
        if (how == QLatin1String("file")) {
            QTRY_VERIFY(inPlace("discardFile"));
            click(item("discardFile"));
            answerQuestion(QStringLiteral("Do you want to discard all local changes to 'a.txt'?"), true);
            text = QStringLiteral("Discarded changes to 'a.txt'");
        } else {
            const int oldLine = lineOf(file, "-line 2");
            const int newLine = lineOf(file, "+line two");
            QVERIFY(oldLine >= 0 && newLine == oldLine + 1);
            clickLine(linesArea, oldLine);
            clickLine(linesArea, newLine, Qt::LeftButton, Qt::ShiftModifier);
            clickLine(linesArea, newLine, Qt::RightButton);
            QTRY_VERIFY(settled("linesRevert"));
            click(item("linesRevert"));
            answerQuestion(QStringLiteral("Do you want to DELETE the changes in the selection?"), true);
            text = QStringLiteral("Discarded lines of 'a.txt'");
        }
        QTRY_COMPARE(TestSandbox::readFile(work + QStringLiteral("/a.txt")), QByteArray("line 1\nline 2\nline 3\n"));
        QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/b.txt")), QByteArray("b changed\n"));
    } else {
        QTRY_VERIFY(inPlace("changesDisplayDiscardAll"));
        click(item("changesDisplayDiscardAll"));
        answerQuestion(QStringLiteral("Do you want to discard/delete all local changes/untracked files?"), true);
        QTRY_COMPARE(git(work, {"status", "--porcelain"}), QByteArray());
        text = QStringLiteral("Discarded all changes");
    }
    QTRY_COMPARE(theState->undoOffer(), text);

    if (how == QLatin1String("all from list"))
        undoFromList(text);
    else
        undoWithButton();
    QTRY_COMPARE(TestSandbox::readFile(work + QStringLiteral("/a.txt")), changedA);
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/b.txt")), QByteArray("b changed\n"));
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/new.txt")), QByteArray("new\n"));
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/folder/inner.txt")), QByteArray("inner\n"));
}

// ---- local branches

void tst_UndoWindow::localBranchDeletionAndUndo_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("from the branch's menu") << QStringLiteral("menu");
    QTest::newRow("offered after a merge") << QStringLiteral("merge");
    QTest::newRow("offered after an update") << QStringLiteral("update");
}

// The branch comes back at its commit, with its upstream.
void tst_UndoWindow::localBranchDeletionAndUndo()
{
    QFETCH(QString, how);
    const QByteArray tip = idOf(work, QStringLiteral("refs/heads/topic"));
    if (how == QLatin1String("update")) {
        // A colleague merged topic on the server; our main is behind.
        const QString other = colleague();
        git(other, {"merge", "-q", "--no-ff", "--no-edit", "origin/topic"});
        git(other, {"push", "-q", "origin", "main"});
        git(work, {"fetch", "-q", "origin"});
    }
    startOnWork();
    if (how == QLatin1String("menu")) {
        deleteFromChip(QStringLiteral("topic"));
        answerQuestion(QStringLiteral("Do you really want to delete the branch 'topic'?"), true);
    } else if (how == QLatin1String("merge")) {
        QTRY_VERIFY(inPlace("mergeControl"));
        click(item("mergeControl"));
        QTRY_COMPARE(mainState(), QStringLiteral("MergeView"));
        QTRY_VERIFY_WITH_TIMEOUT(inPlace("branchMerge_topic"), 30000);
        click(item("branchMerge_topic"));
        answerQuestion(QStringLiteral("Do you want to remove the branch 'topic' ?"), true);
    } else {
        QTRY_VERIFY(inPlace("updateControl"));
        click(item("updateControl"));
        QTRY_COMPARE(mainState(), QStringLiteral("UpdateView"));
        QTRY_VERIFY(inPlace("updateButton"));
        click(item("updateButton"));
        answerQuestion(QStringLiteral("The following branches have been merged:\n\ntopic\n\n"), true);
    }
    QTRY_VERIFY(idOf(work, QStringLiteral("refs/heads/topic")).isEmpty());
    QTRY_VERIFY(!theState->hasActiveAction());
    QCOMPARE(keptRefs(work).values(), QList<QByteArray>{tip});
    QVERIFY(keptRefs(work).firstKey().endsWith(QStringLiteral("/branch/topic")));
    QTRY_COMPARE(theState->undoOffer(), QStringLiteral("Deleted branch 'topic'"));

    undoWithButton();
    QCOMPARE(idOf(work, QStringLiteral("refs/heads/topic")), tip);
    QCOMPARE(git(work, {"config", "branch.topic.merge"}), QByteArray("refs/heads/topic"));
}

// ---- the stash

// The entries come back in their order, with their texts.
void tst_UndoWindow::clearStashAndUndo()
{
    TestSandbox::writeFile(work + QStringLiteral("/a.txt"), "first\n");
    git(work, {"stash", "push", "-q", "-m", "first"});
    TestSandbox::writeFile(work + QStringLiteral("/b.txt"), "second\n");
    git(work, {"stash", "push", "-q", "-m", "second"});
    const QByteArray entries = git(work, {"stash", "list", "--format=%H %gs"});
    startOnWork();
    QTRY_VERIFY(shown("stashButton"));
    QTRY_VERIFY(item("stashButton")->isEnabled());
    click(item("stashButton"));
    QTRY_VERIFY(settled("stashClear"));
    click(item("stashClear"));
    answerQuestion(QStringLiteral("Do you want to clear ALL stashes?"), true);
    QTRY_COMPARE(git(work, {"stash", "list"}), QByteArray());
    QTRY_COMPARE(theState->undoOffer(), QStringLiteral("Cleared the stash (2 entries)"));

    undoWithButton();
    QCOMPARE(git(work, {"stash", "list", "--format=%H %gs"}), entries);
}

// ---- on the server

// The push overwrites what the question was about; the undo puts the old commit back while the
// server still has what the push left.
void tst_UndoWindow::forcedPushAndUndo()
{
    const QByteArray old = idOf(work, QStringLiteral("refs/heads/topic"));
    git(work, {"checkout", "-q", "topic"});
    TestSandbox::writeFile(work + QStringLiteral("/t.txt"), "topic rewritten\n");
    git(work, {"commit", "-q", "-a", "--amend", "-m", "topic rewritten"});
    const QByteArray rewritten = idOf(work, QStringLiteral("HEAD"));
    startOnWork();
    pushToOrigin();
    answerQuestion(QStringLiteral("We detected that there is a remote branch which needs to be overwritten."), true);
    QTRY_COMPARE(idOf(server, QStringLiteral("refs/heads/topic")), rewritten);
    QTRY_VERIFY(!theState->hasActiveAction());
    const QMap<QString, QByteArray> kept = keptRefs(work);
    QCOMPARE(kept.values(), QList<QByteArray>{old});
    QVERIFY2(kept.firstKey().endsWith(QStringLiteral("/push/remotes/origin/topic")), qPrintable(kept.firstKey()));
    const QString text = QStringLiteral("Overwrote 'origin/topic' by a forced push");
    QTRY_COMPARE(theState->undoOffer(), text);

    undoFromList(text);
    QCOMPARE(idOf(server, QStringLiteral("refs/heads/topic")), old);
    QCOMPARE(idOf(work, QStringLiteral("refs/heads/topic")), rewritten); // ours stays here
}

void tst_UndoWindow::remoteBranchDeletionAndUndo_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("recreated");
    QTest::newRow("from the branch's menu") << QStringLiteral("menu") << false;
    QTest::newRow("offered after pushing the stable branch") << QStringLiteral("offer") << false;
    QTest::newRow("created again on the server meanwhile") << QStringLiteral("menu") << true;
}

void tst_UndoWindow::remoteBranchDeletionAndUndo()
{
    QFETCH(QString, how);
    QFETCH(bool, recreated);
    const QByteArray tip = idOf(work, QStringLiteral("refs/heads/topic"));
    if (how == QLatin1String("offer")) {
        git(work, {"merge", "-q", "--no-ff", "--no-edit", "topic"});
        git(work, {"branch", "-q", "-D", "topic"});
    }
    startOnWork();
    if (how == QLatin1String("menu")) {
        deleteFromChip(QStringLiteral("origin/topic"));
        answerQuestion(QStringLiteral("Do you really want to delete the branch 'origin/topic'?"), true);
    } else {
        pushToOrigin();
        answerQuestion(QStringLiteral("The following remote branches have been merged:\n\norigin/topic\n\n"), true);
    }
    QTRY_VERIFY(idOf(server, QStringLiteral("refs/heads/topic")).isEmpty());
    QTRY_VERIFY(!theState->hasActiveAction());
    const QMap<QString, QByteArray> kept = keptRefs(work);
    QCOMPARE(kept.values(), QList<QByteArray>{tip});
    QVERIFY2(kept.firstKey().endsWith(QStringLiteral("/branch/remotes/origin/topic")), qPrintable(kept.firstKey()));
    const QString text = QStringLiteral("Deleted 'origin/topic' on the server");
    QTRY_COMPARE(theState->undoOffer(), text);

    if (!recreated) {
        undoWithButton();
        QCOMPARE(idOf(server, QStringLiteral("refs/heads/topic")), tip);
        return;
    }
    // A colleague's new topic must stay: the undo is refused and says why.
    const QString other = colleague();
    git(other, {"checkout", "-q", "-b", "topic", "origin/main"});
    const QByteArray theirs = RepoFixture::commitFile(other, QStringLiteral("x.txt"), "x\n", QStringLiteral("theirs"));
    git(other, {"push", "-q", "origin", "topic"});
    click(item("undoButton"));
    QTRY_VERIFY_WITH_TIMEOUT(messageOpen(), 30000);
    QVERIFY2(messageText().contains(QStringLiteral("already exists")) || messageText().contains(QStringLiteral("stale info")),
             qPrintable(messageText()));
    QTRY_VERIFY(settled("messageBoxClose"));
    click(item("messageBoxClose"));
    QTRY_VERIFY(!theState->hasActiveAction());
    QCOMPARE(idOf(server, QStringLiteral("refs/heads/topic")), theirs);
}

// ---- the default answer

void tst_UndoWindow::returnAndEscapeAnswerNo_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("key");
    QTest::newRow("delete a branch, Return") << QStringLiteral("delete") << int(Qt::Key_Return);
    QTest::newRow("delete a branch, Escape") << QStringLiteral("delete") << int(Qt::Key_Escape);
    QTest::newRow("discard all, Return") << QStringLiteral("discard") << int(Qt::Key_Return);
    QTest::newRow("merged branches after a push, Return") << QStringLiteral("offer") << int(Qt::Key_Return);
}

// A hasty key never takes the step that loses something; the merged branch is not asked
// about again.
void tst_UndoWindow::returnAndEscapeAnswerNo()
{
    QFETCH(QString, how);
    QFETCH(int, key);
    TestSandbox::writeFile(work + QStringLiteral("/a.txt"), "changed\n");
    if (how == QLatin1String("offer"))
        git(work, {"merge", "-q", "--no-ff", "--no-edit", "topic"});
    const QByteArray topic = idOf(work, QStringLiteral("refs/heads/topic"));
    startOnWork();
    if (how == QLatin1String("delete")) {
        deleteFromChip(QStringLiteral("topic"));
    } else if (how == QLatin1String("discard")) {
        openCommitView();
        // The changes read and shown: the view is laid out as it stays.
        QTRY_VERIFY(shown("fileRow_a.txt"));
        QTRY_VERIFY(!theState->hasActiveAction());
        QTRY_VERIFY(inPlace("changesDisplayDiscardAll"));
        QTRY_VERIFY(item("changesDisplayDiscardAll")->isEnabled());
        click(item("changesDisplayDiscardAll"));
    } else {
        pushToOrigin();
    }
    QTRY_VERIFY_WITH_TIMEOUT(messageOpen(), 30000);
    QTRY_VERIFY2_WITH_TIMEOUT(settled("messageBoxNo"), qPrintable(messageText()), 30000);
    QTRY_VERIFY(item("messageBoxNo")->hasActiveFocus());
    shoot(QStringLiteral("question-") + QTest::currentDataTag());
    keyClick(key);
    QTRY_VERIFY(!messageOpen());
    QTRY_VERIFY(!theState->hasActiveAction());
    QCOMPARE(idOf(work, QStringLiteral("refs/heads/topic")), topic);
    QCOMPARE(idOf(server, QStringLiteral("refs/heads/topic")), topic);
    QCOMPARE(TestSandbox::readFile(work + QStringLiteral("/a.txt")), QByteArray("changed\n"));
    QVERIFY(keptRefs(work).isEmpty());

    if (how == QLatin1String("offer")) {
        // The next push of main does not ask again about the branch kept.
        RepoFixture::commitFile(work, QStringLiteral("c.txt"), "c\n", QStringLiteral("more on main"));
        keyClick(Qt::Key_F5);
        QTRY_VERIFY(!theState->hasActiveAction());
        QTRY_VERIFY(inPlace("pushControl"));
        click(item("pushControl"));
        QTRY_VERIFY(inPlace("pushButton"));
        // The scan for merged branches after the push finds topic again, and asks nothing.
        QSignalSpy scanned(theState, &AppState::newMergedBranches);
        click(item("pushButton"));
        QTRY_COMPARE(idOf(server, QStringLiteral("refs/heads/main")), idOf(work, QStringLiteral("HEAD")));
        QTRY_VERIFY_WITH_TIMEOUT(scanned.count() > 0, 30000);
        QCOMPARE(scanned.first().first().value<QList<QByteArray>>(), QList<QByteArray>{"origin/topic"});
        QTRY_VERIFY(!theState->hasActiveAction());
        QVERIFY(!messageOpen());
    }
}

QTEST_MAIN(tst_UndoWindow)
#include "tst_undowindow.moc"
