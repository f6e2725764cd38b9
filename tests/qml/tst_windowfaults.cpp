/*
 * Drives the program's real window the way a user would, with simulated clicks, keys, drags and
 * hovers, and then checks the repository with the git command line. The tests start from a fresh
 * repository under one scratch directory, call start() to bring up the window, usually hide the
 * help and open the repository, and act through the fixture helpers. They wait with QTRY_ macros
 * for the state object to report no active action before they check results. init() clears
 * settings and complaints; cleanup() screenshots failures, stops a running window, puts back any
 * global git configuration that forgetGlobalAuthor() replaced, and fails on any collected
 * complaint.
 */
#include "windowfixture.h"

#include "cursor.h"
#include "gitrepofixture.h"
#include "logger.h"
#include "logmodel.h"
#include "screen.h"
#include "statusicons.h"
#include "terminalscreen.h"
#include "text.h"
#include "testsandbox.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <git2.h>

#include <memory>

using namespace WindowFixture;

// Faults a new user met in the window, each driven the way they met it: with the mouse and
// the keys in the real window, checked in the repository with git afterwards.
namespace {

// Runs git with `dir` as its working directory, feeding `input` on standard input; tests compare
// the returned bytes with git's expected output.
QByteArray git(const QString& dir, const QStringList& arguments, const QByteArray& input = QByteArray())
{
    return TestSandbox::run(dir, arguments, input);
}

// A repository on main with one commit of a.txt (ten lines).
void makeRepository(const QString& dir)
{
    // mkpath also creates missing parents, so git init can run in a directory that did not exist
    // yet.
    QDir().mkpath(dir);
    git(dir, {"init", "-q"});
    QByteArray text;
    for (int i = 1; i <= 10; ++i)
        text += "line " + QByteArray::number(i) + "\n";
    RepoFixture::commitFile(dir, "a.txt", text, "first");
}

QByteArray currentBranch(const QString& dir)
{
    // With --abbrev-ref, git prints the branch name, for example "topic". Trimming removes the
    // newline so results compare with plain byte strings.
    return git(dir, {"rev-parse", "--abbrev-ref", "HEAD"}).trimmed();
}

// Whether an item the user can see shows `fragment` in its text (tool tips and popups too).
bool textShown(const QString& fragment)
{
    // Only items that are effectively visible count, so text in closed or hidden items never
    // matches.
    for (QQuickItem* candidate : allItems(window()->contentItem())) {
        if (!effectivelyVisible(candidate))
            continue;
        const QVariant text = candidate->property("text");
        // Items with no text property give an invalid variant and are skipped, as are non-string
        // texts.
        if (text.type() == QVariant::String && text.toString().contains(fragment))
            return true;
    }
    return false;
}

QStringList screenLines(QObject* terminal)
{
    auto screen = qobject_cast<TerminalScreen*>(terminal);
    // Gives an empty list while the console does not exist yet, so QTRY waits keep polling instead
    // of dereferencing null.
    return screen && screen->screen() ? screen->screen()->screenText() : QStringList();
}

// The console's cursor line lies inside the part of the console that is shown.
bool cursorLineInView(QObject* terminal)
{
    auto item = qobject_cast<TerminalScreen*>(terminal);
    auto flickable = item ? item->property("flickable").value<QQuickItem*>() : nullptr;
    if (!flickable)
        return false;
    const Screen* screen = item->screen();
    const qreal lineHeight = item->property("lineHeight").toReal();
    const int line = screen->contentHeight() - screen->height() + screen->currentCursor()->y();
    const qreal top = line * lineHeight;
    const qreal shownFrom = flickable->property("contentY").toReal();
    // The whole line must lie between contentY and contentY plus the flickable's height, with half
    // a pixel of slack at each edge for rounding.
    if (top < shownFrom - 0.5 || top + lineHeight > shownFrom + flickable->height() + 0.5)
        return false;
    // And the line is drawn there: the prompt's text is one of the segments shown.
    for (const Text* segment : screen->visibleTextSegments()) {
        if (segment->line() == line)
            return true;
    }
    return false;
}

// Drags the item named `name` by `offset` with the mouse.
void drag(const QString& name, const QPoint& offset)
{
    // The press and release go through the window, so whatever item handles the mouse at that
    // point receives them.
    QQuickItem* handle = item(name);
    const QPoint from = scenePoint(handle);
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, from);
    // Ten intermediate moves make the handler see a drag, not a jump; with an offset of (0, 200)
    // the first move goes to from + (0, 20).
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(window(), from + offset * step / 10);
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, from + offset);
}

// Moves the mouse onto `target`, as a user does to read its tool tip.
void hover(QQuickItem* target)
{
    // Waits until the target exists and is visible before moving, because tool tips only appear on
    // shown items.
    QTRY_VERIFY(target && effectivelyVisible(target));
    const QPoint point = scenePoint(target);
    // Stepping one pixel below first makes the final move a real change of position, even when the
    // mouse already rests on the target.
    QTest::mouseMove(window(), point + QPoint(0, 1));
    QTest::mouseMove(window(), point);
}

} // namespace

