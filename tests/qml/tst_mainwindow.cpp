#include "windowfixture.h"

#include "gitrepofixture.h"

#include <QFileDialog>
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

// The row of the line whose text is `text` in the open diff of `file`.
int lineOf(QQuickItem* fileItem, const QString& text)
{
    auto lines = qobject_cast<QAbstractItemModel*>(fileItem->property("lines").value<QObject*>());
    if (!lines)
        return -1;
    for (int row = 0; row < lines->rowCount(); ++row) {
        if (lines->data(lines->index(row, 0), Qt::UserRole + 1).toString() == text)
            return row;
    }
    return -1;
}

// Clicks line `line` of the open diff whose lines area is `linesArea`.
void clickLine(QQuickItem* linesArea, int line, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const qreal height = linesArea->parentItem()->property("lineHeight").toReal();
    click(linesArea, button, modifiers, QPointF(40, line * height + height / 2));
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

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commitLinesAndWholeFile();

private:
    void hideHelp();
    void addRepositoryThroughDialog(const QString& path);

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
    if (theEngine)
        stop();
    QVERIFY2(complaints().isEmpty(), qPrintable(complaints().join(QLatin1Char('\n'))));
}

void tst_MainWindow::hideHelp()
{
    QTRY_VERIFY(shown("helpOverlay"));
    keyClick(Qt::Key_F1);
    QTRY_VERIFY(!shown("helpOverlay"));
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

    // Open a.txt and stage the change at its top: the old and the new line.
    click(item("fileRow_a.txt"));
    QTRY_VERIFY(shown("lines_a.txt"));
    QQuickItem* linesArea = item("lines_a.txt");
    QQuickItem* fileA = linesArea->parentItem();
    const int oldLine = lineOf(fileA, "-line 2");
    const int newLine = lineOf(fileA, "+line two");
    QVERIFY(oldLine >= 0 && newLine == oldLine + 1);
    clickLine(linesArea, oldLine);
    clickLine(linesArea, newLine, Qt::LeftButton, Qt::ShiftModifier);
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
    const QByteArray committed = git(repo, {"show", "--format=", "HEAD"});
    QVERIFY2(committed.contains("-line 2\n+line two\n"), committed.constData());
    QVERIFY2(!committed.contains("twenty-eight"), committed.constData());
    QVERIFY2(committed.contains("+three\n"), committed.constData());
    const QByteArray unstaged = git(repo, {"diff"});
    QVERIFY2(unstaged.contains("-line 28\n+line twenty-eight\n"), unstaged.constData());
    QVERIFY2(!unstaged.contains("line two"), unstaged.constData());
    QVERIFY(git(repo, {"diff", "--cached"}).isEmpty());
    QTRY_VERIFY(!theState->hasActiveAction());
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
