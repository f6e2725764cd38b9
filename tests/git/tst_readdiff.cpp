/*
 * Tests how git diff output is split into one file diff per file, how names are taken from every
 * kind of header, and the raw, header and HTML text with the insertion and deletion counts. It
 * also tests previews of untracked files. Output comes either from a real git process through
 * GitExecutor or through ChunkedExecutor at every chunk size, and both routes must give the same
 * descriptions and announcements. Each run is gathered into a Read: signals are recorded as they
 * arrive, and the diffs and error output are taken after finished. File names that are not UTF-8
 * are written and removed with POSIX calls on raw bytes.
 */
#include "chunkedexecutor.h"
#include "filediff.h"
#include "filedifftext.h"
#include "filediffunknown.h"
#include "gitenvironment.h"
#include "git.h"
#include "gitexecutor.h"
#include "readdiff.h"
#include "readstatus.h"
#include "testsandbox.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

namespace {

// N counts the literal's closing NUL, so N - 1 keeps every embedded NUL and drops only the last
// one; bytes("\0\1\2\3") gives 4 bytes. Building from a plain char pointer would stop at the first
// NUL.
template<int N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// Joins every observable part of a diff, so comparing two lists of descriptions compares the diffs
// completely.
QByteArray describe(const FileDiffInterface& diff)
{
    return "name [" + diff.filename().toUtf8() + "] +" + QByteArray::number(diff.insertions()) + " -"
           + QByteArray::number(diff.deletions()) + (diff.isSubmodule() ? " submodule" : "")
           + "\nheader [" + diff.diffHeader() + "]\nraw [" + diff.rawText() + "]\nhtml ["
           + diff.coloredHTMLText() + "]\n";
}

// Everything one reading produced. The signal fields fill during the run, and diffs, described and
// errors are filled by takeDiffs afterwards.
struct Read
{
    QList<QSharedPointer<FileDiffInterface>> diffs;
    // One description per entry of diffs, in the same order.
    QList<QByteArray> described;
    QList<int> announced; // indices of every newDiffReady, in order
    QByteArray errors;
    // Counted so that tests can demand exactly one finished per run.
    int finishedSignals = 0;
};

void connectReader(ReadDiff* reader, Read* read)
{
    // The reader is the context object, so both lambdas are dropped when the reader is destroyed
    // and cannot write into a Read afterwards.
    QObject::connect(reader, &ReadDiff::newDiffReady, reader,
                     [read](ReadDiff*, const QList<int>& indices) { read->announced += indices; });
    QObject::connect(reader, qOverload<>(&ReadDiff::finished), reader,
                     [read] { ++read->finishedSignals; });
}

void takeDiffs(ReadDiff* reader, Read* read)
{
    // Called only after finished, once the reader holds every diff.
    read->diffs = reader->diffs();
    for (const auto& diff : qAsConst(read->diffs))
        read->described << describe(*diff);
    read->errors = reader->errorOutput();
}

Read readInChunks(const QByteArray& output, int chunkSize)
{
    Read read;
    ReadDiff reader;
    connectReader(&reader, &read);
    // No process is involved: the bytes reach the reader in pieces of chunkSize.
    ChunkedExecutor(output, chunkSize).feed(&reader);
    takeDiffs(&reader, &read);
    return read;
}

// Writes a file named by bytes: a QString path cannot name a file whose name is not UTF-8.
bool writeNamed(const QString& dir, const QByteArray& name, const QByteArray& contents)
{
    const QByteArray path = QFile::encodeName(dir) + '/' + name;
    // O_TRUNC lets the same call rewrite an existing file, which namesFromGit uses to change
    // contents.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure.
    const bool written = ::write(fd, contents.constData(), size_t(contents.size())) == contents.size();
    // close runs before written is tested, so the descriptor is closed even when the write failed.
    return ::close(fd) == 0 && written;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    // A nonzero return stops the walk. FTW_DEPTH hands over a folder's entries before the folder
    // itself, so each folder is empty when it is removed.
    return ::remove(path);
}

// Removes a folder with files named by bytes, which QTemporaryDir cannot name.
struct RemoveTree
{
    const QString path;
    // FTW_PHYS removes symbolic links themselves instead of following them. Up to 16 descriptors
    // may be open during the walk.
    ~RemoveTree() { ::nftw(QFile::encodeName(path).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS); }
};

// Reads a diff through a real git process.
Read readFromGit(const QString& repo, const QStringList& arguments)
{
    Read read;
    ReadDiff reader;
    connectReader(&reader, &read);
    QSignalSpy finished(&reader, qOverload<>(&ReadDiff::finished));
    GitExecutor executor(EmptyEnvironment::instance(), arguments, &reader);
    // On a failed start or after 30 seconds the Read is returned empty, so the test's comparisons
    // fail instead of hanging.
    if (!executor.start(repo) || !finished.wait(30000))
        return read;
    takeDiffs(&reader, &read);
    return read;
}

// The paths of `git status`, one per changed file.
QList<QByteArray> statusPaths(const QString& repo, bool cached)
{
    QList<QByteArray> paths;
    // Records are split on NUL; each is two status letters, a space and the path.
    const QList<QByteArray> records = TestSandbox::run(repo, ReadStatus::doReadStatusArgs()).split('\0');
    for (int i = 0; i < records.size(); ++i) {
        const QByteArray& record = records.at(i);
        // A record needs at least one path byte; this also skips the empty piece after the final
        // NUL.
        if (record.size() < 4)
            continue;
        // Column 0 is the index side and column 1 the work tree side. ' ' (unchanged) and '?'
        // (untracked) are left out.
        const char side = cached ? record.at(0) : record.at(1);
        if (side != ' ' && side != '?')
            paths << record.mid(3);
        // For "R  new\0old\0", "new" is taken and "old" is skipped.
        if (record.at(0) == 'R')
            ++i; // the old path follows
    }
    // Sorted, so that callers can compare paths whatever order git used.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// The indices 0 to count - 1; as an expected announced list, this means each diff was announced
// once and in order.
QList<int> range(int count)
{
    QList<int> list;
    for (int i = 0; i < count; ++i)
        list << i;
    return list;
}

} // namespace

class tst_ReadDiff : public QObject
{
    Q_OBJECT
private slots:
    void arguments();
    void realChanges();
    void names_data();
    void names();
    void namesFromGit();
    void typeChangeIsOneFile();
    void cutting_data();
    void cutting();
    void htmlRendering();
    void htmlEscaping_data();
    void htmlEscaping();
    void untrackedFile();
    void untrackedFileNotUtf8();
    void helpers();
};

void tst_ReadDiff::arguments()
{
    // Pins the exact argument list: caller arguments come after the fixed options.
    QCOMPARE(ReadDiff::doReadDiffArgs({"--cached", "--", "a b"}),
             (QStringList{"diff", "--no-color", "--no-ext-diff", "--src-prefix=a/",
                          "--dst-prefix=b/", "--cached", "--", "a b"}));

    // What a user may have configured for their own diffs changes nothing for the reader.
    QTemporaryDir dir;
    const QString repo = dir.path();
    using TestSandbox::run;
    run(repo, {"init", "-q"});
    TestSandbox::writeFile(repo + "/f.txt", "one\n");
    run(repo, {"add", "f.txt"});
    run(repo, {"commit", "-q", "-m", "one"});
    // Each of these settings could change prefixes or hand the diff to another program; the
    // reader's arguments must make the output look the same anyway.
    run(repo, {"config", "diff.noprefix", "true"});
    run(repo, {"config", "diff.mnemonicPrefix", "true"});
    run(repo, {"config", "diff.external", "false"});
    TestSandbox::writeFile(repo + "/f.txt", "two\n");
    // The whole output of a one-file diff builds a FileDiff directly.
    const FileDiff diff(run(repo, ReadDiff::doReadDiffArgs({"--", "f.txt"})));
    QCOMPARE(diff.path(), QByteArray("f.txt"));
    QCOMPARE(diff.insertions(), 1);
    QVERIFY(diff.diffHeader().contains("--- a/f.txt\n+++ b/f.txt"));
}

void tst_ReadDiff::realChanges()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString repo = dir.path() + "/repo";
    using TestSandbox::run;
    using TestSandbox::writeFile;

