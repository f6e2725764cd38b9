/*
 * Exercises a watcher of repository folder trees through its pathChanged and changeSeen signals.
 * Each test builds a temporary repository with a three-level nested tracked file and starts
 * watching it, then changes it through a shell as another program would. It then compares the path
 * the watcher reports. A process-wide message handler counts the watch-limit warnings and still
 * passes every message on to the handler that was installed before it. nextReport and settle give
 * each step of a test one report to check and a quiet start, so several scenarios can run in
 * sequence inside one test.
 */
#include "recursivefilewatcher.h"
#include "repolistfixture.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace RepoFixture;

namespace {

// Counts log messages that mention the watch limit; watchLimit sets it to zero before it starts
// watching, so earlier tests do not affect its totals.
int limitMessages = 0;
QtMessageHandler previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Matches by substring only, so any message containing that phrase counts, whatever its type.
    if (message.contains(QLatin1String("limit of watched folders")))
        ++limitMessages;
    // The message is counted, not swallowed: forwarding to the handler returned in initTestCase
    // keeps it in the normal test output.
    previousHandler(type, context, message);
}

// A shell command, as another program would change the repository.
void shell(const QString& dir, const QString& command)
{
    // Running through /bin/sh -c lets a test pass redirections, pipes and ';' or '&&' lists as one
    // string, run in the given folder.
    TestSandbox::runProgram(QStringLiteral("/bin/sh"), dir, {QStringLiteral("-c"), command});
}

} // namespace

class tst_RecursiveFileWatcher : public QObject
{
    Q_OBJECT
private slots:
    // Installed once for the whole test case and never removed, so the counter sees messages from
    // every test.
    void initTestCase() { previousHandler = qInstallMessageHandler(countingHandler); }
    void init();
    void cleanup();

    void workTreeChanges_data();
    void workTreeChanges();
    void gitInternalsAreQuiet();
    void commitIsReported();
    void burstIsMergedPerRepository();
    void submoduleReportsItsOwnPath();
    void ignoredFolders();
    void removedFolders();
    void removePath();
    void watchLimit();
    void everyChangeWithoutDelay();
    void everyChangeSeenAndFlushed();

private:
    // Waits for the next report and gives its path.
    QString nextReport(QSignalSpy& spy)
    {
        // A report that is already queued is taken without waiting; otherwise this waits up to
        // five seconds, and on timeout it returns a marker that makes the caller's comparison fail
        // visibly instead of calling takeFirst on an empty spy.
        if (spy.isEmpty() && !spy.wait(5000))
            return QStringLiteral("<no report>");
        // The first argument of pathChanged is the reported path.
        return spy.takeFirst().at(0).toString();
    }
    // Lets the reports of the last change go by.
    void settle(QSignalSpy& spy)
    {
        // Each successful wait means another report came within 400 ms, so the loop ends only
        // after 400 ms of quiet; clear then drops everything collected.
        while (spy.wait(400)) {
        }
        spy.clear();
    }
    void startWatching()
    {
        // With the trailing slash, the reported paths are still expected as repo plus one slash
        // and a relative path, so the slash is not doubled.
        watcher->addPath(repo + QLatin1Char('/')); // as the program passes it: with a slash
        // The walk over the tree finishes after addPath returns; polling until it ends makes sure
        // later changes land in folders that are already watched.
        QTRY_VERIFY(!watcher->isWalking());
    }

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<RecursiveFileWatcher> watcher;
    QString repo;
};

void tst_RecursiveFileWatcher::init()
{
    // A fresh temporary folder for every test, so no state from a previous repository remains.
    tmp.reset(new QTemporaryDir);
    repo = RepoList::makeRepo(tmp->path() + QStringLiteral("/repo"));
    // The nested file gives the tree several levels of folders, so tests can check that deep
    // folders are watched.
    commitFile(repo, QStringLiteral("src/deep/er/file.txt"), "one\n", QStringLiteral("nested"));
    watcher.reset(new RecursiveFileWatcher);
}

