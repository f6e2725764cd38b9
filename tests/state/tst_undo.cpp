/*
 * Tests undo for destructive operations: discarding changes or lines, deleting a branch, clearing
 * the stash, and the record kept for a forced push. Each test starts from a fresh repository with
 * one commit holding a ten-line text file, a binary file, a file to delete and a file whose name
 * is not UTF-8. The usual order is: take a Snapshot, open the repository, act, answer the
 * confirmation box, wait until idle, undo, then compare with the first Snapshot. Snapshot holds
 * the work-tree bytes and modes, git status, branch, tag and stash refs, and the stash list;
 * difference() reports the first mismatch. init and cleanup rebuild the fixture, model tester and
 * temporary folder for every test and reset the store clock.
 */
#include "controllerfixture.h"

#include "ref.h"
#include "undocontroller.h"
#include "undolistmodel.h"
#include "undostore.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A name that is not valid UTF-8 (Latin-1 "café").
const QByteArray oddName("caf\xe9.txt");

// Uses POSIX open and write on the raw byte path so that names which are not UTF-8 can be created.
// It truncates an existing file and creates a missing one with mode 0644, and a short write fails
// the comparison.
void writeBytes(const QByteArray& path, const QByteArray& contents)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, contents.constData(), size_t(contents.size())), ssize_t(contents.size()));
    ::close(fd);
}

// Reads in 4096-byte chunks until read returns 0 or an error. A file that cannot be opened yields
// the text "<missing>", so an absent file and an empty one compare as different.
QByteArray readBytes(const QByteArray& path)
{
    QByteArray contents;
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return "<missing>";
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
        contents.append(buffer, int(got));
    ::close(fd);
    return contents;
}

// Every file of the work tree (not .git) with its mode and bytes.
void collect(const QByteArray& root, const QByteArray& below, QMap<QByteArray, QByteArray>* out)
{
    // root + below is the folder being walked; below is the relative prefix with a trailing slash,
    // and it is empty at the top level.
    DIR* dir = ::opendir((root + below).constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        // ".git" is skipped only at the top level, where below is empty.
        if (name == "." || name == ".." || (below.isEmpty() && name == ".git"))
            continue;
        const QByteArray path = below + name;
        // lstat rather than stat, so a symlink is recorded with its own mode and is not followed
        // into a folder.
        struct stat info;
        ::lstat((root + path).constData(), &info);
        if (S_ISDIR(info.st_mode))
            collect(root, path + '/', out);
        else
            out->insert(path, QByteArray::number(info.st_mode, 8) + ':' + readBytes(root + path));
    }
    ::closedir(dir);
}

QByteArray git(const QString& repo, const QStringList& arguments)
{
    return TestSandbox::run(repo, arguments);
}

// What the user would see of a repository: the files byte for byte, git's status (index ids
// included), the references other than ours, and the stash.
struct Snapshot
{
    QMap<QByteArray, QByteArray> files;
    QByteArray status;
    QByteArray refs;
    QByteArray stash;

    // Takes the work tree first and then asks git, so git's own reads happen after the bytes are
    // captured.
    static Snapshot of(const QString& repo)
    {
        Snapshot s;
        collect(QFile::encodeName(repo) + '/', QByteArray(), &s.files);
        // Porcelain v2 lists index object ids and modes, so a wrongly restored index shows up
        // here. -z keeps odd names unquoted, and --untracked-files=all lists each untracked file
        // rather than only its folder.
        s.status = git(repo, {"status", "--porcelain=v2", "-z", "--untracked-files=all"});
        // Only heads, tags and the stash are read, so the undo references the operations add do
        // not count as a difference.
        s.refs = git(repo, {"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads",
                            "refs/tags", "refs/stash"});
        s.stash = git(repo, {"stash", "list"});
        return s;
    }
    // All four parts must match; the file maps compare keys and values.
    bool operator==(const Snapshot& other) const
    {
        return files == other.files && status == other.status && refs == other.refs
               && stash == other.stash;
    }
    // The first difference, for the failure message (QtTest cuts long messages).
    QByteArray difference(const Snapshot& expected) const
    {
        // Checked in the order status, refs, stash, files, and the first mismatch is returned. The
        // status copies have their NUL separators turned into newlines so they print.
        if (status != expected.status) {
            return "status:\n" + QByteArray(status).replace('\0', '\n') + "\nexpected:\n"
                   + QByteArray(expected.status).replace('\0', '\n');
        }
        if (refs != expected.refs)
            return "refs:\n" + refs + "\nexpected:\n" + expected.refs;
        if (stash != expected.stash)
            return "stash:\n" + stash + "\nexpected:\n" + expected.stash;
        // Walks only the expected files, so a file that exists only in this snapshot falls through
        // to the last line.
        for (auto it = expected.files.begin(); it != expected.files.end(); ++it) {
            if (files.value(it.key()) != it.value())
                return it.key() + ": " + files.value(it.key(), "<missing>").left(60).toHex()
                       + "\nexpected: " + it.value().left(60).toHex();
        }
        // Reached when every expected file matches. It lists every file name of this snapshot, not
        // only the extra ones.
        return "files that should not be there: " + QList<QByteArray>(files.keys()).join(' ');
    }
};