// QTest runs the private slots as test functions in declaration order, and each slot ending in
// _data supplies the rows of the slot with the same name.
class tst_WindowFaults : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void discardKeepsStagedChanges_data();
    void discardKeepsStagedChanges();
    void commitFormIsTheCommitState();
    void fixupAsksBeforeReplacingTheForm_data();
    void fixupAsksBeforeReplacingTheForm();
    void consoleTakesEveryKey();
    void addRemoteNeedsNameAndAddress_data();
    void addRemoteNeedsNameAndAddress();
    void reloadOfUninitialisedSubmodule();
    void finishedTexts();
    void consoleKeepsCursorInView_data();
    void consoleKeepsCursorInView();
    void authorPopupSaysWhereItStores_data();
    void authorPopupSaysWhereItStores();
    void firstCommitOnStableBranch();
    void statusIconsSayWhy_data();
    void statusIconsSayWhy();
    void mergeViewShowsWholeBranchNames();
    void removedRepositoryLeavesNoBranch();
    void workflowFileChoice_data();
    void workflowFileChoice();
    void extraCommitHeadersLoggedOnce();

private:
    // Creates a repository named after `name` and the current data tag, so every row of a
    // data-driven test gets its own directory.
    QString newRepository(const QString& name);
    // Leaves the user's global git configuration without an author until cleanup().
    void forgetGlobalAuthor();

    // Holds every repository of the run. It stays for the whole run, which is why directory names
    // must differ between tests and rows.
    QTemporaryDir scratch;
    // Empty means there is nothing to put back in cleanup().
    QByteArray savedGlobalConfig;
};

void tst_WindowFaults::initTestCase()
{
    // Every repository lives under this directory, so nothing can run if it could not be created.
    QVERIFY(scratch.isValid());
    installMessageHandler();
}

void tst_WindowFaults::init()
{
    // Without a settings file, each test starts like a first run. commitFormIsTheCommitState
    // relies on the file surviving its own stop() and start(), which happens inside one test.
    QFile::remove(settingsFile());
    complaints().clear();
}

void tst_WindowFaults::cleanup()
{
    // The screenshot name is "failed-" plus the test function, for example
    // "failed-consoleTakesEveryKey".
    if (QTest::currentTestFailed())
        shoot(QStringLiteral("failed-") + QTest::currentTestFunction());
    // A failed QVERIFY returns early from the test body, so the window may still be running here.
    if (theEngine)
        stop();
    // Restoring happens after stop(), so the window no longer runs while the global configuration
    // changes back.
    if (!savedGlobalConfig.isEmpty()) {
        TestSandbox::writeFile(QString::fromLocal8Bit(qgetenv("GIT_CONFIG_GLOBAL")), savedGlobalConfig);
        savedGlobalConfig.clear();
    }
    // A test whose steps all passed still fails if anything was complained about, with every
    // complaint joined into the failure message.
    QVERIFY2(complaints().isEmpty(), qPrintable(complaints().join(QLatin1Char('\n'))));
}

QString tst_WindowFaults::newRepository(const QString& name)
{
    // Spaces in the tag become hyphens, so "a partly staged file" under "discard" gives the
    // directory "discard-a-partly-staged-file".
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-'));
    const QString dir = scratch.path() + QLatin1Char('/') + name + (tag.isEmpty() ? QString() : QLatin1Char('-') + tag);
    makeRepository(dir);
    return dir;
}

void tst_WindowFaults::forgetGlobalAuthor()
{
    // GIT_CONFIG_GLOBAL names the file git reads as its global configuration, so the tests never
    // touch a real user's file.
    const QString globalConfig = QString::fromLocal8Bit(qgetenv("GIT_CONFIG_GLOBAL"));
    savedGlobalConfig = TestSandbox::readFile(globalConfig);
    // Keeps only the default branch setting, so git has no user.name or user.email and the window
    // must ask for an author.
    TestSandbox::writeFile(globalConfig, "[init]\n\tdefaultBranch = main\n");
}

void tst_WindowFaults::discardKeepsStagedChanges_data()
{
    QTest::addColumn<QString>("path");
    // "." is the whole work tree, discarded with the Discard all button rather than through a
    // single file.
    QTest::newRow("Discard all") << ".";
    QTest::newRow("a partly staged file") << "a.txt";
    QTest::newRow("a staged new file") << "new.txt";
}

// The work-tree list beside the staged one discards what is not staged, and only that.
void tst_WindowFaults::discardKeepsStagedChanges()
{
    QFETCH(QString, path);
    const QString repo = newRepository("discard");
    // a.txt gets a staged change ("line two") and then an unstaged one ("line nine"). new.txt is
    // staged as "new\n" and then gets an unstaged "more" line.
    QByteArray a = TestSandbox::readFile(repo + "/a.txt");
    a.replace("line 2\n", "line two\n");
    TestSandbox::writeFile(repo + "/a.txt", a);
    TestSandbox::writeFile(repo + "/new.txt", "new\n");
    git(repo, {"add", "a.txt", "new.txt"});
    a.replace("line 9\n", "line nine\n");
    TestSandbox::writeFile(repo + "/a.txt", a);
    TestSandbox::writeFile(repo + "/new.txt", "new\nmore\n");
    // The untracked file shows whether a discard also removes files git does not track.
    TestSandbox::writeFile(repo + "/untracked.txt", "untracked\n");
    // Snapshots of the index and of the staged diff, which every row must leave unchanged.
    const QByteArray index = git(repo, {"ls-files", "-s"});
    const QByteArray staged = git(repo, {"diff", "--cached"});

    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openCommitView();
    QTRY_VERIFY(inPlace("workDirDisplay"));
    QTRY_VERIFY(itemIn("workDirDisplay", "fileRow_a.txt"));
    // The discard starts only once loading has finished, so the rows clicked belong to the
    // finished list.
    QTRY_VERIFY(!theState->hasActiveAction());
    if (path == ".") {
        click(itemIn("workDirDisplay", "workDirDisplayDiscardAll"));
        answerQuestion("discard", true);
    } else {
        // Selecting the row first makes the per-file discard button appear.
        click(itemIn("workDirDisplay", "fileRow_" + path));
        QTRY_VERIFY(shown("discardFile"));
        click(itemIn("workDirDisplay", "discardFile"));
        answerQuestion(path, true);
    }
    QTRY_VERIFY(!theState->hasActiveAction());

    QCOMPARE(git(repo, {"ls-files", "-s"}), index);
    QCOMPARE(git(repo, {"diff", "--cached"}), staged);
    const QByteArray unstaged = git(repo, {"diff", "--name-only"});
    if (path == ".") {
        QCOMPARE(git(repo, {"status", "--porcelain"}), QByteArray("M  a.txt\nA  new.txt\n"));
    } else {
        // A single-file discard clears only that path's unstaged change; the other file keeps its
        // own, and the untracked file stays.
        QVERIFY2(!unstaged.contains(path.toUtf8()), unstaged.constData());
        QVERIFY2(unstaged.contains(path == "a.txt" ? "new.txt" : "a.txt"), unstaged.constData());
        QVERIFY(QFileInfo::exists(repo + "/untracked.txt"));
    }
    // new.txt loses its "more" line unless only a.txt was discarded.
    QCOMPARE(TestSandbox::readFile(repo + "/new.txt"), path == "a.txt" ? QByteArray("new\nmore\n") : QByteArray("new\n"));
}