void tst_RecursiveFileWatcher::cleanup()
{
    // The watcher goes first, so its watches end before the folders under them are deleted with
    // the temporary directory.
    watcher.reset();
    tmp.reset();
}

void tst_RecursiveFileWatcher::workTreeChanges_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("reported");
    // The reported column is relative to the repository root; the test adds the root and a slash.
    QTest::newRow("new file") << "echo x > new.txt" << "new.txt";
    QTest::newRow("tracked file in a nested folder") << "echo two >> src/deep/er/file.txt"
                                                      << "src/deep/er/file.txt";
    QTest::newRow("deleted file") << "rm README" << "README";
    // A rename is expected to report the old name, README, as its first report.
    QTest::newRow("renamed file") << "mv README READ.ME" << "README";
    QTest::newRow("new folder") << "mkdir fresh" << "fresh";
    // A change of permissions only, with no content written, must still be reported.
    QTest::newRow("mode change") << "chmod +x README" << "README";
}

void tst_RecursiveFileWatcher::workTreeChanges()
{
    QFETCH(QString, command);
    QFETCH(QString, reported);
    startWatching();
    // The spy is created after the walk, so nothing from starting to watch is counted.
    QSignalSpy spy(watcher.get(), &RecursiveFileWatcher::pathChanged);
    shell(repo, command);
    // Only the first report is compared; later reports from the same command are ignored.
    QCOMPARE(nextReport(spy), repo + QLatin1Char('/') + reported);
}

void tst_RecursiveFileWatcher::gitInternalsAreQuiet()
{
    startWatching();
    QSignalSpy spy(watcher.get(), &RecursiveFileWatcher::pathChanged);
    // What git and its friends do in the git folder without changing the status.
    for (int i = 0; i < 20; ++i)
        shell(repo, QStringLiteral("touch .git/index.lock && rm .git/index.lock"));
    // Lock files, logs, object files and plain reads in the git folder, none of which changes what
    // git status would show.
    shell(repo, QStringLiteral("echo x > .git/ORIG_HEAD; echo y > .git/FETCH_HEAD; "
                               "echo m > .git/COMMIT_EDITMSG; echo l >> .git/logs/HEAD; "
                               "mkdir -p .git/objects/zz && echo o > .git/objects/zz/obj; "
                               "touch .git/refs/heads/main.lock && rm .git/refs/heads/main.lock; "
                               "touch .git/HEAD.lock && rm .git/HEAD.lock; "
                               "git hash-object -w README >/dev/null; git cat-file -p HEAD >/dev/null"));
    // A real change afterwards is the first and only report: nothing before it was reported.
    shell(repo, QStringLiteral("echo x > sentinel"));
    // Any report for the commands above would have been queued first and would make this
    // comparison fail.
    QCOMPARE(nextReport(spy), repo + QStringLiteral("/sentinel"));
}

void tst_RecursiveFileWatcher::commitIsReported()
{
    // Staged before watching, so the only change seen after the spy starts is the commit itself.
    shell(repo, QStringLiteral("echo change >> README && git add README"));
    startWatching();
    QSignalSpy spy(watcher.get(), &RecursiveFileWatcher::pathChanged);
    shell(repo, QStringLiteral("git commit -q -m change"));
    const QString path = nextReport(spy);
    // Only the prefix is checked: a commit writes several files in the git folder, and whichever
    // comes first may be reported.
    QVERIFY2(path.startsWith(repo + QStringLiteral("/.git/")), qPrintable(path));

    // Switching branches changes HEAD; a branch created elsewhere changes the references.
    settle(spy);
    // main~1 exists because the commit above added one more commit on main.
    shell(repo, QStringLiteral("git branch -q other main~1"));
    QCOMPARE(nextReport(spy), repo + QStringLiteral("/.git/refs/heads/other"));
    settle(spy);
    // Rewrites .git/HEAD without touching the work tree, so the report can only come from HEAD.
    shell(repo, QStringLiteral("git symbolic-ref HEAD refs/heads/other"));
    QCOMPARE(nextReport(spy), repo + QStringLiteral("/.git/HEAD"));
}