    // A repository to take in as a submodule.
    const QString library = dir.path() + "/library";
    run(dir.path(), {"init", "-q", library});
    writeFile(library + "/lib.txt", "1\n");
    run(library, {"add", "lib.txt"});
    run(library, {"commit", "-q", "-m", "lib"});

    // Twenty lines give rename detection enough shared content: a file with one added line still
    // counts as renamed.
    QByteArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "line " + QByteArray::number(i) + '\n';
    run(dir.path(), {"init", "-q", repo});
    // No final line feed, so the diff must hold git's "No newline" marker.
    writeFile(repo + "/changed.txt", "a\nb");
    writeFile(repo + "/deleted.txt", "x\ny\n");
    writeFile(repo + "/old name.txt", twenty);
    writeFile(repo + "/pure.txt", twenty + "pure\n");
    writeFile(repo + "/bin.dat", bytes("\0\1\2\3"));
    writeFile(repo + "/script.sh", "echo\n");
    // After the change, the hunk holds "--- sql comment" and "+++ counter", lines that look like
    // file header lines.
    writeFile(repo + "/dashes.txt", "keep\n-- sql comment\n");
    writeFile(repo + "/tab\tname", "t\n");
    run(repo, {"add", "-A"});
    run(repo, {"submodule", "add", "-q", library, "sub"});
    run(repo, {"commit", "-q", "-m", "base"});

