#include "windowfixture.h"

#include "gitrepofixture.h"
#include "screen.h"
#include "terminalscreen.h"
#include "testsandbox.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <git2.h>
#include <unistd.h>

using namespace WindowFixture;

namespace {

// Two committed files; a.txt gets changes at its top and its bottom, b.txt one change.
void makeChangedRepository(const QString& dir)
{
    QDir().mkpath(dir);
    TestSandbox::run(dir, {"init", "-q"});
    QByteArray a;
    for (int i = 1; i <= 30; ++i)
        a += "line " + QByteArray::number(i) + "\n";
    TestSandbox::writeFile(dir + "/a.txt", a);
    TestSandbox::writeFile(dir + "/b.txt", "one\ntwo\n");
    TestSandbox::run(dir, {"add", "."});
    TestSandbox::run(dir, {"commit", "-q", "-m", "first"});
    a.replace("line 2\n", "line two\n");
    a.replace("line 28\n", "line twenty-eight\n");
    TestSandbox::writeFile(dir + "/a.txt", a);
    TestSandbox::writeFile(dir + "/b.txt", "one\ntwo\nthree\n");
}

QByteArray git(const QString& dir, const QStringList& arguments)
{
    return TestSandbox::run(dir, arguments);
}

// The files and the inserted and deleted lines of a patch, in its order.
QByteArrayList changedLines(const QByteArray& patch)
{
    QByteArrayList result;
    for (const QByteArray& line : patch.split('\n')) {
        if (line.startsWith("+++ b/"))
            result << line.mid(6);
        else if ((line.startsWith('+') || line.startsWith('-')) && !line.startsWith("+++")
                 && !line.startsWith("---"))
            result << line;
    }
    return result;
}

DiffModel* rowsOf(const QString& display)
{
    QQuickItem* shownDisplay = item(display);
    return shownDisplay ? qobject_cast<DiffModel*>(shownDisplay->property("diffModel").value<QObject*>())
                        : nullptr;
}

int rowOf(DiffModel* model, const QByteArray& path)
{
    for (int row = 0; model && row < model->rowCount(); ++row) {
        if (model->diff(row)->path() == path)
            return row;
    }
    return -1;
}

QStringList screenLines(QObject* terminal)
{
    auto screen = qobject_cast<TerminalScreen*>(terminal);
    return screen && screen->screen() ? screen->screen()->screenText() : QStringList();
}

// Whether a line of the terminal's screen holds `text` (the program's git command lines
// follow the shell's prompt, as if typed there).
bool screenHasLine(QObject* terminal, const QString& text)
{
    for (const QString& line : screenLines(terminal)) {
        if (line.contains(text))
            return true;
    }
    return false;
}

// Asks the shell of the focused terminal for its folder: `pwd` prints it on a line of its own.
bool shellIsIn(QObject* terminal, const QString& folder)
{
    type(QStringLiteral("pwd"));
    keyClick(Qt::Key_Return);
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return QTest::qWaitFor([&] {
        const QStringList lines = screenLines(terminal);
        return lines.contains(folder) || lines.contains(canonical);
    }, 20000);
}

// Takes the addresses the window would open in a browser.
class PageCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commitLinesAndWholeFile();
    void stageAndCommitWithKeyboard();
    void authorAskedBeforeCommit();
    void stageLinesAfterWideCharacters_data();
    void stageLinesAfterWideCharacters();
    void newFileShowsItsLinesOnly();
    void settingsPopupStoresTheAuthor();
    void walkViews();
    void consoleFollowsSelection();
    void badInput_data();
    void badInput();
    void shortcuts();
    void quitWritesSettings_data();
    void quitWritesSettings();
    void settingsSurviveRestart();

private:
    void addRepositoryThroughDialog(const QString& path);
    void closeMessage(const QString& expected);

    QTemporaryDir scratch;
};

void tst_MainWindow::initTestCase()
{
    QVERIFY(scratch.isValid());
    installMessageHandler();
}

void tst_MainWindow::init()
{
    QFile::remove(settingsFile());
    complaints().clear();
}

void tst_MainWindow::cleanup()
{
    if (QTest::currentTestFailed())
        shoot(QStringLiteral("failed-") + QTest::currentTestFunction());
    if (theEngine)
        stop();
    QVERIFY2(complaints().isEmpty(), qPrintable(complaints().join(QLatin1Char('\n'))));
}

