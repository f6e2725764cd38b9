#include "windowfixture.h"

#include "testsandbox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QUrl>

using namespace WindowFixture;

namespace {

QByteArray git(const QString& dir, const QStringList& arguments)
{
    return TestSandbox::run(dir, arguments).trimmed();
}

bool branchExists(const QString& dir, const QString& name)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), {"show-ref", "--verify", "--quiet", "refs/heads/" + name});
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

void commitFile(const QString& dir, const QString& file, const QByteArray& contents,
                const QString& message)
{
    TestSandbox::writeFile(dir + QLatin1Char('/') + file, contents);
    TestSandbox::run(dir, {"add", file});
    TestSandbox::run(dir, {"commit", "-q", "-m", message});
}

// main (stable, checked out): three commits and a tag; feature: two commits of its own on
// feature.txt; doomed: one commit nobody merged.
void makeBranchedRepository(const QString& dir)
{
    QDir().mkpath(dir);
    TestSandbox::run(dir, {"init", "-q", "-b", "main"});
    commitFile(dir, "base.txt", "base one\n", "base one");
    commitFile(dir, "base.txt", "base one\nbase two\n", "base two");
    TestSandbox::run(dir, {"tag", "v1.0"});
    TestSandbox::run(dir, {"checkout", "-q", "-b", "feature"});
    commitFile(dir, "feature.txt", "feature one\n", "feature one");
    commitFile(dir, "feature.txt", "feature one\nfeature two\n", "feature two");
    TestSandbox::run(dir, {"checkout", "-q", "main"});
    TestSandbox::run(dir, {"checkout", "-q", "-b", "doomed"});
    commitFile(dir, "doomed.txt", "doomed\n", "doomed work");
    TestSandbox::run(dir, {"checkout", "-q", "main"});
    commitFile(dir, "base.txt", "base one\nbase two\nbase three\n", "base three");
}

QString shortId(const QString& dir, const QString& revision)
{
    return QString::fromUtf8(git(dir, {"rev-parse", revision}).left(8));
}

} // namespace

class tst_BranchView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openBranchAndCheckItOut();
    void commitDiffFromTheLog();
    void typedRevisionRange();
    void deleteAsksFirst();
    void chipsMenusAndSearch();
    void branchListDelegate();

private:
    void openBranchView();
    void chooseBranch(const QString& name);
    void rightClickChip(const QString& name);

    QTemporaryDir scratch;
    QString repo;
};

void tst_BranchView::initTestCase()
{
    QVERIFY(scratch.isValid());
    // The view offers its search only with this set (read once).
    qputenv("LARKSPUR_EXPERIMENTAL_SEARCH", "1");
    installMessageHandler();
}

void tst_BranchView::init()
{
    QFile::remove(settingsFile());
    complaints().clear();
    // Each test changes its repository: a new one for every test.
    repo = scratch.path() + QStringLiteral("/repo-") + QTest::currentTestFunction();
    makeBranchedRepository(repo);
    QVERIFY(start());
    hideHelp();
    openRepositoryDecliningWorkflow(repo);
}

void tst_BranchView::cleanup()
{
    if (QTest::currentTestFailed())
        shoot(QStringLiteral("failed-") + QTest::currentTestFunction());
    if (theEngine)
        stop();
    QVERIFY2(complaints().isEmpty(), qPrintable(complaints().join(QLatin1Char('\n'))));
}

void tst_BranchView::openBranchView()
{
    QTRY_VERIFY(inPlace("branchControl"));
    QTRY_VERIFY(item("branchControl")->isEnabled());
    click(item("branchControl"));
    QTRY_COMPARE(mainState(), QStringLiteral("BranchView"));
    QTRY_VERIFY(inPlace("branchViewHead"));
}

// Chooses a branch from the list under the view's head.
void tst_BranchView::chooseBranch(const QString& name)
{
    click(item("branchViewHead"));
    QTRY_VERIFY(settled("branchViewMenuItem_" + name));
    click(item("branchViewMenuItem_" + name));
    QTRY_VERIFY(!shown("branchViewMenu"));
    QTRY_COMPARE(item("branchViewHeadText")->property("text").toString(), name);
    QTRY_VERIFY(!theState->currentBranchLogModel()->reading());
}