    writeFile(library + "/lib.txt", "2\n");
    run(library, {"commit", "-q", "-am", "lib 2"});
    // Moves the submodule to a newer commit, so "sub" changes by one line each way.
    run(repo + "/sub", {"pull", "-q"});
    run(repo, {"submodule", "add", "-q", library, "sub2"});
    writeFile(repo + "/changed.txt", "a\nc");
    writeFile(repo + "/new.txt", "1\n2\n3\n");
    QVERIFY(QFile::remove(repo + "/deleted.txt"));
    run(repo, {"mv", "old name.txt", "new name.txt"});
    writeFile(repo + "/new name.txt", twenty + "added\n");
    run(repo, {"mv", "pure.txt", "pure renamed.txt"});
    writeFile(repo + "/bin.dat", bytes("\0\1\2\4"));
    QVERIFY(QFile::setPermissions(repo + "/script.sh",
                                  QFile::permissions(repo + "/script.sh") | QFile::ExeOwner));
    writeFile(repo + "/dashes.txt", "keep\n++ counter\n");
    writeFile(repo + "/tab\tname", "t2\n");
    run(repo, {"add", "-A"});

    const QStringList arguments = ReadDiff::doReadDiffArgs({"--cached", "-M"});
    Read read;
    ReadDiff reader;
    connectReader(&reader, &read);
    QSignalSpy finished(&reader, qOverload<>(&ReadDiff::finished));
    GitExecutor executor(EmptyEnvironment::instance(), arguments, &reader);
    QVERIFY(executor.start(repo));
    QVERIFY(finished.wait(30000));
    takeDiffs(&reader, &read);

    QCOMPARE(read.finishedSignals, 1);
    // Every diff was announced exactly once, in order.
    QCOMPARE(read.announced, range(read.diffs.size()));
    QMap<QString, QSharedPointer<FileDiffInterface>> byName;
    for (const auto& diff : qAsConst(read.diffs))
        byName.insert(diff->filename(), diff);
    // The list also holds .gitmodules, changed by the submodule adds.
    QCOMPARE(byName.keys(), (QStringList{".gitmodules", "bin.dat", "changed.txt", "dashes.txt",
                                         "deleted.txt", "new name.txt", "new.txt",
                                         "pure renamed.txt", "script.sh", "sub", "sub2",
                                         "tab\tname"}));

    struct Expected
    {
        const char* name;
        int insertions;
        int deletions;
        bool submodule;
        const char* rawPart; // a line the raw text must hold
    };
    const Expected expected[] = {
        {"changed.txt", 1, 1, false, "\\ No newline at end of file\n+c\n"},
        {"new.txt", 3, 0, false, "new file mode 100644\n@@ -0,0 +1,3 @@\n"},
        {"deleted.txt", 0, 2, false, "deleted file mode 100644\n"},
        {"new name.txt", 1, 0, false, "rename from old name.txt\nrename to new name.txt\n"},
        {"pure renamed.txt", 0, 0, false, "similarity index 100%\n"},
        {"bin.dat", 0, 0, false, "Binary files a/bin.dat and b/bin.dat differ\n"},
        {"script.sh", 0, 0, false, "old mode 100644\nnew mode 100755\n"},
        {"dashes.txt", 1, 1, false, "--- sql comment\n+++ counter\n"},
        {"tab\tname", 1, 1, false, "-t\n+t2\n"},
        {"sub", 1, 1, true, "-Subproject commit "},
        {"sub2", 1, 0, true, "new file mode 160000\n"},
    };
    for (const Expected& file : expected) {
        const auto diff = byName.value(QString::fromUtf8(file.name));
        QVERIFY2(diff, file.name);
        QVERIFY2(diff->insertions() == file.insertions && diff->deletions() == file.deletions
                     && diff->isSubmodule() == file.submodule
                     && diff->rawText().contains(file.rawPart),
                 describe(*diff).constData());
        // Index lines are kept out of the raw text; the header checked below holds none either.
        QVERIFY(!diff->rawText().contains("\nindex "));
        QVERIFY(diff->diffHeader().startsWith("diff --git "));
    }
    // The header ends at the real +++ line; the look-alike lines in the hunk stay in the raw text.
    QCOMPARE(byName.value("dashes.txt")->diffHeader(),
             QByteArray("diff --git a/dashes.txt b/dashes.txt\n--- a/dashes.txt\n+++ b/dashes.txt\n"));
    // The header keeps git's quoting of a name with a tab.
    QVERIFY(byName.value("tab\tname")->diffHeader().contains("+++ \"b/tab\\tname\"\n"));