void tst_RecursiveFileWatcher::burstIsMergedPerRepository()
{
    // The delay is the window in which changes to one repository are merged into one report.
    watcher->setDelay(2000); // far longer than the burst takes, even on a loaded machine
    startWatching();
    QSignalSpy spy(watcher.get(), &RecursiveFileWatcher::pathChanged);
    shell(repo, QStringLiteral("for i in 1 2 3 4 5 6 7 8 9 10; do echo $i > burst$i; done; "
                               "mkdir -p a/b/c && echo x > a/b/c/f"));
    // Eleven files and three folders in one burst give a single report, carrying the first path
    // changed.
    QCOMPARE(nextReport(spy), repo + QStringLiteral("/burst1"));
    // No second report within half a second confirms the rest of the burst was merged.
    QVERIFY(!spy.wait(500));
    QCOMPARE(spy.count(), 0);
}

void tst_RecursiveFileWatcher::submoduleReportsItsOwnPath()
{
    // makeNested builds a project named top with the submodule chain sub-a/sub-b/sub-c.
    const QString top = RepoList::makeNested(tmp->path() + QStringLiteral("/n"));
    // Added without a trailing slash, unlike startWatching, so both forms are covered.
    watcher->addPath(top);
    QTRY_VERIFY(!watcher->isWalking());
    QSignalSpy spy(watcher.get(), &RecursiveFileWatcher::pathChanged);
    shell(top, QStringLiteral("echo x > top.txt; echo y > sub-a/sub-b/sub-c/deep.txt"));
    // Two reports because changes in different repositories are not merged; they are sorted
    // because their order is not fixed.
    QStringList paths{nextReport(spy), nextReport(spy)};
    paths.sort();
    QCOMPARE(paths, (QStringList{top + QStringLiteral("/sub-a/sub-b/sub-c/deep.txt"),
                                 top + QStringLiteral("/top.txt")}));

    // A commit in a submodule is told as a change of that submodule, although its git folder
    // lies in the top project's.
    settle(spy);
    shell(top + QStringLiteral("/sub-a/sub-b"), QStringLiteral("git commit -q --allow-empty -m empty"));
    const QString path = nextReport(spy);
    // The report is named under the submodule's own path followed by .git/, not under the folder
    // where its git data really lies.
    QVERIFY2(path.startsWith(top + QStringLiteral("/sub-a/sub-b/.git/")), qPrintable(path));
}

void tst_RecursiveFileWatcher::ignoredFolders()
{
    // build/ is ignored from the start, and its file is written before watching begins.
    TestSandbox::writeFile(repo + QStringLiteral("/.gitignore"), "build/\n*.o\n");
    TestSandbox::writeFile(repo + QStringLiteral("/build/out/x.bin"), "x");
    TestSandbox::writeFile(repo + QStringLiteral("/vendor/kept.txt"), "kept\n");
    // The committed .gitignore also ignores vendor/; the next line forces kept.txt in, so vendor/
    // holds a tracked file.
    commitFile(repo, QStringLiteral(".gitignore"), "build/\n*.o\nvendor/\n", QStringLiteral("ignore"));
    shell(repo, QStringLiteral("git add -f vendor/kept.txt && git commit -q -m vendor"));
    startWatching();
    // The number of watches after the walk, used later to prove that no folder in build/ gained a
    // watch.
    const int watched = watcher->watchCount();
    QSignalSpy spy(watcher.get(), &RecursiveFileWatcher::pathChanged);

    // mkdir build/more would add a watch if build/ were watched.
    shell(repo, QStringLiteral("echo y > build/out/x.bin; echo z > main.o; mkdir build/more"));
    shell(repo, QStringLiteral("echo x > sentinel"));
    QCOMPARE(nextReport(spy), repo + QStringLiteral("/sentinel"));
    QCOMPARE(watcher->watchCount(), watched); // nothing in build/ is watched

    // An ignored folder that holds a tracked file is watched all the same.
    settle(spy);
    shell(repo, QStringLiteral("echo more >> vendor/kept.txt"));
    QCOMPARE(nextReport(spy), repo + QStringLiteral("/vendor/kept.txt"));
}