#define COMPARE_SNAPSHOTS(actual, expected)                                                      \
    QVERIFY2((actual) == (expected), (actual).difference(expected).constData())

// The files folder of the trash under the generic data location; its sibling info folder holds the
// .trashinfo notes checked in discardAllAndUndo.
QString trashFiles()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
           + QStringLiteral("/Trash/files");
}

// One reference name per output line. SkipEmptyParts turns no references into an empty list rather
// than a list with one empty string.
QStringList undoRefs(const QString& repo)
{
    return QString::fromUtf8(git(repo, {"for-each-ref", "--format=%(refname)", "refs/larkspur/undo/"}))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Only our references keep what an operation dropped: the reflogs go first.
void collectGarbage(const QString& repo)
{
    // Expiring reachable and unreachable reflog entries now, then pruning with no grace period,
    // leaves an object alive only if some reference still reaches it.
    git(repo, {"reflog", "expire", "--expire=now", "--expire-unreachable=now", "--all"});
    git(repo, {"gc", "-q", "--prune=now"});
}

// nftw callback; a non-zero result from remove stops the walk.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

// FTW_DEPTH visits a folder's contents before the folder itself, so remove finds it empty.
// FTW_PHYS does not follow symlinks, and 16 caps the descriptors nftw keeps open.
void removeTree(const QByteArray& path)
{
    ::nftw(path.constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

bool objectExists(const QString& repo, const QByteArray& oid)
{
    // cat-file -e exits with 0 only when the object is present; any other exit code counts as
    // absent.
    return RepoFixture::gitMayFail(repo, {"cat-file", "-e", QString::fromLatin1(oid)}) == 0;
}

// Every text the status line shows while it lives: a text shown for a few seconds only may
// have gone again by the time a slow run looks.
struct StatusTexts : QObject
{
    // Has no parent, so it must be destroyed before state, whose pointer the lambda keeps. The
    // tests create it on the stack after the fixture.
    explicit StatusTexts(AppState* state)
    {
        connect(state, &AppState::statusLineChanged, this,
                [this, state] { texts << state->statusLine(); });
    }
    // Substring match against every recorded text.
    bool any(const QString& part) const
    {
        return std::any_of(texts.cbegin(), texts.cend(),
                           [&part](const QString& text) { return text.contains(part); });
    }
    QStringList texts;
};

} // namespace

class tst_Undo : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        // Reset before the fixture is built so records use real time unless a test installs its
        // own clock.
        UndoStore::setClock(nullptr);
        fixture = new ControllerFixture;
        // Checks every change of the undo list model against the model rules, so a wrong row
        // signal fails the current test through QtTest.
        tester = new QAbstractItemModelTester(fixture->state->undoModel(),
                                              QAbstractItemModelTester::FailureReportingMode::QtTest);
        dir = new QTemporaryDir;
        repo = dir->path() + QStringLiteral("/repo");
        // The encoded path with a trailing slash, to be joined directly with raw byte names such
        // as oddName.
        repoBytes = QFile::encodeName(repo) + '/';
        QDir().mkpath(repo);
        RepoFixture::runGit(repo, QStringLiteral("init -q"));
        TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "one\ntwo\nthree\nfour\nfive\nsix\n"
                                                                "seven\neight\nnine\nten\n");
        // The length 11 is given explicitly because the literal contains NUL bytes; those bytes
        // also make git treat the file as binary.
        TestSandbox::writeFile(repo + QStringLiteral("/bin.dat"), QByteArray("\0\1\2\3binary\0", 11));
        TestSandbox::writeFile(repo + QStringLiteral("/gone.txt"), "to be deleted\n");
        // writeBytes, because this name cannot pass through a QString path.
        writeBytes(repoBytes + oddName, "odd name\n");
        RepoFixture::runGit(repo, QStringLiteral("add -A"));
        RepoFixture::runGit(repo, QStringLiteral("commit -q -m first"));
    }
    void cleanup()
    {
        // The tester watches the fixture's model, so it goes first.
        delete tester;
        tester = nullptr;
        delete fixture;
        fixture = nullptr;
        // QDir cannot name the files whose names are not UTF-8.
        removeTree(QFile::encodeName(dir->path()));
        delete dir;
        dir = nullptr;
        // Also drops a clock lambda that captured a test's local variable, as the one in
        // undoDataExpires does.
        UndoStore::setClock(nullptr);
    }

    void discardAllAndUndo();
    void discardOneFile_data();
    void discardOneFile();
    void discardLinesAndUndo();
    void withoutATrashTheCopiesGoToOurDataFolder();
    void undoWithoutTheKeptCopyChangesNothing();
    void nothingDiscardedWhenNothingCanBeKept();
    void undoAfterNewerChangesAsks();
    void offerEnds();
    void deleteBranchAndUndo();
    void deleteBranchUndoWhenRecreatedAsks();
    void clearStashAndUndo();
    void undoDataExpires();
    void forcedPushKeepsTheOldCommit();
    void removingFromTheListKeepsTheFolder();