    // The same output cut at every position.
    const QByteArray output = run(repo, arguments);
    for (int chunkSize = 1; chunkSize <= output.size(); ++chunkSize) {
        const Read chunked = readInChunks(output, chunkSize);
        QCOMPARE(chunked.described, read.described);
        QCOMPARE(chunked.announced, read.announced);
        QCOMPARE(chunked.finishedSignals, 1);
    }
}

// The name as git gave it, from every kind of header; path() keeps its bytes.
void tst_ReadDiff::names_data()
{
    QTest::addColumn<QByteArray>("piece");
    QTest::addColumn<QByteArray>("path");

    // Rows built from a literal plus hunk are already QByteArray; rows without hunk wrap the
    // literal themselves.
    const QByteArray hunk = "@@ -1 +1 @@\n-1\n+2\n";
    QTest::newRow("plain") << "diff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x\n" + hunk
                           << QByteArray("x");
    // The octal escape \351 in git's quoting is the byte 0xE9, which path must hold unchanged.
    QTest::newRow("quoted Latin-1")
        << "diff --git \"a/caf\\351.txt\" \"b/caf\\351.txt\"\nindex 1..2 100644\n"
           "--- \"a/caf\\351.txt\"\n+++ \"b/caf\\351.txt\"\n" + hunk
        << QByteArray("caf\xe9.txt");
    QTest::newRow("Latin-1 unquoted (core.quotePath off)")
        << "diff --git a/caf\xe9.txt b/caf\xe9.txt\nindex 1..2 100644\n--- a/caf\xe9.txt\n"
           "+++ b/caf\xe9.txt\n" + hunk
        << QByteArray("caf\xe9.txt");
    QTest::newRow("quoted new file")
        << QByteArray("diff --git \"a/n\\351\" \"b/n\\351\"\nnew file mode 100644\nindex 0..1\n"
                      "--- /dev/null\n+++ \"b/n\\351\"\n@@ -0,0 +1 @@\n+x\n")
        << QByteArray("n\xe9");
    QTest::newRow("quoted deleted file")
        << QByteArray("diff --git \"a/d\\351\" \"b/d\\351\"\ndeleted file mode 100644\nindex 1..0\n"
                      "--- \"a/d\\351\"\n+++ /dev/null\n@@ -1 +0,0 @@\n-x\n")
        << QByteArray("d\xe9");
    QTest::newRow("renamed to a quoted name and changed")
        << "diff --git a/plain \"b/ren\\351\"\nsimilarity index 80%\nrename from plain\n"
           "rename to \"ren\\351\"\nindex 1..2 100644\n--- a/plain\n+++ \"b/ren\\351\"\n" + hunk
        << QByteArray("ren\xe9");
    // For a rename, the path is the new name, even when only the old one is quoted.
    QTest::newRow("renamed from a quoted name")
        << QByteArray("diff --git \"a/\\351\" b/plain\nsimilarity index 100%\nrename from \"\\351\"\n"
                      "rename to plain\n")
        << QByteArray("plain");
    QTest::newRow("renamed, names with spaces")
        << QByteArray("diff --git a/with space \"b/sp \\351\"\nsimilarity index 100%\n"
                      "rename from with space\nrename to \"sp \\351\"\n")
        << QByteArray("sp \xe9");
    QTest::newRow("copied to a quoted name")
        << QByteArray("diff --git a/x \"b/c\\351\"\nsimilarity index 100%\ncopy from x\n"
                      "copy to \"c\\351\"\n")
        << QByteArray("c\xe9");
    QTest::newRow("mode change, quoted")
        << QByteArray("diff --git \"a/m\\351\" \"b/m\\351\"\nold mode 100644\nnew mode 100755\n")
        << QByteArray("m\xe9");
    QTest::newRow("binary, quoted")
        << QByteArray("diff --git \"a/b\\351\" \"b/b\\351\"\nindex 1..2 100644\n"
                      "Binary files \"a/b\\351\" and \"b/b\\351\" differ\n")
        << QByteArray("b\xe9");
    QTest::newRow("quoted escapes")
        << "diff --git \"a/t\\tq\\\"b\" \"b/t\\tq\\\"b\"\n--- \"a/t\\tq\\\"b\"\n"
           "+++ \"b/t\\tq\\\"b\"\n" + hunk
        << QByteArray("t\tq\"b");
    // Git adds a tab after names with spaces on the --- and +++ lines; the tab is not part of the
    // path.
    QTest::newRow("space, with git's tab hint")
        << "diff --git a/with space b/with space\n--- a/with space\t\n+++ b/with space\t\n" + hunk
        << QByteArray("with space");
    // A combined diff names the file once, with no a/ or b/ prefix.
    QTest::newRow("conflict, combined diff")
        << QByteArray("diff --cc \"c\\351\"\nindex 1,2..3\n--- \"a/c\\351\"\n+++ \"b/c\\351\"\n"
                      "@@@ -1,1 -1,1 +1,5 @@@\n++<<<<<<< ours\n")
        << QByteArray("c\xe9");
    QTest::newRow("conflict, no file lines") << QByteArray("diff --cc bin\nindex 1,2..0\n")
                                             << QByteArray("bin");
    // Two diff --git sections for the same path, deleted and then added as a link, give one path.
    QTest::newRow("type change")
        << QByteArray("diff --git a/link b/link\ndeleted file mode 100644\nindex 1..0\n--- a/link\n"
                      "+++ /dev/null\n@@ -1 +0,0 @@\n-l\ndiff --git a/link b/link\nnew file mode 120000\n"
                      "index 0..2\n--- /dev/null\n+++ b/link\n@@ -0,0 +1 @@\n+plain\n"
                      "\\ No newline at end of file\n")
        << QByteArray("link");
}