// As a user adds a folder: the guide's button, the folder dialog, the folder's path typed.
void tst_MainWindow::addRepositoryThroughDialog(const QString& path)
{
    QTRY_VERIFY(inPlace("guideOpen"));
    click(item("guideOpen"));
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = [] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto found = qobject_cast<QFileDialog*>(widget); found && found->isVisible())
                return found;
        }
        return static_cast<QFileDialog*>(nullptr);
    }()));
    auto edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(edit);
    edit->clear();
    QTest::keyClicks(edit, path);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!dialog->isVisible());
    QTRY_VERIFY(theRepositoryModel->hasSelection());
    QTRY_COMPARE(theRepositoryModel->repository()->pathText(), path + "/");
    QTRY_VERIFY(!theState->hasActiveAction());
}

// The box shows `expected` (in part); Return closes it.
void tst_MainWindow::closeMessage(const QString& expected)
{
    QTRY_VERIFY(messageOpen());
    QVERIFY2(messageText().contains(expected), qPrintable(messageText()));
    QTRY_VERIFY(settled("messageBoxClose"));
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(!messageOpen());
}

void tst_MainWindow::commitLinesAndWholeFile()
{
    const QString repo = scratch.path() + "/changed";
    makeChangedRepository(repo);

    QVERIFY(start());
    hideHelp();
    QTRY_COMPARE(mainState(), QStringLiteral("GuideView"));
    addRepositoryThroughDialog(repo);

    // A repository without a workflow: the chooser offers one; keep none.
    QTRY_VERIFY(shown("workflowCombo"));
    click(item("workflowCancel"));
    QTRY_VERIFY(!shown("workflowCombo"));

    // Select it in the chooser.
    click(item("chooserHead"));
    QTRY_COMPARE(theState->chooserState(), QStringLiteral("open"));
    QTRY_VERIFY(shown("repositoryRow_changed"));
    click(item("repositoryRow_changed"));
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
    QTRY_VERIFY(inPlace("overviewUncommitted"));
    shoot("overview");

    click(item("overviewCommitButton"));
    QTRY_COMPARE(mainState(), QStringLiteral("CommitView"));
    QTRY_VERIFY(inPlace("changesDisplay"));
    QTRY_VERIFY(shown("fileRow_a.txt"));
    // Nothing staged: one list, and the working tree's own diff (as long as the whole diff on a
    // big repository) is not read for it.
    QTRY_VERIFY(theDiffModel->completed());
    QVERIFY(!theState->workDirDiffModel()->busy() && !theState->workDirDiffModel()->completed());

    // Open a.txt and stage the change at its top: the old and the new line.
    click(item("fileRow_a.txt"));
    QTRY_VERIFY(shown("lines_a.txt"));
    QQuickItem* linesArea = item("lines_a.txt");
    QQuickItem* fileA = linesArea->parentItem();
    QTRY_VERIFY(fileA->property("linesReady").toBool());
    QTRY_VERIFY(!theState->hasActiveAction());
    const int oldLine = lineOf(fileA, "-line 2");
    const int newLine = lineOf(fileA, "+line two");
    QVERIFY(oldLine >= 0 && newLine == oldLine + 1);
    clickLine(linesArea, oldLine);
    clickLine(linesArea, newLine, Qt::LeftButton, Qt::ShiftModifier);
    QCOMPARE(fileA->property("firstSelected").toInt(), oldLine);
    QCOMPARE(fileA->property("lastSelected").toInt(), newLine);
    // A re-reading of the file that finds it as it was leaves the selection alone.
    QObject* linesBefore = fileA->property("lines").value<QObject*>();
    theState->diffsUpdateFile("a.txt");
    QTRY_VERIFY(!theState->updatingFiles());
    QTRY_VERIFY(!theState->hasActiveAction());
    QCOMPARE(item("lines_a.txt"), linesArea);
    QCOMPARE(fileA->property("lines").value<QObject*>(), linesBefore);
    QCOMPARE(fileA->property("firstSelected").toInt(), oldLine);
    QCOMPARE(fileA->property("lastSelected").toInt(), newLine);
    clickLine(linesArea, newLine, Qt::RightButton);
    QTRY_VERIFY(settled("linesApply"));
    shoot("commit-lines-menu");
    click(item("linesApply"));

    // a.txt is now partly staged, and the view shows the staged and the unstaged changes.
    QTRY_COMPARE(theDiffModel->roleData(rowOf(theDiffModel, "a.txt"), DiffModel::DiffModelRoleChecked).toInt(),
                 int(FileDiffInterface::PARTLY));
    QTRY_VERIFY(inPlace("workDirDisplay"));
    QTRY_VERIFY(inPlace("stagedDisplay"));
    QTRY_VERIFY(shown("checker_b.txt"));

    // Close a.txt, then stage b.txt whole with its check box in the unstaged list.
    QTRY_VERIFY(!theState->hasActiveAction());
    click(itemIn("workDirDisplay", "fileRow_a.txt"));
    QTRY_VERIFY(!shown("lines_a.txt"));
    QTRY_VERIFY(itemIn("workDirDisplay", "checker_b.txt"));
    click(itemIn("workDirDisplay", "checker_b.txt"));
    QTRY_COMPARE(rowOf(rowsOf("workDirDisplay"), "b.txt"), -1);
    QTRY_VERIFY(rowOf(rowsOf("stagedDisplay"), "b.txt") >= 0);
    shoot("commit-staged");

    click(item("commitTitle"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("Stage a line range and a file");
    click(item("commitBody"));
    type("The body says why.");
    click(item("commitButton"));

    QTRY_COMPARE(git(repo, {"log", "-1", "--format=%B"}).trimmed(),
                 QByteArray("Stage a line range and a file\n\nThe body says why."));
    QCOMPARE(changedLines(git(repo, {"log", "-1", "-p", "--format="})),
             QByteArrayList({"a.txt", "-line 2", "+line two", "b.txt", "+three"}));
    const QByteArray unstaged = git(repo, {"diff"});
    QVERIFY2(unstaged.contains("-line 28\n+line twenty-eight\n"), unstaged.constData());
    QVERIFY2(!unstaged.contains("line two"), unstaged.constData());
    QVERIFY(git(repo, {"diff", "--cached"}).isEmpty());
    QTRY_VERIFY(!theState->hasActiveAction());
}

// The same work with the keys: move between files, stage one whole, go into the other's diff,
// select two lines and stage them, commit from the message.
void tst_MainWindow::stageAndCommitWithKeyboard()
{
    const QString repo = scratch.path() + "/keys";
    makeChangedRepository(repo);
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openCommitView();

    // A click on a file row opens it and gives the list the keyboard; Left closes it again.
    QTRY_VERIFY(shown("fileRow_a.txt"));
    click(item("fileRow_a.txt"));
    QTRY_VERIFY(shown("lines_a.txt"));
    keyClick(Qt::Key_Left);
    QTRY_VERIFY(!shown("lines_a.txt"));

    keyClick(Qt::Key_Down);
    keyClick(Qt::Key_Space); // b.txt, staged whole
    QTRY_COMPARE(theDiffModel->roleData(rowOf(theDiffModel, "b.txt"), DiffModel::DiffModelRoleChecked).toInt(),
                 int(FileDiffInterface::CHECKED));
    QTRY_VERIFY(!theState->hasActiveAction());

    keyClick(Qt::Key_Up);
    keyClick(Qt::Key_Return); // into a.txt's lines, on its first change
    QTRY_VERIFY(shown("lines_a.txt"));
    QQuickItem* fileA = item("lines_a.txt")->parentItem();
    QTRY_VERIFY(fileA->property("linesReady").toBool());
    QTRY_COMPARE(fileA->property("cursorLine").toInt(), lineOf(fileA, "-line 2"));
    keyClick(Qt::Key_Down, Qt::ShiftModifier);
    QCOMPARE(fileA->property("lastSelected").toInt(), lineOf(fileA, "+line two"));
    keyClick(Qt::Key_S);
    QTRY_COMPARE(git(repo, {"diff", "--cached", "--", "a.txt"}).contains("+line two"), true);
    QTRY_VERIFY(inPlace("stagedDisplay"));
    QTRY_VERIFY(!theState->hasActiveAction());

    click(item("commitTitle"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("Keyboard commit");
    keyClick(Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(git(repo, {"log", "-1", "--format=%s"}).trimmed(), QByteArray("Keyboard commit"));
    const QByteArray committed = git(repo, {"show", "--format=", "HEAD"});
    QVERIFY2(committed.contains("+line two\n") && committed.contains("+three\n"), committed.constData());
    QVERIFY2(git(repo, {"diff"}).contains("+line twenty-eight"), committed.constData());
}

// Without an author the form asks for one first; empty fields are named, the answer is stored.
void tst_MainWindow::authorAskedBeforeCommit()
{
    const QString globalConfig = QString::fromLocal8Bit(qgetenv("GIT_CONFIG_GLOBAL"));
    const QByteArray savedConfig = TestSandbox::readFile(globalConfig);
    TestSandbox::writeFile(globalConfig, "[init]\n\tdefaultBranch = main\n");
    const QString repo = scratch.path() + "/author";
    QDir().mkpath(repo);
    TestSandbox::run(repo, {"init", "-q"});
    TestSandbox::writeFile(repo + "/new.txt", "new\n");

    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openCommitView();
    QTRY_VERIFY(shown("checker_new.txt"));
    click(item("checker_new.txt"));
    QTRY_VERIFY(git(repo, {"diff", "--cached", "--name-only"}).contains("new.txt"));
    click(item("commitTitle"));
    type("First");
    click(item("commitButton"));
    QTRY_VERIFY(settled("userDataOk"));
    click(item("userDataOk"));
    QTRY_COMPARE(item("userDataWarning")->property("text").toString(),
                 QStringLiteral("Error: You need to set the field \"Name\" and \"Email\" to continue!"));
    click(item("userDataName"));
    type("Ada Lovelace");
    click(item("userDataOk"));
    QTRY_COMPARE(item("userDataWarning")->property("text").toString(),
                 QStringLiteral("Error: You need to set the field \"Email\" to continue!"));
    click(item("userDataEmail"));
    type("ada@example.org");
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(!shown("userDataOk"));
    QCOMPARE(git(repo, {"config", "user.name"}).trimmed(), QByteArray("Ada Lovelace"));

    // The commit asked for goes on once the author is known.
    QTRY_COMPARE(git(repo, {"log", "-1", "--format=%an <%ae> %s"}).trimmed(),
                 QByteArray("Ada Lovelace <ada@example.org> First"));
    TestSandbox::writeFile(globalConfig, savedConfig);
}

void tst_MainWindow::stageLinesAfterWideCharacters_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ASCII") << QByteArray("plain");
    QTest::newRow("two- and three-byte characters") << QByteArray("\xc3\xa4\xc3\xb6 \xe2\x82\xac");
    QTest::newRow("characters outside the basic plane") << QByteArray("\xf0\x9f\x98\x80\xf0\x9f\x8e\x89");
}

// The lines a user selects are the lines staged, whatever characters come before them.
void tst_MainWindow::stageLinesAfterWideCharacters()
{
    QFETCH(QByteArray, text);
    const QString repo = scratch.path() + "/wide-" + QString::number(qHash(QByteArray(QTest::currentDataTag())));
    QDir().mkpath(repo);
    TestSandbox::run(repo, {"init", "-q"});
    QByteArray before;
    for (int i = 1; i <= 20; ++i)
        before += text + " " + QByteArray::number(i) + "\n";
    TestSandbox::writeFile(repo + "/w.txt", before);
    TestSandbox::run(repo, {"add", "."});
    TestSandbox::run(repo, {"commit", "-q", "-m", "wide"});
    QByteArray after = before;
    after.replace(text + " 2\n", text + " two " + text + "\n");
    after.replace(text + " 18\n", text + " eighteen\n");
    TestSandbox::writeFile(repo + "/w.txt", after);

    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openCommitView();
    QTRY_VERIFY(shown("fileRow_w.txt"));
    click(item("fileRow_w.txt"));
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(shown("lines_w.txt"));
    QQuickItem* file = item("lines_w.txt")->parentItem();
    QTRY_VERIFY(file->property("linesReady").toBool());
    // The second change: its deleted and its inserted line.
    const int deleted = lineOf(file, "-" + QString::fromUtf8(text) + " 18");
    QVERIFY(deleted > 0);
    keyClick(Qt::Key_End);
    while (file->property("cursorLine").toInt() > deleted)
        keyClick(Qt::Key_Up);
    keyClick(Qt::Key_Down, Qt::ShiftModifier);
    keyClick(Qt::Key_Space);
    QTRY_VERIFY(!git(repo, {"diff", "--cached"}).isEmpty());
    QTRY_VERIFY(!theState->hasActiveAction());
    const QByteArray staged = git(repo, {"diff", "--cached"});
    QVERIFY2(staged.contains("-" + text + " 18\n+" + text + " eighteen\n"), staged.constData());
    QVERIFY2(!staged.contains(" two "), staged.constData());
    QVERIFY2(git(repo, {"diff"}).contains("+" + text + " two " + text + "\n"), staged.constData());
}

// An untracked file is shown from its contents; none of its lines can be staged on their own.
void tst_MainWindow::newFileShowsItsLinesOnly()
{
    const QString repo = scratch.path() + "/untracked";
    makeChangedRepository(repo);
    TestSandbox::writeFile(repo + "/new.txt", "first <line> & more\nsecond\n");
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openCommitView();
    QTRY_VERIFY(shown("fileRow_new.txt"));
    click(item("fileRow_new.txt"));
    QTRY_VERIFY(shown("lines_new.txt"));
    QQuickItem* linesArea = item("lines_new.txt");
    QQuickItem* file = linesArea->parentItem();
    QTRY_VERIFY(file->property("linesReady").toBool());
    QVERIFY(lineOf(file, "first <line> & more") >= 0);
    QVERIFY(lineOf(file, "second") >= 0);
    clickLine(linesArea, lineOf(file, "second"), Qt::RightButton);
    QTRY_VERIFY(settled("linesApply"));
    QVERIFY(!item("linesApply")->isEnabled());
    QVERIFY(!item("linesRevert")->isEnabled());
    QVERIFY(item("linesCopy")->isEnabled());
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!shown("linesApply"));
}

// The settings show the repository's author and write a changed one back.
void tst_MainWindow::settingsPopupStoresTheAuthor()
{
    const QString repo = scratch.path() + "/settings";
    makeChangedRepository(repo);
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    click(item("settingsButton"));
    QTRY_VERIFY(settled("settingsName"));
    QCOMPARE(item("settingsName")->property("text").toString(), QStringLiteral("Test User"));
    QCOMPARE(item("settingsEmail")->property("text").toString(), QStringLiteral("test@example.org"));
    click(item("settingsName"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("Grace Hopper");
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!shown("settingsName"));
    QTRY_COMPARE(git(repo, {"config", "user.name"}).trimmed(), QByteArray("Grace Hopper"));
    QCOMPARE(theState->authorName(), QStringLiteral("Grace Hopper"));
}

// Every view of the window once, by the way a user gets there.
void tst_MainWindow::walkViews()
{
    QVERIFY(start());
    // The help overlay greets the first start; a click closes it, F1 brings it back.
    QTRY_VERIFY(shown("helpOverlay"));
    shoot("help");
    click(item("helpOverlay"));
    QTRY_VERIFY(!shown("helpOverlay"));
    keyClick(Qt::Key_F1);
    QTRY_VERIFY(shown("helpOverlay"));
    keyClick(Qt::Key_F1);
    QTRY_VERIFY(!shown("helpOverlay"));

    // Guide, and nothing in the control column without a repository; no console either.
    QTRY_COMPARE(mainState(), QStringLiteral("GuideView"));
    QTRY_VERIFY(inPlace("guideCreate"));
    QVERIFY(!shown("controlColumn"));
    click(item("footerToggle"));
    QVERIFY(!object("footer")->property("open").toBool());
    QVERIFY(!shown("consoleArea"));
    shoot("guide");

    // Create: an empty folder is refused, Cancel goes back, a folder is made a repository.
    click(item("guideCreate"));
    QTRY_COMPARE(mainState(), QStringLiteral("NewRepositoryView"));
    QTRY_VERIFY(inPlace("newRepositoryPath"));
    click(item("newRepositoryCreate"));
    closeMessage(QStringLiteral("Please select a folder where we should create a repository."));
    QCOMPARE(mainState(), QStringLiteral("NewRepositoryView"));
    QTRY_VERIFY(inPlace("newRepositoryCancel"));
    click(item("newRepositoryCancel"));
    QTRY_COMPARE(mainState(), QStringLiteral("GuideView"));

    const QString created = scratch.path() + "/made here";
    QTRY_VERIFY(inPlace("guideCreate"));
    click(item("guideCreate"));
    QTRY_VERIFY(inPlace("newRepositoryPath"));
    click(item("newRepositoryPath"));
    type(created);
    shoot("create");
    click(item("newRepositoryCreate"));
    QTRY_VERIFY(QFileInfo::exists(created + "/.git"));
    QTRY_VERIFY(theRepositoryModel->hasSelection());

    // The new repository has no workflow: choose feature branches.
    QTRY_VERIFY(settled("workflowCombo"));
    QSignalSpy loads(theState, &AppState::startLoadRepositoryStarted);
    keyClick(Qt::Key_Down);
    click(item("workflowSet"));
    QTRY_COMPARE(int(theState->workflow()), int(Git::WorkflowFeatureBranch));
    QTRY_VERIFY(loads.count() >= 1);
    QTRY_VERIFY(!theState->hasActiveAction());
    // What becomes of the new workflow file is left for later.
    QTRY_VERIFY(settled("workflowFileKeep"));
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!shown("workflowFileKeep"));

    // The workflow is kept in a file of the work tree, which is now to be committed.
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
    QTRY_VERIFY(inPlace("overviewUncommitted"));
    QVERIFY(QFileInfo::exists(created + "/.gitworkflow"));
    QTRY_VERIFY(inPlace("controlColumn"));

    // The busy screen, as a long action shows it.
    theState->setProgressName(QStringLiteral("Scanning..."));
    theState->setProgress(40);
    theState->setMainOverlayState(AppState::MainStateScanning);
    QTRY_VERIFY(inPlace("scanningText"));
    QCOMPARE(item("scanningText")->property("text").toString(), QStringLiteral("Scanning..."));
    QCOMPARE(item("scanningProgress")->property("value").toReal(), 40.0);
    shoot("scanning");
    theState->setMainOverlayState(AppState::MainStateStateNone);
    QTRY_VERIFY(inPlace("overviewUncommitted"));

    // Clone: through the chooser's head line to the guide; the address is required, then a
    // clone of a local repository lands in a folder named after it.
    const QString origin = scratch.path() + "/origin.git";
    const QString work = scratch.path() + "/origin-work";
    makeChangedRepository(work);
    TestSandbox::run(scratch.path(), {"clone", "-q", "--bare", work, origin});
    const QString clones = scratch.path() + "/clones";
    QDir().mkpath(clones);

    click(item("chooserHead"));
    QTRY_COMPARE(mainState(), QStringLiteral("GuideView"));
    QTRY_VERIFY(shown("repositoryRow_made here"));
    shoot("chooser");
    QTRY_VERIFY(inPlace("guideClone"));
    click(item("guideClone"));
    QTRY_COMPARE(mainState(), QStringLiteral("CloneRepositoryView"));
    QTRY_VERIFY(inPlace("cloneAddress"));
    click(item("cloneStart"));
    closeMessage(QStringLiteral("Please enter a location to clone from"));
    click(item("cloneFolder"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    keyClick(Qt::Key_Delete);
    click(item("cloneAddress"));
    type(origin);
    click(item("cloneStart"));
    closeMessage(QStringLiteral("Please select a folder where we should create a repository."));
    click(item("cloneFolder"));
    type(clones);
    shoot("clone");
    click(item("cloneStart"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(clones + "/origin/.git"), 30000);
    QTRY_COMPARE(theRepositoryModel->repository()->pathText(), clones + "/origin/");
    QTRY_VERIFY(settled("workflowCombo"));
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));

    // A fresh clone is tidy.
    QTRY_VERIFY(inPlace("overviewAllNeat"));
    QVERIFY(!shown("overviewTasks"));
    shoot("overview-tidy");

    // A change in it shows after a reload, and the commit view lists it.
    TestSandbox::writeFile(clones + "/origin/b.txt", "changed\n");
    keyClick(Qt::Key_F5);
    QTRY_VERIFY(inPlace("overviewUncommitted"));
    openCommitView();
    QTRY_VERIFY(inPlace("changesDisplay"));
    shoot("commit");
    // The control button of the shown view cancels it.
    click(item("commitControl"));
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
}

// The console is a shell in the selected repository's folder. Each repository has its own,
// kept while another one is selected; git's command lines of an operation show in it.
void tst_MainWindow::consoleFollowsSelection()
{
    const QString one = scratch.path() + "/console-one";
    const QString two = scratch.path() + "/console-two";
    makeChangedRepository(one);
    makeChangedRepository(two);
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(one);

    click(item("footerToggle"));
    QObject* first = nullptr;
    QTRY_VERIFY((first = theRepositoryModel->terminal()));
    QTRY_VERIFY(shown("consoleArea"));
    QTRY_VERIFY(qobject_cast<QQuickItem*>(first)->hasActiveFocus());
    QVERIFY2(shellIsIn(first, one), qPrintable(screenLines(first).join('\n')));

    // Another repository: a shell of its own in its folder, the first one hidden.
    openRepositoryDecliningWorkflow(two);
    QObject* second = nullptr;
    QTRY_VERIFY((second = theRepositoryModel->terminal()) && second != first);
    QTRY_VERIFY(qobject_cast<QQuickItem*>(second)->isVisible());
    QVERIFY(!qobject_cast<QQuickItem*>(first)->isVisible());
    QTRY_VERIFY(qobject_cast<QQuickItem*>(second)->hasActiveFocus());
    QVERIFY2(shellIsIn(second, two), qPrintable(screenLines(second).join('\n')));

    // Back to the first: the same shell as before.
    click(item("chooserHead"));
    QTRY_VERIFY(shown("repositoryRow_console-one"));
    click(item("repositoryRow_console-one"));
    QTRY_COMPARE(theRepositoryModel->terminal(), first);
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
    QTRY_VERIFY(!theState->hasActiveAction());
    QVERIFY(qobject_cast<QQuickItem*>(first)->isVisible());
    QVERIFY(!qobject_cast<QQuickItem*>(second)->isVisible());

    // Staging lines and committing write git's command lines into it, not into the other.
    openCommitView();
    QTRY_VERIFY(shown("fileRow_a.txt"));
    click(item("fileRow_a.txt"));
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(shown("lines_a.txt"));
    QTRY_VERIFY(item("lines_a.txt")->parentItem()->property("linesReady").toBool());
    keyClick(Qt::Key_Down, Qt::ShiftModifier);
    keyClick(Qt::Key_Space);
    QTRY_VERIFY(!git(one, {"diff", "--cached"}).isEmpty());
    QTRY_VERIFY2_WITH_TIMEOUT(screenHasLine(first, "git apply --whitespace=nowarn --cached"),
                              qPrintable(screenLines(first).join('\n')), 10000);
    QTRY_VERIFY(!theState->hasActiveAction());
    click(item("commitTitle"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("From the console test");
    keyClick(Qt::Key_Return, Qt::ControlModifier); // the open console covers the button
    QTRY_COMPARE(git(one, {"log", "-1", "--format=%s"}).trimmed(), QByteArray("From the console test"));
    QTRY_VERIFY2_WITH_TIMEOUT(screenHasLine(first, "git commit"), qPrintable(screenLines(first).join('\n')),
                              10000);
    QTRY_VERIFY2(screenHasLine(first, "From the console test"), qPrintable(screenLines(first).join('\n')));
    QVERIFY(!screenHasLine(second, "git apply"));
    QVERIFY(!screenHasLine(second, "git commit"));
}

void tst_MainWindow::badInput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("repository removed on disk") << "removed" << "has no git database";
    QTest::newRow("clone address that does not answer") << "clone" << "Failed to clone";
    QTest::newRow("create where no folder can be made") << "create" << "Failed to create";
}

// Each failure is told in the message box, and the window goes on working.
void tst_MainWindow::badInput()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    const QString base = scratch.path() + "/bad-" + kind;
    QVERIFY(start());
    hideHelp();

    if (kind == "removed") {
        makeChangedRepository(base);
        openRepositoryDecliningWorkflow(base);
        QVERIFY(QDir(base).removeRecursively());
        click(item("chooserHead"));
        QTRY_VERIFY(shown("repositoryRow_bad-removed"));
        click(item("repositoryRow_bad-removed"));
        closeMessage(message);
        QTRY_COMPARE(mainState(), QStringLiteral("UnavailableRepository"));
        QTRY_VERIFY(inPlace("unavailableView"));
        shoot("unavailable");
        QVERIFY(!item("commitControl")->isEnabled());
        // Another repository still opens.
        makeChangedRepository(base + "-other");
        openRepositoryDecliningWorkflow(base + "-other");
        QTRY_VERIFY(inPlace("overviewUncommitted"));
    } else if (kind == "clone") {
        QTRY_VERIFY(inPlace("guideClone"));
        click(item("guideClone"));
        QTRY_VERIFY(inPlace("cloneAddress"));
        click(item("cloneAddress"));
        type("http://127.0.0.1:9/nothing.git");
        click(item("cloneFolder"));
        keyClick(Qt::Key_A, Qt::ControlModifier);
        type(scratch.path());
        click(item("cloneStart"));
        QTRY_VERIFY_WITH_TIMEOUT(messageOpen(), 30000);
        closeMessage(message);
        QTRY_COMPARE(mainState(), QStringLiteral("GuideView"));
        QVERIFY(!QFileInfo::exists(scratch.path() + "/nothing"));
    } else {
        // Below a regular file no folder can be made, whoever runs the test.
        TestSandbox::writeFile(base, "a file");
        QTRY_VERIFY(inPlace("guideCreate"));
        click(item("guideCreate"));
        QTRY_VERIFY(inPlace("newRepositoryPath"));
        click(item("newRepositoryPath"));
        type(base + "/repo");
        keyClick(Qt::Key_Return);
        closeMessage(message);
        QTRY_COMPARE(mainState(), QStringLiteral("GuideView"));
        QVERIFY(!theRepositoryModel->hasSelection());
    }
    // Usable: the guide's buttons answer again.
    if (mainState() == QStringLiteral("GuideView")) {
        QTRY_VERIFY(inPlace("guideCreate"));
        QVERIFY(item("guideCreate")->isEnabled());
        click(item("guideCreate"));
        QTRY_COMPARE(mainState(), QStringLiteral("NewRepositoryView"));
        QTRY_VERIFY(inPlace("newRepositoryCancel"));
        click(item("newRepositoryCancel"));
        QTRY_COMPARE(mainState(), QStringLiteral("GuideView"));
    }
}

void tst_MainWindow::shortcuts()
{
    const QString repo = scratch.path() + "/shortcuts";
    makeChangedRepository(repo);
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);

    QSignalSpy loads(theState, &AppState::startLoadRepositoryStarted);
    keyClick(Qt::Key_F5);
    QTRY_COMPARE(loads.count(), 1);
    QTRY_VERIFY(!theState->hasActiveAction());

    keyClick(Qt::Key_F1);
    QTRY_VERIFY(shown("helpOverlay"));
    QVERIFY(object("helpOverlay")->property("showing").toBool());
    keyClick(Qt::Key_F1);
    QTRY_VERIFY(!shown("helpOverlay"));

    // F3 and F7 open the download page and the issue tracker of the site the build names;
    // without a site they open nothing.
    PageCatcher pages;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &pages, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &pages, "open");
    theState->setDownloadUrl(QString());
    keyClick(Qt::Key_F3);
    keyClick(Qt::Key_F7);
    QTest::qWait(50);
    QCOMPARE(pages.opened, QList<QUrl>());
    theState->setDownloadUrl(QStringLiteral("https://downloads.example.org/larkspur/"));
    keyClick(Qt::Key_F3);
    keyClick(Qt::Key_F7);
    QTRY_COMPARE(pages.opened.size(), 2);
    QCOMPARE(pages.opened.first(), QUrl(QStringLiteral("https://downloads.example.org/larkspur/")));
    QCOMPARE(pages.opened.last(), QUrl(QStringLiteral("https://downloads.example.org/larkspur/issues")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void tst_MainWindow::quitWritesSettings_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Ctrl+Q") << int(Qt::Key_Q);
    QTest::newRow("Ctrl+W") << int(Qt::Key_W);
}

// Quitting ends the event loop with the window's settings already on disk.
void tst_MainWindow::quitWritesSettings()
{
    QFETCH(int, key);
    QVERIFY(start());
    hideHelp();
    window()->resize(900, 700);
    QSignalSpy quit(theEngine, &QQmlEngine::quit);
    keyClick(key, Qt::ControlModifier);
    QTRY_COMPARE(quit.count(), 1);
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("width").toInt(), 900);
    QCOMPARE(settings.value("height").toInt(), 700);
    QCOMPARE(settings.value("showHelpOverlay").toBool(), false);
}

// What the window keeps of itself comes back at the next start.
void tst_MainWindow::settingsSurviveRestart()
{
    const QString repo = scratch.path() + "/restart";
    makeChangedRepository(repo);
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);

    window()->setGeometry(40, 30, 980, 720);
    QTRY_COMPARE(window()->width(), 980);
    // The divider between the chooser and the action area, dragged by the mouse.
    QQuickItem* handle = item("verticalHandle");
    const QPoint from = scenePoint(handle);
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window(), from + QPoint(-5 * step, 0));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, from + QPoint(-50, 0));
    const qreal dividerAt = handle->x();
    QVERIFY2(dividerAt < from.x() - 30, qPrintable(QString::number(dividerAt)));

    // The console opens with a shell of this repository.
    click(item("footerToggle"));
    QTRY_VERIFY(theRepositoryModel->terminal() != nullptr);
    QTRY_VERIFY(shown("consoleArea"));

    openCommitView();
    QVERIFY(clickToFocus(item("commitTitle")));
    type("Kept over a restart");
    QTRY_COMPARE(item("commitTitle")->property("text").toString(), QStringLiteral("Kept over a restart"));
    shoot("console");

    stop();
    QVERIFY(start());
    QVERIFY(!shown("helpOverlay"));
    QCOMPARE(window()->geometry(), QRect(40, 30, 980, 720));
    QCOMPARE(item("verticalHandle")->x(), dividerAt);
    QVERIFY(object("footer")->property("open").toBool());
    QTRY_VERIFY(theRepositoryModel->terminal() != nullptr);
    QTRY_VERIFY(shown("consoleArea"));
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
    openCommitView();
    QTRY_VERIFY(!theState->hasActiveAction());
    QCOMPARE(item("commitTitle")->property("text").toString(), QStringLiteral("Kept over a restart"));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    git_libgit2_init();
    tst_MainWindow test;
    const int result = QTest::qExec(&test, argc, argv);
    git_libgit2_shutdown();
    return result;
}

#include "tst_mainwindow.moc"