private:
    // Opens the repository and reads the change models, as the commit view does.
    bool openAndRead()
    {
        // Models are read only if opening succeeded.
        return fixture->open(repo) && fixture->readAllModels();
    }
    bool answerNextBox(bool yes)
    {
        // Returns false when waitForBox fails, so the caller's QVERIFY fails instead of answering
        // nothing.
        if (!fixture->waitForBox())
            return false;
        fixture->answer(yes);
        return true;
    }

    ControllerFixture* fixture = nullptr;
    QAbstractItemModelTester* tester = nullptr;
    QTemporaryDir* dir = nullptr;
    QString repo;
    QByteArray repoBytes;
};

// Staged and unstaged changes, a deleted file, a binary file, a file with a name that is not
// UTF-8 and an untracked folder: all of it comes back, index included.
void tst_Undo::discardAllAndUndo()
{
    // a.txt gets one staged content and a different unstaged content on top, so the undo must
    // restore both the index and the work tree.
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "staged\n");
    RepoFixture::runGit(repo, QStringLiteral("add a.txt"));
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "staged\nand more\n");
    TestSandbox::writeFile(repo + QStringLiteral("/bin.dat"), QByteArray("\xff\0\xfe changed", 11));
    QVERIFY(QFile::remove(repo + QStringLiteral("/gone.txt")));
    writeBytes(repoBytes + oddName, "odd name, changed\n");
    TestSandbox::writeFile(repo + QStringLiteral("/new/deep/x.txt"), "untracked\n");
    TestSandbox::writeFile(repo + QStringLiteral("/new/y.bin"), QByteArray("\0\0\1", 3));
    // Owner read, write and execute gives mode 100700, which the Snapshot records and the undo
    // must bring back.
    QVERIFY(QFile::setPermissions(repo + QStringLiteral("/new/y.bin"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ::mkdir((repoBytes + "new/\xe9t\xe9").constData(), 0755);
    writeBytes(repoBytes + "new/\xe9t\xe9/z.txt", "in an odd folder\n");
    // Taken before the app opens the repository.
    const Snapshot before = Snapshot::of(repo);

    QVERIFY(openAndRead());
    AppState* state = fixture->state;
    QSignalSpy offerChanged(state, &AppState::undoOfferChanged);
    // Created before the discard so that it catches status texts shown only for a moment.
    const StatusTexts shown(state);
    // "." asks for every change in the repository.
    state->discardChangesSafe(QStringLiteral("."));
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    // After going idle, a box still open means the operation reported something; its text becomes
    // the failure message.
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // The offer may appear after the controller is idle, hence the retrying check.
    QTRY_VERIFY(!state->undoOffer().isEmpty());
    QCOMPARE(state->undoOffer(), QStringLiteral("Discarded all changes"));
    QVERIFY2(shown.any(QStringLiteral("the trash")), qPrintable(shown.texts.join(QLatin1Char('\n'))));

    // Discarded for real.
    QVERIFY(!QFile::exists(repo + QStringLiteral("/new/deep/x.txt")));
    QCOMPARE(readBytes(repoBytes + oddName), QByteArray("odd name\n"));
    // Empty porcelain output means nothing staged, modified or untracked is left.
    QCOMPARE(git(repo, {"status", "--porcelain"}), QByteArray());

    // The trash holds one folder with the copies under their own names and a note.
    const QStringList trashed = QDir(trashFiles()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // Exactly one kept folder, which assumes the trash held no folder before this test.
    QCOMPARE(trashed.size(), 1);
    const QString kept = trashFiles() + QLatin1Char('/') + trashed.first();
    QCOMPARE(TestSandbox::readFile(kept + QStringLiteral("/a.txt")), QByteArray("staged\nand more\n"));
    QCOMPARE(TestSandbox::readFile(kept + QStringLiteral("/new/deep/x.txt")), QByteArray("untracked\n"));
    // The kept copy's name has the byte that is not UTF-8 written as percent and hex, while the
    // note records the raw name as hex.
    QCOMPARE(TestSandbox::readFile(kept + QStringLiteral("/caf%E9.txt")),
             QByteArray("odd name, changed\n"));
    const QByteArray note = TestSandbox::readFile(kept + QStringLiteral("/ABOUT THESE FILES.txt"));
    QVERIFY2(note.contains(repo.toUtf8()), note.constData());
    QVERIFY2(note.contains(oddName.toHex()), note.constData());
    // The trash's info folder holds a matching .trashinfo entry for the kept folder.
    QVERIFY(QFile::exists(trashFiles() + QStringLiteral("/../info/") + trashed.first()
                          + QStringLiteral(".trashinfo")));
    // One record in the undo list for the whole discard.
    QCOMPARE(state->undoModel()->rowCount(), 1);

    // Undoes the record that is currently offered.
    state->undoOffered();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    COMPARE_SNAPSHOTS(Snapshot::of(repo), before);
    QVERIFY(state->undoOffer().isEmpty());
    const QModelIndex row = state->undoModel()->index(0, 0);
    // The row stays in the list, marked as undone and no longer undoable.
    QCOMPARE(row.data(UndoListModel::UndoneRole).toBool(), true);
    QCOMPARE(row.data(UndoListModel::UndoableRole).toBool(), false);

    // Once undone, it cannot be undone twice.
    state->undoOperation(row.data(UndoListModel::IdRole).toString());
    QCOMPARE(fixture->nextBoxText(), QStringLiteral("This operation can no longer be undone."));
    fixture->closeBox();
}

void tst_Undo::discardOneFile_data()
{
    // path is raw bytes, fromIndex is passed to discardChangesSafe as it stands, and untracked
    // says whether the file is gone after the discard.
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("fromIndex");
    QTest::addColumn<bool>("untracked");

    QTest::newRow("tracked, odd name") << oddName << false << false;
    QTest::newRow("tracked binary, from the work-tree list") << QByteArray("bin.dat") << true << false;
    QTest::newRow("untracked, odd name") << QByteArray("new\xe9.txt") << false << true;
    // Added to the index in discardOneFile; the discard is expected to remove the file.
    QTest::newRow("untracked, added") << QByteArray("added.bin") << false << true;
}

void tst_Undo::discardOneFile()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, fromIndex);
    QFETCH(bool, untracked);
    // 16 bytes, including 0x01, 0x02 and 0xff, so the content is not valid text.
    writeBytes(repoBytes + path, QByteArray("\x01\x02 new content\n\xff", 16));
    // Staged as a new file, so git knows it only from the index.
    if (path == "added.bin")
        RepoFixture::runGit(repo, QStringLiteral("add added.bin"));
    // Staged content with different unstaged content on top; the undo must bring back both layers.
    if (path == "bin.dat") {
        RepoFixture::runGit(repo, QStringLiteral("add bin.dat")); // staged stays staged
        writeBytes(repoBytes + path, QByteArray("\0unstaged on top", 16));
    }
    const Snapshot before = Snapshot::of(repo);

    QVERIFY(openAndRead());
    AppState* state = fixture->state;
    // Finds the row by raw path; the discard then uses the model's own filename for that row.
    const int row = ControllerFixture::rowOf(theDiffModel, path);
    QVERIFY(row >= 0);
    state->discardChangesSafe(theDiffModel->diff(row)->filename(), fromIndex);
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QTRY_VERIFY(!state->undoOffer().isEmpty());
    // The file is absent exactly for the rows marked untracked.
    QCOMPARE(readBytes(repoBytes + path) == "<missing>", untracked);
    // Proves the discard changed something, so the equal snapshot after the undo is not trivial.
    QVERIFY(!(Snapshot::of(repo) == before));

    state->undoOffered();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    COMPARE_SNAPSHOTS(Snapshot::of(repo), before);
}

void tst_Undo::discardLinesAndUndo()
{
    // Changes only the first and the last line, which gives the two hunks described in init.
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "ONE\ntwo\nthree\nfour\nfive\nsix\n"
                                                            "seven\neight\nnine\nTEN\n");
    const Snapshot before = Snapshot::of(repo);
    QVERIFY(openAndRead());
    AppState* state = fixture->state;
    DiffModel* model = state->workDirDiffModel();
    const int row = ControllerFixture::rowOf(model, "a.txt");
    QVERIFY(row >= 0);
    // The first hunk only: from the start of the text to just after its "+ONE" line.
    const QString raw = QString::fromUtf8(model->diff(row)->rawText());
    // Offset just after "+ONE\n", which is 5 characters. The range 0 to end covers the diff header
    // and the first hunk only.
    const int end = raw.indexOf(QStringLiteral("+ONE\n")) + 5;
    // A missing match gives -1 + 5 = 4, which fails here. A real match lies after the header, so
    // end is well above 5.
    QVERIFY(end > 5);
    // The result checked below is that only the first line returns to "one" while "TEN" stays.
    state->applyRange(model, row, 0, end, true, false);
    QTRY_VERIFY(!state->undoOffer().isEmpty());
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")),
             QByteArray("one\ntwo\nthree\nfour\nfive\nsix\nseven\neight\nnine\nTEN\n"));
    QCOMPARE(state->undoOffer(), QStringLiteral("Discarded lines of 'a.txt'"));

    state->undoOffered();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    COMPARE_SNAPSHOTS(Snapshot::of(repo), before);
}

