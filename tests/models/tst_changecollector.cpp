/*
 * Tests ChangeCollector, which listens to a RecursiveFileWatcher on a repository's work tree and,
 * once the tree has been quiet for its settle time, emits settled once with the collected Changes.
 * init builds a temporary repository with one committed file and a submodule at "lib", starts the
 * watcher with no delay, and waits until the watcher's first walk has ended. Each test then
 * changes the tree through the shell and reads the Changes carried by the settled emission.
 * cleanup destroys the three objects in the reverse order of their creation, so the collector
 * never outlives the watcher it was given.
 */
#include "changecollector.h"
#include "diffrefresh.h"
#include "recursivefilewatcher.h"
#include "repolistfixture.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace RepoFixture;

namespace {

// Runs the command through /bin/sh -c in dir, so one call can hold loops and chained git commands.
void shell(const QString& dir, const QString& command)
{
    TestSandbox::runProgram(QStringLiteral("/bin/sh"), dir, {QStringLiteral("-c"), command});
}

ChangeCollector::Changes changesOf(const QSignalSpy& spy)
{
    // Reads the first argument of the first emission; the caller must already have seen at least
    // one emission.
    return spy.at(0).at(0).value<ChangeCollector::Changes>();
}

} // namespace

class tst_ChangeCollector : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void burstIsToldOnceSettled();
    void forgottenChangesAreNotTold();

private:
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<RecursiveFileWatcher> watcher;
    std::unique_ptr<ChangeCollector> collector;
    QString repo;
};

void tst_ChangeCollector::init()
{
    // QSignalSpy can record the Changes argument of settled only once its type is registered.
    qRegisterMetaType<ChangeCollector::Changes>();
    tmp.reset(new QTemporaryDir);
    repo = RepoList::makeRepo(tmp->path() + QStringLiteral("/repo"));
    commitFile(repo, QStringLiteral("src/file.txt"), "one\n", QStringLiteral("file"));
    const QString sub = RepoList::makeRepo(tmp->path() + QStringLiteral("/sub"));
    RepoList::addSubmodule(repo, sub, QStringLiteral("lib"));
    watcher.reset(new RecursiveFileWatcher);
    // With no delay in the watcher, only the collector's settle time groups events.
    watcher->setDelay(0);
    collector.reset(new ChangeCollector(watcher.get()));
    // The burst below writes a file every 0.01 s, so each gap is far below 300 ms and the whole
    // burst stays one report.
    collector->setSettleTime(300);
    collector->setWorkTree(repo + QLatin1Char('/'));
    watcher->addPath(repo + QLatin1Char('/'));
    // Polls while the event loop runs until the watcher's initial walk is over, so the tests'
    // changes come after it.
    QTRY_VERIFY(!watcher->isWalking());
}

void tst_ChangeCollector::cleanup()
{
    collector.reset();
    watcher.reset();
    tmp.reset();
}

// Fifty files written one after the other, an index and a submodule changed: one report, once
// the tree is quiet, naming each.
void tst_ChangeCollector::burstIsToldOnceSettled()
{
    QSignalSpy settled(collector.get(), &ChangeCollector::settled);
    shell(repo, QStringLiteral("for i in $(seq 50); do echo $i > f$i.txt; sleep 0.01; done; "
                               "git add f1.txt; echo x > lib/inside.txt"));
    QVERIFY(settled.wait(5000));
    // A further 700 ms, more than twice the settle time, with no emission shows that no second
    // report follows.
    QVERIFY(!settled.wait(700));
    QCOMPARE(settled.count(), 1);
    const ChangeCollector::Changes changes = changesOf(settled);
    QVERIFY(!changes.everything);
    for (int i = 1; i <= 50; ++i)
        QVERIFY(changes.files.contains("f" + QByteArray::number(i) + ".txt"));
    QVERIFY(changes.files.contains("lib"));
    // A change inside the submodule is reported only under the submodule path "lib".
    QVERIFY(!changes.files.contains("lib/inside.txt"));
    QVERIFY(changes.gitFiles.contains(QStringLiteral("index")));
    QVERIFY(!collector->pending());
}

// What a refresh is about to read, and the program's own changes of the git folder, are not
// told; the rest is.
void tst_ChangeCollector::forgottenChangesAreNotTold()
{
    QSignalSpy settled(collector.get(), &ChangeCollector::settled);
    shell(repo, QStringLiteral("echo 2 >> src/file.txt; echo new > other.txt; git add other.txt; "
                               "git branch topic"));
    DiffRefreshScope scope;
    scope.workTree.paths.insert("src");
    scope.index.everything = true;
    // The scope drops the work-tree change under src and every index change; other.txt is still
    // outstanding, so something stays pending.
    collector->forget(scope);
    QVERIFY(collector->pending());
    // Drops the changes inside the git folder, such as those from creating the branch, so gitFiles
    // ends up empty.
    collector->forgetGitFolder();
    QVERIFY(settled.wait(5000));
    const ChangeCollector::Changes changes = changesOf(settled);
    QCOMPARE(changes.files, QSet<QByteArray>{"other.txt"});
    QVERIFY(changes.gitFiles.isEmpty());

    shell(repo, QStringLiteral("echo 3 >> src/file.txt"));
    // Dropping everything straight after the write leaves nothing pending, and no report comes
    // within 700 ms.
    collector->forgetAll();
    QVERIFY(!collector->pending());
    QVERIFY(!settled.wait(700));
}

QTEST_GUILESS_MAIN(tst_ChangeCollector)
#include "tst_changecollector.moc"
