/*
 * Drives the Git class's asynchronous operations against real repositories made afresh for each
 * test. These are clone, fetch, pull, merge, checkout, stash and submodules, along with its direct
 * staging calls. The repositories are a bare server, a seed clone that stands for another user,
 * and the work clone. Each operation must end in exactly one completion signal or callback
 * carrying a success flag, leave the expected repository state, echo its command line into
 * allOutput, and leave a fixed message in errorOutput on failure. initTestCase puts a wrapper
 * script first on the search path so that a fetch can be held open on demand. init builds the
 * repositories, and cleanup removes them entry by entry, because some file names are not UTF-8.
 */
#include "git.h"
#include "gitenvironment.h"
#include "gitrepofixture.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <git2.h>

#include <fcntl.h>
#include <ftw.h>
#include <functional>
#include <unistd.h>

namespace {

using TestSandbox::run;
using TestSandbox::writeFile;

using RepoFixture::revParse;

// Whether a reference exists, without failing the test when it does not.
bool refExists(const QString& repo, const QString& ref)
{
    // With --verify -q git prints nothing for a missing reference, and "|| true" keeps the shell's
    // exit status at 0, so empty output means the reference is absent.
    return !TestSandbox::runProgram(QStringLiteral("sh"), repo,
                                    {"-c", "git rev-parse --verify -q " + ref + " || true"})
                .trimmed()
                .isEmpty();
}

// Waits for the one completion signal of an operation and makes sure no second one follows.
bool finishedOnce(QSignalSpy& spy, int timeout = 60000)
{
    // Waits only if the signal has not come yet. The 20 ms pause then gives a duplicate a chance
    // to arrive, so a second emission makes the count fail.
    if (spy.isEmpty() && !spy.wait(timeout))
        return false;
    QTest::qWait(20);
    return spy.count() == 1;
}

// Called by nftw for each entry. With FTW_DEPTH a folder's contents come before the folder itself,
// so remove only meets files, links and folders already emptied; a non-zero return stops the walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

// Removes a folder with files named by bytes, which QTemporaryDir cannot name.
void removeTree(const QString& path)
{
    ::nftw(QFile::encodeName(path).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Files named by bytes: a QString path cannot name a file whose name is not UTF-8.
QByteArray namedPath(const QString& dir, const QByteArray& name)
{
    // Only the folder is encoded; the name's bytes are appended untouched, so names that are not
    // valid UTF-8 survive.
    return QFile::encodeName(dir) + '/' + name;
}

bool writeNamed(const QString& dir, const QByteArray& name, const QByteArray& contents)
{
    // Creates or truncates the file, with mode 0644 before the umask applies.
    const int fd = ::open(namedPath(dir, name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure, and so does a failed close.
    const bool written = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    return ::close(fd) == 0 && written;
}

QByteArray readNamed(const QString& dir, const QByteArray& name)
{
    const int fd = ::open(namedPath(dir, name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "(missing)";
    // At most 256 bytes are read, which is enough for the short contents these tests write.
    char buffer[256];
    const ssize_t length = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    // A read error returns -1, which is clamped to an empty result.
    return QByteArray(buffer, int(qMax<ssize_t>(length, 0)));
}

// `git status --porcelain -z` as a map from the path's bytes to the two status letters.
QMap<QByteArray, QByteArray> statusOf(const QString& repo)
{
    QMap<QByteArray, QByteArray> statuses;
    // Each NUL-separated record is two status letters, a space, then the path; a record of " M
    // f.txt" maps "f.txt" to " M". Pieces of three bytes or fewer, such as the empty one after the
    // last NUL, are skipped.
    for (const QByteArray& record : run(repo, {"status", "--porcelain", "-z"}).split('\0')) {
        if (record.size() > 3)
            statuses.insert(record.mid(3), record.left(2));
    }
    return statuses;
}

} // namespace

class tst_GitAsync : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    // Removes the tree entry by entry after every test, since QTemporaryDir cannot name some of
    // the files; init then replaces root.
    void cleanup() { removeTree(root->path()); }
    void clone();
    void operationOutlivesItsGit();
    void fetchWithPrune();
    void updateFastForward();
    void updateRefusedWhenDiverged();
    void mergeConflictThenAbort();
    void checkout();
    void stagingByBytes_data();
    void stagingByBytes();
    void stash();
    void submodules();
    void abortFetch();
    void gitCannotStart_data();
    void gitCannotStart();

private:
    // A clone of the server with one commit on main, made fresh for each test.
    QString work() const { return root->path() + "/work"; }
    QString server() const { return root->path() + "/server.git"; }
    // Pushes a commit that changes `file` to the server's main from a second clone.
    QByteArray pushFromElsewhere(const QByteArray& file, const QByteArray& contents);

    // While this file exists, every git started through the wrapper sleeps before running.
    QString slowMarker;
    // Replaced in each init, so every test starts from new repositories.
    QScopedPointer<QTemporaryDir> root;
    // Kept for the whole test case, because the search path points into it from initTestCase on.
    QTemporaryDir wrapperDir;
};

// Every git of this process is a wrapper that sleeps first while the marker file exists, so a
// fetch can be caught while it really runs. It has to be first on the search path before the
// first git is started, because the path of git is looked up once per process.
void tst_GitAsync::initTestCase()
{
    git_libgit2_init(); // as start-up does: a fetch looks at the remotes first
    QVERIFY(wrapperDir.isValid());
    const QString realGit = QStandardPaths::findExecutable(QStringLiteral("git"));
    QVERIFY(!realGit.isEmpty());
    slowMarker = wrapperDir.path() + "/slow";
    const QString wrapper = wrapperDir.path() + "/git";
    // If the marker exists, the script starts a 30 s sleep in the background and waits for it. A
    // TERM trap kills the sleep and exits 143, which is 128 plus the number of SIGTERM. Otherwise
    // it runs the real git with every argument. Waiting on a background job lets the trap run at
    // once, because a shell runs traps only after a foreground command ends.
    writeFile(wrapper, "#!/bin/sh\nif [ -e '" + slowMarker.toUtf8()
                           + "' ]; then\n  sleep 30 & pid=$!\n  trap 'kill $pid; exit 143' TERM\n"
                             "  wait $pid\nfi\nexec '"
                           + realGit.toUtf8() + "' \"$@\"\n");
    QVERIFY(QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Prepended, so the wrapper is found before any other git.
    qputenv("PATH", wrapperDir.path().toUtf8() + ':' + qgetenv("PATH"));
}

void tst_GitAsync::init()
{
    root.reset(new QTemporaryDir);
    QVERIFY(root->isValid());
    // The seed pushes the first commit to the bare server's main branch; the work clone is made
    // last, so it holds only that commit.
    run(root->path(), {"init", "-q", "--bare", "server.git"});
    const QString seed = root->path() + "/seed";
    run(root->path(), {"clone", "-q", server(), seed});
    writeFile(seed + "/f.txt", "one\n");
    run(seed, {"add", "f.txt"});
    run(seed, {"commit", "-q", "-m", "first"});
    run(seed, {"push", "-q", "origin", "main"});
    run(root->path(), {"clone", "-q", server(), work()});
}

QByteArray tst_GitAsync::pushFromElsewhere(const QByteArray& file, const QByteArray& contents)
{
    const QString other = root->path() + "/seed";
    // Brings the seed up to the server's main first, so that its push is a fast-forward; the id it
    // returns is the new tip of the server's main.
    run(other, {"pull", "-q", "--ff-only"});
    writeFile(other + '/' + QString::fromUtf8(file), contents);
    run(other, {"add", QString::fromUtf8(file)});
    run(other, {"commit", "-q", "-m", "elsewhere"});
    run(other, {"push", "-q", "origin", "main"});
    return revParse(other, "HEAD");
}

void tst_GitAsync::clone()
{
    // Rooted at the temporary folder, so the clone lands in "server", the name git derives from
    // "server.git".
    Git git(EmptyEnvironment::instance(), root->path().toUtf8());
    QSignalSpy finished(&git, &Git::finishedClone);
    git.startClone(server().toUtf8());
    QVERIFY(finishedOnce(finished));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(TestSandbox::readFile(root->path() + "/server/f.txt"), QByteArray("one\n"));
    // The command is echoed first; "--" stops anything after it from being read as an option.
    QVERIFY(git.allOutput().startsWith("git clone --recurse-submodules -- " + server().toUtf8() + "\n"));
    QVERIFY(git.errorOutput().isEmpty());

    // A source that does not exist must fail with a message that quotes it.
    const QByteArray missing = (root->path() + "/missing.git").toUtf8();
    git.startClone(missing);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QCOMPARE(finished.at(1).at(0).toBool(), false);
    QCOMPARE(git.errorOutput(), "Failed to clone '" + missing + "'.");
}

void tst_GitAsync::operationOutlivesItsGit()
{
    // Made on the heap so it can be deleted while its clone is still running.
    auto git = new Git(EmptyEnvironment::instance(), root->path().toUtf8());
    git->startClone(server().toUtf8());
    delete git; // the repository was closed while git still runs
    // The clone must still finish after its Git object is gone, leaving no index lock and a clean
    // working tree.
    QTRY_COMPARE_WITH_TIMEOUT(TestSandbox::readFile(root->path() + "/server/f.txt"), QByteArray("one\n"),
                              60000);
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(root->path() + "/server/.git/index.lock"), 10000);
    QCOMPARE(TestSandbox::run(root->path() + "/server", {"status", "--porcelain"}), QByteArray());
}

void tst_GitAsync::fetchWithPrune()
{
    const QString other = root->path() + "/seed";
    // Creates a topic branch on the server so that the first fetch creates origin/topic and the
    // second, after the branch is deleted, must prune it.
    run(other, {"push", "-q", "origin", "main:topic"});
    const QByteArray pushed = pushFromElsewhere("g.txt", "new\n");

    Git git(EmptyEnvironment::instance(), work().toUtf8());
    QSignalSpy finished(&git, &Git::finishedFetch);
    git.startFetchAll();
    QVERIFY(finishedOnce(finished));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(revParse(work(), "origin/main"), pushed);
    QVERIFY(refExists(work(), "origin/topic"));
    QVERIFY(git.allOutput().startsWith("git fetch --all --prune\n"));

    // An empty source before the colon deletes the topic branch on the server.
    run(other, {"push", "-q", "origin", ":topic"});
    git.startFetchAll();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    QVERIFY(!refExists(work(), "origin/topic"));
    QVERIFY(!git.fetchAborted());
}

void tst_GitAsync::updateFastForward()
{
    const QByteArray pushed = pushFromElsewhere("f.txt", "two\n");
    Git git(EmptyEnvironment::instance(), work().toUtf8());
    QSignalSpy finished(&git, &Git::finishedUpdate);
    // The command below puts --end-of-options before the remote and the branch, so git cannot read
    // names starting with '-' as options.
    git.startUpdate("origin", "main");
    QVERIFY(finishedOnce(finished));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(revParse(work(), "HEAD"), pushed);
    QCOMPARE(TestSandbox::readFile(work() + "/f.txt"), QByteArray("two\n"));
    QVERIFY(git.allOutput().startsWith("git pull --ff --ff-only --end-of-options origin main\n"));
}

void tst_GitAsync::updateRefusedWhenDiverged()
{
    // The server and the work clone each get their own commit on main, so an --ff-only pull must
    // refuse and HEAD must stay at the local commit.
    pushFromElsewhere("f.txt", "theirs\n");
    writeFile(work() + "/mine.txt", "mine\n");
    run(work(), {"add", "mine.txt"});
    run(work(), {"commit", "-q", "-m", "mine"});
    const QByteArray mine = revParse(work(), "HEAD");

    Git git(EmptyEnvironment::instance(), work().toUtf8());
    QSignalSpy finished(&git, &Git::finishedUpdate);
    git.startUpdate("origin", "main");
    QVERIFY(finishedOnce(finished));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(git.errorOutput(), QByteArray("Failed to update branch from remote"));
    QCOMPARE(revParse(work(), "HEAD"), mine);
}

void tst_GitAsync::mergeConflictThenAbort()
{
    // Both branches change the one line of f.txt, so merging side into main conflicts.
    run(work(), {"checkout", "-q", "-b", "side"});
    writeFile(work() + "/f.txt", "side\n");
    run(work(), {"commit", "-q", "-am", "side"});
    run(work(), {"checkout", "-q", "main"});
    writeFile(work() + "/f.txt", "main\n");
    run(work(), {"commit", "-q", "-am", "main"});
    const QByteArray before = revParse(work(), "HEAD");

    Git git(EmptyEnvironment::instance(), work().toUtf8());
    QSignalSpy finished(&git, &Git::finishedMerge);
    git.startMerge("side");
    QVERIFY(finishedOnce(finished));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(git.errorOutput(), QByteArray("Failed to merge branch"));
    // The branch name is kept after a failed merge, and it is still there after the abort.
    QCOMPARE(git.mergeBranch(), QByteArray("side"));
    QVERIFY(git.allOutput().startsWith("git merge --no-edit --end-of-options side\n"));
    // MERGE_HEAD shows the merge was left in progress; startAbortMerge must remove it and restore
    // main's content.
    QVERIFY(QFile::exists(work() + "/.git/MERGE_HEAD"));

    git.startAbortMerge();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    QVERIFY(git.errorOutput().isEmpty());
    QVERIFY(!QFile::exists(work() + "/.git/MERGE_HEAD"));
    QCOMPARE(revParse(work(), "HEAD"), before);
    QCOMPARE(TestSandbox::readFile(work() + "/f.txt"), QByteArray("main\n"));
    QCOMPARE(git.mergeBranch(), QByteArray("side"));
}

void tst_GitAsync::checkout()
{
    run(work(), {"branch", "side"});
    writeFile(work() + "/f.txt", "changed\n");

    Git git(EmptyEnvironment::instance(), work().toUtf8());
    QSignalSpy finished(&git, &Git::finishedCheckout);
    // With no branch, the path is restored from the index, which undoes the unstaged change.
    git.startCheckout(QByteArray(), "f.txt");
    QVERIFY(finishedOnce(finished));
    QCOMPARE(finished.at(0).at(0).toBool(), true);
    QCOMPARE(TestSandbox::readFile(work() + "/f.txt"), QByteArray("one\n"));
    QVERIFY(git.allOutput().startsWith("git checkout -- f.txt\n"));

    git.startCheckout("side", QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    QCOMPARE(run(work(), {"symbolic-ref", "--short", "HEAD"}).trimmed(), QByteArray("side"));

    // Extra arguments come before the branch and "--" closes the command, giving "git checkout -b
    // fresh main --".
    git.startCheckout("main", QByteArray(), {"-b", "fresh"});
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 60000);
    QCOMPARE(finished.at(2).at(0).toBool(), true);
    QVERIFY(git.allOutput().contains("git checkout -b fresh main --\n"));
    QCOMPARE(run(work(), {"symbolic-ref", "--short", "HEAD"}).trimmed(), QByteArray("fresh"));

    git.startCheckout("nope", QByteArray());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 4, 60000);
    QCOMPARE(finished.at(3).at(0).toBool(), false);
    QCOMPARE(git.errorOutput(), QByteArray("Failed to checkout 'nope'."));
}

// Staging, unstaging, discarding and deleting a file address exactly the bytes of its name:
// never a pattern that also matches the decoys, whose names fit the name read as a glob.
void tst_GitAsync::stagingByBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QList<QByteArray>>("decoys");

    using L = QList<QByteArray>;
    // Each row pairs a name with decoys that a glob or a loose byte match of the name would also
    // reach.
    QTest::newRow("Latin-1") << QByteArray("caf\xe9.txt") << L{"caf?.txt", "cafX.txt", "caf\xe8.txt"};
    QTest::newRow("glob characters") << QByteArray("[ab]*.txt") << L{"a.txt", "b-x.txt"};
    QTest::newRow("Latin-1 and glob characters") << QByteArray("\xe9[1]*") << L{"\xe9" "1", "\xe9[1]x"};
    // ":(glob)" is git's pathspec magic prefix; read as a pathspec, this name would match "x".
    QTest::newRow("magic prefix") << QByteArray(":(glob)*") << L{"x"};
}

void tst_GitAsync::stagingByBytes()
{
    QFETCH(QByteArray, name);
    QFETCH(QList<QByteArray>, decoys);
    using L = QList<QByteArray>;
    const QString repo = work();
    // Every file is committed as "old" and then changed to "new", so each one starts out as " M".
    for (const QByteArray& file : decoys + L{name})
        QVERIFY(writeNamed(repo, file, "old\n"));
    run(repo, {"add", "-A"});
    run(repo, {"commit", "-q", "-m", "files"});
    for (const QByteArray& file : decoys + L{name})
        QVERIFY(writeNamed(repo, file, "new\n"));
    QMap<QByteArray, QByteArray> expected;
    for (const QByteArray& decoy : decoys)
        expected.insert(decoy, " M");

    Git git(EmptyEnvironment::instance(), repo.toUtf8());
    QVERIFY(git.add(name));
    // Only the named file becomes staged ("M "); each decoy must stay " M".
    expected.insert(name, "M ");
    QCOMPARE(statusOf(repo), expected);
    // The expected log text is built through QString::fromUtf8 as well, so invalid bytes become
    // replacement characters on both sides of the comparison.
    QVERIFY(git.allOutput().contains("git add -A -- " + QString::fromUtf8(name).toUtf8() + '\n'));

    // Unstages the name only, by single path, then by list and against HEAD; the status must be
    // the same after each.
    QVERIFY(git.reset(name));
    expected.insert(name, " M");
    QCOMPARE(statusOf(repo), expected);
    QVERIFY(git.add(QList<QByteArray>{name}));
    QVERIFY(git.reset(QList<QByteArray>{name}, "HEAD"));
    QCOMPARE(statusOf(repo), expected);

    // Discarding from the index, then from a commit (staged changes too).
    QSignalSpy finished(&git, &Git::finishedCheckout);
    // An empty branch restores the file from the index, so its content is "old" again and it
    // leaves the status entirely.
    git.startCheckout(QByteArray(), name);
    QVERIFY(finishedOnce(finished));
    QVERIFY(finished.at(0).at(0).toBool());
    expected.remove(name);
    QCOMPARE(statusOf(repo), expected);
    QCOMPARE(readNamed(repo, name), QByteArray("old\n"));
    QVERIFY(writeNamed(repo, name, "new\n"));
    QVERIFY(git.add(name));
    // Checking out from main also discards the staged change.
    git.startCheckout("main", name);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QVERIFY(finished.at(1).at(0).toBool());
    QCOMPARE(statusOf(repo), expected);
    QCOMPARE(readNamed(repo, name), QByteArray("old\n"));

    // A new file, added and then thrown away as the discard of an untracked file does it.
    const QByteArray fresh = "new-" + name;
    // Each decoy gets an untracked counterpart with the same prefix, so clean must remove only the
    // fresh file.
    for (const QByteArray& decoy : decoys) {
        QVERIFY(writeNamed(repo, "new-" + decoy, "untracked\n"));
        expected.insert("new-" + decoy, "??");
    }
    QVERIFY(writeNamed(repo, fresh, "untracked\n"));
    QVERIFY(git.add(fresh));
    expected.insert(fresh, "A ");
    QCOMPARE(statusOf(repo), expected);
    QVERIFY(git.reset(fresh));
    expected.insert(fresh, "??");
    QCOMPARE(statusOf(repo), expected);
    // Removes the untracked fresh file; the decoy counterparts must keep their content.
    QVERIFY(git.clean({fresh}));
    expected.remove(fresh);
    QCOMPARE(statusOf(repo), expected);
    QCOMPARE(readNamed(repo, fresh), QByteArray("(missing)"));
    for (const QByteArray& decoy : decoys)
        QCOMPARE(readNamed(repo, "new-" + decoy), QByteArray("untracked\n"));

    // A name that git does not know is an error, also when a pattern would match.
    QVERIFY(!git.add("new-" + name + "-missing"));
    // The failure must leave a message in errorOutput.
    QVERIFY(!git.errorOutput().isEmpty());
}

void tst_GitAsync::stash()
{
    QList<bool> results;
    // Every stash callback appends to the same list, so its size counts the completions and its
    // order matches the calls.
    const auto record = [&results](bool ok) { results << ok; };
    // git prints one line per stash entry.
    const auto stashCount = [this] { return run(work(), {"stash", "list"}).count('\n'); };

    writeFile(work() + "/f.txt", "work in progress\n");
    Git git(EmptyEnvironment::instance(), work().toUtf8());
    git.startSaveStash(record);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 1, 60000);
    QCOMPARE(results.at(0), true);
    // Saving the stash resets the file to its committed content.
    QCOMPARE(TestSandbox::readFile(work() + "/f.txt"), QByteArray("one\n"));
    QCOMPARE(stashCount(), 1);

    git.startPopStash(record);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 2, 60000);
    QCOMPARE(results.at(1), true);
    QCOMPARE(TestSandbox::readFile(work() + "/f.txt"), QByteArray("work in progress\n"));
    QCOMPARE(stashCount(), 0);

    // Nothing left to pop: the failure reaches only this command's callback, once.
    git.startPopStash(record);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 3, 60000);
    QCOMPARE(results.at(2), false);

