// Whole-tree work in the window on a repository of two thousand changed files, with few file
// descriptors to spare: "Select all", "Unselect all" and "Discard all", changes made in the
// console, and the "changed on disk" bulb. After every step the lists must say what git says.
#include "windowfixture.h"

#include "changecollector.h"
#include "gitprocessqueue.h"
#include "testsandbox.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <git2.h>

#include <algorithm>
#include <sys/resource.h>

using namespace WindowFixture;

namespace {

// Enough files that a read per file, or three, runs out of the descriptors below.
constexpr int modifiedFiles = 1500;
constexpr int untrackedFiles = 500;
constexpr int changedFiles = modifiedFiles + untrackedFiles;
constexpr rlim_t openFilesLimit = 256;

QByteArray git(const QString& dir, const QStringList& arguments)
{
    return TestSandbox::run(dir, arguments);
}

void sh(const QString& dir, const QString& script)
{
    TestSandbox::runProgram(QStringLiteral("sh"), dir, {QStringLiteral("-c"), script});
}

// Committed files f1..f1500 in folders, then changed; u1..u500 untracked.
void makeManyChanges(const QString& dir)
{
    QDir().mkpath(dir);
    git(dir, {"init", "-q"});
    sh(dir, QStringLiteral("for i in $(seq %1); do mkdir -p d$((i % 7)); echo line $i > d$((i % 7))/f$i.txt; done"
                           " && git add . && git commit -q -m files"
                           " && for i in $(seq %1); do echo changed >> d$((i % 7))/f$i.txt; done"
                           " && mkdir new && for i in $(seq %2); do echo new $i > new/u$i.txt; done")
                .arg(modifiedFiles)
                .arg(untrackedFiles));
}

// What `git status` says of every changed file, as check states.
QMap<QByteArray, int> statesByGit(const QString& dir)
{
    QMap<QByteArray, int> states;
    for (const QByteArray& entry : git(dir, {"status", "--porcelain", "-z", "-uall"}).split('\0')) {
        if (entry.size() < 4)
            continue;
        const char index = entry.at(0);
        const char workTree = entry.at(1);
        const int state = index == ' ' || index == '?' ? FileDiffInterface::UNCHECKED
                          : workTree == ' '             ? FileDiffInterface::CHECKED
                                                        : FileDiffInterface::PARTLY;
        states.insert(entry.mid(3), state);
    }
    return states;
}

// Thirty numbered lines: a file whose first and last lines are changes of their own.
QByteArray thirtyLines()
{
    QByteArray lines;
    for (int i = 1; i <= 30; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    return lines;
}

// A repository whose first commit has these files.
void commitFiles(const QString& dir, const QMap<QString, QByteArray>& files)
{
    QDir().mkpath(dir);
    git(dir, {"init", "-q"});
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        TestSandbox::writeFile(dir + "/" + it.key(), it.value());
    git(dir, {"add", "."});
    git(dir, {"commit", "-q", "-m", "first"});
}

QMap<QByteArray, int> statesShown(DiffModel* model)
{
    QMap<QByteArray, int> states;
    for (int row = 0; row < model->rowCount(); ++row)
        states.insert(model->diff(row)->path(), model->diff(row)->checked());
    return states;
}

QByteArrayList names(const QByteArray& nulSeparated)
{
    QByteArrayList list = nulSeparated.split('\0');
    list.removeAll(QByteArray());
    std::sort(list.begin(), list.end());
    return list;
}

QByteArrayList namesShown(DiffModel* model)
{
    QByteArrayList list;
    for (int row = 0; row < model->rowCount(); ++row)
        list << model->diff(row)->path();
    std::sort(list.begin(), list.end());
    return list;
}

// The check marks and every list that has been read say what git says, and each list's header
// counts its rows.
void compareWithGit(const QString& dir)
{
    QTRY_VERIFY(!theState->hasActiveAction() && !theState->updatingFiles());
    QCOMPARE(statesShown(theDiffModel), statesByGit(dir));
    DiffModel* staged = theState->stagingDiffModel();
    if (staged->completed())
        QCOMPARE(namesShown(staged), names(git(dir, {"diff", "--cached", "--name-only", "-z"})));
    DiffModel* unstaged = theState->workDirDiffModel();
    if (unstaged->completed()) {
        QCOMPARE(namesShown(unstaged),
                 names(git(dir, {"diff", "--name-only", "-z"}) + '\0'
                       + git(dir, {"ls-files", "--others", "--exclude-standard", "-z"})));
    }
}

QString headerOf(const QString& display)
{
    for (QQuickItem* candidate : allItems(item(display))) {
        const QString text = candidate->property("text").toString();
        if (text.contains(QStringLiteral(" file")))
            return text;
    }
    return QString();
}

} // namespace

class tst_Bulk : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void wholeTreeOperations();
    void changesMadeInTheConsoleAreFollowed();
    void partlyStagedFileShowsOnce();
    void ownChangesDoNotLightTheBulb();

private:
    void enterCommitView(bool withChanges = true);
    void openManyChanges(const QString& repo);