void tst_Undo::withoutATrashTheCopiesGoToOurDataFolder()
{
    // A file where the trash folder would be: no trash can be made.
    const QString trash = QFileInfo(trashFiles()).path();
    QDir(trash).removeRecursively();
    // A plain file in its place means the trash folders cannot be made.
    TestSandbox::writeFile(trash, "not a folder");
    // Removes that file on every exit from the test, including failures.
    const auto restoreTrash = qScopeGuard([trash] { QFile::remove(trash); });
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "mine\n");
    const Snapshot before = Snapshot::of(repo);
    QVERIFY(openAndRead());
    AppState* state = fixture->state;
    const StatusTexts shown(state);
    state->discardChangesSafe(QStringLiteral("a.txt"));
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QTRY_VERIFY(!state->undoOffer().isEmpty());
    // The fallback folder under the app data location; the status line must name it.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                         + QStringLiteral("/discarded/");
    QVERIFY2(shown.any(data), qPrintable(shown.texts.join(QLatin1Char('\n'))));
    QCOMPARE(readBytes(repoBytes + "a.txt"), QByteArray("one\ntwo\nthree\nfour\nfive\nsix\n"
                                                         "seven\neight\nnine\nten\n"));
    state->undoOffered();
    QVERIFY(fixture->waitIdle());
    COMPARE_SNAPSHOTS(Snapshot::of(repo), before);
    // Nothing is left where the program runs (Qt's own fallback of a missing trash).
    QVERIFY(!QFile::exists(QStringLiteral("files")));
    QVERIFY(!QFile::exists(QStringLiteral("info")));
}

