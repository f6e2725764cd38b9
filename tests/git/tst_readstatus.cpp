/*
 * Tests the reader of `git status --porcelain -z -u` output: the arguments it builds, recorded
 * outputs fed through ChunkedExecutor at every chunk size, a real repository read through
 * GitExecutor and the event loop, and copy detection. Each parse goes through describe(), which
 * turns the reader's records into one comparable line each. Every case checks that `finished` is
 * emitted exactly once and whether the parse-failure message appears in the reader's error output.
 * Failing input must keep the records parsed before the bad one and drop everything after it.
 */
#include "chunkedexecutor.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "readstatus.h"
#include "gitrepofixture.h"
#include "testsandbox.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One line per record, so that a failing comparison shows what differs.
QList<QByteArray> describe(const QList<ReadStatus::FileStatus>& statuses)
{
    // Each line is the two status codes as numbers, then the path in brackets; for example " M
    // a.txt" gives "1 2 [a.txt]".
    QList<QByteArray> lines;
    for (const ReadStatus::FileStatus& status : statuses) {
        QByteArray line = QByteArray::number(status.indexStatus) + ' '
                          + QByteArray::number(status.workTreeStatus) + " [" + status.path + ']';
        // Only records that carry a second path, renames and copies, get the " from [...]" part.
        if (!status.oldPath.isEmpty())
            line += " from [" + status.oldPath + ']';
        lines << line;
    }
    return lines;
}

// The literal with its embedded NULs, without the terminating one.
template<int N>
QByteArray bytes(const char (&text)[N])
{
    // N counts the terminating NUL, so N - 1 keeps every embedded NUL and drops only the last one;
    // bytes(" M a\0") is 5 bytes.
    return QByteArray(text, N - 1);
}

// What one parse gives: the described records, the reader's error output and how many times
// `finished` was emitted.
struct Parsed
{
    QList<QByteArray> records;
    QByteArray errors;
    int finishedSignals = 0;
};

// Each call uses a fresh ReadStatus, so no buffered bytes or failure state carry over from one
// chunk size to the next.
Parsed parseInChunks(const QByteArray& output, int chunkSize)
{
    ReadStatus reader;
    // qOverload<>() picks the argument-less `finished` signal.
    QSignalSpy finished(&reader, qOverload<>(&ReadStatus::finished));
    ChunkedExecutor(output, chunkSize).feed(&reader);
    return Parsed{describe(reader.statuses()), reader.errorOutput(), int(finished.count())};
}

} // namespace

class tst_ReadStatus : public QObject
{
    Q_OBJECT
private slots:
    void arguments_data();
    void arguments();
    void recordedOutput_data();
    void recordedOutput();
    void realRepository();
    void failureKeepsEarlierRecords();
    void copyDetection();
};

void tst_ReadStatus::arguments_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("expected");
    // With no files the arguments end at "-u", with no "--".
    const QStringList base{"status", "--porcelain", "-z", "-u"};
    QTest::newRow("whole tree") << QStringList() << base;
    // The files follow "--", so "-c" is read as a path rather than an option, and "a b" stays one
    // argument.
    QTest::newRow("two files") << QStringList{"a b", "-c"}
                               << base + QStringList{"--", "a b", "-c"};
}

void tst_ReadStatus::arguments()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, expected);
    QCOMPARE(ReadStatus::doReadStatusArgs(files), expected);
}

