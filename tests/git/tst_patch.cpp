/*
 * Tests createPatchFromRange, which turns a byte range selected in a diff's raw text into a patch
 * containing only the selected lines. stageAndUnstage builds a real repository, takes the
 * selection from git diff through FileDiff and applies the result with git apply --cached. A
 * forward patch stages lines from the unstaged diff, and a reverse one, applied with -R, unstages
 * them from the staged diff. The remaining tests call the function directly on literal diffs,
 * covering input that yields nothing and the line counts of the rebuilt hunk header.
 */
#include "filediff.h"
#include "filedifftext.h"
#include "testsandbox.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Byte positions of the raw lines `first` and `last` (texts without their line feed): the start
// of the first and the middle of the last, as a mouse selection would give them.
bool selection(const QByteArray& raw, const QByteArray& first, const QByteArray& last, int* start,
               int* end)
{
    // The leading line feed lets a match on the first line be found like any other. Because the
    // search includes that line feed, the returned index is exactly where the line starts in raw;
    // a last line without a trailing line feed is not found. Example: raw "a\n+Y\n" with first
    // "+Y" gives start 2 and end 3.
    const QByteArray padded = '\n' + raw;
    const int firstAt = padded.indexOf('\n' + first + '\n');
    const int lastAt = padded.indexOf('\n' + last + '\n');
    if (firstAt < 0 || lastAt < 0)
        return false;
    *start = firstAt;
    *end = lastAt + qMax(0, int(last.size()) / 2);
    return true;
}

} // namespace

class tst_Patch : public QObject
{
    Q_OBJECT
private slots:
    void stageAndUnstage_data();
    void stageAndUnstage();
    void nothingToApply_data();
    void nothingToApply();
    void hunkCounts();
};

void tst_Patch::stageAndUnstage_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QByteArray>("staged");   // the index after staging the selection
    QTest::addColumn<QByteArray>("unstaged"); // after unstaging it from the fully staged file

    // Only +Y is selected, so X and Z stay out of the index when staging, and only Y is removed
    // when unstaging.
    QTest::newRow("one added line among several")
        << QByteArray("a\nb\nc\n") << QByteArray("a\nX\nb\nY\nc\nZ\n") << QByteArray("+Y")
        << QByteArray("+Y") << QByteArray("a\nb\nY\nc\n") << QByteArray("a\nX\nb\nc\nZ\n");
    QTest::newRow("one deleted line")
        << QByteArray("a\nb\nc\nd\n") << QByteArray("a\nc\n") << QByteArray("-b") << QByteArray("-b")
        << QByteArray("a\nc\nd\n") << QByteArray("a\nb\nc\n");
    // Only +X is selected; the -b/+B replacement next to it is left alone both ways.
    QTest::newRow("added line next to a replaced one")
        << QByteArray("a\nb\nc\n") << QByteArray("a\nB\nX\nc\n") << QByteArray("+X")
        << QByteArray("+X") << QByteArray("a\nb\nX\nc\n") << QByteArray("a\nB\nc\n");

    QByteArray twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += 'l' + QByteArray::number(i) + '\n';
    QByteArray changed = twenty;
    changed.replace("l2\n", "L2\n").replace("l18\n", "L18\n");
    QByteArray stagedTwo = twenty;
    // Twenty lines put the two changes in separate hunks. The selection runs from +L2, after -l2,
    // to -l18, before +L18, so staging adds L2 beside l2 and drops l18.
    stagedTwo.replace("l2\n", "L2\nl2\n").replace("l18\n", "");
    QByteArray unstagedTwo = changed;
    unstagedTwo.replace("L2\n", "").replace("L18\n", "l18\nL18\n");
    // Unstaging the same lines removes L2 and puts l18 back before L18.
    QTest::newRow("mixed range across two hunks")
        << twenty << changed << QByteArray("+L2") << QByteArray("-l18") << stagedTwo << unstagedTwo;

    // The patch must keep git's no-newline marker for c.
    QTest::newRow("last line without newline")
        << QByteArray("a\nb\n") << QByteArray("a\nb\nc") << QByteArray("+c") << QByteArray("+c")
        << QByteArray("a\nb\nc") << QByteArray("a\nb\n");
    QTest::newRow("other lines than the last without newline")
        << QByteArray("a\nb\n") << QByteArray("x\na\nb\nc") << QByteArray("+x") << QByteArray("+x")
        << QByteArray("x\na\nb\n") << QByteArray("a\nb\nc");
    QTest::newRow("line added behind a last line without newline")
        << QByteArray("a\nb") << QByteArray("a\nb\nc\n") << QByteArray("+c") << QByteArray("+c")
        << QByteArray("a\nb\nc\n") << QByteArray("a\nb\n");
    // A deleted line "-- comment" shows as "--- comment" in the diff, which looks like a file
    // header line.
    QTest::newRow("deleted line that starts with dashes")
        << QByteArray("x\n-- comment\ny\n") << QByteArray("x\ny\n++ added\n")
        << QByteArray("--- comment") << QByteArray("--- comment") << QByteArray("x\ny\n")
        << QByteArray("x\n-- comment\ny\n++ added\n");
    // Selecting from the hunk header to the last line takes the whole hunk.
    QTest::newRow("whole hunk")
        << QByteArray("a\nb\nc\n") << QByteArray("a\nB\nc\nd\n") << QByteArray("@@ -1,3 +1,4 @@")
        << QByteArray("+d") << QByteArray("a\nB\nc\nd\n") << QByteArray("a\nb\nc\n");
}