// The branch box, its name, the title and the body shown are what a commit uses, also after a
// restart.
void tst_WindowFaults::commitFormIsTheCommitState()
{
    const QString repo = newRepository("form");
    // The change is left unstaged; the test stages it later through the window.
    TestSandbox::writeFile(repo + "/a.txt", "changed\n");
    // Recorded so the end can show that the commit went to the new branch and left main where it
    // was.
    const QByteArray mainBefore = RepoFixture::revParse(repo, "main");
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openCommitView();
    click(item("commitBranchCheck"));
    // Checking the box enables the branch name field; typing before that would go nowhere.
    QTRY_VERIFY(item("commitBranchName")->isEnabled());
    QVERIFY(clickToFocus(item("commitBranchName")));
    type("topic");
    QVERIFY(clickToFocus(item("commitTitle")));
    // Ctrl+A selects any text already in the title, so typing replaces it rather than appending.
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("Kept with its branch");
    QVERIFY(clickToFocus(item("commitBody")));
    type("And its body.");
    // The controller holds what the form shows before any commit.
    QCOMPARE(theState->commitBranchCheckBoxStatus(), true);
    QCOMPARE(theState->commitBranch(), QStringLiteral("topic"));
    QCOMPARE(theState->commitTitle(), QStringLiteral("Kept with its branch"));

    // Stopping and starting again within one test keeps the settings file, so the form must come
    // back from saved state.
    stop();
    QVERIFY(start());
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
    QTRY_VERIFY(!theState->hasActiveAction());
    openCommitView();
    QVERIFY(item("commitBranchCheck")->property("checked").toBool());
    QCOMPARE(item("commitBranchName")->property("text").toString(), QStringLiteral("topic"));
    QCOMPARE(item("commitTitle")->property("text").toString(), QStringLiteral("Kept with its branch"));
    QTRY_VERIFY(inPlace("changesDisplaySelectAll"));
    click(item("changesDisplaySelectAll"));
    // Waits until git itself sees the staged change before committing.
    QTRY_VERIFY(!git(repo, {"diff", "--cached"}).isEmpty());
    QTRY_VERIFY(!theState->hasActiveAction());
    click(item("commitButton"));

    // The commit created the branch "topic" and switched to it.
    QTRY_COMPARE(currentBranch(repo), QByteArray("topic"));
    // %B is the full message: the title, an empty line, then the body.
    QTRY_COMPARE(git(repo, {"log", "-1", "--format=%B", "topic"}).trimmed(),
                 QByteArray("Kept with its branch\n\nAnd its body."));
    QCOMPARE(RepoFixture::revParse(repo, "main"), mainBefore);
}

void tst_WindowFaults::fixupAsksBeforeReplacingTheForm_data()
{
    QTest::addColumn<QString>("field");
    QTest::newRow("a title typed") << "commitTitle";
    QTest::newRow("only a body typed") << "commitBody";
}

// What the user typed into the commit form and has not committed is replaced only on yes.
void tst_WindowFaults::fixupAsksBeforeReplacingTheForm()
{
    QFETCH(QString, field);
    const QString repo = newRepository("fixup");
    // A second commit gives HEAD a commit to fix up. Its first eight hex digits name the commit's
    // row item.
    RepoFixture::commitFile(repo, "b.txt", "b\n", "second");
    const QString id = QString::fromUtf8(git(repo, {"rev-parse", "HEAD"}).left(8));
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openCommitView();
    // Only the field chosen by the row gets text, so a body alone must also count as typed.
    QVERIFY(clickToFocus(item(field)));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("My own words");

    click(item("branchControl"));
    QTRY_COMPARE(mainState(), QStringLiteral("BranchView"));
    QTRY_VERIFY(inPlace("commitId_" + id));
    // A right click opens the commit's menu with the fixup entry.
    click(item("commitId_" + id), Qt::RightButton);
    QTRY_VERIFY(settled("commitMenuFixup"));
    click(item("commitMenuFixup"));
    // Declining must leave the user in the branch view with the form untouched.
    answerQuestion("replace it with the fixup text?", false);
    QCOMPARE(mainState(), QStringLiteral("BranchView"));

    openCommitView();
    QCOMPARE(item(field)->property("text").toString(), QStringLiteral("My own words"));
}