    QTemporaryDir scratch;
    rlimit savedLimit = {};
};

void tst_Bulk::initTestCase()
{
    QVERIFY(scratch.isValid());
    installMessageHandler();
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &savedLimit), 0);
    rlimit lowered = savedLimit;
    lowered.rlim_cur = qMin(openFilesLimit, savedLimit.rlim_max);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
}

void tst_Bulk::cleanupTestCase()
{
    ::setrlimit(RLIMIT_NOFILE, &savedLimit);
}

void tst_Bulk::init()
{
    QFile::remove(settingsFile());
    complaints().clear();
}

void tst_Bulk::cleanup()
{
    if (QTest::currentTestFailed())
        shoot(QStringLiteral("failed-") + QTest::currentTestFunction());
    if (theEngine)
        stop();
    QVERIFY2(complaints().isEmpty(), qPrintable(complaints().join(QLatin1Char('\n'))));
}

// The commit view, made and read: the page is made over several frames and gives its title
// field the keyboard when done, which would take the keys meant for the console.
void tst_Bulk::enterCommitView(bool withChanges)
{
    openCommitView();
    QTRY_VERIFY(item("commitTitle")->hasActiveFocus());
    QTRY_VERIFY(theDiffModel->completed());
    if (withChanges)
        QTRY_VERIFY(inPlace("changesDisplay"));
}

// The repository of many changes made and open in the commit view.
void tst_Bulk::openManyChanges(const QString& repo)
{
    makeManyChanges(repo);
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    enterCommitView();
    QTRY_COMPARE(theDiffModel->rowCount(), changedFiles);
}

// "Select all", "Unselect all" and "Discard all": one read instead of one per file, a bounded
// number of git children (whose starts would otherwise fail for want of descriptors), and lists
// that equal git after every step.
void tst_Bulk::wholeTreeOperations()
{
    const QString repo = scratch.path() + "/many";
    openManyChanges(repo);
    if (QTest::currentTestFailed())
        return;
    compareWithGit(repo);

    GitProcessQueue::instance()->resetPeak();
    QTRY_VERIFY(inPlace("changesDisplaySelectAll") && item("changesDisplaySelectAll")->isEnabled());
    click(item("changesDisplaySelectAll"));
    QTRY_COMPARE(theDiffModel->allChecked(), FileDiffInterface::CHECKED);
    compareWithGit(repo);
    QCOMPARE(names(git(repo, {"diff", "--cached", "--name-only", "-z"})).size(), changedFiles);
    QCOMPARE(headerOf("changesDisplay"), QStringLiteral("Changes  (%1 files)").arg(changedFiles));

    QTRY_VERIFY(inPlace("changesDisplaySelectAll") && item("changesDisplaySelectAll")->isEnabled());
    click(item("changesDisplaySelectAll"));
    QTRY_COMPARE(theDiffModel->allChecked(), FileDiffInterface::UNCHECKED);
    compareWithGit(repo);
    QVERIFY(git(repo, {"diff", "--cached", "--name-only"}).isEmpty());
    QVERIFY2(GitProcessQueue::instance()->peakRunning() <= GitProcessQueue::defaultLimit() + 1,
             qPrintable(QString::number(GitProcessQueue::instance()->peakRunning())));

    // One file staged by git itself, then "Discard all": the staged file goes back too.
    git(repo, {"add", "--", "d1/f1.txt"});
    QTRY_COMPARE(theDiffModel->diff(theDiffModel->rowOf("d1/f1.txt"))->checked(),
                 FileDiffInterface::CHECKED);
    QTRY_VERIFY(inPlace("changesDisplayDiscardAll") && item("changesDisplayDiscardAll")->isEnabled());
    click(item("changesDisplayDiscardAll"));
    answerQuestion(QStringLiteral("discard/delete all local changes"), true);
    QTRY_COMPARE(theDiffModel->rowCount(), 0);
    compareWithGit(repo);
    QVERIFY(git(repo, {"status", "--porcelain"}).isEmpty());
    QVERIFY(!QFileInfo::exists(repo + "/new/u1.txt"));
}