// Each patch goes through `git apply --cached`, the way staging single lines uses it.
void tst_Patch::stageAndUnstage()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    QFETCH(QByteArray, staged);
    QFETCH(QByteArray, unstaged);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString repo = dir.path();
    using TestSandbox::run;
    run(repo, {"init", "-q"});
    TestSandbox::writeFile(repo + "/f", before);
    run(repo, {"add", "f"});
    run(repo, {"commit", "-q", "-m", "base"});
    TestSandbox::writeFile(repo + "/f", after);

    // FileDiff supplies both the raw hunk text used for the selection and the file header put
    // before the patch.
    const FileDiff unstagedDiff(run(repo, {"diff", "--no-color", "--", "f"}));
    int start = 0;
    int end = 0;
    QVERIFY2(selection(unstagedDiff.rawText(), first, last, &start, &end),
             unstagedDiff.rawText().constData());
    // false builds a forward patch; lines not selected become context or are dropped.
    const QByteArray stagePatch = createPatchFromRange(unstagedDiff.rawText(), start, end, false);
    QVERIFY(!stagePatch.isEmpty());
    run(repo, {"apply", "--cached", "-"}, unstagedDiff.diffHeader() + stagePatch);
    QCOMPARE(run(repo, {"show", ":f"}), staged);
    // The working tree file is never touched; only the index changes.
    QCOMPARE(TestSandbox::readFile(repo + "/f"), after);

    // The whole file is staged before the unstaging half starts.
    run(repo, {"add", "f"});
    const FileDiff stagedDiff(run(repo, {"diff", "--cached", "--no-color", "--", "f"}));
    QVERIFY(selection(stagedDiff.rawText(), first, last, &start, &end));
    // true builds a patch that is meant to be applied with -R.
    const QByteArray unstagePatch = createPatchFromRange(stagedDiff.rawText(), start, end, true);
    QVERIFY(!unstagePatch.isEmpty());
    run(repo, {"apply", "--cached", "-R", "-"}, stagedDiff.diffHeader() + unstagePatch);
    QCOMPARE(run(repo, {"show", ":f"}), unstaged);
}

void tst_Patch::nothingToApply_data()
{
    QTest::addColumn<QByteArray>("diff");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    const QByteArray hunk = "@@ -1,3 +1,3 @@\n a\n-b\n+c\n d\n";
    // A mode change without any hunk has nothing to apply.
    QTest::newRow("no hunk header") << QByteArray("old mode 100644\nnew mode 100755\n") << 0 << 10;
    QTest::newRow("empty") << QByteArray() << 0 << 0;
    // Bytes 16 to 18 cover only the context line " a".
    QTest::newRow("context only") << hunk << 16 << 18;
    // Each header that cannot be parsed makes the result empty.
    QTest::newRow("header that does not parse") << QByteArray("@@ -x,3 +1,3 @@\n-b\n") << 0 << 20;
    QTest::newRow("header without numbers") << QByteArray("@@\n-b\n") << 3 << 4;
}

void tst_Patch::nothingToApply()
{
    QFETCH(QByteArray, diff);
    QFETCH(int, start);
    QFETCH(int, end);
    QCOMPARE(createPatchFromRange(diff, start, end, false), QByteArray());
    QCOMPARE(createPatchFromRange(diff, start, end, true), QByteArray());
}

// The counts of a rebuilt hunk match its body, also for selections given backwards or beyond
// the text.
void tst_Patch::hunkCounts()
{
    const QByteArray diff = "@@ -3,4 +3,5 @@\n a\n-b\n-c\n+B\n+C\n+D\n d\n";
    const int plusC = diff.indexOf("+C");
    // A backwards range selects +C alone. Deletions not selected become context and additions not
    // selected are dropped, giving old a,b,c,d = 4 and new a,b,c,C,d = 5, which matches the
    // header.
    QCOMPARE(createPatchFromRange(diff, plusC + 1, plusC, false),
             QByteArray("@@ -3,4 +3,5 @@\n a\n b\n c\n+C\n d\n"));
    // When reversed, additions not selected become context and deletions are dropped: old a,B,D,d
    // = 4, new 5.
    QCOMPARE(createPatchFromRange(diff, plusC, plusC, true),
             QByteArray("@@ -3,4 +3,5 @@\n a\n B\n+C\n D\n d\n"));
    // A range beyond both ends is clamped to the whole text and returns the diff unchanged.
    QCOMPARE(createPatchFromRange(diff, -100, 1000, false), diff);

    // A line without its final line feed that gets a line behind it, with a doubled marker.
    const QByteArray marked = "@@ -1,1 +1,2 @@\n+b\n\\ x\n\\ y\n+c\n";
    // The unselected +b has no line feed but gets c behind it, so it is written as -b with the
    // first marker and +b with the second.
    QCOMPARE(createPatchFromRange(marked, marked.indexOf("+c"), marked.size(), true),
             QByteArray("@@ -1,1 +1,2 @@\n-b\n\\ x\n+b\n\\ y\n+c\n"));
}

QTEST_GUILESS_MAIN(tst_Patch)
#include "tst_patch.moc"