// While the console has the keyboard, every key is the shell's: the window's shortcuts wait
// until Shift+Escape gives the keyboard back.
void tst_WindowFaults::consoleTakesEveryKey()
{
    const QString repo = newRepository("console-keys");
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    // In the push view the plain key A opens the add-remote box, so a typed "a" reaching the
    // window would show.
    click(item("pushControl"));
    QTRY_COMPARE(mainState(), QStringLiteral("PushView"));
    QTRY_VERIFY(inPlace("pushAddRemoteButton"));

    click(item("footerToggle"));
    QObject* terminal = nullptr;
    // The console object appears only after the footer opens, so it is polled for.
    QTRY_VERIFY((terminal = theRepositoryModel->terminal()));
    auto console = qobject_cast<QQuickItem*>(terminal);
    QTRY_VERIFY(console->hasActiveFocus());
    // Both spies count shortcuts that would have fired; they must stay at zero while the console
    // has the keys.
    QSignalSpy quit(theEngine, &QQmlEngine::quit);
    QSignalSpy loads(theState, &AppState::startLoadRepositoryStarted);

    type("echo abc");
    keyClick(Qt::Key_Return);
    // Twenty seconds leaves the shell time to start before its first output is expected.
    QTRY_VERIFY2_WITH_TIMEOUT(screenLines(terminal).contains("abc"), qPrintable(screenLines(terminal).join('\n')), 20000);
    // The "a" in "abc" went to the shell, so the add-remote box never opened.
    QVERIFY(!shown("addRemoteBalloon"));

    // bash's Ctrl+W deletes a word; F5 and F1 are keys of the shell's programs.
    type("echo one two");
    // If the shell gets Ctrl+W, the word "two" is deleted and the output is the line "one".
    keyClick(Qt::Key_W, Qt::ControlModifier);
    keyClick(Qt::Key_Return);
    QTRY_VERIFY2_WITH_TIMEOUT(screenLines(terminal).contains("one"), qPrintable(screenLines(terminal).join('\n')), 20000);
    keyClick(Qt::Key_F5);
    keyClick(Qt::Key_F1);
    keyClick(Qt::Key_U, Qt::ControlModifier); // whatever the shell made of them
    type("echo done");
    keyClick(Qt::Key_Return);
    QTRY_VERIFY2_WITH_TIMEOUT(screenLines(terminal).contains("done"), qPrintable(screenLines(terminal).join('\n')), 20000);
    QTRY_VERIFY(!theState->hasActiveAction());
    QCOMPARE(quit.count(), 0);
    QCOMPARE(loads.count(), 0);
    QVERIFY(!shown("helpOverlay"));
    QVERIFY(console->hasActiveFocus());
    QCOMPARE(git(repo, {"remote"}), QByteArray());

    // The way out; then the keys are the window's again.
    keyClick(Qt::Key_Escape, Qt::ShiftModifier);
    QTRY_VERIFY(!console->hasActiveFocus());
    // With the console released, A opens the add-remote name field again and Escape closes it.
    keyClick(Qt::Key_A);
    QTRY_VERIFY(settled("addRemoteName"));
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!shown("addRemoteName"));
    // F5 now reaches the window and starts exactly one load.
    keyClick(Qt::Key_F5);
    QTRY_COMPARE(loads.count(), 1);
    QTRY_VERIFY(!theState->hasActiveAction());
}

void tst_WindowFaults::addRemoteNeedsNameAndAddress_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    QTest::newRow("no name") << "" << "/srv/git/project.git" << "Please enter a remote name.";
    QTest::newRow("no address") << "upstream" << "" << "Please enter the address of the remote.";
    // A name and an address made only of blanks count as empty, and the name is checked first, so
    // its message comes up.
    QTest::newRow("blanks only") << "  " << " " << "Please enter a remote name.";
}

void tst_WindowFaults::addRemoteNeedsNameAndAddress()
{
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, message);
    const QString repo = newRepository("remote");
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    click(item("pushControl"));
    QTRY_VERIFY(inPlace("pushAddRemoteButton"));
    click(item("pushAddRemoteButton"));
    QTRY_VERIFY(settled("addRemoteName"));
    type(name);
    QVERIFY(clickToFocus(item("addRemoteAddress")));
    type(address);
    click(item("addRemoteOk"));
    // The expected message must appear and be closed before the repository is checked.
    closeMessage(message);
    // No remote was added, since git lists none.
    QCOMPARE(git(repo, {"remote"}), QByteArray());
    // What was typed is still there to be mended.
    QVERIFY(shown("addRemoteName"));
    // The address comes back exactly as typed, blanks included.
    QCOMPARE(item("addRemoteAddress")->property("text").toString(), address);
}