void tst_BranchView::rightClickChip(const QString& name)
{
    QTRY_VERIFY(shown("refChip_" + name));
    click(item("refChip_" + name), Qt::RightButton);
    QTRY_VERIFY(settled("refMenuCopy"));
}

void tst_BranchView::openBranchAndCheckItOut()
{
    openBranchView();
    // The checked-out stable branch: its whole history, its name as the default range.
    QTRY_COMPARE(logRows("branchLog"), 3);
    QTRY_VERIFY(shown("commitTitle_" + shortId(repo, "main")));
    QCOMPARE(item("branchViewHeadText")->property("text").toString(), QStringLiteral("main"));
    QCOMPARE(item("branchViewRange")->property("placeholderText").toString(), QStringLiteral("main"));
    QVERIFY(!shown("branchDiff")); // a stable branch has no base to diff against
    shoot("branchview-main");

    // Another branch: only its own commits, its whole diff and its base.
    chooseBranch(QStringLiteral("feature"));
    QTRY_COMPARE(logRows("branchLog"), 2);
    QTRY_VERIFY(shown("commitTitle_" + shortId(repo, "feature")));
    QVERIFY(shown("commitTitle_" + shortId(repo, "feature~1")));
    QVERIFY(!shown("commitTitle_" + shortId(repo, "main")));
    QTRY_VERIFY(shown("branchDiff"));
    QTRY_COMPARE(item("branchViewBase")->property("text").toString(),
                 "Branch Base Commit: " + QString::fromUtf8(git(repo, {"merge-base", "main", "feature"}).left(7)));
    click(item("branchDiffHead"));
    QTRY_VERIFY(itemIn("branchDiff", "fileRow_feature.txt"));
    QTRY_VERIFY(shown("branchDiffDisplay"));
    shoot("branchview-feature");

    // Check it out from its chip: git moves HEAD, the head line and the chips follow.
    rightClickChip(QStringLiteral("feature"));
    QVERIFY(shown("refMenuCheckout"));
    click(item("refMenuCheckout"));
    QTRY_COMPARE(git(repo, {"rev-parse", "--abbrev-ref", "HEAD"}), QByteArray("feature"));
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_COMPARE(item("headLineBranch")->property("text").toString(), QStringLiteral("Branch: feature"));
    QCOMPARE(theState->branchName(), QStringLiteral("feature"));
    QTRY_VERIFY(item("refChip_feature"));
    QTRY_COMPARE(theState->statusLine(), QStringLiteral("Finished checkout of branch 'feature'"));

    // The view still shows the branch chosen in it, now the checked-out one.
    if (mainState() != QLatin1String("BranchView"))
        openBranchView();
    QTRY_COMPARE(item("branchViewHeadText")->property("text").toString(), QStringLiteral("feature"));
    QTRY_COMPARE(logRows("branchLog"), 2);
}

// A commit opens to show its diff, read when it is opened; its id's menu closes it again.
void tst_BranchView::commitDiffFromTheLog()
{
    openBranchView();
    // The first commit: its diff is against the empty tree.
    const QString root = shortId(repo, "main~2");
    QTRY_VERIFY(shown("commitTitle_" + root));
    click(item("commitTitle_" + root));
    QTRY_VERIFY(shown("commitDiff_" + root));
    QTRY_VERIFY(itemIn("commitDiff_" + root, "fileRow_base.txt"));

    chooseBranch(QStringLiteral("feature"));
    const QString id = shortId(repo, "feature");
    QTRY_VERIFY(shown("commitTitle_" + id));
    QVERIFY(!shown("commitDiff_" + id));
    click(item("commitTitle_" + id));
    QTRY_VERIFY(shown("commitDiff_" + id));
    QQuickItem* fileRow = nullptr;
    QTRY_VERIFY((fileRow = itemIn("commitDiff_" + id, "fileRow_feature.txt")));
    click(fileRow);
    QQuickItem* linesArea = nullptr;
    QTRY_VERIFY((linesArea = itemIn("commitDiff_" + id, "lines_feature.txt")) && effectivelyVisible(linesArea));
    QQuickItem* fileItem = linesArea->parentItem();
    QTRY_VERIFY(fileItem->property("linesReady").toBool());
    auto lines = qobject_cast<QAbstractItemModel*>(fileItem->property("lines").value<QObject*>());
    QVERIFY(lines);
    QStringList texts;
    for (int row = 0; row < lines->rowCount(); ++row)
        texts << lines->data(lines->index(row, 0), Qt::UserRole + 1).toString();
    QVERIFY2(texts.contains("+feature two") && !texts.contains("+feature one"), qPrintable(texts.join('|')));
    shoot("commit-diff");

    // The id's menu: "Close" closes it; "Expand" opens it again from the diff already read.
    click(item("commitId_" + id), Qt::RightButton);
    QTRY_VERIFY(settled("commitMenuExpand"));
    QCOMPARE(item("commitMenuExpand")->property("text").toString(), QStringLiteral("Close"));
    click(item("commitMenuExpand"));
    QTRY_VERIFY(!shown("commitDiff_" + id));
    QTRY_VERIFY(!shown("commitMenuExpand"));
    click(item("commitId_" + id), Qt::RightButton);
    QTRY_VERIFY(settled("commitMenuExpand"));
    QCOMPARE(item("commitMenuExpand")->property("text").toString(), QStringLiteral("Expand"));
    click(item("commitMenuExpand"));
    QTRY_VERIFY(shown("commitDiff_" + id));
    QTRY_VERIFY(itemIn("commitDiff_" + id, "fileRow_feature.txt"));
}