void tst_ReadDiff::names()
{
    QFETCH(QByteArray, piece);
    QFETCH(QByteArray, path);
    const FileDiff diff(piece);
    QCOMPARE(diff.path(), path);
    // filename is the path read as UTF-8, which replaces bytes that are not valid UTF-8.
    QCOMPARE(diff.filename(), QString::fromUtf8(path));
}

// Names that are not valid UTF-8, renames and type changes as git really writes them: one file
// diff per file that `git status` lists, each with the bytes of the status reader's path.
void tst_ReadDiff::namesFromGit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Declared after dir, so it is destroyed first and removes the byte-named files before the
    // temporary folder is removed.
    const RemoveTree removeFirst{dir.path()};
    const QString repo = dir.path();
    using TestSandbox::run;

    QByteArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "line " + QByteArray::number(i) + '\n';
    run(repo, {"init", "-q"});
    QVERIFY(writeNamed(repo, "caf\xe9.txt", "a\n"));
    QVERIFY(writeNamed(repo, "d\xe9.txt", "d\n"));
    QVERIFY(writeNamed(repo, "plain", twenty));
    QVERIFY(writeNamed(repo, "with space", twenty + "s\n"));
    QVERIFY(writeNamed(repo, "link", "l\n"));
    QVERIFY(writeNamed(repo, "was link target", "t\n"));
    // Covers both type changes: "link" becomes a symbolic link and "was link" becomes a regular
    // file.
    QVERIFY(QFile::link("was link target", repo + "/was link"));
    // A valid non-ASCII UTF-8 name, next to the Latin-1 names above.
    QVERIFY(writeNamed(repo, "\xc3\xa9t\xc3\xa9.txt", "e\n"));
    run(repo, {"add", "-A"});
    run(repo, {"commit", "-q", "-m", "base"});

    QVERIFY(writeNamed(repo, "caf\xe9.txt", "b\n"));
    QVERIFY(::unlink((QFile::encodeName(repo) + "/d\xe9.txt").constData()) == 0);
    QVERIFY(writeNamed(repo, "n\xe9.txt", "new\n"));
    QVERIFY(::unlink((QFile::encodeName(repo) + "/plain").constData()) == 0);
    // "plain" is deleted and "ren\xe9" holds its content plus one line, so -M reports a rename.
    QVERIFY(writeNamed(repo, "ren\xe9", twenty + "changed\n"));
    QVERIFY(::rename((QFile::encodeName(repo) + "/with space").constData(),
                     (QFile::encodeName(repo) + "/sp \xe9").constData()) == 0);
    QVERIFY(QFile::remove(repo + "/link"));
    QVERIFY(QFile::link("plain", repo + "/link"));
    QVERIFY(QFile::remove(repo + "/was link"));
    QVERIFY(writeNamed(repo, "was link", "now a file\n"));
    QVERIFY(writeNamed(repo, "\xc3\xa9t\xc3\xa9.txt", "f\n"));
    run(repo, {"add", "-A"});

    // With quotePath on, git quotes non-ASCII names with octal escapes; with it off, it writes the
    // raw bytes. Both forms must give the same paths as the staged side of git status.
    for (const bool quotePath : {true, false}) {
        run(repo, {"config", "core.quotePath", quotePath ? "true" : "false"});
        const Read read = readFromGit(repo, ReadDiff::doReadDiffArgs({"--cached", "-M", "HEAD"}));
        QList<QByteArray> paths;
        for (const auto& diff : read.diffs) {
            paths << diff->path();
            QCOMPARE(diff->filename(), QString::fromUtf8(diff->path()));
        }
        std::sort(paths.begin(), paths.end());
        QCOMPARE(paths, statusPaths(repo, true));
        QCOMPARE(read.announced, range(read.diffs.size()));
    }
}