// A submodule that was never initialised is shown as not available, also after F5, and no
// error is reported: there is nothing wrong with it.
void tst_WindowFaults::reloadOfUninitialisedSubmodule()
{
    const QString sub = newRepository("library");
    const QString super = newRepository("super");
    // The submodule is committed in "super", so a clone of it records the submodule but does not
    // initialise it.
    git(super, {"submodule", "add", "-q", sub, "library"});
    git(super, {"commit", "-q", "-m", "library"});
    const QString clone = scratch.path() + "/super-clone";
    // A plain clone without submodule options leaves "library" uninitialised.
    git(scratch.path(), {"clone", "-q", super, clone});

    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(clone);
    // The clone's top-level row has one child, the submodule.
    QTRY_VERIFY(theRepositoryModel->rowCount(theRepositoryModel->index(0, 0)) == 1);
    click(item("chooserHead"));
    QTRY_VERIFY(shown("repositoryRow_super-clone"));
    // A click selects the repository (and closes the list); opened again, Right unfolds it.
    click(item("repositoryRow_super-clone"));
    QTRY_VERIFY(!theState->hasActiveAction());
    // An empty chooser state means the repository list has closed.
    QTRY_COMPARE(theState->chooserState(), QString());
    click(item("chooserHead"));
    QTRY_VERIFY(shown("repositoryRow_super-clone"));
    // Right unfolds the selected repository's row so its submodule row appears.
    keyClick(Qt::Key_Right);
    QTRY_VERIFY(shown("repositoryRow_library"));
    click(item("repositoryRow_library"));
    QTRY_COMPARE(mainState(), QStringLiteral("UnavailableRepository"));
    QTRY_VERIFY(inPlace("unavailableView"));
    QTRY_VERIFY(!theState->hasActiveAction());
    QVERIFY(!messageOpen());

    // The spy starts after the first load, so it counts only the load that F5 starts.
    QSignalSpy loads(theState, &AppState::startLoadRepositoryStarted);
    keyClick(Qt::Key_F5);
    QTRY_COMPARE(loads.count(), 1);
    QTRY_VERIFY(!theState->hasActiveAction());
    QVERIFY2(!messageOpen(), qPrintable(messageText()));
    QCOMPARE(mainState(), QStringLiteral("UnavailableRepository"));
    QVERIFY(inPlace("unavailableView"));
}

// The help says what the program is for, the welcome names it, the workflow chooser explains
// its choices, and the status line speaks of folders, not of addresses.
void tst_WindowFaults::finishedTexts()
{
    QVERIFY(start());
    // The help opens by itself on this start because init() removed the settings file.
    QTRY_VERIFY(shown("helpOverlay"));
    const QString help = propertyOf("helpIntroduction", "text").toString();
    // The introduction must name the program and mention commits and starting.
    QVERIFY2(help.contains("Larkspur") && help.contains("commit") && help.contains("Start"), qPrintable(help));
    hideHelp();
    QTRY_VERIFY(inPlace("guideWelcome"));
    QVERIFY(propertyOf("guideWelcome", "text").toString().startsWith("Welcome to Larkspur"));

    const QString repo = newRepository("texts");
    // Opening the folder straight through the state object brings up the workflow chooser without
    // the open dialog.
    theState->openRepositoryFolder(QUrl::fromLocalFile(repo).toString());
    QTRY_VERIFY(settled("workflowCombo"));
    // Each of the four explanations must be visible, more than twenty characters longer than its
    // choice's name, and laid out on one line.
    for (const QString& choice : {"No workflow", "feature-branch", "git-flow", "better-zip"}) {
        QQuickItem* line = item("workflowExplanation_" + choice);
        QVERIFY2(line && effectivelyVisible(line), qPrintable(choice));
        QVERIFY2(line->property("text").toString().size() > choice.size() + 20, qPrintable(choice));
        QCOMPARE(line->property("lineCount").toInt(), 1);
    }
    // Escape declines the workflow choice, which ends the open.
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!theState->hasActiveAction());
    const QString status = propertyOf("statusLine", "text").toString();
    // The status line must show the plain folder path, not a file: URL made from it.
    QVERIFY2(status.contains(repo) && !status.contains("file:"), qPrintable(status));
}

void tst_WindowFaults::consoleKeepsCursorInView_data()
{
    QTest::addColumn<int>("drag");
    QTest::addColumn<int>("linesBefore");
    // A positive drag moves the handle down and makes the console smaller; a negative one makes it
    // larger. 60 lines before fill the console with output first.
    QTest::newRow("made smaller") << 200 << 0;
    QTest::newRow("made smaller after output") << 200 << 60;
    QTest::newRow("made larger") << -150 << 0;
    QTest::newRow("made larger after output") << -150 << 60;
}

// Whatever size the drag handle gives the console, the line being typed stays in view.
void tst_WindowFaults::consoleKeepsCursorInView()
{
    QFETCH(int, drag);
    QFETCH(int, linesBefore);
    const QString repo = newRepository("console-size");
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    click(item("footerToggle"));
    QObject* terminal = nullptr;
    QTRY_VERIFY((terminal = theRepositoryModel->terminal()));
    const Screen* screen = qobject_cast<TerminalScreen*>(terminal)->screen();
    QTRY_VERIFY(qobject_cast<QQuickItem*>(terminal)->hasActiveFocus());
    // With 60 lines, "seq 101 160" prints numbers that cannot be confused with the prompt; the
    // wait is for its last number, 160.
    type(linesBefore ? QStringLiteral("seq 101 %1").arg(100 + linesBefore) : QStringLiteral("echo ready"));
    keyClick(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(screenLines(terminal).contains(linesBefore ? QString::number(100 + linesBefore) : "ready"), 20000);
    QTRY_VERIFY(cursorLineInView(terminal));

    // The console's row count before the drag shows that the drag really changed its size.
    const int rowsBefore = screen->height();
    ::drag(QStringLiteral("horizontalHandle"), QPoint(0, drag));
    QTRY_VERIFY(drag > 0 ? screen->height() < rowsBefore : screen->height() > rowsBefore);
    QTRY_VERIFY(cursorLineInView(terminal));

    // The drag took the keyboard away, so clicking the console hands the keys back to the shell.
    click(item("consoleArea"));
    type("seq 1 40");
    keyClick(Qt::Key_Return);
    QTRY_VERIFY_WITH_TIMEOUT(screenLines(terminal).contains("40"), 20000);
    // The prompt after the output: the cursor is below the last number.
    QTRY_VERIFY(screenLines(terminal).indexOf("40") < screen->currentCursor()->y());
    QTRY_VERIFY2(cursorLineInView(terminal), qPrintable(screenLines(terminal).join('\n')));
}

void tst_WindowFaults::authorPopupSaysWhereItStores_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("scope");
    // `choice` is the popup's option item, and `scope` is the matching git config flag used to
    // read the stored author.
    QTest::newRow("this repository") << "userDataThisRepository" << "--local";
    QTest::newRow("all repositories") << "userDataAllRepositories" << "--global";
}