// A range typed by the user: shown as typed, refused by git with a message, cleared back to the
// checked-out branch.
void tst_BranchView::typedRevisionRange()
{
    openBranchView();
    QTRY_COMPARE(logRows("branchLog"), 3);
    QVERIFY(clickToFocus(item("branchViewRange")));
    type(QStringLiteral("feature ^main"));
    QTRY_COMPARE(item("branchViewRange")->property("text").toString(), QStringLiteral("feature ^main"));
    keyClick(Qt::Key_Return);
    QTRY_COMPARE(theState->branchViewRevisionRange(), QStringLiteral("feature ^main"));
    QTRY_COMPARE(item("branchViewHeadText")->property("text").toString(), QStringLiteral("feature ^main"));
    QTRY_COMPARE(logRows("branchLog"), 2);
    QTRY_VERIFY(shown("commitTitle_" + shortId(repo, "feature~1")));
    // A range is not a branch: no branch diff, no rebase command.
    QVERIFY(!shown("branchDiff"));
    QVERIFY(!shown("branchViewRebase"));

    QVERIFY(clickToFocus(item("branchViewRange")));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    type(QStringLiteral("nosuchbranch"));
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(messageOpen());
    QCOMPARE(object("messageBox")->property("title").toString(), QStringLiteral("Cannot show 'nosuchbranch'"));
    closeMessage(QStringLiteral("bad revision 'nosuchbranch'"));
    QTRY_COMPARE(logRows("branchLog"), 0);
    QTRY_VERIFY(shown("branchLogEmpty"));

    click(item("branchViewRangeClear"));
    QTRY_COMPARE(theState->branchViewRevisionRange(), QString());
    QTRY_COMPARE(item("branchViewRange")->property("text").toString(), QString());
    QTRY_COMPARE(item("branchViewHeadText")->property("text").toString(), QStringLiteral("main"));
    QTRY_COMPARE(logRows("branchLog"), 3);
    QVERIFY(!shown("branchLogEmpty"));
}