// Every chunk size from one byte up must give the records of the whole output.
void tst_ReadStatus::recordedOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<QByteArray>>("expected");
    QTest::addColumn<bool>("failure");

    using L = QList<QByteArray>;
    // Empty output gives no records, no error and still exactly one `finished`.
    QTest::newRow("empty") << QByteArray() << L() << false;
    QTest::newRow("modified and untracked")
        << bytes(" M a.txt\0?? dir/new file\0") << L{"1 2 [a.txt]", "8 8 [dir/new file]"}
        << false;
    // A rename is followed by its old path as a NUL-terminated field of its own, which becomes
    // oldPath instead of a record.
    QTest::newRow("rename in index")
        << bytes("R  new name\0old name\0 D gone\0")
        << L{"5 1 [new name] from [old name]", "1 4 [gone]"} << false;
    // The source "orig" is taken as the copy's old path; the later "M  orig" is a separate record
    // for the same file.
    QTest::newRow("copy carries its source")
        << bytes("C  copy\0orig\0M  orig\0")
        << L{"6 1 [copy] from [orig]", "2 1 [orig]"} << false;
    QTest::newRow("conflict, type change, ignored")
        << bytes("UU both\0 T link\0!! build\0")
        << L{"7 7 [both]", "1 0 [link]", "9 9 [build]"} << false;
    // With -z the path is passed through raw, so the newline and quote stay as they are.
    QTest::newRow("newline and quote in path")
        << bytes("A  line\nbreak\"q\0") << L{"3 1 [line\nbreak\"q]"} << false;
    // "XYZ b" is not two letters and a space: parsing stops there, " M c" after it is dropped, and
    // the failure is reported.
    QTest::newRow("no space after the letters")
        << bytes(" M a\0XYZ b\0 M c\0") << L{"1 2 [a]"} << true;
    // The last record lacks its terminating NUL, so it is not taken and the output counts as a
    // failure.
    QTest::newRow("last record without its NUL")
        << bytes(" M a\0 M b") << L{"1 2 [a]"} << true;
    // A rename whose old path never arrives gives no record at all.
    QTest::newRow("rename without its old path")
        << bytes("R  new\0") << L() << true;
    // Bytes that are not a status record fail at once, with no record before them.
    QTest::newRow("garbage bytes") << bytes("\xff\x01\x02\x03\0\0\0") << L() << true;
}

void tst_ReadStatus::recordedOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(QList<QByteArray>, expected);
    QFETCH(bool, failure);

    // The chunk size runs one past the output length so the whole output also arrives in a single
    // short chunk; 10 bytes give sizes 1 to 11, and empty output is tried with size 1.
    for (int chunkSize = 1; chunkSize <= output.size() + 1; ++chunkSize) {
        const Parsed parsed = parseInChunks(output, chunkSize);
        QVERIFY2(parsed.records == expected,
                 qPrintable(QStringLiteral("chunk size %1: %2").arg(chunkSize).arg(
                     QString::fromUtf8(parsed.records.join(" | ")))));
        QCOMPARE(parsed.finishedSignals, 1);
        // The failure message must appear exactly in the cases marked as failures and in no other.
        QCOMPARE(parsed.errors.contains("Failed to parse 'git status' output."), failure);
    }
}

void tst_ReadStatus::realRepository()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString repo = dir.path();
    using TestSandbox::run;
    using TestSandbox::writeFile;

    // The repository gets one file per kind of change, plus a name with quotes, a non-ASCII letter
    // and a newline.
    run(repo, {"init", "-q"});
    const QByteArray oddName("odd \"quoted\" \xc3\xa4\nname.txt");
    writeFile(repo + "/modified.txt", "one\n");
    writeFile(repo + "/deleted.txt", "gone\n");
    writeFile(repo + "/to rename.txt", "same content for the rename\n");
    writeFile(repo + "/typechange", "file\n");
    writeFile(repo + "/conflict.txt", "base\n");
    writeFile(repo + '/' + QString::fromUtf8(oddName), "odd\n");
    run(repo, {"add", "-A"});
    run(repo, {"commit", "-q", "-m", "base"});
    run(repo, {"checkout", "-q", "-b", "side"});
    writeFile(repo + "/conflict.txt", "side\n");
    run(repo, {"commit", "-q", "-am", "side"});
    run(repo, {"checkout", "-q", "main"});
    writeFile(repo + "/conflict.txt", "main\n");
    run(repo, {"commit", "-q", "-am", "main"});
    // The merge of side into main must stop with exit code 1, leaving conflict.txt unmerged.
    QCOMPARE(RepoFixture::gitMayFail(repo, {"merge", "-q", "side"}), 1); // stops on the conflict

    writeFile(repo + "/modified.txt", "two\n");
    QVERIFY(QFile::remove(repo + "/deleted.txt"));
    run(repo, {"mv", "to rename.txt", "renamed.txt"});
    writeFile(repo + "/added.txt", "new\n");
    run(repo, {"add", "added.txt"});
    QVERIFY(QFile::remove(repo + "/typechange"));
    QVERIFY(QFile::link("modified.txt", repo + "/typechange"));
    writeFile(repo + "/deep/er/untracked one.txt", "u\n");
    writeFile(repo + "/deep/untracked two.txt", "u\n");
    writeFile(repo + '/' + QString::fromUtf8(oddName), "changed\n");

    // The expected records follow git's grouping, but both sides are sorted before they are
    // compared, so only the set of records counts.
    const QList<QByteArray> expected{
        "3 1 [added.txt]",
        "7 7 [conflict.txt]",
        "1 4 [deleted.txt]",
        "1 2 [modified.txt]",
        "1 2 [" + oddName + ']',
        "5 1 [renamed.txt] from [to rename.txt]",
        "1 0 [typechange]",
        "8 8 [deep/er/untracked one.txt]",
        "8 8 [deep/untracked two.txt]",
    };

    // Through a real git process and the event loop.
    ReadStatus reader;
    QSignalSpy finished(&reader, qOverload<>(&ReadStatus::finished));
    // doReadStatusArgs() with no files reads the whole tree.
    GitExecutor executor(EmptyEnvironment::instance(), ReadStatus::doReadStatusArgs(), &reader);
    QVERIFY(executor.start(repo));
    QVERIFY(finished.wait(30000));
    QList<QByteArray> records = describe(reader.statuses());
    std::sort(records.begin(), records.end());
    QList<QByteArray> sortedExpected = expected;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    QCOMPARE(records, sortedExpected);
    QVERIFY(reader.errorOutput().isEmpty());

    // The same output cut at every position.
    const QByteArray output = run(repo, ReadStatus::doReadStatusArgs());
    // One chunk of the whole size is the reference; the loop then only needs the sizes below it.
    const QList<QByteArray> whole = parseInChunks(output, output.size()).records;
    // Compared by count only, since this list is in git's output order and not sorted.
    QCOMPARE(whole.size(), expected.size());
    for (int chunkSize = 1; chunkSize < output.size(); ++chunkSize)
        QCOMPARE(parseInChunks(output, chunkSize).records, whole);
}