// The author popup says where it keeps the name and the e-mail, lets the user choose, keeps
// them there, and then makes the commit the user asked for.
void tst_WindowFaults::authorPopupSaysWhereItStores()
{
    QFETCH(QString, choice);
    QFETCH(QString, scope);
    const QString repo = newRepository("author");
    // With no author known, pressing commit must bring up the author popup.
    forgetGlobalAuthor();
    TestSandbox::writeFile(repo + "/a.txt", "changed\n");
    // The change is staged beforehand, so the popup is the only thing between the button and the
    // commit.
    git(repo, {"add", "a.txt"});

    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    openCommitView();
    QVERIFY(clickToFocus(item("commitTitle")));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("By a new author");
    click(item("commitButton"));
    QTRY_VERIFY(settled("userDataOk"));
    QVERIFY(textShown("global git configuration"));
    QVERIFY(item(choice));
    click(item(choice));
    QVERIFY(clickToFocus(item("userDataName")));
    type("Ada Lovelace");
    QVERIFY(clickToFocus(item("userDataEmail")));
    type("ada@example.org");
    click(item("userDataOk"));
    QTRY_VERIFY(!shown("userDataOk"));

    // The other scope must not hold the name; git config exits with 1 when the key is missing.
    const QString other = scope == "--local" ? "--global" : "--local";
    QCOMPARE(git(repo, {"config", scope, "user.name"}).trimmed(), QByteArray("Ada Lovelace"));
    QCOMPARE(git(repo, {"config", scope, "user.email"}).trimmed(), QByteArray("ada@example.org"));
    QCOMPARE(RepoFixture::gitMayFail(repo, {"config", other, "user.name"}), 1);
    // The commit the user asked for happens after the popup, with the new author and the typed
    // title.
    QTRY_COMPARE(git(repo, {"log", "-1", "--format=%an <%ae> %s"}).trimmed(),
                 QByteArray("Ada Lovelace <ada@example.org> By a new author"));
}

// The first commit on the stable branch of the feature-branch workflow goes on a new branch:
// the form asks for its name in place, the author is asked for once, the commit follows, and
// the status line says what happened.
void tst_WindowFaults::firstCommitOnStableBranch()
{
    const QString repo = newRepository("stable");
    forgetGlobalAuthor();
    // The workflow is configured in the repository, so openRepository is used without declining a
    // chooser.
    git(repo, {"config", "workflow.type", "feature-branch"});
    git(repo, {"config", "workflow.stableBranch", "main"});
    TestSandbox::writeFile(repo + "/a.txt", "changed\n");
    const QByteArray mainBefore = RepoFixture::revParse(repo, "main");

    QVERIFY(start());
    hideHelp();
    openRepository(repo);
    openCommitView();
    // On the stable branch, the form checks the new-branch box by itself and puts the keyboard in
    // the name field.
    QTRY_VERIFY(theState->commitBranchCheckBoxStatus());
    QTRY_VERIFY(item("commitBranchName")->hasActiveFocus());
    QVERIFY(shown("commitBranchHint"));

    QTRY_VERIFY(inPlace("changesDisplaySelectAll"));
    click(item("changesDisplaySelectAll"));
    QTRY_VERIFY(!git(repo, {"diff", "--cached"}).isEmpty());
    QTRY_VERIFY(!theState->hasActiveAction());
    QVERIFY(clickToFocus(item("commitTitle")));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("First feature");
    // Without a name the form goes back to it; nothing is refused in a box.
    click(item("commitButton"));
    QTRY_VERIFY(item("commitBranchName")->hasActiveFocus());
    QVERIFY2(!messageOpen(), qPrintable(messageText()));
    type("topic");
    click(item("commitButton"));

    QTRY_VERIFY(settled("userDataOk"));
    QVERIFY(clickToFocus(item("userDataName")));
    type("Ada Lovelace");
    QVERIFY(clickToFocus(item("userDataEmail")));
    type("ada@example.org");
    // Return accepts the author popup, just as its OK button would.
    keyClick(Qt::Key_Return);

    QTRY_COMPARE(currentBranch(repo), QByteArray("topic"));
    QTRY_COMPARE(git(repo, {"log", "-1", "--format=%s", "topic"}).trimmed(), QByteArray("First feature"));
    QCOMPARE(RepoFixture::revParse(repo, "main"), mainBefore);
    QTRY_VERIFY(!theState->hasActiveAction());
    QVERIFY2(!messageOpen(), qPrintable(messageText()));
    // The status line must name both the commit's title and the branch it went to.
    QTRY_VERIFY2(theState->statusLine().contains("First feature") && theState->statusLine().contains("topic"),
                 qPrintable(theState->statusLine()));
}