// The user emptied the trash: the undo says so and writes nothing back.
void tst_Undo::undoWithoutTheKeptCopyChangesNothing()
{
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "mine\n");
    TestSandbox::writeFile(repo + QStringLiteral("/b.txt"), "untracked\n");
    QVERIFY(openAndRead());
    AppState* state = fixture->state;
    state->discardChangesSafe(QStringLiteral("."));
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!state->undoOffer().isEmpty());
    // SavedToRole gives the folder that holds the kept copies.
    const QString kept =
        state->undoModel()->index(0, 0).data(UndoListModel::SavedToRole).toString();
    // Removing one kept copy stands for an emptied trash. The test then expects the undo to write
    // back nothing at all, not even a.txt, whose copy is still there.
    QVERIFY(QFile::remove(kept + QStringLiteral("/b.txt")));
    const Snapshot after = Snapshot::of(repo);

    state->undoOffered();
    // The box explains that the trash was emptied.
    QVERIFY2(fixture->nextBoxText().contains(QStringLiteral("trash emptied")),
             qPrintable(fixture->boxText()));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    COMPARE_SNAPSHOTS(Snapshot::of(repo), after);
}

// Our folder in the git folder cannot be made: the discard does not run.
void tst_Undo::nothingDiscardedWhenNothingCanBeKept()
{
    // A plain file where the folder inside .git would be made.
    TestSandbox::writeFile(repo + QStringLiteral("/.git/larkspur"), "in the way");
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "mine\n");
    TestSandbox::writeFile(repo + QStringLiteral("/b.txt"), "untracked\n");
    const Snapshot before = Snapshot::of(repo);
    QVERIFY(openAndRead());
    AppState* state = fixture->state;
    state->discardChangesSafe(QStringLiteral("."));
    QVERIFY(answerNextBox(true));
    // After the confirmation, a second box reports the refusal.
    QVERIFY(fixture->waitForBox());
    QVERIFY2(fixture->boxTitle().startsWith(QStringLiteral("Nothing was discarded")),
             qPrintable(fixture->boxTitle()));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    COMPARE_SNAPSHOTS(Snapshot::of(repo), before);
    // No offer is made for an operation that did not run.
    QVERIFY(state->undoOffer().isEmpty());

    // Reverting lines is refused the same way.
    QVERIFY(fixture->readAllModels());
    // Read again through the model, since the refused discard left the files as they were.
    const int row = ControllerFixture::rowOf(state->workDirDiffModel(), "a.txt");
    QVERIFY(row >= 0);
    // The range 0 to 1000 spans the whole of this small diff.
    state->applyRange(state->workDirDiffModel(), row, 0, 1000, true, false);
    QVERIFY(fixture->waitForBox());
    QVERIFY2(fixture->boxTitle().startsWith(QStringLiteral("Nothing was discarded")),
             qPrintable(fixture->boxTitle()));
    fixture->closeBox();
    COMPARE_SNAPSHOTS(Snapshot::of(repo), before);
}