// A file replaced by a symbolic link (or back) is one file diff, as it is one status entry,
// and its path stages and unstages the whole change.
void tst_ReadDiff::typeChangeIsOneFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString repo = dir.path();
    using TestSandbox::run;
    using TestSandbox::writeFile;

    run(repo, {"init", "-q"});
    writeFile(repo + "/a.txt", "one\ntwo\n");
    writeFile(repo + "/b.txt", "b\n");
    writeFile(repo + "/target", "t\n");
    QVERIFY(QFile::link("target", repo + "/c"));
    writeFile(repo + "/d.txt", "d\n");
    run(repo, {"add", "-A"});
    run(repo, {"commit", "-q", "-m", "base"});
    QVERIFY(QFile::remove(repo + "/b.txt"));
    QVERIFY(QFile::link("a.txt", repo + "/b.txt"));
    QVERIFY(QFile::remove(repo + "/c"));
    writeFile(repo + "/c", "a file now\n");
    writeFile(repo + "/d.txt", "changed\n");

    // No options, so this is the work tree against the index, where all three changes are
    // unstaged.
    const QStringList arguments = ReadDiff::doReadDiffArgs({});
    const Read read = readFromGit(repo, arguments);
    QStringList names;
    for (const auto& diff : read.diffs)
        names << diff->filename();
    // b.txt becomes a link, c becomes a file and d.txt is modified; each is one file diff.
    QCOMPARE(names, (QStringList{"b.txt", "c", "d.txt"}));
    QCOMPARE(read.announced, range(3));
    const auto toLink = read.diffs.at(0);
    QCOMPARE(toLink->path(), QByteArray("b.txt"));
    QCOMPARE(toLink->insertions(), 1);
    QCOMPARE(toLink->deletions(), 1);
    // The header comes from the first section, the deletion.
    QCOMPARE(toLink->diffHeader(), QByteArray("diff --git a/b.txt b/b.txt\n--- a/b.txt\n+++ /dev/null\n"));
    // The raw text runs on past the deletion into the second diff --git section, so both halves
    // stay in one file diff, with index lines left out. Its counts of 1 and 1 add up both
    // sections.
    QVERIFY(toLink->rawText().startsWith("deleted file mode 100644\n@@ -1 +0,0 @@\n-b\n"
                                         "diff --git a/b.txt b/b.txt\nnew file mode 120000\n"
                                         "--- /dev/null\n+++ b/b.txt\n@@ -0,0 +1 @@\n+a.txt\n"));
    QCOMPARE(read.diffs.at(1)->insertions(), 1);
    QCOMPARE(read.diffs.at(1)->deletions(), 1);
    QVERIFY(toLink->coloredHTMLText().contains("new file mode 120000\n"));
    // Created before the chunked runs, to stage and unstage the change afterwards.
    Git git(EmptyEnvironment::instance(), repo.toUtf8());

    // The same output cut at every position.
    const QByteArray output = TestSandbox::run(repo, arguments);
    for (int chunkSize = 1; chunkSize <= output.size(); ++chunkSize) {
        const Read chunked = readInChunks(output, chunkSize);
        QCOMPARE(chunked.described, read.described);
        QCOMPARE(chunked.announced, read.announced);
    }

    // Adding the one path stages the whole type change: T moves to the index column.
    QVERIFY(git.add(toLink->path()));
    QCOMPARE(run(repo, {"status", "--porcelain", "-z"}),
             bytes("T  b.txt\0 T c\0 M d.txt\0"));
    const Read staged = readFromGit(repo, ReadDiff::doReadDiffArgs({"--cached"}));
    QCOMPARE(staged.diffs.size(), 1);
    QCOMPARE(staged.diffs.at(0)->path(), QByteArray("b.txt"));
    // Resetting the same path moves the change back to the work tree column.
    QVERIFY(git.reset(staged.diffs.at(0)->path()));
    QCOMPARE(run(repo, {"status", "--porcelain", "-z"}),
             bytes(" T b.txt\0 T c\0 M d.txt\0"));
}