void tst_RecursiveFileWatcher::removedFolders()
{
    startWatching();
    QSignalSpy spy(watcher.get(), &RecursiveFileWatcher::pathChanged);
    // Deletes the only nested folder chain while it is watched.
    QVERIFY(QDir(repo + QStringLiteral("/src")).removeRecursively());
    // Only the first four characters after the root, "/src", are compared, since the report may
    // name src or anything beneath it.
    QCOMPARE(nextReport(spy).left(repo.size() + 4), repo + QStringLiteral("/src"));

    // A folder moved within the tree is watched under its new name.
    settle(spy);
    shell(repo, QStringLiteral("mkdir -p one/two && mv one moved"));
    // The report for the move itself is discarded; the wait below lets the watcher finish walking
    // the moved folder.
    nextReport(spy);
    QTRY_VERIFY(!watcher->isWalking());
    settle(spy);
    shell(repo, QStringLiteral("echo x > moved/two/file"));
    QCOMPARE(nextReport(spy), repo + QStringLiteral("/moved/two/file"));

    // The whole tree goes: reported, and every watch is dropped.
    settle(spy);
    QVERIFY(QDir(repo).removeRecursively());
    // The root itself is gone, so the report may name the root or anything under it.
    QVERIFY(nextReport(spy).startsWith(repo));
    // Watches are dropped after the report is sent, so the count is polled until it reaches zero.
    QTRY_COMPARE(watcher->watchCount(), 0);
    // It comes back as something else; nothing breaks, and it can be watched again.
    RepoList::makeRepo(repo);
    // Added again without a slash after the old tree was dropped entirely.
    watcher->addPath(repo);
    QTRY_VERIFY(!watcher->isWalking());
    QVERIFY(watcher->watchCount() > 0);
    spy.clear();
    shell(repo, QStringLiteral("echo x > again"));
    QCOMPARE(nextReport(spy), repo + QStringLiteral("/again"));
    watcher->removePath(repo);
    // removePath takes effect at once: no polling is needed for the count to reach zero.
    QCOMPARE(watcher->watchCount(), 0);
}

void tst_RecursiveFileWatcher::removePath()
{
    const QString other = RepoList::makeRepo(tmp->path() + QStringLiteral("/other"));
    startWatching();
    watcher->addPath(other);
    QTRY_VERIFY(!watcher->isWalking());
    // paths() lists other before repo although repo was added first, and lists repo without the
    // slash it was added with.
    QCOMPARE(watcher->paths(), (QStringList{other, repo}));
    const int both = watcher->watchCount();

    // Removing with the trailing slash matches the entry that paths() lists without it.
    watcher->removePath(repo + QLatin1Char('/'));
    QCOMPARE(watcher->paths(), QStringList{other});
    // Only repo's watches go; other keeps its own.
    QVERIFY(watcher->watchCount() < both);
    QVERIFY(watcher->watchCount() > 0);
    // An unknown path only produces a log message: the list and the counts stay as they are.
    watcher->removePath(tmp->path() + QStringLiteral("/unknown")); // logged, nothing else

    QSignalSpy spy(watcher.get(), &RecursiveFileWatcher::pathChanged);
    // Written first, so a report for it would come before other's and fail the comparison below.
    shell(repo, QStringLiteral("echo x > not-watched"));
    shell(other, QStringLiteral("echo x > watched"));
    QCOMPARE(nextReport(spy), other + QStringLiteral("/watched"));
}