// Deleting a branch from its chip asks first: no keeps it, yes deletes it. The checked-out
// branch offers no deleting at all.
void tst_BranchView::deleteAsksFirst()
{
    openBranchView();
    rightClickChip(QStringLiteral("main"));
    QVERIFY(shown("refMenuCheckout"));
    QVERIFY(!shown("refMenuDelete"));
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!shown("refMenuCopy"));

    // Every branch's commits, so that the view does not change to another branch when the
    // doomed one is gone.
    click(item("branchViewRange"));
    type(QStringLiteral("--branches"));
    keyClick(Qt::Key_Return);
    QTRY_COMPARE(logRows("branchLog"), 6);

    rightClickChip(QStringLiteral("doomed"));
    QVERIFY(shown("refMenuDelete"));
    click(item("refMenuDelete"));
    QTRY_VERIFY(messageOpen());
    QCOMPARE(messageText(), QStringLiteral("Do you really want to delete the branch 'doomed'?"));
    QTRY_VERIFY(settled("messageBoxNo"));
    click(item("messageBoxNo"));
    QTRY_VERIFY(!messageOpen());
    QTRY_VERIFY(!theState->hasActiveAction());
    QVERIFY(branchExists(repo, QStringLiteral("doomed")));
    QVERIFY(shown("refChip_doomed"));

    rightClickChip(QStringLiteral("doomed"));
    click(item("refMenuDelete"));
    QTRY_VERIFY(messageOpen());
    QTRY_VERIFY(settled("messageBoxYes"));
    click(item("messageBoxYes"));
    QTRY_VERIFY(!branchExists(repo, QStringLiteral("doomed")));
    QTRY_VERIFY(!theState->hasActiveAction());
    // The log read again without the branch: its commit is gone with it.
    QTRY_COMPARE(logRows("branchLog"), 5);
    QTRY_VERIFY(!item("refChip_doomed"));
    QVERIFY(branchExists(repo, QStringLiteral("feature")));
}

// A commit with more references than a row shows; the commit id's menu copies a summary and
// starts fixup and squash commits (asking before it replaces a begun form) and cherry-picks;
// the search opens and marks the commits it finds.
void tst_BranchView::chipsMenusAndSearch()
{
    openBranchView();
    chooseBranch(QStringLiteral("feature"));
    TestSandbox::run(repo, {"branch", "feature-copy", "feature"});
    TestSandbox::run(repo, {"tag", "-a", "-m", "feature tag", "t-feature", "feature"});
    keyClick(Qt::Key_F5);
    QTRY_VERIFY(shown("refChipMore"));
    QTRY_VERIFY(!theState->hasActiveAction());
    QVERIFY(shown("refChip_feature"));
    QVERIFY(shown("refChip_feature-copy"));
    QVERIFY(!item("refChip_t-feature"));
    click(item("refChipMore"));
    QTRY_VERIFY(shown("refChip_t-feature"));
    QVERIFY(!shown("refChipMore"));

    const QString id = shortId(repo, "feature");
    click(item("commitId_" + id), Qt::RightButton);
    QTRY_VERIFY(settled("commitMenuCopySummary"));
    click(item("commitMenuCopySummary"));
    const QString date = QString::fromUtf8(git(repo, {"log", "-1", "--format=%ad", "--date=short", "feature"}));
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), id + " (\"feature two\", " + date + ")");

    // A fixup commit with an empty form starts at once.
    theState->setCommitTitle(QString());
    QTRY_VERIFY(!shown("commitMenuCopySummary"));
    click(item("commitId_" + id), Qt::RightButton);
    QTRY_VERIFY(settled("commitMenuFixup"));
    click(item("commitMenuFixup"));
    QTRY_COMPARE(mainState(), QStringLiteral("CommitView"));
    QCOMPARE(theState->commitTitle(), QStringLiteral("fixup! feature two"));

    // A squash commit over that title asks: no keeps the form and the view.
    openBranchView();
    QTRY_VERIFY(inPlace("commitId_" + id));
    click(item("commitId_" + id), Qt::RightButton);
    QTRY_VERIFY(settled("commitMenuSquash"));
    click(item("commitMenuSquash"));
    QTRY_VERIFY(messageOpen());
    QVERIFY2(messageText().contains("replace it with the squash text?"), qPrintable(messageText()));
    QTRY_VERIFY(settled("messageBoxNo"));
    click(item("messageBoxNo"));
    QTRY_VERIFY(!messageOpen());
    QCOMPARE(theState->commitTitle(), QStringLiteral("fixup! feature two"));
    QCOMPARE(mainState(), QStringLiteral("BranchView"));
    click(item("commitId_" + id), Qt::RightButton);
    QTRY_VERIFY(settled("commitMenuSquash"));
    click(item("commitMenuSquash"));
    QTRY_VERIFY(settled("messageBoxYes"));
    click(item("messageBoxYes"));
    QTRY_COMPARE(mainState(), QStringLiteral("CommitView"));
    QCOMPARE(theState->commitTitle(), QStringLiteral("squash! feature two"));

    // The search opens the commit it finds and marks the text; an empty search closes it.
    openBranchView();
    const QString first = shortId(repo, "feature~1");
    QTRY_VERIFY(inPlace("branchViewSearch"));
    QVERIFY(!shown("commitDiff_" + first));
    click(item("branchViewSearch"));
    type(QStringLiteral("one"));
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(shown("commitDiff_" + first));
    QTRY_COMPARE(item("commitTitle_" + first)->property("text").toString(), QStringLiteral("feature <b>one</b>"));
    QCOMPARE(item("commitTitle_" + id)->property("text").toString(), QStringLiteral("feature two"));
    click(item("branchViewSearch"));
    keyClick(Qt::Key_A, Qt::ControlModifier);
    keyClick(Qt::Key_Backspace);
    keyClick(Qt::Key_Return);
    QTRY_VERIFY(!shown("commitDiff_" + first));
    QTRY_COMPARE(item("commitTitle_" + first)->property("text").toString(), QStringLiteral("feature one"));

    // Cherry-pick the doomed branch's commit onto main.
    chooseBranch(QStringLiteral("doomed"));
    const QString doomed = shortId(repo, "doomed");
    QTRY_VERIFY(inPlace("commitId_" + doomed));
    click(item("commitId_" + doomed), Qt::RightButton);
    QTRY_VERIFY(settled("commitMenuCherryPick"));
    click(item("commitMenuCherryPick"));
    QTRY_COMPARE(git(repo, {"log", "-1", "--format=%s", "main"}), QByteArray("doomed work"));
    QTRY_VERIFY(!theState->hasActiveAction());
    QCOMPARE(git(repo, {"rev-parse", "--abbrev-ref", "HEAD"}), QByteArray("main"));
}

