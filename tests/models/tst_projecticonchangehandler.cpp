/*
 * Tests ProjectIconChangeHandler, which queues IconChangeExec scans for the repository nodes of a
 * RepositoryModel, runs them one after another and sets each node's status icon from what git
 * reports. A shell script put first on PATH stands in for git. When an environment variable names
 * a log file, the script writes each `git status` start and end to it, notes an overlap, and can
 * hold the run whose folder is written in the hold file. That lets tests pause a scan at a known
 * point. Each case gets a fresh temporary folder with a work repository and a bare clone of it as
 * origin, plus a new model, tester and handler, torn down again in cleanup. `scans` counts
 * dataChanged per node, which shows which repositories were rescanned.
 */
#include "iconchangeexec.h"
#include "projecticonchangehandler.h"
#include "recursivefilewatcher.h"
#include "gitenvironment.h"
#include "repolistfixture.h"
#include "repositorymodel.h"
#include "statusicons.h"

#include <QAbstractItemModelTester>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <git2.h>

#include <memory>

using namespace RepoFixture;
using RepoList::url;
using Node = RepositoryModel::Node;

namespace {

// Stands in for git on the search path: logs each `git status` (and whether another one was
// still running), holds the one run in the folder named in the hold file at its start, and
// otherwise runs the real git.
const char fakeGit[] = R"sh(#!/bin/sh
log="$LARKSPUR_FAKE_GIT_LOG"
if [ "$1" = "status" ] && [ -n "$log" ]; then
    mkdir "$log.running" 2>/dev/null || echo "overlap" >> "$log"
    trap 'rmdir "$log.running"; exit 143' TERM
    echo "start $PWD" >> "$log"
    while [ "$(cat "$log.hold" 2>/dev/null)" = "$PWD" ]; do sleep 0.02; done
    "$LARKSPUR_REAL_GIT" "$@"
    rc=$?
    echo "end $PWD" >> "$log"
    rmdir "$log.running"
    exit $rc
fi
exec "$LARKSPUR_REAL_GIT" "$@"
)sh";

// Runs through /bin/sh -c so that setup strings with &&, $() and redirection work.
void shell(const QString& dir, const QString& command)
{
    TestSandbox::runProgram(QStringLiteral("/bin/sh"), dir, {QStringLiteral("-c"), command});
}

// The name of the node's icon, "none" before any was set.
QString icon(const Node* node)
{
    // Negative means no icon has been set yet.
    const int index = node->repository.statusIconIndex();
    return index < 0 ? QStringLiteral("none") : QString::fromLatin1(StatusIcons::iconName(index));
}

} // namespace

// The helpers share the per-case temporary folder, model and handler; `hold` and `log` talk to the
// fake git only through files next to the log.
class tst_ProjectIconChangeHandler : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { git_libgit2_shutdown(); }
    void init();
    void cleanup();

    void iconTable();
    void scanIcons_data();
    void scanIcons();
    void scanDoesNotWriteTheIndex();
    void queueRunsOneAtATime();
    void removeWhileScanning_data();
    void removeWhileScanning();
    void changeDuringScanIsScannedAgain();
    void changesReachTheIcons();
    void submoduleChangeRescansItsProjects();

private:
    // Clones the bare origin, so the clone's main tracks origin/main and starts clean and in step
    // with it.
    QString clone(const QString& name)
    {
        TestSandbox::run(tmp->path(), {"clone", "-q", origin, name});
        return tmp->path() + "/" + name;
    }
    // addDirectory may return null, and only a real node gets an icon changer. Registering a
    // project also counts its submodules: three plain repositories plus one nested project of four
    // give a handler count of 7.
    Node* add(const QString& path)
    {
        Node* node = model->addDirectory(url(path));
        if (node)
            handler->addIconChanger(new IconChangeExec(node, model.get()));
        return node;
    }
    // The spy exists before start. If nothing is queued, running() is already false and the queue
    // counts as done; otherwise it waits up to 30 seconds for allFinished.
    bool runQueue()
    {
        QSignalSpy finished(handler.get(), &ProjectIconChangeHandler::allFinished);
        handler->start(0);
        return !handler->running() || finished.wait(30000);
    }
    // A missing log file reads as no lines; empty lines are dropped.
    QStringList log() const
    {
        return QString::fromUtf8(TestSandbox::readFile(logPath)).split('\n', Qt::SkipEmptyParts);
    }
    // Holds the scan of this folder at its start; an empty folder releases it.
    void hold(const QString& folder)
    {
        // The fake git loops while the hold file's content equals its working folder, so removing
        // the file releases it.
        if (folder.isEmpty())
            QFile::remove(logPath + ".hold");
        else
            TestSandbox::writeFile(logPath + ".hold", folder.toLocal8Bit());
    }

    // A member, so the script outlives every case and stays on PATH.
    QTemporaryDir fakeBin;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<RepositoryModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
    std::unique_ptr<ProjectIconChangeHandler> handler;
    QString origin;
    QString logPath;
    // Cleared in init, and in some cases again once setup is done, so that only later scans are
    // counted.
    QHash<const Node*, int> scans; // finished scans per node, from the model's row updates
};