void tst_Undo::undoAfterNewerChangesAsks()
{
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "mine\n");
    QVERIFY(openAndRead());
    AppState* state = fixture->state;
    state->discardChangesSafe(QStringLiteral("a.txt"));
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!state->undoOffer().isEmpty());
    // Kept so the same record can be undone by id after the first answer is No.
    const QString id = state->undoController()->offeredId();

    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "newer\n");
    // Newer staged content, which the undo would overwrite.
    RepoFixture::runGit(repo, QStringLiteral("add a.txt"));
    const Snapshot changed = Snapshot::of(repo);
    state->undoOffered();
    // The question names the file and asks whether to overwrite.
    const QString question = fixture->nextBoxText();
    QVERIFY2(question.contains(QStringLiteral("'a.txt'")) && question.contains(QStringLiteral("Undo anyway?")),
             qPrintable(question));
    // No leaves the newer state untouched and the record still undoable.
    fixture->answer(false);
    QVERIFY(fixture->waitIdle());
    COMPARE_SNAPSHOTS(Snapshot::of(repo), changed);
    QVERIFY(state->undoModel()->index(0, 0).data(UndoListModel::UndoableRole).toBool());

    // Yes overwrites, as asked.
    state->undoOperation(id);
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("mine\n"));
}

void tst_Undo::offerEnds()
{
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "mine\n");
    QVERIFY(openAndRead());
    AppState* state = fixture->state;
    // A 300 ms offer timeout lets the retrying check see the offer end quickly.
    state->undoController()->setOfferTimeout(300);
    QStringList offers;
    // Records each value of the offer: its text first, then the empty text when the time runs out.
    connect(state, &AppState::undoOfferChanged, this,
            [state, &offers] { offers << state->undoOffer(); });
    state->discardChangesSafe(QStringLiteral("a.txt"));
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QTRY_COMPARE(offers, (QStringList{QStringLiteral("Discarded changes to 'a.txt'"), QString()}));
    // Still in the list, and undoable from there.
    QCOMPARE(state->undoModel()->rowCount(), 1);
    // The record stays in the list after the offer ends, and undoing by id still works.
    state->undoOperation(state->undoModel()->index(0, 0).data(UndoListModel::IdRole).toString());
    QVERIFY(fixture->waitIdle());
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("mine\n"));
}

void tst_Undo::deleteBranchAndUndo()
{
    RepoFixture::runGit(repo, QStringLiteral("checkout -q -b topic"));
    // topic gets a commit that main lacks, so only the topic branch reaches tip.
    const QByteArray tip = RepoFixture::commitFile(repo, QStringLiteral("t.txt"), "topic\n",
                                                   QStringLiteral("topic work"));
    RepoFixture::runGit(repo, QStringLiteral("checkout -q main"));
    // Upstream settings that the delete removes and the undo must restore.
    RepoFixture::runGit(repo, QStringLiteral("config branch.topic.remote origin"));
    RepoFixture::runGit(repo, QStringLiteral("config branch.topic.merge refs/heads/topic"));
    const Snapshot before = Snapshot::of(repo);
    // Captured before the delete, for the comparison at the end.
    const QByteArray config = git(repo, {"config", "--local", "--get-regexp", "^branch\\."});
    QVERIFY(config.contains("branch.topic.merge refs/heads/topic"));

    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    state->deleteBranch(QStringLiteral("topic"), QVariant(int(Ref::LocalBranch)));
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QTRY_COMPARE(state->undoOffer(), QStringLiteral("Deleted branch 'topic'"));
    // Exit code 1 means the reference is gone; in the next line, that no branch settings are left.
    QCOMPARE(RepoFixture::gitMayFail(repo, {"rev-parse", "-q", "--verify", "refs/heads/topic"}), 1);
    QCOMPARE(RepoFixture::gitMayFail(repo, {"config", "--local", "--get-regexp", "^branch\\."}), 1);

    const QStringList kept = undoRefs(repo);
    QCOMPARE(kept.size(), 1);
    // One undo reference, ending in branch/topic, keeps the tip reachable; after collectGarbage
    // the commit still exists.
    QVERIFY2(kept.first().endsWith(QStringLiteral("/branch/topic")), qPrintable(kept.first()));
    collectGarbage(repo);
    QVERIFY(objectExists(repo, tip));

    state->undoOffered();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    COMPARE_SNAPSHOTS(Snapshot::of(repo), before);
    // The branch points at the same commit again, and its settings are back byte for byte.
    QCOMPARE(RepoFixture::revParse(repo, QStringLiteral("topic")), tip);
    QCOMPARE(git(repo, {"config", "--local", "--get-regexp", "^branch\\."}), config);
}