// The rows of a branch list (as the merge view shows the open branches): shown one at a time
// with their own commits and whole diff, merged and checked out from their buttons.
void tst_BranchView::branchListDelegate()
{
    QQmlComponent component(theEngine);
    component.setData("import QtQuick 2.15\n"
                      "ListView {\n"
                      "    property string merged: \"\"\n"
                      "    property bool mergedRemote: true\n"
                      "    objectName: \"testBranchList\"\n"
                      "    spacing: 2\n"
                      "    model: theState.openBranchesModel\n"
                      "    delegate: BranchListDelegate {\n"
                      "        onMerge: { ListView.view.merged = branchName; ListView.view.mergedRemote = isRemote }\n"
                      "    }\n"
                      "}\n",
                      QUrl(QStringLiteral("qrc:/BranchListTest.qml")));
    QScopedPointer<QObject> object(component.create(theEngine->rootContext()));
    QVERIFY2(object, qPrintable(component.errorString()));
    auto list = qobject_cast<QQuickItem*>(object.data());
    QVERIFY(list);
    list->setParentItem(window()->contentItem());
    list->setZ(500);
    list->setSize(window()->contentItem()->size());

    QTRY_COMPARE(list->property("count").toInt(), 2);
    QTRY_VERIFY(shown("branchRow_feature"));
    QVERIFY(shown("branchRow_doomed"));
    QVERIFY(!item("branchLog_feature"));

    click(item("branchShow_feature"));
    QTRY_COMPARE(logRows("branchLog_feature"), 2);
    QTRY_VERIFY(shown("commitTitle_" + shortId(repo, "feature")));
    QCOMPARE(item("branchShow_feature")->property("text").toString(), QStringLiteral("Hide"));
    click(item("branchTotalDiff_featureHead"));
    QTRY_VERIFY(itemIn("branchTotalDiff_feature", "fileRow_feature.txt"));
    shoot("branch-list");

    // One open row at a time.
    click(item("branchShow_doomed"));
    QTRY_COMPARE(logRows("branchLog_doomed"), 1);
    QTRY_VERIFY(!item("branchLog_feature"));

    click(item("branchMerge_doomed"));
    QCOMPARE(list->property("merged").toString(), QStringLiteral("doomed"));
    QCOMPARE(list->property("mergedRemote").toBool(), false);

    click(item("branchCheckout_doomed"));
    QTRY_COMPARE(git(repo, {"rev-parse", "--abbrev-ref", "HEAD"}), QByteArray("doomed"));
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_COMPARE(item("headLineBranch")->property("text").toString(), QStringLiteral("Branch: doomed"));
}

QTEST_MAIN(tst_BranchView)
#include "tst_branchview.moc"