    git.startSaveStash(record);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 4, 60000);
    git.startClearStash(record);
    QTRY_COMPARE_WITH_TIMEOUT(results.size(), 5, 60000);
    // Saving and then clearing both succeed, and the stash is empty again.
    QCOMPARE(results.mid(3), (QList<bool>{true, true}));
    QCOMPARE(stashCount(), 0);
    QTest::qWait(20);
    // After a pause there is still no extra callback, so each command reported exactly once.
    QCOMPARE(results.size(), 5);
}

void tst_GitAsync::submodules()
{
    const QString library = root->path() + "/library";
    run(root->path(), {"init", "-q", "library"});
    writeFile(library + "/lib.txt", "1\n");
    run(library, {"add", "lib.txt"});
    run(library, {"commit", "-q", "-m", "lib 1"});
    // The library gets two commits; the superproject records the second one, its HEAD when the
    // submodule is added.
    const QByteArray first = revParse(library, "HEAD");
    writeFile(library + "/lib.txt", "2\n");
    run(library, {"commit", "-q", "-am", "lib 2"});
    const QByteArray second = revParse(library, "HEAD");

    const QString seed = root->path() + "/seed";
    run(seed, {"submodule", "add", "-q", library, "lib"});
    run(seed, {"commit", "-q", "-m", "add lib"});
    run(seed, {"push", "-q", "origin", "main"});
    run(work(), {"pull", "-q", "--ff-only"});
    // The pull brings the submodule entry, but its files are not checked out yet.
    QVERIFY(!QFile::exists(work() + "/lib/lib.txt"));

    Git git(EmptyEnvironment::instance(), work().toUtf8());
    QSignalSpy initialised(&git, &Git::finishedInitSubmodule);
    git.startInitSubmodule("lib");
    QVERIFY(finishedOnce(initialised));
    QCOMPARE(initialised.at(0).at(0).toBool(), true);
    // Init checks out the recorded commit, so the file reads "2".
    QCOMPARE(TestSandbox::readFile(work() + "/lib/lib.txt"), QByteArray("2\n"));
    QVERIFY(git.allOutput().startsWith("git submodule update --init -- lib\n"));

    // Update brings a submodule back to the commit the superproject records.
    run(work() + "/lib", {"checkout", "-q", QString::fromUtf8(first)});
    QSignalSpy updated(&git, &Git::finishedUpdateSubmodules);
    git.startUpdateSubmodules({"lib"});
    QVERIFY(finishedOnce(updated));
    QCOMPARE(updated.at(0).at(0).toBool(), true);
    QCOMPARE(revParse(work() + "/lib", "HEAD"), second);

    git.startUpdateSubmodules({"lib", "nope"});
    QTRY_COMPARE_WITH_TIMEOUT(updated.count(), 2, 60000);
    QCOMPARE(updated.at(1).at(0).toBool(), false);
    // With one unknown name the whole update fails, and the message joins the names with ", ".
    QCOMPARE(git.errorOutput(), QByteArray("Failed to submodule update 'lib, nope'."));

    git.startInitSubmodule("nope");
    QTRY_COMPARE_WITH_TIMEOUT(initialised.count(), 2, 60000);
    QCOMPARE(initialised.at(1).at(0).toBool(), false);
    QCOMPARE(git.errorOutput(), QByteArray("Failed to submodule init 'nope'."));
}