// How output is cut into pieces, whatever the chunk size.
void tst_ReadDiff::cutting_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("names");

    const QByteArray x = "diff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-1\n+2\n";
    // The hunk line "-diff" begins with a sign, so it must not start a new file diff.
    const QByteArray z = "diff --git a/z b/z\nindex 1..2 100644\n--- a/z\n+++ b/z\n@@ -1 +1 @@\n-diff\n+*\n";
    QTest::newRow("two files") << x + z << QStringList{"x", "z"};
    // Notice lines such as "* Unmerged path" are not part of any file.
    QTest::newRow("notice between files is dropped")
        << x + "* Unmerged path y\n" + z << QStringList{"x", "z"};
    QTest::newRow("notices first and last")
        << "* Unmerged path y\n" + x + "* Unmerged path w\n" << QStringList{"x"};
    QTest::newRow("text before the first file is dropped")
        << "warning: something\n" + x << QStringList{"x"};
    // The size 14 covers every byte of the literal, its closing NUL included.
    QTest::newRow("no diff line") << QByteArray("garbage\n\xff\0\n*\n", 14) << QStringList();
    QTest::newRow("empty") << QByteArray() << QStringList();
    // A line of just "diff" and a diff --git line without names each start a file diff with an
    // empty name.
    QTest::newRow("header without names") << QByteArray("diff\ndiff --git \n") + z
                                          << QStringList{"", "", "z"};
    QTest::newRow("no final line feed") << x + z.chopped(1) << QStringList{"x", "z"};
    // What a git ended in the middle of a diff leaves: a file line with no name after its sign.
    QTest::newRow("cut after +++") << x + "diff --git a/y b/y\n--- a/y\n+++" << QStringList{"x", "y"};
    QTest::newRow("cut after ---") << x + "diff --git a/y b/y\n---" << QStringList{"x", "y"};
    // The name comes from the diff --git line when +++ carries none.
    QTest::newRow("bare +++ line") << "diff --git a/y b/y\n--- a/y\n+++\n@@ -1 +1 @@\n-1\n+2\n" + z
                                   << QStringList{"y", "z"};
}

void tst_ReadDiff::cutting()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, names);
    // The loop goes one past the output size, so the empty output is read once and one chunk
    // larger than the whole output is also tried.
    for (int chunkSize = 1; chunkSize <= output.size() + 1; ++chunkSize) {
        const Read read = readInChunks(output, chunkSize);
        QStringList parsedNames;
        for (const auto& diff : read.diffs)
            parsedNames << diff->filename();
        QCOMPARE(parsedNames, names);
        QCOMPARE(read.announced, range(names.size()));
        QCOMPARE(read.finishedSignals, 1);
    }
}

void tst_ReadDiff::htmlRendering()
{
    const FileDiff diff("diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n"
                        "@@ -1,3 +1,3 @@\n a\n b\n-c<\n+d&\"\n");
    // Consecutive lines of the same kind share one font element, and only the text inside is
    // escaped.
    QCOMPARE(diff.coloredHTMLText(),
             QByteArray("<pre><font color=\"#aaaaff\">@@ -1,3 +1,3 @@\n</font>"
                        "<font color=\"#bfbfbf\"> a\n b\n</font>"
                        "<font color=\"#ff8080\">-c&lt;\n</font>"
                        "<font color=\"#80ff80\">+d&amp;&quot;\n</font></pre>"));
    // The raw text starts at the first hunk header; the file header and index lines are not in it.
    QCOMPARE(diff.rawText(), QByteArray("@@ -1,3 +1,3 @@\n a\n b\n-c<\n+d&\"\n"));
    QCOMPARE(diff.filename(), QStringLiteral("f"));

    // Without a hunk, the extended header lines form the body, in the notice color.
    const FileDiff notice("diff --git a/g b/g\nold mode 100644\nnew mode 100755\n");
    QCOMPARE(notice.coloredHTMLText(), QByteArray("<pre><font color=\"#ff80ff\">old mode 100644\n"
                                                  "new mode 100755\n</font></pre>"));
}

void tst_ReadDiff::htmlEscaping_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QByteArray("+int a = 1;") << QByteArray("+int a = 1;");
    QTest::newRow("specials") << QByteArray("<a href=\"x\">&</a>")
                              << QByteArray("&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
    // Escaping stops at the first NUL, so everything after it is dropped.
    QTest::newRow("cut at NUL") << bytes("ab<\0<cd") << QByteArray("ab&lt;");
    QTest::newRow("UTF-8 kept") << QByteArray("+\xc3\xa4<") << QByteArray("+\xc3\xa4&lt;");
    // An invalid byte becomes the UTF-8 bytes of U+FFFD.
    QTest::newRow("invalid UTF-8 replaced") << QByteArray("+\xff&") << QByteArray("+\xef\xbf\xbd&amp;");
}

void tst_ReadDiff::htmlEscaping()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, escaped);
    QCOMPARE(htmlEscape(line), escaped);
}

void tst_ReadDiff::untrackedFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestSandbox::writeFile(dir.path() + "/notes.txt", "one <b>\ntwo\n");
    TestSandbox::writeFile(dir.path() + "/image.bin", bytes("\x89PNG\0\0\0\rIHDR\0\0"));

    // The file is read from disk and shown as wholly added.
    const FileDiffUnknown text(dir.path(), "notes.txt");
    QCOMPARE(text.filename(), QStringLiteral("notes.txt"));
    QCOMPARE(text.coloredHTMLText(),
             QByteArray("<font color=\"#aaaaff\">New file</font></br><pre><font color=\"#80ff80\">"
                        "one &lt;b&gt;\ntwo\n</font></pre>"));
    // One insertion per line of the file; a new file has no raw diff text.
    QCOMPARE(text.insertions(), 2);
    QCOMPARE(text.deletions(), 0);
    QVERIFY(text.rawText().isEmpty());
    QCOMPARE(text.checked(), FileDiffInterface::UNCHECKED);

    const FileDiffUnknown binary(dir.path(), "image.bin");
    // Binary content gives only the notice, without a body.
    QCOMPARE(binary.coloredHTMLText(),
             QByteArray("<font color=\"#aaaaff\">New file (binary data)</font></br>"));

    const FileDiffUnknown missing(dir.path(), "missing.txt");
    // A file that cannot be read gives an error notice naming it.
    QVERIFY(missing.coloredHTMLText().startsWith("<pre><font color=\"#ff80ff\">Error reading from file '"));
    QVERIFY(missing.coloredHTMLText().contains("missing.txt'"));
}