void tst_Undo::deleteBranchUndoWhenRecreatedAsks()
{
    // The first commit; topic is created on it.
    const QByteArray first = RepoFixture::revParse(repo, QStringLiteral("HEAD"));
    RepoFixture::runGit(repo, QStringLiteral("branch topic"));
    // main moves on, so topic created again from HEAD gets a different id, as the check below
    // confirms.
    RepoFixture::commitFile(repo, QStringLiteral("m.txt"), "main\n", QStringLiteral("main work"));
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    state->deleteBranch(QStringLiteral("topic"), QVariant(int(Ref::LocalBranch)));
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!state->undoOffer().isEmpty());

    RepoFixture::runGit(repo, QStringLiteral("branch topic"));
    const QByteArray recreated = RepoFixture::revParse(repo, QStringLiteral("topic"));
    QVERIFY(recreated != first);
    state->undoOffered();
    // Restoring over a branch that was created again asks first.
    QVERIFY2(fixture->nextBoxText().contains(QStringLiteral("created again")),
             qPrintable(fixture->boxText()));
    // No keeps the new branch where it is.
    fixture->answer(false);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(RepoFixture::revParse(repo, QStringLiteral("topic")), recreated);

    // Undoing again from the list and answering yes puts topic back on the first commit.
    state->undoOperation(state->undoModel()->index(0, 0).data(UndoListModel::IdRole).toString());
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QCOMPARE(RepoFixture::revParse(repo, QStringLiteral("topic")), first);
}

void tst_Undo::clearStashAndUndo()
{
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "first stash\n");
    // The first stash entry holds the change to a.txt.
    RepoFixture::runGit(repo, QStringLiteral("stash -q"));
    TestSandbox::writeFile(repo + QStringLiteral("/bin.dat"), QByteArray("\0second", 7));
    TestSandbox::writeFile(repo + QStringLiteral("/u.txt"), "untracked in the stash\n");
    // The second entry, pushed with -u, also holds the untracked u.txt.
    RepoFixture::runGit(repo, QStringLiteral("stash push -q -u -m second"));
    const Snapshot before = Snapshot::of(repo);
    // The ids of both entries, newest first, one per line.
    const QByteArray ids = git(repo, {"rev-parse", "stash@{0}", "stash@{1}"});
    QCOMPARE(before.stash.count('\n'), 2);

    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    state->clearStash();
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QCOMPARE(git(repo, {"stash", "list"}), QByteArray());
    // The offer text gives the number of entries cleared.
    QTRY_COMPARE(state->undoOffer(), QStringLiteral("Cleared the stash (2 entries)"));
    // One undo reference per stash entry.
    QCOMPARE(undoRefs(repo).size(), 2);
    collectGarbage(repo);
    for (const QByteArray& id : ids.trimmed().split('\n'))
        QVERIFY(objectExists(repo, id));

    state->undoOffered();
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    COMPARE_SNAPSHOTS(Snapshot::of(repo), before);
    // The same ids in the same order, so stash@{0} is again the newest.
    QCOMPARE(git(repo, {"rev-parse", "stash@{0}", "stash@{1}"}), ids);
    // The entries still apply: the untracked file of the second comes back with it.
    git(repo, {"stash", "pop", "-q"});
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/u.txt")), QByteArray("untracked in the stash\n"));
}

// After 30 days the next load drops the references and the records; git's garbage collection
// then takes what only they kept.
void tst_Undo::undoDataExpires()
{
    // The store reads time through this lambda, so changing now moves the store's clock.
    QDateTime now = QDateTime::currentDateTimeUtc();
    UndoStore::setClock([&now] { return now; });
    RepoFixture::runGit(repo, QStringLiteral("checkout -q -b topic"));
    const QByteArray tip = RepoFixture::commitFile(repo, QStringLiteral("t.txt"), "topic\n",
                                                   QStringLiteral("topic work"));
    RepoFixture::runGit(repo, QStringLiteral("checkout -q main"));
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;
    state->deleteBranch(QStringLiteral("topic"), QVariant(int(Ref::LocalBranch)));
    QVERIFY(answerNextBox(true));
    QVERIFY(fixture->waitIdle());
    QTRY_VERIFY(!state->undoOffer().isEmpty());
    QCOMPARE(undoRefs(repo).size(), 1);

    // 29 days on: still kept.
    now = now.addDays(29);
    // Loading the repository is what runs the expiry.
    state->startLoadRepository();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(undoRefs(repo).size(), 1);
    QCOMPARE(state->undoModel()->rowCount(), 1);

    // 29 + 2 = 31 days, past the limit.
    now = now.addDays(2);
    state->startLoadRepository();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(undoRefs(repo), QStringList());
    QCOMPARE(state->undoModel()->rowCount(), 0);
    // A fresh store on the same path finds no records.
    QVERIFY(UndoStore(state, state->currentPath()).records().isEmpty());
    collectGarbage(repo);
    // With the undo reference gone, nothing reaches tip and garbage collection removes it.
    QVERIFY(!objectExists(repo, tip));
}