void tst_WindowFaults::statusIconsSayWhy_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("changed files") << "changes" << "uncommitted changes";
    QTest::newRow("branch never pushed") << "unpublished" << "no upstream branch";
    // The reason's text comes from a clone one unpushed commit ahead of its origin.
    QTest::newRow("commit not pushed") << "ahead" << "1 commit ahead of 'origin/main'";
}

// The chooser's status icon and its badge say why a repository is not in order.
void tst_WindowFaults::statusIconsSayWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QString repo = newRepository("status");
    // A repository fresh from makeRepository has no upstream, which is the "unpublished" row
    // without more setup.
    if (kind == "changes") {
        TestSandbox::writeFile(repo + "/a.txt", "changed\n");
    } else if (kind == "ahead") {
        // The clone gets one commit that is not pushed, so it is one commit ahead of origin/main;
        // the test then uses the clone instead of the original.
        const QString clone = repo + "-clone";
        git(scratch.path(), {"clone", "-q", repo, clone});
        RepoFixture::commitFile(clone, "b.txt", "b\n", "not pushed");
        repo = clone;
    }
    // Repository rows are named after the folder's last path part, for example "status-clone".
    const QString name = QFileInfo(repo).fileName();
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    click(item("chooserHead"));
    QTRY_VERIFY(shown("repositoryRow_" + name));
    // Exactly one repository is counted as needing attention.
    QTRY_COMPARE(theRepositoryModel->todoCount(), 1);
    QQuickItem* status = itemIn("repositoryRow_" + name, "repositoryStatus");
    QVERIFY(status);
    QTRY_COMPARE(status->property("text").toString(), StatusIcons::glyph(StatusIcons::ExclamationTriangle));
    hover(status);
    // On failure, the message shows the tool tip text the icon actually has.
    QTRY_VERIFY2(textShown(reason), qPrintable(status->property("toolTipText").toString()));
    hover(item("chooserBadge"));
    // The badge's tool tip counts the repositories that need attention, here one.
    QTRY_VERIFY(textShown("1 repository"));
}

// The merge view shows a long branch name whole beside its buttons, and reads well on a branch
// that is not a target.
void tst_WindowFaults::mergeViewShowsWholeBranchNames()
{
    const QString repo = newRepository("merge");
    git(repo, {"config", "workflow.type", "feature-branch"});
    git(repo, {"config", "workflow.stableBranch", "main"});
    const QString branch = "feature/a-rather-long-branch-name-to-be-merged";
    // The feature branch gets one commit and the test goes back to main, so the merge view lists
    // it as mergeable.
    git(repo, {"checkout", "-q", "-b", branch});
    RepoFixture::commitFile(repo, "f.txt", "f\n", "feature");
    git(repo, {"checkout", "-q", "main"});

    QVERIFY(start());
    hideHelp();
    openRepository(repo);
    QTRY_VERIFY(item("mergeControl")->isEnabled());
    click(item("mergeControl"));
    QTRY_COMPARE(mainState(), QStringLiteral("MergeView"));
    QTRY_VERIFY(inPlace("branchNames_" + branch));
    // The branch label must not be truncated.
    QVERIFY(!propertyOf("branchNames_" + branch, "truncated").toBool());
    for (const QString& button : {"branchCheckout_", "branchCopy_", "branchMerge_"}) {
        QQuickItem* shownButton = item(button + branch);
        QVERIFY2(inPlace(button + branch), qPrintable(button));
        // The text of each button is its contentItem, which carries the truncated flag.
        const auto label = shownButton->property("contentItem").value<QQuickItem*>();
        QVERIFY2(!label->property("truncated").toBool(), qPrintable(button));
    }

    // From the feature branch the view offers to switch; its sentence reads as one.
    click(item("branchCheckout_" + branch));
    QTRY_COMPARE(currentBranch(repo), branch.toUtf8());
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_VERIFY(!theState->isMergeBranch());
    if (mainState() != QStringLiteral("MergeView"))
        click(item("mergeControl"));
    QTRY_COMPARE(mainState(), QStringLiteral("MergeView"));
    QTRY_VERIFY(inPlace("mergeSwitchTo_main"));
    const QString sentence = item("mergeHeadline")->property("text").toString();
    // The headline must name the branch in quotes and must not contain the phrase that does not
    // read as one sentence.
    QVERIFY2(!sentence.contains("a valid target branches") && sentence.contains("'" + branch + "'"),
             qPrintable(sentence));
}

// Removing the selected repository from the list leaves no trace of it in the head line.
void tst_WindowFaults::removedRepositoryLeavesNoBranch()
{
    const QString repo = newRepository("removed");
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    QTRY_VERIFY(shown("headLineBranch"));
    click(item("chooserHead"));
    QTRY_VERIFY(inPlace("chooserRemove"));
    click(item("chooserRemove"));
    // Removing the entry clears the selection, and with it the branch shown in the head line.
    QTRY_VERIFY(!theRepositoryModel->hasSelection());
    QTRY_VERIFY(!shown("headLineBranch"));
    QVERIFY(!textShown("Branch: main"));
    // Removal only takes the repository off the list; its .git directory stays on disk.
    QVERIFY(QFileInfo::exists(repo + "/.git"));
}

void tst_WindowFaults::workflowFileChoice_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("share it") << "workflowFileShare";
    QTest::newRow("keep it to this clone") << "workflowFileKeep";
}

