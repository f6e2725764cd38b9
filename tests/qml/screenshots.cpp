// Takes the pictures of docs/screenshots: the real window, started as the program starts it, on
// a demonstration repository, driven by mouse and key events to each of its views.
// Usage: larkspur_screenshots <output folder> <demonstration repository>
#include "windowfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QUrl>

#include <git2.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace WindowFixture;

namespace {

QString outputFolder;

QImage grab();

void fail(const char* what)
{
    std::fprintf(stderr, "larkspur_screenshots: %s\n", what);
    if (window())
        grab().save(outputFolder + QStringLiteral("/failed.png"));
    stop();
    std::exit(1);
}

void waitFor(const std::function<bool()>& condition, const char* what, int timeout = 20000)
{
    if (!QTest::qWaitFor(condition, timeout))
        fail(what);
}

QImage grab()
{
    QImage image = window()->grabWindow();
    if (image.isNull())
        image = window()->screen()->grabWindow(window()->winId()).toImage();
    return image;
}

// Saves the window once it has stopped changing: views slide in, the cursor blinks, so two
// pictures a moment apart must agree outside the blinking cursor's place.
// `idle`: wait for the running action to end first (the create and clone views keep theirs
// running while they are shown).
void save(const QString& name, bool idle = true)
{
    if (idle)
        waitFor([] { return !theState->hasActiveAction() || messageOpen(); }, "an action did not end");
    QImage previous = grab();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 5000) {
        QTest::qWait(120);
        const QImage now = grab();
        if (now == previous)
            break;
        previous = now;
    }
    const QString path = outputFolder + QLatin1Char('/') + name + QStringLiteral(".png");
    if (!previous.save(path))
        fail("cannot write a picture");
    std::printf("wrote %s\n", qPrintable(path));
}

// Waits until the window shows something new, such as the prompt of a shell that has started.
void waitForChange()
{
    const QImage before = grab();
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000 && grab() == before)
        QTest::qWait(100);
}

void clickNamed(const QString& name)
{
    waitFor([&name] { return inPlace(name) || shown(name); }, qPrintable("no item " + name));
    click(item(name));
}

void typeInto(const QString& name, const QString& text)
{
    clickNamed(name);
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type(text);
}

void waitState(const QString& state)
{
    waitFor([&state] { return mainState() == state; }, qPrintable("no main state " + state));
}

int lineStartingWith(QQuickItem* fileItem, const QString& text)
{
    auto lines = qobject_cast<QAbstractItemModel*>(fileItem->property("lines").value<QObject*>());
    for (int row = 0; lines && row < lines->rowCount(); ++row) {
        if (lines->data(lines->index(row, 0), Qt::UserRole + 1).toString().startsWith(text))
            return row;
    }
    return -1;
}