void tst_GitAsync::abortFetch()
{
    Git git(EmptyEnvironment::instance(), work().toUtf8());
    git.abortFetch(); // nothing runs: nothing happens
    QVERIFY(!git.fetchAborted());

    // While the marker exists the fetch sleeps in the wrapper; after 300 ms it must still be
    // running, with no signal yet.
    writeFile(slowMarker, "");
    QSignalSpy finished(&git, &Git::finishedFetch);
    git.startFetchAll();
    QTest::qWait(300);
    QVERIFY(finished.isEmpty());
    // The marker is removed right after the abort so that later gits run at once. The signal must
    // come within 10 s, well before the wrapper's 30 s sleep would end.
    git.abortFetch();
    QVERIFY(QFile::remove(slowMarker));
    QVERIFY(finishedOnce(finished, 10000));
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QCOMPARE(git.errorOutput(), QByteArray("Fetch aborted."));
    // The abort leaves "^C" at the end of the log, besides its fixed message and the aborted flag.
    QVERIFY(git.allOutput().endsWith("^C"));
    QVERIFY(git.fetchAborted());

    git.startFetchAll();
    // Starting a new fetch clears the aborted flag at once, before that fetch ends.
    QVERIFY(!git.fetchAborted());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 60000);
    QCOMPARE(finished.at(1).at(0).toBool(), true);
}