// Choosing a workflow says what the file it writes is for, and the user decides whether it is
// shared with the team or stays with this clone.
void tst_WindowFaults::workflowFileChoice()
{
    QFETCH(QString, button);
    const QString repo = newRepository("workflow-file");
    QVERIFY(start());
    hideHelp();
    theState->openRepositoryFolder(QUrl::fromLocalFile(repo).toString());
    QTRY_VERIFY(settled("workflowCombo"));
    // Down moves the combo from its first entry to the next one, which must be "feature-branch" as
    // checked below.
    keyClick(Qt::Key_Down);
    click(item("workflowSet"));
    QTRY_VERIFY(settled(button));
    // Before deciding, the user is told the name of the file the workflow is written to.
    QVERIFY(textShown(".gitworkflow"));
    click(item(button));
    QTRY_VERIFY(!shown(button));
    QTRY_VERIFY(!theState->hasActiveAction());
    // git config -f reads the file relative to the repository, so this shows the workflow landed
    // in .gitworkflow.
    QCOMPARE(git(repo, {"config", "-f", ".gitworkflow", "workflow.type"}).trimmed(), QByteArray("feature-branch"));

    if (button == "workflowFileKeep") {
        // Kept to this clone: the file is listed in .git/info/exclude, so git status shows
        // nothing.
        QTRY_COMPARE(git(repo, {"status", "--porcelain"}), QByteArray());
        QVERIFY(TestSandbox::readFile(repo + "/.git/info/exclude").contains("\n/.gitworkflow\n"));
    } else {
        // Shared: the file is staged and the commit view opens with a title that names it.
        QTRY_COMPARE(git(repo, {"diff", "--cached", "--name-only"}), QByteArray(".gitworkflow\n"));
        QTRY_COMPARE(mainState(), QStringLiteral("CommitView"));
        QTRY_VERIFY(inPlace("commitForm"));
        QTRY_VERIFY(propertyOf("commitTitle", "text").toString().contains(".gitworkflow"));
    }
}

// Commits with headers the log does not show (a change id, a signature) are read without a
// word for each of them in the log file: one line says so, once.
void tst_WindowFaults::extraCommitHeadersLoggedOnce()
{
    // The logger exists for the whole test, and the file size taken now marks where this test's
    // lines begin; a missing file gives size 0.
    auto logger = std::make_unique<Logger>();
    QFile logFile(Logger::logFilePath());
    const qint64 logStart = logFile.size();
    const QString repo = newRepository("headers");
    // Builds three commits by hand, each on top of the last, each with a change-id header and a
    // multi-line gpgsig header. hash-object --literally writes them without git's checks, and
    // update-ref makes each the new main.
    for (int i = 1; i <= 3; ++i) {
        TestSandbox::writeFile(repo + "/a.txt", "version " + QByteArray::number(i) + "\n");
        git(repo, {"add", "a.txt"});
        const QByteArray tree = git(repo, {"write-tree"}).trimmed();
        const QByteArray parent = RepoFixture::revParse(repo, "HEAD");
        const QByteArray commit = "tree " + tree + "\nparent " + parent
                                  + "\nauthor Test User <test@example.org> 1700000000 +0000"
                                    "\ncommitter Test User <test@example.org> 1700000000 +0000"
                                    "\nchange-id I0123456789abcdef" + QByteArray::number(i)
                                  + "\ngpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n"
                                    " -----END PGP SIGNATURE-----\n\nChange "
                                  + QByteArray::number(i) + "\n";
        const QByteArray id = git(repo, {"hash-object", "-t", "commit", "-w", "--stdin", "--literally"}, commit).trimmed();
        git(repo, {"update-ref", "refs/heads/main", id});
    }

    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    // Two loads, each opening the branch view until all four commits are read and then reloading
    // with F5, so the extra headers are read more than once.
    for (int load = 0; load < 2; ++load) {
        click(item("branchControl"));
        QTRY_COMPARE(mainState(), QStringLiteral("BranchView"));
        // Four rows: the three hand-built commits plus the first one.
        QTRY_VERIFY(logRows("branchLog") >= 4);
        QTRY_VERIFY(!theState->currentBranchLogModel()->reading());
        click(item("branchControl"));
        QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
        keyClick(Qt::Key_F5);
        QTRY_VERIFY(!theState->hasActiveAction());
    }
    // Stopping the window and destroying the logger happen before the file is read, so everything
    // logged has been written.
    stop();
    logger.reset();

    QVERIFY(logFile.open(QIODevice::ReadOnly));
    logFile.seek(logStart);
    const QByteArrayList lines = logFile.readAll().split('\n');
    int notices = 0;
    for (const QByteArray& line : lines) {
        // No part of a signature may reach the log.
        QVERIFY2(!line.contains("PGP SIGNATURE") && !line.contains("iQEzBAAB"), line.constData());
        if (line.contains("change-id"))
            ++notices;
    }
    // Across both loads, exactly one line mentions the extra headers.
    QCOMPARE(notices, 1);
}

int main(int argc, char* argv[])
{
    // QApplication is created before anything else, since the tests drive a real window.
    QApplication app(argc, argv);
    // libgit2 is initialised before any test runs and shut down only after all of them have
    // finished.
    git_libgit2_init();
    tst_WindowFaults test;
    // Passing argc and argv lets QTest's command-line options choose the tests and rows to run.
    const int result = QTest::qExec(&test, argc, argv);
    git_libgit2_shutdown();
    return result;
}

#include "tst_windowfaults.moc"