// The short id the logs show for `revision` of the demonstration repository.
QString shortId(const QString& repository, const QString& revision)
{
    QProcess git;
    git.start(QStringLiteral("git"), {QStringLiteral("-C"), repository, QStringLiteral("rev-parse"), revision});
    if (!git.waitForFinished(30000) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        fail("git rev-parse failed");
    return QString::fromLatin1(git.readAllStandardOutput().trimmed().left(8));
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: larkspur_screenshots <output folder> <demonstration repository>\n");
        return 2;
    }
    outputFolder = QString::fromLocal8Bit(argv[1]);
    const QString demo = QDir(QString::fromLocal8Bit(argv[2])).absolutePath();
    QDir().mkpath(outputFolder);
    git_libgit2_init();
    installMessageHandler();

    if (!start())
        fail("the window did not show");
    window()->resize(1200, 800);

    // First start: the guide under the help overlay.
    waitState(QStringLiteral("GuideView"));
    save(QStringLiteral("help"));
    keyClick(Qt::Key_F1);
    waitFor([] { return !shown(QStringLiteral("helpOverlay")); }, "the help stayed");
    save(QStringLiteral("guide"));

    clickNamed(QStringLiteral("guideCreate"));
    waitState(QStringLiteral("NewRepositoryView"));
    typeInto(QStringLiteral("newRepositoryPath"), QStringLiteral("/home/ada/projects/new-idea"));
    save(QStringLiteral("create"), false);
    clickNamed(QStringLiteral("newRepositoryCancel"));
    waitState(QStringLiteral("GuideView"));

    clickNamed(QStringLiteral("guideClone"));
    waitState(QStringLiteral("CloneRepositoryView"));
    typeInto(QStringLiteral("cloneAddress"), QStringLiteral("https://example.com/team/project.git"));
    typeInto(QStringLiteral("cloneFolder"), QStringLiteral("/home/ada/projects"));
    save(QStringLiteral("clone"), false);
    clickNamed(QStringLiteral("cloneCancel"));
    waitState(QStringLiteral("GuideView"));

    // The demonstration repository, added as the folder dialog adds it; it has no workflow yet.
    theState->openRepositoryFolder(QUrl::fromLocalFile(demo).toString());
    waitFor([] { return settled(QStringLiteral("workflowCombo")); }, "no workflow chooser");
    save(QStringLiteral("workflow"));
    keyClick(Qt::Key_Escape);
    waitState(QStringLiteral("Overview"));
    waitFor([] { return inPlace(QStringLiteral("overviewUncommitted")); }, "no open task");
    save(QStringLiteral("overview"));

    // The head line's popups: the stash, the desktop's programs, the local branches.
    clickNamed(QStringLiteral("stashButton"));
    waitFor([] { return settled(QStringLiteral("stashSave")); }, "no stash popup");
    save(QStringLiteral("stash"));
    keyClick(Qt::Key_Escape);
    waitFor([] { return !shown(QStringLiteral("stashSave")); }, "the stash popup stayed");
    clickNamed(QStringLiteral("externalButton"));
    waitFor([] { return settled(QStringLiteral("externalTerminal")); }, "no external popup");
    save(QStringLiteral("external"));
    keyClick(Qt::Key_Escape);
    waitFor([] { return !shown(QStringLiteral("externalTerminal")); }, "the external popup stayed");
    clickNamed(QStringLiteral("headLineBranch"));
    waitFor([] { return settled(QStringLiteral("headLineBranchMenuItem_count-lines")); }, "no branch menu");
    save(QStringLiteral("branch-switch"));
    keyClick(Qt::Key_Escape);
    waitFor([] { return !shown(QStringLiteral("headLineBranchMenuItem_count-lines")); }, "the branch menu stayed");

    // Starting a new version from main, with the existing version tags for reference.
    clickNamed(QStringLiteral("startNewButton"));
    waitFor([] { return settled(QStringLiteral("startNewVersionCheck")); }, "no start-new popup");
    clickNamed(QStringLiteral("startNewVersionCheck"));
    waitFor([] { return shown(QStringLiteral("startNewVersionTag_v0.1")); }, "no version tags");
    type(QStringLiteral("v0.2"));
    save(QStringLiteral("start-new"));
    keyClick(Qt::Key_Escape);
    waitFor([] { return !shown(QStringLiteral("startNewVersionCheck")); }, "the start-new popup stayed");

    // The settings with the user's SSH key and the repository's automatic fetch.
    clickNamed(QStringLiteral("settingsButton"));
    waitFor([] { return settled(QStringLiteral("settingsSshKey")); }, "no settings");
    save(QStringLiteral("settings"));
    keyClick(Qt::Key_Escape);
    waitFor([] { return !shown(QStringLiteral("settingsSshKey")); }, "the settings stayed");

    // The chooser with the project and its submodule.
    clickNamed(QStringLiteral("chooserHead"));
    waitFor([] { return shown(QStringLiteral("repositoryView")); }, "no chooser");
    QObject* tree = object(QStringLiteral("repositoryView"));
    QMetaObject::invokeMethod(tree, "expand", Q_ARG(QVariant, QVariant::fromValue(theRepositoryModel->index(0, 0))));
    save(QStringLiteral("chooser"));
    clickNamed(QStringLiteral("chooserHead"));
    waitState(QStringLiteral("Overview"));

    // The commit view with a file open and two lines selected.
    clickNamed(QStringLiteral("commitControl"));
    waitState(QStringLiteral("CommitView"));
    clickNamed(QStringLiteral("fileRow_src/main.c"));
    waitFor([] { return shown(QStringLiteral("lines_src/main.c")); }, "the diff did not open");
    QQuickItem* linesArea = item(QStringLiteral("lines_src/main.c"));
    QQuickItem* fileItem = linesArea->parentItem();
    waitFor([fileItem] { return fileItem->property("linesReady").toBool(); }, "the lines did not show");
    const qreal lineHeight = fileItem->property("lineHeight").toReal();
    const int first = lineStartingWith(fileItem, QStringLiteral("-"));
    if (first < 0)
        fail("no deleted line in src/main.c");
    click(linesArea, Qt::LeftButton, Qt::NoModifier, QPointF(60, first * lineHeight + lineHeight / 2));
    click(linesArea, Qt::LeftButton, Qt::ShiftModifier, QPointF(60, (first + 1) * lineHeight + lineHeight / 2));
    typeInto(QStringLiteral("commitTitle"), QStringLiteral("Count words in every file"));
    save(QStringLiteral("commit"));

    // Staged: the selected lines go into the index; the view splits into staged and unstaged.
    click(linesArea, Qt::RightButton, Qt::NoModifier, QPointF(320, first * lineHeight + lineHeight / 2));
    waitFor([] { return settled(QStringLiteral("linesApply")); }, "no line menu");
    save(QStringLiteral("commit-menu"));
    clickNamed(QStringLiteral("linesApply"));
    waitFor([] { return inPlace(QStringLiteral("stagedDisplay")); }, "nothing staged");
    save(QStringLiteral("commit-staged"));

    // The console of the repository.
    clickNamed(QStringLiteral("footerToggle"));
    waitFor([] { return theRepositoryModel->terminal() != nullptr; }, "no console");
    // Drag the console's top edge down to leave the commit view some room.
    waitFor([] { return shown(QStringLiteral("horizontalHandle")); }, "no console handle");
    const QPoint handle = scenePoint(item(QStringLiteral("horizontalHandle")));
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, handle);
    for (int step = 1; step <= 20; ++step)
        QTest::mouseMove(window(), handle + QPoint(0, 10 * step));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, handle + QPoint(0, 200));
    waitForChange(); // the shell's prompt
    save(QStringLiteral("console"));
    clickNamed(QStringLiteral("footerToggle"));

    // The busy screen of a long operation.
    theState->setProgressName(QStringLiteral("Cloning, please wait ..."));
    theState->setProgress(60);
    theState->setMainOverlayState(AppState::MainStateScanning);
    waitFor([] { return inPlace(QStringLiteral("scanningText")); }, "no busy screen");
    save(QStringLiteral("scanning"));
    theState->setMainOverlayState(AppState::MainStateStateNone);

    // The branch view on the feature branch, with its newest commit's diff open.
    clickNamed(QStringLiteral("branchControl"));
    waitState(QStringLiteral("BranchView"));
    clickNamed(QStringLiteral("branchViewHead"));
    waitFor([] { return settled(QStringLiteral("branchViewMenuItem_count-lines")); }, "no branch menu");
    clickNamed(QStringLiteral("branchViewMenuItem_count-lines"));
    waitFor([] { return !shown(QStringLiteral("branchViewMenu")); }, "the branch menu stayed");
    waitFor([] { return logRows(QStringLiteral("branchLog")) == 2 && !theState->currentBranchLogModel()->reading(); },
            "no commits of the feature branch");
    const QString newest = shortId(demo, QStringLiteral("count-lines"));
    clickNamed(QStringLiteral("commitTitle_") + newest);
    const QString commitDiff = QStringLiteral("commitDiff_") + newest;
    waitFor([&commitDiff] { return shown(commitDiff) && itemIn(commitDiff, QStringLiteral("fileRow_src/main.c")); },
            "the commit's diff did not open");
    click(itemIn(commitDiff, QStringLiteral("fileRow_src/main.c")));
    waitFor([&commitDiff] {
        QQuickItem* lines = itemIn(commitDiff, QStringLiteral("lines_src/main.c"));
        return effectivelyVisible(lines) && lines->parentItem()->property("linesReady").toBool();
    }, "the commit's lines did not show");
    save(QStringLiteral("branch"));

    // The push view with the server the branch was pushed to.
    clickNamed(QStringLiteral("pushControl"));
    waitState(QStringLiteral("PushView"));
    waitFor([] { return inPlace(QStringLiteral("pushRemoteSelected_origin")); }, "no remote in the push view");
    if (!item(QStringLiteral("pushRemoteSelected_origin"))->property("checked").toBool())
        clickNamed(QStringLiteral("pushRemoteSelected_origin"));
    waitFor([] { return item(QStringLiteral("pushRemoteSelected_origin"))->property("checked").toBool(); },
            "the remote is not chosen");
    save(QStringLiteral("push"));

    // The merge view on main, with the open branches and one of them shown.
    clickNamed(QStringLiteral("mergeControl"));
    waitState(QStringLiteral("MergeView"));
    waitFor([] {
        return inPlace(QStringLiteral("branchRow_count-lines")) && shown(QStringLiteral("branchRow_read-stdin"));
    }, "no open branches");
    clickNamed(QStringLiteral("branchShow_count-lines"));
    waitFor([] { return logRows(QStringLiteral("branchLog_count-lines")) == 2; }, "the branch's commits did not show");
    save(QStringLiteral("merge"));

    // The update view after a fetch brought in a colleague's commits.
    clickNamed(QStringLiteral("updateControl"));
    waitState(QStringLiteral("UpdateView"));
    waitFor([] { return !theState->hasActiveAction(); }, "an action did not end");
    waitFor([] { return inPlace(QStringLiteral("updateFetch")); }, "no fetch button");
    click(itemIn(QStringLiteral("updateFetch"), QStringLiteral("fetchButton")));
    waitFor([] { return !theState->fetching() && !theState->hasActiveAction(); }, "the fetch did not end", 60000);
    waitFor([] {
        return propertyOf(QStringLiteral("updateHeadline"), "text").toString()
               == QLatin1String("These are the changes that can be updated:");
    }, "nothing to update");
    const QString incoming = QStringLiteral("commitTitle_") + shortId(demo, QStringLiteral("origin/main"));
    waitFor([&incoming] { return inPlace(QStringLiteral("updateButton")) && shown(incoming); },
            "the commits to bring in did not show");
    save(QStringLiteral("update"));

    // A message: a clone without an address.
    clickNamed(QStringLiteral("chooserHead"));
    waitState(QStringLiteral("GuideView"));
    clickNamed(QStringLiteral("guideClone"));
    waitState(QStringLiteral("CloneRepositoryView"));
    clickNamed(QStringLiteral("cloneStart"));
    waitFor([] { return messageOpen(); }, "no message");
    save(QStringLiteral("message"));
    keyClick(Qt::Key_Return);
    clickNamed(QStringLiteral("cloneCancel"));

    stop();
    git_libgit2_shutdown();
    // A warning of the interface documents usually shows as a fault in some picture.
    for (const QString& complaint : qAsConst(complaints()))
        std::fprintf(stderr, "larkspur_screenshots: the interface complained: %s\n", qPrintable(complaint));
    return 0;
}