// What the store keeps for a push that drops a commit on a server (the push and its undo are
// tested through the push view): the commit stays reachable, and the record is listed.
void tst_Undo::forcedPushKeepsTheOldCommit()
{
    RepoFixture::runGit(repo, QStringLiteral("checkout -q -b topic"));
    const QByteArray old = RepoFixture::commitFile(repo, QStringLiteral("t.txt"), "pushed\n",
                                                   QStringLiteral("pushed work"));
    // The remote-tracking reference points at old, as if it had been pushed.
    RepoFixture::runGit(repo, QStringLiteral("update-ref refs/remotes/origin/topic HEAD"));
    // Moves the branch back to the parent of old, which is what the forced push sends.
    RepoFixture::runGit(repo, QStringLiteral("reset -q --hard HEAD^"));
    const QByteArray pushed = RepoFixture::revParse(repo, QStringLiteral("HEAD"));
    QVERIFY(fixture->open(repo));
    AppState* state = fixture->state;

    UndoStore store(state, state->currentPath());
    UndoRecord record;
    // Records the remote-tracking reference and its old commit, the remote, the server's reference
    // and the commit pushed to it.
    QVERIFY(store.keepRemoteBranch(&record, "refs/remotes/origin/topic", old, "origin",
                                   "refs/heads/topic", pushed));
    QVERIFY(store.saveRecord(record));
    // The push moves the remote-tracking reference on.
    RepoFixture::runGit(repo, QStringLiteral("update-ref refs/remotes/origin/topic HEAD"));
    // The kept reference's name contains the record id, then push, then the remote-tracking path.
    QCOMPARE(undoRefs(repo), QStringList{QStringLiteral("refs/larkspur/undo/%1/push/remotes/origin/topic").arg(record.id)});
    collectGarbage(repo);
    QVERIFY(objectExists(repo, old));

    UndoRecord found;
    QVERIFY(store.findRecord(record.id, &found));
    QCOMPARE(found.text, QStringLiteral("Overwrote 'origin/topic' by a forced push"));
    QCOMPARE(found.remote, QByteArray("origin"));
    QCOMPARE(found.remoteRef, QByteArray("refs/heads/topic"));
    QCOMPARE(found.remoteAfter, pushed);
    QVERIFY(found.undoable());
    // Reloading lists the stored record with kind "push".
    state->startLoadRepository();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(state->undoModel()->rowCount(), 1);
    QCOMPARE(state->undoModel()->index(0, 0).data(UndoListModel::KindRole).toString(),
             QStringLiteral("push"));
}

void tst_Undo::removingFromTheListKeepsTheFolder()
{
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "uncommitted\n");
    TestSandbox::writeFile(repo + QStringLiteral("/new.txt"), "untracked\n");
    // The files, status and references must be the same after the repository leaves the list.
    const Snapshot before = Snapshot::of(repo);
    QMap<QByteArray, QByteArray> gitFolder;
    // Everything under .git is collected as well, to prove that removing it from the list wrote
    // nothing there.
    collect(repoBytes + ".git/", QByteArray(), &gitFolder);
    gitFolder.remove("index"); // git's own status run may refresh it

    QVERIFY(fixture->open(repo));
    fixture->state->startRemoveLocalRepository();
    QVERIFY(fixture->waitIdle());
    // The repository list is empty afterwards.
    QCOMPARE(theRepositoryModel->rowCount(), 0);
    QCOMPARE(fixture->state->statusLine(), QStringLiteral("Removed 'repo'"));
    COMPARE_SNAPSHOTS(Snapshot::of(repo), before);
    QMap<QByteArray, QByteArray> gitFolderAfter;
    collect(repoBytes + ".git/", QByteArray(), &gitFolderAfter);
    gitFolderAfter.remove("index");
    // Keys are compared first, so a changed set of files shows as names before contents are
    // compared.
    QCOMPARE(gitFolderAfter.keys(), gitFolder.keys());
    QVERIFY(gitFolderAfter == gitFolder);
}

QTEST_MAIN(tst_Undo)
#include "tst_undo.moc"