// What the console changes shows without a reload: the index after `git add -A`, a file
// edited, a burst of edits read once. The bulb stays dark, as the lists follow by themselves.
void tst_Bulk::changesMadeInTheConsoleAreFollowed()
{
    const QString repo = scratch.path() + "/console";
    openManyChanges(repo);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(!theState->hasActiveAction());

    click(item("footerToggle"));
    QTRY_VERIFY(theRepositoryModel->terminal() != nullptr);
    QTRY_VERIFY(shown("consoleArea"));
    QTRY_VERIFY(qobject_cast<QQuickItem*>(theRepositoryModel->terminal())->hasActiveFocus());
    type(QStringLiteral("git add -A"));
    keyClick(Qt::Key_Return);
    QTRY_COMPARE(theDiffModel->allChecked(), FileDiffInterface::CHECKED);
    compareWithGit(repo);
    QVERIFY(!theState->repositoryHasChanged());

    // One file edited: its row is read again, no other row, and no reload.
    const QSharedPointer<FileDiffInterface> other = theDiffModel->diff(theDiffModel->rowOf("d2/f2.txt"));
    QSignalSpy resets(theDiffModel, &DiffModel::modelReset);
    type(QStringLiteral("echo again >> d1/f1.txt"));
    keyClick(Qt::Key_Return);
    QTRY_COMPARE(theDiffModel->diff(theDiffModel->rowOf("d1/f1.txt"))->checked(),
                 FileDiffInterface::PARTLY);
    QCOMPARE(theDiffModel->diff(theDiffModel->rowOf("d2/f2.txt")), other);
    QCOMPARE(resets.count(), 0);
    compareWithGit(repo);

    // A burst of edits is read once after it settles: a few git runs, not some per file.
    const int started = GitProcessQueue::instance()->startedCount();
    type(QStringLiteral("for i in $(seq 100); do echo burst >> new/u$i.txt; done; git reset -q"));
    keyClick(Qt::Key_Return);
    QTRY_COMPARE(theDiffModel->allChecked(), FileDiffInterface::UNCHECKED);
    compareWithGit(repo);
    QVERIFY2(GitProcessQueue::instance()->startedCount() - started <= 12,
             qPrintable(QString::number(GitProcessQueue::instance()->startedCount() - started)));
    QVERIFY(theDiffModel->diff(theDiffModel->rowOf("new/u7.txt"))->coloredHTMLText().contains("burst"));
    QVERIFY(!theState->repositoryHasChanged());
    QVERIFY(!shown("headLineChanged"));
}

// After a line range is staged, the work-tree list (read only now) shows the partly staged file
// once and counts three files, not four.
void tst_Bulk::partlyStagedFileShowsOnce()
{
    const QString repo = scratch.path() + "/partly";
    commitFiles(repo, {{"a.txt", thirtyLines()}, {"b.txt", "b\n"}, {"c.txt", "c\n"}});
    TestSandbox::writeFile(repo + "/a.txt", thirtyLines().replace("line 2\n", "line two\n")
                                                .replace("line 28\n", "line twenty-eight\n"));
    TestSandbox::writeFile(repo + "/b.txt", "bb\n");
    TestSandbox::writeFile(repo + "/c.txt", "cc\n");

    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
    enterCommitView();
    QTRY_VERIFY(shown("fileRow_a.txt"));
    QTRY_VERIFY(!theState->hasActiveAction());
    click(item("fileRow_a.txt"));
    QTRY_VERIFY(shown("lines_a.txt"));
    QQuickItem* fileA = item("lines_a.txt")->parentItem();
    QTRY_VERIFY(fileA->property("linesReady").toBool());
    keyClick(Qt::Key_Return); // into the lines, on the first change
    keyClick(Qt::Key_Down, Qt::ShiftModifier);
    keyClick(Qt::Key_S);
    QTRY_VERIFY(git(repo, {"diff", "--cached"}).contains("+line two"));
    QTRY_VERIFY(inPlace("workDirDisplay"));
    QTRY_VERIFY(theState->workDirDiffModel()->completed());
    QTRY_VERIFY(!theState->updatingFiles());
    QCOMPARE(namesShown(theState->workDirDiffModel()), (QByteArrayList{"a.txt", "b.txt", "c.txt"}));
    QCOMPARE(headerOf("workDirDisplay"), QStringLiteral("Workdir changes  (3 files)"));
    compareWithGit(repo);
}