void tst_ReadDiff::untrackedFileNotUtf8()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const RemoveTree removeFirst{dir.path()};
    QVERIFY(writeNamed(dir.path(), "caf\xe9.txt", "caf\xc3\xa9 <au lait>\n"));
    QVERIFY(writeNamed(dir.path(), "image\xe9.bin", bytes("\x89PNG\0\0\0\rIHDR\0\0")));

    // The file is opened by its raw name bytes.
    const FileDiffUnknown text(dir.path(), "caf\xe9.txt");
    QCOMPARE(text.path(), QByteArray("caf\xe9.txt"));
    // filename is the display form, and path keeps the exact bytes.
    QCOMPARE(text.filename(), QString::fromUtf8("caf\xe9.txt"));
    QCOMPARE(text.coloredHTMLText(),
             QByteArray("<font color=\"#aaaaff\">New file</font></br><pre><font color=\"#80ff80\">"
                        "caf\xc3\xa9 &lt;au lait&gt;\n</font></pre>"));
    QCOMPARE(text.insertions(), 1);

    const FileDiffUnknown binary(dir.path(), "image\xe9.bin");
    QCOMPARE(binary.coloredHTMLText(),
             QByteArray("<font color=\"#aaaaff\">New file (binary data)</font></br>"));

    // The same name in UTF-8 is another file, which does not exist.
    const FileDiffUnknown other(dir.path(), "caf\xc3\xa9.txt");
    QVERIFY(other.coloredHTMLText().contains("Error reading from file '"));
}

void tst_ReadDiff::helpers()
{
    const QByteArray text = "ab\n@@ -1 +1 @@\n-x\n+y\n@@ -5,2 +5,2 @@\n z\n";
    QCOMPARE(indexOfLineStartsWith(text, "ab"), 0);
    // Matches only at line starts: "b" is found nowhere, although it is the second byte of "ab".
    QCOMPARE(indexOfLineStartsWith(text, "@@"), 3);
    // Searching from offset 4 skips the first header at 3 and finds the next one at 21.
    QCOMPARE(indexOfLineStartsWith(text, "@@", 4), 21);
    QCOMPARE(indexOfLineStartsWith(text, "b"), -1);
    // Returns the header of the hunk holding the offset; offset 0, before any hunk, gives the
    // first header at 3. Offsets 19 and 30 fall in the first and second hunks.
    QCOMPARE(findHunkHeader(text, 0), 3);
    QCOMPARE(findHunkHeader(text, 3), 3);
    QCOMPARE(findHunkHeader(text, 19), 3);
    QCOMPARE(findHunkHeader(text, 21), 21);
    QCOMPARE(findHunkHeader(text, 30), 21);
    QCOMPARE(findHunkHeader("no hunk\n", 3), -1);
    // The line from the offset, its line feed included; the last line without a line feed is
    // returned as it stands.
    QCOMPARE(getNextLine(text, 3), QByteArray("@@ -1 +1 @@\n"));
    QCOMPARE(getNextLine("last", 2), QByteArray("st"));
    QByteArray field = "untouched";
    // Field numbers start at 0; a number past the last field fails and leaves the output
    // unchanged.
    QVERIFY(splitField("a,b,c", &field, ',', 2));
    QCOMPARE(field, QByteArray("c"));
    QVERIFY(!splitField("a,b,c", &field, ',', 3));
    QCOMPARE(field, QByteArray("c"));

    QByteArray name;
    int end = 0;
    // The name keeps its a/ prefix with the escape decoded. end is 9, past the closing quote and
    // the space, where the second name starts.
    QVERIFY(unquote_filename("\"a/t\\tb\" \"b/t\\tb\"", &name, &end));
    QCOMPARE(name, QByteArray("a/t\tb"));
    QCOMPARE(end, 9);
    // Both an unclosed quote and a backslash at the end make it fail.
    QVERIFY(!unquote_filename("\"a/open", &name, &end));
    QVERIFY(!unquote_filename("\"a/x\\", &name, &end));
}

QTEST_GUILESS_MAIN(tst_ReadDiff)
#include "tst_readdiff.moc"