void tst_RecursiveFileWatcher::watchLimit()
{
    // Ten folders many/d0 to many/d9, each holding a file, give the tree far more folders than the
    // limit of three allows.
    for (int i = 0; i < 10; ++i)
        TestSandbox::writeFile(repo + QStringLiteral("/many/d%1/f").arg(i), "f");
    watcher->setWatchLimit(3);
    limitMessages = 0;
    startWatching();
    // The walk stops at exactly the limit.
    QCOMPARE(watcher->watchCount(), 3);
    // A second walk over the same tree hits the limit again; the count below shows it is logged
    // only once.
    watcher->addPath(repo); // once more: still only logged once
    QTRY_VERIFY(!watcher->isWalking());
    QCOMPARE(limitMessages, 1);

    // What is watched still reports.
    QSignalSpy spy(watcher.get(), &RecursiveFileWatcher::pathChanged);
    // mkdir many/new needs another watch beyond the limit; this still must not log a second time.
    shell(repo, QStringLiteral("echo x > top-level-file; mkdir many/new"));
    QCOMPARE(nextReport(spy), repo + QStringLiteral("/top-level-file"));
    QCOMPARE(limitMessages, 1);
}

void tst_RecursiveFileWatcher::everyChangeWithoutDelay()
{
    // With no delay, changes are reported one by one instead of being merged.
    watcher->setDelay(0);
    startWatching();
    QSignalSpy spy(watcher.get(), &RecursiveFileWatcher::pathChanged);
    shell(repo, QStringLiteral("echo 1 > one; echo 2 > two"));
    // Each change on its own: both files, in the order they were written.
    QStringList paths;
    // Reports are read until two has appeared; other reports for the same files may come in
    // between.
    while (!paths.contains(repo + QStringLiteral("/two"))) {
        const QString path = nextReport(spy);
        QVERIFY2(path.startsWith(repo), qPrintable(path));
        paths << path;
    }
    // one was written first, so with no merging its report must come first.
    QCOMPARE(paths.first(), repo + QStringLiteral("/one"));
}

// Beside the merged report after the delay, every change is seen on its own, with its
// repository; flush() takes what the system has queued at once.
void tst_RecursiveFileWatcher::everyChangeSeenAndFlushed()
{
    // Sixty seconds keeps the merged report from arriving during the test, so only changeSeen can
    // carry these changes.
    watcher->setDelay(60000);
    startWatching();
    QSignalSpy merged(watcher.get(), &RecursiveFileWatcher::pathChanged);
    QSignalSpy seen(watcher.get(), &RecursiveFileWatcher::changeSeen);
    // git add one rewrites .git/index, so a change inside the git folder is also expected among
    // the seen changes.
    shell(repo, QStringLiteral("echo 1 > one; echo 2 > src/two; git add one"));
    // After flush returns, the seen spy already holds the changes, without waiting on the event
    // loop.
    watcher->flush();
    QStringList paths;
    // Each changeSeen carries the repository root first and the changed path second.
    for (const QList<QVariant>& change : qAsConst(seen)) {
        QCOMPARE(change.at(0).toString(), repo);
        paths << change.at(1).toString();
    }
    QVERIFY2(paths.contains(repo + QStringLiteral("/one")), qPrintable(paths.join(' ')));
    QVERIFY2(paths.contains(repo + QStringLiteral("/src/two")), qPrintable(paths.join(' ')));
    QVERIFY2(paths.contains(repo + QStringLiteral("/.git/index")), qPrintable(paths.join(' ')));
    // flush delivers the changes one by one but does not send the merged report early.
    QCOMPARE(merged.count(), 0);
}

QTEST_GUILESS_MAIN(tst_RecursiveFileWatcher)
#include "tst_recursivefilewatcher.moc"