// The bulb is for changes made outside the program: the program's own clone, line staging and
// commit leave it dark. A change made outside afterwards is followed; by the time the window
// shows it, every change before it has been taken in.
void tst_Bulk::ownChangesDoNotLightTheBulb()
{
    const QString work = scratch.path() + "/bulb-work";
    commitFiles(work, {{"a.txt", thirtyLines()}});
    const QString origin = scratch.path() + "/bulb.git";
    git(scratch.path(), {"clone", "-q", "--bare", work, origin});
    const QString clones = scratch.path() + "/bulb-clones";
    QDir().mkpath(clones);
    const QString clone = clones + "/bulb";
    int marker = 0;
    // An untracked file made outside; once its row shows, the changes before it are taken in.
    const auto outsideMarker = [&] {
        const QByteArray name = "marker" + QByteArray::number(++marker) + ".txt";
        TestSandbox::writeFile(clone + "/" + QString::fromUtf8(name), "outside\n");
        QTRY_VERIFY(theDiffModel->rowOf(name) >= 0);
    };

    QVERIFY(start());
    hideHelp();
    QTRY_VERIFY(inPlace("guideClone"));
    click(item("guideClone"));
    QTRY_VERIFY(inPlace("cloneAddress"));
    click(item("cloneAddress"));
    type(origin);
    click(item("cloneFolder"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type(clones);
    click(item("cloneStart"));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(clone + "/.git"), 30000);
    QTRY_VERIFY(settled("workflowCombo"));
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
    enterCommitView(false);
    outsideMarker();
    QVERIFY(!shown("headLineChanged"));

    // Lines staged by the program.
    TestSandbox::writeFile(clone + "/a.txt", thirtyLines().replace("line 2\n", "line two\n"));
    QTRY_VERIFY(shown("fileRow_a.txt"));
    QTRY_VERIFY(!theState->hasActiveAction());
    click(item("fileRow_a.txt"));
    QTRY_VERIFY(shown("lines_a.txt"));
    QTRY_VERIFY(item("lines_a.txt")->parentItem()->property("linesReady").toBool());
    keyClick(Qt::Key_Return);
    keyClick(Qt::Key_Down, Qt::ShiftModifier);
    keyClick(Qt::Key_S);
    QTRY_VERIFY(git(clone, {"diff", "--cached"}).contains("+line two"));
    outsideMarker();
    QVERIFY(!shown("headLineChanged"));

    // A commit by the program.
    click(item("commitTitle"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type("Own commit");
    click(item("commitButton"));
    QTRY_COMPARE(git(clone, {"log", "-1", "--format=%s"}).trimmed(), QByteArray("Own commit"));
    QTRY_VERIFY(!theState->hasActiveAction());
    outsideMarker();
    QVERIFY(!shown("headLineChanged"));

    // A branch made outside is not followed by the lists: the bulb says so, F5 takes it in.
    git(clone, {"branch", "made-outside"});
    QTRY_VERIFY(shown("headLineChanged"));
    keyClick(Qt::Key_F5);
    QTRY_VERIFY(!shown("headLineChanged"));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    git_libgit2_init();
    tst_Bulk test;
    const int result = QTest::qExec(&test, argc, argv);
    git_libgit2_shutdown();
    return result;
}

#include "tst_bulk.moc"