// Without a place to run, each operation still ends in its one signal, before the call returns.
void tst_GitAsync::gitCannotStart_data()
{
    QTest::addColumn<int>("operation");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("clone") << 0 << QByteArray("failed to start git clone");
    QTest::newRow("init submodule") << 1 << QByteArray("failed to start git submodule update --init");
    QTest::newRow("update submodules") << 2 << QByteArray("failed to start git submodule update");
    QTest::newRow("fetch") << 3 << QByteArray("failed to start git fetch");
    QTest::newRow("update") << 4 << QByteArray("failed to start git pull");
    QTest::newRow("merge") << 5 << QByteArray("failed to start git merge");
    // Aborting a merge reports the same text as the merge itself.
    QTest::newRow("abort merge") << 6 << QByteArray("failed to start git merge");
    QTest::newRow("checkout") << 7 << QByteArray("failed to start git checkout");
    QTest::newRow("save stash") << 8 << QByteArray("failed to start git stash");
    QTest::newRow("pop stash") << 9 << QByteArray("failed to start git stash pop");
    QTest::newRow("clear stash") << 10 << QByteArray("failed to start git stash clear");
}

void tst_GitAsync::gitCannotStart()
{
    QFETCH(int, operation);
    QFETCH(QByteArray, message);

    // A working folder that does not exist, so no git process can be started.
    Git git(EmptyEnvironment::instance(), (root->path() + "/does/not/exist").toUtf8());
    QList<bool> results;
    const auto record = [&results](bool ok) { results << ok; };
    // The seven signals and the stash callbacks all feed one list, so it shows every report from
    // any path.
    for (auto signal : {&Git::finishedClone, &Git::finishedInitSubmodule,
                        &Git::finishedUpdateSubmodules, &Git::finishedFetch, &Git::finishedUpdate,
                        &Git::finishedMerge, &Git::finishedCheckout})
        connect(&git, signal, this, record);

    switch (operation) {
    case 0: git.startClone("x"); break;
    case 1: git.startInitSubmodule("x"); break;
    case 2: git.startUpdateSubmodules({"x"}); break;
    case 3: git.startFetchAll(); break;
    case 4: git.startUpdate("origin", "main"); break;
    case 5: git.startMerge("x"); break;
    case 6: git.startAbortMerge(); break;
    case 7: git.startCheckout("x", "y"); break;
    case 8: git.startSaveStash(record); break;
    case 9: git.startPopStash(record); break;
    case 10: git.startClearStash(record); break;
    }
    QCOMPARE(results, QList<bool>{false});
    QCOMPARE(git.errorOutput(), message);
    // The pause gives any queued second report time to arrive; the list must still hold only the
    // one failure.
    QTest::qWait(20);
    QCOMPARE(results, QList<bool>{false});
}

QTEST_GUILESS_MAIN(tst_GitAsync)
#include "tst_gitasync.moc"