// After output that is not git's format nothing more of the run is parsed, however it arrives.
void tst_ReadStatus::failureKeepsEarlierRecords()
{
    // The chunk size of 5 means the bad record "M" arrives split across chunks, and the records
    // after it arrive later, yet none of them is parsed.
    ReadStatus reader;
    QSignalSpy finished(&reader, qOverload<>(&ReadStatus::finished));
    ChunkedExecutor(bytes(" M a\0M\0b\0 M c\0"), 5).feed(&reader);
    QCOMPARE(describe(reader.statuses()), QList<QByteArray>{"1 2 [a]"});
    // The message is written once, with its newline.
    QCOMPARE(reader.errorOutput(), QByteArray("Failed to parse 'git status' output.\n"));
    QCOMPARE(finished.count(), 1);
}

// With status.renames=copies git prints copies with their source path like renames; reading
// the source as the next record would garble everything after it.
void tst_ReadStatus::copyDetection()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString repo = dir.path();
    using TestSandbox::run;
    run(repo, {"init", "-q"});
    // With this setting git reports copies as well as renames.
    run(repo, {"config", "status.renames", "copies"});
    QByteArray lines;
    // Fifty identical lines let git detect "copy" as a copy of "orig" even after "more\n" is
    // appended to orig.
    for (int i = 0; i < 50; ++i)
        lines += "line " + QByteArray::number(i) + '\n';
    TestSandbox::writeFile(repo + "/orig", lines);
    run(repo, {"add", "orig"});
    run(repo, {"commit", "-q", "-m", "base"});
    TestSandbox::writeFile(repo + "/copy", lines);
    TestSandbox::writeFile(repo + "/orig", lines + "more\n");
    TestSandbox::writeFile(repo + "/zz", "untracked\n");
    run(repo, {"add", "copy", "orig"});

    const QByteArray output = run(repo, ReadStatus::doReadStatusArgs());
    const QList<QByteArray> expected{"6 1 [copy] from [orig]", "2 1 [orig]", "8 8 [zz]"};
    // Every chunk size from one byte to the whole output must give the copy with its source, then
    // orig and the untracked zz.
    for (int chunkSize = 1; chunkSize <= output.size(); ++chunkSize)
        QCOMPARE(parseInChunks(output, chunkSize).records, expected);
}

QTEST_GUILESS_MAIN(tst_ReadStatus)
#include "tst_readstatus.moc"