void tst_ProjectIconChangeHandler::initTestCase()
{
    git_libgit2_init();
    // The real git is looked up before PATH is changed, otherwise the lookup would find the
    // script.
    const QString realGit = QStandardPaths::findExecutable("git");
    QVERIFY(!realGit.isEmpty());
    qputenv("LARKSPUR_REAL_GIT", realGit.toLocal8Bit());
    TestSandbox::writeFile(fakeBin.path() + "/git", fakeGit);
    QVERIFY(QFile::setPermissions(fakeBin.path() + "/git",
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Prepended, so every git started by the code under test reaches the script first.
    qputenv("PATH", fakeBin.path().toLocal8Bit() + ":" + qgetenv("PATH"));
}

void tst_ProjectIconChangeHandler::init()
{
    tmp.reset(new QTemporaryDir);
    logPath = tmp->path() + "/git.log";
    // Logging is off unless a case turns it on, so other cases run the real git directly.
    qunsetenv("LARKSPUR_FAKE_GIT_LOG");
    RepoList::makeRepo(tmp->path() + "/work");
    TestSandbox::run(tmp->path(), {"clone", "-q", "--bare", "work", "origin.git"});
    origin = tmp->path() + "/origin.git";
    model.reset(new RepositoryModel(EmptyEnvironment::instance()));
    tester.reset(new QAbstractItemModelTester(
        model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    handler.reset(new ProjectIconChangeHandler);
    scans.clear();
    connect(model.get(), &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& index) { ++scans[RepositoryModel::nodeFromIndex(index)]; });
}

void tst_ProjectIconChangeHandler::cleanup()
{
    // The hold is released first so that a held fake git can finish. The handler goes before the
    // model because its changers were built with model nodes.
    hold(QString());
    qunsetenv("LARKSPUR_FAKE_GIT_LOG");
    handler.reset();
    tester.reset();
    model.reset();
    tmp.reset();
}

void tst_ProjectIconChangeHandler::iconTable()
{
    QCOMPARE(iconFromName("undefined"), int(StatusIcons::Undefined));
    QCOMPARE(iconFromName("exclamation_triangle"), int(StatusIcons::ExclamationTriangle));
    QCOMPARE(iconFromName("thumbs_up"), int(StatusIcons::ThumbsUp));
    // An unknown name maps to 0.
    QCOMPARE(iconFromName("no such icon"), 0);
    QCOMPARE(StatusIcons::glyph(StatusIcons::Check), QString(QChar(0xF00C)));
    QCOMPARE(StatusIcons::glyph("spinner"), QString(QChar(0xF110)));
    // An index outside the table still yields a glyph rather than an empty string.
    QCOMPARE(StatusIcons::glyph(99), QString(QChar(0xF059)));
}

void tst_ProjectIconChangeHandler::scanIcons_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("todo"); // counts every repository that can be opened and is not clean
    // In step with origin, nothing local: check, and nothing to do.
    QTest::newRow("clean, in step with upstream") << "" << "check" << 0;
    QTest::newRow("untracked file") << "echo x > new" << "exclamation_triangle" << 1;
    QTest::newRow("staged change") << "echo x >> README && git add README" << "exclamation_triangle" << 1;
    QTest::newRow("ahead of upstream") << "git commit -q --allow-empty -m ahead"
                                       << "exclamation_triangle" << 1;
    QTest::newRow("behind upstream") << "git update-ref refs/remotes/origin/main "
                                        "$(git commit-tree -p HEAD -m later HEAD^{tree})"
                                     << "exclamation_triangle" << 1;
    // A branch tracking another local branch at the same commit counts as in step.
    QTest::newRow("upstream in the same repository") << "git checkout -q -b topic && git branch -q -u main"
                                                     << "check" << 0;
    QTest::newRow("no upstream") << "git branch -q --unset-upstream" << "exclamation_triangle" << 1;
    // A detached HEAD has no upstream to compare, so a clean one shows check.
    QTest::newRow("detached HEAD, clean") << "git checkout -q --detach" << "check" << 0;
    // An index git cannot read gives undefined, yet the repository still counts as to do.
    QTest::newRow("unreadable index") << "echo garbage > .git/index" << "undefined" << 1;
    // The folder deletes itself from inside; a repository that cannot be opened is not counted.
    QTest::newRow("folder gone") << "rm -rf ../repo" << "undefined" << 0;
}

// Right after add, the node shows the spinner and counts as to do. Setup runs before the queue
// starts, and one scan changes the row exactly once.
void tst_ProjectIconChangeHandler::scanIcons()
{
    QFETCH(QString, setup);
    QFETCH(QString, expected);
    QFETCH(int, todo);
    const QString repo = clone("repo");
    Node* node = add(repo);
    QVERIFY(node);
    QCOMPARE(icon(node), QStringLiteral("spinner"));
    QCOMPARE(model->todoCount(), 1);
    if (!setup.isEmpty())
        shell(repo, setup);
    QSignalSpy row(model.get(), &QAbstractItemModel::dataChanged);
    QVERIFY(runQueue());
    QCOMPARE(icon(node), expected);
    QCOMPARE(row.count(), 1);
    QCOMPARE(model->todoCount(), todo);
}

void tst_ProjectIconChangeHandler::scanDoesNotWriteTheIndex()
{
    const QString repo = clone("repo");
    // New timestamps on an unchanged file: a plain `git status` would refresh the index.
    shell(repo, "touch -d '2030-01-01' README");
    const QFileInfo before(repo + "/.git/index");
    const QByteArray content = TestSandbox::readFile(repo + "/.git/index");
    Node* node = add(repo);
    QVERIFY(runQueue());
    QCOMPARE(icon(node), QStringLiteral("check"));
    QCOMPARE(TestSandbox::readFile(repo + "/.git/index"), content);
    QCOMPARE(QFileInfo(repo + "/.git/index").lastModified(), before.lastModified());
}

void tst_ProjectIconChangeHandler::queueRunsOneAtATime()
{
    // Logging on, so the order and overlap of git runs can be checked.
    qputenv("LARKSPUR_FAKE_GIT_LOG", logPath.toLocal8Bit());
    QStringList expectedOrder;
    for (const char* name : {"one", "two", "three"}) {
        Node* node = add(RepoList::makeRepo(tmp->path() + "/" + name));
        QVERIFY(node);
        expectedOrder << "start " + tmp->path() + "/" + name;
    }
    const QString top = RepoList::makeNested(tmp->path() + "/n");
    QVERIFY(add(top));
    // A nested project is scanned top first, then each submodule deeper down.
    for (const char* path : {"", "/sub-a", "/sub-a/sub-b", "/sub-a/sub-b/sub-c"})
        expectedOrder << "start " + top + path;
    // Three repositories plus a nested project of four.
    QCOMPARE(handler->count(), 7);
    QVERIFY(handler->haveNode(model->findNode(url(top + "/sub-a/sub-b"))));

    QSignalSpy finished(handler.get(), &ProjectIconChangeHandler::allFinished);
    handler->start(0);
    QVERIFY(handler->running());
    // Further start calls while running do not begin a second scan; the no-overlap check below
    // proves it.
    handler->start(0); // asked again while running: the running scan goes on with the queue
    handler->start(3);
    // The invalidated repository is scanned once more, at the end of the queue.
    handler->invalidateNode(model->findNode(url(tmp->path() + "/one"))); // while it is scanned
    expectedOrder << "start " + tmp->path() + "/one";
    QVERIFY(finished.wait(30000));

    const QStringList lines = log();
    QVERIFY2(!lines.contains("overlap"), qPrintable(lines.join('\n')));
    QStringList starts;
    for (int i = 0; i < lines.size(); ++i) {
        // Lines alternate start, end, start, so each run ended before the next began.
        QCOMPARE(lines.at(i).left(3), QString(i % 2 ? "end" : "sta")); // start, end, start, ...
        if (i % 2 == 0)
            starts << lines.at(i);
    }
    QCOMPARE(starts, expectedOrder);
    for (int i = 0; i < model->rootCount(); ++i)
        QCOMPARE(icon(model->rootNode(i)), QStringLiteral("exclamation_triangle")); // no upstream
    for (Node* submodule : model->findNode(url(top))->getChildren())
        QCOMPARE(icon(submodule), QStringLiteral("check")); // detached, clean
}

void tst_ProjectIconChangeHandler::removeWhileScanning_data()
{
    QTest::addColumn<QString>("scanning"); // held at the start of this scan
    QTest::addColumn<QString>("removed");
    // The first scan, held, is removed while it runs.
    QTest::newRow("the project being scanned") << "/a" << "/a";
    QTest::newRow("a project still queued") << "/a" << "/n/top";
    QTest::newRow("the project of the submodule being scanned") << "/n/top/sub-a/sub-b" << "/n/top";
    // `a` was scanned before the hold on `b` and is removed afterwards.
    QTest::newRow("a project already scanned") << "/b" << "/a";
}

void tst_ProjectIconChangeHandler::removeWhileScanning()
{
    QFETCH(QString, scanning);
    QFETCH(QString, removed);
    qputenv("LARKSPUR_FAKE_GIT_LOG", logPath.toLocal8Bit());
    const QString base = tmp->path();
    QVERIFY(add(RepoList::makeRepo(base + "/a")));
    QVERIFY(add(RepoList::makeRepo(base + "/b")));
    QVERIFY(add(RepoList::makeNested(base + "/n")));
    QVERIFY(add(RepoList::makeRepo(base + "/z")));
    QCOMPARE(handler->count(), 7);

    // The scan order is the queue's: a, b, top, its submodules, z.
    hold(base + scanning);
    QSignalSpy finished(handler.get(), &ProjectIconChangeHandler::allFinished);
    handler->start(0);
    // Waits until the held scan has really started, so the removal happens during it.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("start " + base + scanning), 20000);

    Node* project = model->findNode(url(base + removed));
    QVERIFY(project);
    // The project plus its submodules all leave the handler's queue.
    const int nodes = 1 + project->getChildren().size();
    QVERIFY(model->removeProject(model->getIndex(project)));
    QCOMPARE(handler->count(), 7 - nodes);
    // The removed folder is no longer watched.
    QVERIFY(!handler->watcher()->paths().contains(base + removed));
    hold(QString());
    // Releases the held git, then waits until the queue has emptied.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() > 0 && !handler->running(), 30000);

    QVERIFY2(!log().contains("overlap"), qPrintable(log().join('\n')));
    // Every repository left got its icon.
    for (int i = 0; i < model->rootCount(); ++i) {
        Node* root = model->rootNode(i);
        for (Node* node : QList<Node*>{root} + root->getChildren()) {
            const QString scanned = icon(node);
            // Every node still listed got a final icon: not the spinner and not undefined.
            QVERIFY2(scanned == "check" || scanned == "exclamation_triangle", qPrintable(scanned));
        }
    }
}

void tst_ProjectIconChangeHandler::changeDuringScanIsScannedAgain()
{
    qputenv("LARKSPUR_FAKE_GIT_LOG", logPath.toLocal8Bit());
    const QString repo = clone("repo");
    Node* node = add(repo);
    // The scan of this repository will wait at its start until released.
    hold(repo);
    QSignalSpy finished(handler.get(), &ProjectIconChangeHandler::allFinished);
    handler->start(0);
    QTRY_VERIFY(log().contains("start " + repo));
    // git may already have looked at the file it is about to be told of.
    shell(repo, "echo x > new");
    // The change is invalidated while the scan runs, so one more scan must follow after it.
    handler->invalidateNode(node);
    hold(QString());
    QVERIFY(finished.wait(30000));
    // Exactly two runs: the held one and the one the invalidation queued.
    QCOMPARE(log().count("start " + repo), 2);
    QCOMPARE(icon(node), QStringLiteral("exclamation_triangle"));
}

void tst_ProjectIconChangeHandler::changesReachTheIcons()
{
    const QString a = clone("a");
    const QString b = clone("b");
    Node* nodeA = add(a);
    Node* nodeB = add(b);
    QVERIFY(runQueue());
    QCOMPARE(icon(nodeA), QStringLiteral("check"));
    QCOMPARE(icon(nodeB), QStringLiteral("check"));
    // The watcher must finish walking before counts are cleared, or events from setting up would
    // count as scans.
    QTRY_VERIFY(!handler->watcher()->isWalking());
    scans.clear();

    // Each change made by another program reaches the icon within two seconds.
    const struct
    {
        const char* command;
        const char* icon;
    } steps[] = {
        {"echo x > new", "exclamation_triangle"},
        {"rm new", "check"},
        {"git commit -q --allow-empty -m ahead", "exclamation_triangle"},
        {"git push -q origin main", "check"},
        {"git checkout -q -b topic", "exclamation_triangle"}, // no upstream
        {"git checkout -q main", "check"},
    };
    // No start call here: the file watcher alone must lead to a scan and an icon within two
    // seconds.
    for (const auto& step : steps) {
        shell(a, step.command);
        QTRY_COMPARE_WITH_TIMEOUT(icon(nodeA), QString(step.icon), 2000);
    }
    // Repository b was never touched, so it was never rescanned.
    QCOMPARE(scans.value(nodeB), 0); // only the repository changed is scanned

    // Lock files coming and going in the git folder ask for no scan.
    // The scans that the last steps ask for end first: until no row changes for a while.
    QSignalSpy rows(model.get(), &QAbstractItemModel::dataChanged);
    // Waits until no row changes for a second, so that scans still queued from the steps are done.
    while (rows.wait(1000)) {
    }
    QVERIFY(!handler->running());
    const int scansOfA = scans.value(nodeA);
    // Thirty lock-file cycles, then a change in b. Once b's icon updates, a's events would have
    // been handled too, so an unchanged count for a proves they asked for no scan.
    for (int i = 0; i < 30; ++i)
        shell(a, "touch .git/index.lock && rm .git/index.lock");
    shell(b, "echo x > new");
    QTRY_COMPARE_WITH_TIMEOUT(icon(nodeB), QStringLiteral("exclamation_triangle"), 2000);
    QCOMPARE(scans.value(nodeA), scansOfA);

    // A registered folder removed from disk: no crash, shown as impossible to scan.
    QVERIFY(QDir(b).removeRecursively());
    // The node stays listed and shows undefined.
    QTRY_COMPARE_WITH_TIMEOUT(icon(nodeB), QStringLiteral("undefined"), 2000);
    QCOMPARE(model->rootCount(), 2);
}

void tst_ProjectIconChangeHandler::submoduleChangeRescansItsProjects()
{
    const QString top = RepoList::makeNested(tmp->path() + "/n");
    Node* node = add(top);
    QVERIFY(runQueue());
    QTRY_VERIFY(!handler->watcher()->isWalking());
    scans.clear();
    const QList<Node*> nodes = node->getChildren(); // sub-a, sub-b, sub-c
    // The change is in sub-b, the middle submodule.
    shell(top + "/sub-a/sub-b", "echo x > new");
    // The top project is rescanned once.
    QTRY_COMPARE_WITH_TIMEOUT(scans.value(node), 1, 2000);
    QTRY_VERIFY(!handler->running());
    // sub-a above the change and sub-b itself are rescanned once each.
    QCOMPARE(scans.value(nodes.at(0)), 1);
    QCOMPARE(scans.value(nodes.at(1)), 1);
    QCOMPARE(scans.value(nodes.at(2)), 0); // below the change: untouched
}

QTEST_GUILESS_MAIN(tst_ProjectIconChangeHandler)
#include "tst_projecticonchangehandler.moc"
