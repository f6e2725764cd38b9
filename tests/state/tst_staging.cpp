/*
 * Tests staging, unstaging and discarding through the application state driven by a
 * ControllerFixture, against a new git repository made in a temporary directory for each test.
 * Each test commits files with RepoFixture, changes the work tree, opens the repository in the
 * fixture and waits for its models, then calls AppState methods. It checks the outcome twice: in
 * git itself (the index, the work tree, status) by running git commands, and in the diff models.
 * Message boxes raised by the state are read and answered through the fixture. Line selections are
 * passed as character offsets that selectLines works out from a diff's raw text.
 */
#include "controllerfixture.h"

#include <QTemporaryDir>

#include <filesystem>

#include <unistd.h>

namespace {

// Character positions of a selection in a diff's text, as the diff view gives them: from the
// start of the line `first` to the middle of the line `last` (lines compared without their
// line end).
bool selectLines(const QByteArray& raw, const QByteArray& first, const QByteArray& last,
                 int* start, int* end)
{
    // Byte offsets of the first matching line for each end; -1 means not found yet, which also
    // makes the function return false and leave *start and *end untouched.
    int firstAt = -1;
    int lastAt = -1;
    int lastLength = 0;
    int position = 0;
    // Splitting on '\n' alone keeps a CRLF line's '\r' on the piece, so it is chopped for
    // comparing but still counted in the position below.
    for (const QByteArray& piece : raw.split('\n')) {
        QByteArray line = piece;
        if (line.endsWith('\r'))
            line.chop(1);
        if (firstAt < 0 && line == first)
            firstAt = position;
        // The last line is looked for only from the first line on, and on the same pass, so first
        // == last selects a single line.
        if (firstAt >= 0 && lastAt < 0 && line == last) {
            lastAt = position;
            lastLength = line.size();
        }
        // The +1 counts the '\n' removed by split, so position stays the byte offset of the next
        // line's start.
        position += piece.size() + 1;
    }
    if (firstAt < 0 || lastAt < 0)
        return false;
    *start = QString::fromUtf8(raw.left(firstAt)).size();
    *end = QString::fromUtf8(raw.left(lastAt + lastLength / 2)).size();
    return true;
}

QByteArray indexContent(const QString& repo, const QByteArray& file)
{
    return TestSandbox::run(repo, {QStringLiteral("show"), QStringLiteral(":") + QString::fromUtf8(file)});
}

QByteArray stagedNames(const QString& repo)
{
    // Names in the index that differ from HEAD, each ended by a NUL; empty when nothing is staged.
    // With -z git prints names as raw bytes without quoting them, which the non-UTF-8 test depends
    // on.
    return TestSandbox::run(repo, {QStringLiteral("diff"), QStringLiteral("--cached"),
                                   QStringLiteral("--name-only"), QStringLiteral("-z")});
}

// Waits until `model` has a row for `file` whose diff holds `line`.
bool waitForLine(DiffModel* model, const QByteArray& file, const QByteArray& line)
{
    // The models refresh in the background, so this polls for up to 20 seconds rather than reading
    // once.
    return QTest::qWaitFor(
        [&] {
            const int row = ControllerFixture::rowOf(model, file);
            // Prefixing '\n' to both the text and the line means a match must start a line, the
            // diff's first line included, so "+B" does not match inside "-+B".
            return row >= 0 && ('\n' + model->diff(row)->rawText()).contains('\n' + line);
        },
        20000);
}

} // namespace

// One test case per private slot. init and cleanup run around each of them, so each test gets its
// own fixture and an empty, freshly initialised repository under a temporary directory.
class tst_Staging : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        fixture = new ControllerFixture;
        dir = new QTemporaryDir;
        // The repository is a subdirectory, so the submodule tests can place a second repository,
        // "library", next to it.
        repo = dir->path() + QStringLiteral("/repo");
        QDir().mkpath(repo);
        RepoFixture::runGit(repo, QStringLiteral("init -q"));
    }
    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
        // QDir cannot remove a name that is not valid UTF-8; the file system can.
        std::error_code ignored;
        // The error_code overload of remove_all does not throw, so a failure here cannot abort
        // cleanup. Whatever is left is removed again when the QTemporaryDir is deleted.
        std::filesystem::remove_all(QFile::encodeName(dir->path()).toStdString(), ignored);
        delete dir;
        dir = nullptr;
    }

    void lineRanges_data();
    void lineRanges();
    void unstagePartOfANewFile();
    void wholeFiles();
    void nameNotUtf8();
    void discard_data();
    void discard();
    void discardAllFromTheWorkTreeKeepsStaged();
    void discardASubmoduleChange();
    void discardFailingHalfwayShowsWhatHappened();
    void conflictMarkersAskFirst();
    void selectAllAsksOnceForConflictMarkers();
    void lockedIndexChangesNothing();
    void readOnlyWorkTree();
    void rowsOutsideTheModelAreRefused_data();
    void rowsOutsideTheModelAreRefused();

private:
    void commit(const QByteArray& file, const QByteArray& content)
    {
        // Every commit gets the message "base"; the file is written, added and committed in one
        // call.
        RepoFixture::commitFile(repo, QString::fromUtf8(file), content, QStringLiteral("base"));
    }
    // A committed README and a submodule "lib" at the first commit of a library of its own.
    void commitWithSubmodule()
    {
        const QString library = dir->path() + QStringLiteral("/library");
        QDir().mkpath(library);
        RepoFixture::runGit(library, QStringLiteral("init -q"));
        RepoFixture::commitFile(library, QStringLiteral("lib.txt"), "v1\n", QStringLiteral("v1"));
        commit("README", "readme\n");
        // lib is added from the local path of the library repository, so the superproject records
        // the library's first commit.
        TestSandbox::run(repo, {"submodule", "add", "-q", library, "lib"});
        RepoFixture::runGit(repo, QStringLiteral("commit -q -m lib"));
    }

    // Created fresh in init and deleted in cleanup; tests reach the application state through
    // fixture->state.
    ControllerFixture* fixture = nullptr;
    // Owns the directory that holds repo and, for the submodule tests, library.
    QTemporaryDir* dir = nullptr;
    // Absolute path of the repository under test, set in init.
    QString repo;
};

void tst_Staging::lineRanges_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("before"); // committed; empty with "deleted" for a deletion
    QTest::addColumn<QByteArray>("after");  // in the work tree; "<deleted>" deletes the file
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("last");
    QTest::addColumn<QByteArray>("staged"); // the index after staging the selection

    // first and last are diff lines with their sign. Here the selection covers "-a" and "+A" but
    // not "+d", so the index gets the new first line and no added fourth line.
    QTest::newRow("first line") << QByteArray("f.txt") << QByteArray("a\nb\nc\n")
                                << QByteArray("A\nb\nc\nd\n") << QByteArray("-a") << QByteArray("+A")
                                << QByteArray("A\nb\nc\n");
    // The added "x" above lies outside the selection, so only c becoming C is staged.
    QTest::newRow("last line") << QByteArray("f.txt") << QByteArray("a\nb\nc\n")
                               << QByteArray("x\na\nb\nC\n") << QByteArray("-c") << QByteArray("+C")
                               << QByteArray("a\nb\nC\n");

    QByteArray twenty;
    for (int i = 1; i <= 20; ++i)
        twenty += 'l' + QByteArray::number(i) + '\n';
    QByteArray changed = twenty;
    changed.replace("l2\n", "L2\n").replace("l18\n", "L18\n");
    QByteArray stagedTwo = twenty;
    // The selection runs from "+L2" to the middle of "-l18": it takes L2's addition without l2's
    // removal, which is above it, and l18's removal without L18's addition, which is below it. So
    // the index holds L2 before l2 and has no l18.
    stagedTwo.replace("l2\n", "L2\nl2\n").replace("l18\n", "");
    QTest::newRow("range across two hunks") << QByteArray("f.txt") << twenty << changed
                                            << QByteArray("+L2") << QByteArray("-l18") << stagedTwo;
    // Only "+B" is selected, so "-b" stays out and the index keeps b after the new B.
    QTest::newRow("addition next to a deletion")
        << QByteArray("f.txt") << QByteArray("a\nb\nc\n") << QByteArray("a\nB\nc\n")
        << QByteArray("+B") << QByteArray("+B") << QByteArray("a\nB\nb\nc\n");
    // The diff marks that the last line has no newline; staging "+c" must carry that over, so the
    // index ends in "c" without '\n'.
    QTest::newRow("no newline at the end") << QByteArray("f.txt") << QByteArray("a\nb\n")
                                           << QByteArray("a\nb\nc") << QByteArray("+c")
                                           << QByteArray("+c") << QByteArray("a\nb\nc");
    // The selection is matched without the '\r', but the staged index must keep the CRLF line ends
    // and leave out the unselected "d".
    QTest::newRow("CRLF lines") << QByteArray("dos.txt") << QByteArray("a\r\nb\r\nc\r\n")
                                << QByteArray("a\r\nB\r\nc\r\nd\r\n") << QByteArray("-b")
                                << QByteArray("+B") << QByteArray("a\r\nB\r\nc\r\n");
    // The name holds characters outside ASCII, so the row is found and staged through its UTF-8
    // bytes.
    QTest::newRow("name not ASCII") << QByteArray("größe ñ.txt") << QByteArray("x\n")
                                    << QByteArray("x\ny\nz\n") << QByteArray("+z")
                                    << QByteArray("+z") << QByteArray("x\nz\n");
    // Only "-b" of the file's deletion is selected, so the index still has the file, now without
    // b.
    QTest::newRow("part of a deletion") << QByteArray("gone.txt") << QByteArray("a\nb\nc\n")
                                        << QByteArray("<deleted>") << QByteArray("-b")
                                        << QByteArray("-b") << QByteArray("a\nc\n");
}

// Stages the selected lines from the work tree's list, checks the index, then unstages the
// same lines from the staged list and checks the index is back at the last commit.
void tst_Staging::lineRanges()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, last);
    QFETCH(QByteArray, staged);

    const QString filePath = repo + QLatin1Char('/') + QString::fromUtf8(file);
    commit(file, before);
    // "<deleted>" is the marker for removing the file instead of writing it.
    if (after == "<deleted>")
        QVERIFY(QFile::remove(filePath));
    else
        TestSandbox::writeFile(filePath, after);
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());

    DiffModel* workDir = fixture->state->workDirDiffModel();
    const int row = ControllerFixture::rowOf(workDir, file);
    QVERIFY(row >= 0);
    int start = 0;
    int end = 0;
    // On failure the message shows the raw diff, so a selection that did not match can be seen.
    QVERIFY2(selectLines(workDir->diff(row)->rawText(), first, last, &start, &end),
             workDir->diff(row)->rawText().constData());
    // The fifth argument is false when staging from the work tree's list here and true when
    // unstaging from the staged list below.
    fixture->state->applyRange(workDir, row, start, end, false, true);
    // Any open box at this point is an error message, so its title and text become the failure
    // message.
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxTitle() + fixture->boxText()));
    QCOMPARE(indexContent(repo, file), staged);
    // Staging must touch only the index; the work tree file keeps its content.
    if (after != "<deleted>")
        QCOMPARE(TestSandbox::readFile(filePath), after);

    DiffModel* stagedModel = fixture->state->stagingDiffModel();
    // The staged list refreshes after the index change, so the test waits for the selected last
    // line to appear in it before selecting there.
    QVERIFY(waitForLine(stagedModel, file, last));
    const int stagedRow = ControllerFixture::rowOf(stagedModel, file);
    // Offsets are worked out again, because the staged diff's text differs from the work tree's.
    QVERIFY(selectLines(stagedModel->diff(stagedRow)->rawText(), first, last, &start, &end));
    fixture->state->applyRange(stagedModel, stagedRow, start, end, true, true);
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxTitle() + fixture->boxText()));
    // Unstaging the same lines must bring the index back to the committed content exactly, leaving
    // no staged names at all.
    QCOMPARE(indexContent(repo, file), before);
    QCOMPARE(stagedNames(repo), QByteArray());
    QTRY_COMPARE(ControllerFixture::rowOf(stagedModel, file), -1);
}

// Unstaging two lines of a newly added file keeps the file in the index with the rest.
void tst_Staging::unstagePartOfANewFile()
{
    commit("README", "readme\n");
    TestSandbox::writeFile(repo + QStringLiteral("/new.txt"), "a\nb\nc\n");
    RepoFixture::runGit(repo, QStringLiteral("add new.txt"));
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    DiffModel* stagedModel = fixture->state->stagingDiffModel();
    const int row = ControllerFixture::rowOf(stagedModel, "new.txt");
    QVERIFY(row >= 0);
    int start = 0;
    int end = 0;
    // Selects the last two lines of the three the new file adds.
    QVERIFY(selectLines(stagedModel->diff(row)->rawText(), "+b", "+c", &start, &end));
    fixture->state->applyRange(stagedModel, row, start, end, true, true);
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxTitle() + fixture->boxText()));
    // Only "a" stays staged, and the cached diff must still show the file as new rather than
    // dropping it from the index.
    QCOMPARE(indexContent(repo, "new.txt"), QByteArray("a\n"));
    const QByteArray cached = TestSandbox::run(repo, {"diff", "--cached", "--no-color"});
    QVERIFY2(cached.contains("new file mode") && cached.contains("+a\n") && !cached.contains("+b"),
             cached.constData());
    // Unstaging must not touch the work tree.
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/new.txt")), QByteArray("a\nb\nc\n"));
}

void tst_Staging::wholeFiles()
{
    commit("a.txt", "one\ntwo\n");
    commit("b.txt", "x\n");
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "ONE\ntwo\nthree\n");
    TestSandbox::writeFile(repo + QStringLiteral("/b.txt"), "y\n");
    TestSandbox::writeFile(repo + QStringLiteral("/new file.txt"), "new\n");
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    AppState* state = fixture->state;
    // Two modified tracked files and one untracked file make three rows.
    QCOMPARE(theDiffModel->rowCount(), 3);
    const int rowB = ControllerFixture::rowOf(theDiffModel, "b.txt");
    const int rowNew = ControllerFixture::rowOf(theDiffModel, "new file.txt");
    // The untracked file is flagged as new in the model.
    QVERIFY(theDiffModel->data(theDiffModel->index(rowNew, 0), DiffModel::DiffModelRoleIsNew).toBool());

    // A click on a row's checker stages the whole file; the check state follows asynchronously,
    // hence QTRY.
    state->onClickedDiffChecker(rowB);
    // The row is looked up by name every time, so the check does not depend on the row order
    // staying the same.
    QTRY_COMPARE(theDiffModel->diff(ControllerFixture::rowOf(theDiffModel, "b.txt"))->checked(),
                 FileDiffInterface::CHECKED);
    // The explicit length keeps the trailing NUL from -z. For the next check, 19 is 6 for
    // "b.txt\0" plus 13 for "new file.txt\0".
    QCOMPARE(stagedNames(repo), QByteArray("b.txt\0", 6));
    state->onClickedDiffChecker(ControllerFixture::rowOf(theDiffModel, "new file.txt"));
    QTRY_COMPARE(stagedNames(repo), QByteArray("b.txt\0new file.txt\0", 19));
    // a.txt is still unstaged, so the whole list is only partly checked.
    QTRY_COMPARE(theDiffModel->allChecked(), FileDiffInterface::PARTLY);

    // Stage one line of a.txt: the file becomes partly staged; a click stages all of it.
    DiffModel* workDir = state->workDirDiffModel();
    int start = 0;
    int end = 0;
    const int rowA = ControllerFixture::rowOf(workDir, "a.txt");
    // Selects only the added "three", so the index still lacks "ONE".
    QVERIFY(selectLines(workDir->diff(rowA)->rawText(), "+three", "+three", &start, &end));
    state->applyRange(workDir, rowA, start, end, false, true);
    QTRY_COMPARE(theDiffModel->diff(ControllerFixture::rowOf(theDiffModel, "a.txt"))->checked(),
                 FileDiffInterface::PARTLY);
    // Clicking a partly staged file stages all of it, so the index then equals the work tree.
    state->onClickedDiffChecker(ControllerFixture::rowOf(theDiffModel, "a.txt"));
    QTRY_COMPARE(theDiffModel->diff(ControllerFixture::rowOf(theDiffModel, "a.txt"))->checked(),
                 FileDiffInterface::CHECKED);
    QCOMPARE(indexContent(repo, "a.txt"), QByteArray("ONE\ntwo\nthree\n"));
    QTRY_COMPARE(theDiffModel->allChecked(), FileDiffInterface::CHECKED);

    // Unstaging a file from the staged list.
    DiffModel* stagedModel = state->stagingDiffModel();
    QTRY_VERIFY(ControllerFixture::rowOf(stagedModel, "b.txt") >= 0);
    state->onClickedDiffUnStageModel(stagedModel, ControllerFixture::rowOf(stagedModel, "b.txt"));
    QTRY_COMPARE(theDiffModel->diff(ControllerFixture::rowOf(theDiffModel, "b.txt"))->checked(),
                 FileDiffInterface::UNCHECKED);
    QTRY_COMPARE(ControllerFixture::rowOf(stagedModel, "b.txt"), -1);

    // Whole-tree changes run in the background; the models follow once git has ended.
    state->resetAllFiles(theDiffModel);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(stagedNames(repo), QByteArray());
    QCOMPARE(theDiffModel->allChecked(), FileDiffInterface::UNCHECKED);
    state->addAllFiles(theDiffModel);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(theDiffModel->allChecked(), FileDiffInterface::CHECKED);
    // 25 bytes: three names, 5 + 5 + 12 characters, each with its NUL.
    QCOMPARE(stagedNames(repo), QByteArray("a.txt\0b.txt\0new file.txt\0", 25));
    QVERIFY(!fixture->boxOpen());
}

// A name that is not valid UTF-8 is staged and discarded by its own bytes.
void tst_Staging::nameNotUtf8()
{
    // The lone byte 0xE9 is not valid UTF-8, so the name cannot round-trip through QString.
    const QByteArray name("caf\xe9.txt");
    commit("README", "readme\n");
    const QByteArray fullPath = QFile::encodeName(repo) + '/' + name;
    // The file is written with stdio on the raw bytes, because a QString path would not reproduce
    // the name.
    FILE* out = std::fopen(fullPath.constData(), "w");
    QVERIFY(out);
    std::fputs("latin\n", out);
    std::fclose(out);
    RepoFixture::runGit(repo, QStringLiteral("add -A"));
    RepoFixture::runGit(repo, QStringLiteral("commit -q -m latin"));
    out = std::fopen(fullPath.constData(), "w");
    std::fputs("changed\n", out);
    std::fclose(out);

    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    const int row = ControllerFixture::rowOf(theDiffModel, name);
    QVERIFY(row >= 0);
    fixture->state->onClickedDiffChecker(row);
    // If a box is open, the comma expression closes it and then yields false, so the test fails
    // with the box's text and leaves no box behind.
    QVERIFY2(!fixture->boxOpen() || (fixture->closeBox(), false), qPrintable(fixture->boxText()));
    // Staged under its own bytes: the name followed by the NUL from -z.
    QCOMPARE(stagedNames(repo), name + '\0');
    QTRY_COMPARE(theDiffModel->diff(ControllerFixture::rowOf(theDiffModel, name))->checked(),
                 FileDiffInterface::CHECKED);

    // The path is taken from the model's filename, so the discard works with the name as the model
    // holds it.
    fixture->state->discardChangesSafe(theDiffModel->diff(row)->filename());
    QVERIFY(fixture->waitForBox());
    // Discarding asks first; yes goes ahead.
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    // Discarding a staged file clears it from the index and restores the committed content,
    // "latin".
    QCOMPARE(stagedNames(repo), QByteArray());
    out = std::fopen(fullPath.constData(), "r");
    QVERIFY(out);
    // The zeroed buffer keeps the string ended even though fgets reads only one short line.
    char buffer[32] = {};
    QVERIFY(std::fgets(buffer, sizeof buffer, out));
    std::fclose(out);
    QCOMPARE(QByteArray(buffer), QByteArray("latin\n"));
}

void tst_Staging::discard_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QByteArray>("tracked");   // a.txt afterwards
    QTest::addColumn<bool>("untrackedKept");   // new.txt afterwards

    // tracked is the content of a.txt afterwards, and untrackedKept tells whether new.txt still
    // exists. Declining leaves both as they were.
    QTest::newRow("one file, no") << "a.txt" << false
                                  << "Do you want to discard all local changes to 'a.txt'?"
                                  << QByteArray("changed\n") << true;
    QTest::newRow("one file, yes") << "a.txt" << true
                                   << "Do you want to discard all local changes to 'a.txt'?"
                                   << QByteArray("one\n") << true;
    // Discarding an untracked file deletes it and leaves a.txt changed.
    QTest::newRow("untracked file") << "new.txt" << true << "Do you want to delete 'new.txt'?"
                                    << QByteArray("changed\n") << false;
    // "." stands for the whole work tree: tracked changes are reverted and untracked files
    // deleted.
    QTest::newRow("everything") << "." << true
                                << "Do you want to discard/delete all local changes/untracked files?"
                                << QByteArray("one\n") << false;
}

void tst_Staging::discard()
{
    QFETCH(QString, path);
    QFETCH(bool, yes);
    QFETCH(QString, question);
    QFETCH(QByteArray, tracked);
    QFETCH(bool, untrackedKept);

    commit("a.txt", "one\n");
    // build.log is ignored through .gitignore, so no form of discard may delete it.
    TestSandbox::writeFile(repo + QStringLiteral("/.gitignore"), "*.log\n");
    RepoFixture::runGit(repo, QStringLiteral("add .gitignore"));
    RepoFixture::runGit(repo, QStringLiteral("commit -q -m ignore"));
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "changed\n");
    TestSandbox::writeFile(repo + QStringLiteral("/new.txt"), "untracked\n");
    TestSandbox::writeFile(repo + QStringLiteral("/build.log"), "ignored\n");
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());

    fixture->state->discardChangesSafe(path);
    // The question's wording depends on the path: one tracked file, one untracked file or
    // everything.
    QCOMPARE(fixture->nextBoxText(), question);
    fixture->answer(yes);
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), tracked);
    QCOMPARE(QFile::exists(repo + QStringLiteral("/new.txt")), untrackedKept);
    QVERIFY(QFile::exists(repo + QStringLiteral("/build.log"))); // ignored files stay
    QVERIFY(fixture->readAllModels());
    // One row for a.txt if it is still changed and one for new.txt if it is still there. For "one
    // file, no" that is 1 + 1 = 2; for "everything" it is 0.
    QCOMPARE(theDiffModel->rowCount(), int(tracked != "one\n") + int(untrackedKept));
}

void tst_Staging::discardAllFromTheWorkTreeKeepsStaged()
{
    commit("a.txt", "one\ntwo\n");
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "staged\ntwo\n");
    RepoFixture::runGit(repo, QStringLiteral("add a.txt"));
    // a.txt now has a staged change and, above it, an unstaged one.
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "staged\ntwo\nunstaged\n");
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    // With the second argument true, only the unstaged part is discarded: the work tree is reset
    // to the index, and the index keeps the staged change.
    fixture->state->discardChangesSafe(QStringLiteral("."), true);
    QVERIFY(fixture->waitForBox());
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("staged\ntwo\n"));
    QCOMPARE(indexContent(repo, "a.txt"), QByteArray("staged\ntwo\n"));
}

void tst_Staging::discardASubmoduleChange()
{
    commitWithSubmodule();
    // The commit the superproject records for lib.
    const QByteArray recorded = RepoFixture::revParse(repo + QStringLiteral("/lib"), QStringLiteral("HEAD"));
    // A new commit inside lib moves its HEAD away from the recorded one, so the superproject sees
    // lib as modified.
    RepoFixture::commitFile(repo + QStringLiteral("/lib"), QStringLiteral("lib.txt"), "v2\n",
                            QStringLiteral("v2"));
    QVERIFY(RepoFixture::revParse(repo + QStringLiteral("/lib"), QStringLiteral("HEAD")) != recorded);

    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    QVERIFY(theDiffModel->isSubmodule("lib"));
    fixture->state->discardChangesSafe(QStringLiteral("lib"));
    // A submodule gets its own question; yes checks out the recorded commit again.
    QCOMPARE(fixture->nextBoxText(), QStringLiteral("Do you want to revert submodule 'lib'?"));
    fixture->answer(true);
    QVERIFY(fixture->waitIdle());
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(RepoFixture::revParse(repo + QStringLiteral("/lib"), QStringLiteral("HEAD")), recorded);
}

// "Discard all" that restores the files but cannot update a submodule (the commit the
// superproject records is nowhere): the lists show what git says, the file's change gone and the
// submodule's still there.
void tst_Staging::discardFailingHalfwayShowsWhatHappened()
{
    commitWithSubmodule();
    // Puts a gitlink (mode 160000) for lib into the index with this id, so the next commit records
    // that id instead of the library's commit.
    RepoFixture::runGit(repo, QStringLiteral("update-index --cacheinfo 160000,%1,lib")
                                  .arg(QStringLiteral("1111111111111111111111111111111111111111")));
    RepoFixture::runGit(repo, QStringLiteral("commit -q -m missing"));
    TestSandbox::writeFile(repo + QStringLiteral("/README"), "changed\n");
    TestSandbox::writeFile(repo + QStringLiteral("/new.txt"), "new\n");
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    // Three rows: README, new.txt and the submodule lib.
    QCOMPARE(theDiffModel->rowCount(), 3);

    fixture->state->discardChangesSafe(QStringLiteral("."));
    QVERIFY(fixture->waitForBox());
    fixture->answer(true);
    // README and new.txt are restored first; the failure to update lib then shows its own box,
    // which must be closed before the state can go idle.
    const QString failure = fixture->nextBoxText();
    QVERIFY2(failure.startsWith(QStringLiteral("Failed to checkout submodules: 'lib'")), qPrintable(failure));
    fixture->closeBox();
    // waitIdle is not used after a failure; this waits until no action runs and the files are not
    // being updated.
    QVERIFY(QTest::qWaitFor([] { return !theState->hasActiveAction() && !theState->updatingFiles(); }));
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/README")), QByteArray("readme\n"));
    QVERIFY(!QFile::exists(repo + QStringLiteral("/new.txt")));
    const QByteArray status = TestSandbox::run(repo, {"status", "--porcelain", "-z", "-uall"});
    // With -z each status entry ends in a NUL, so 7 bytes is " M lib" and its terminator: only lib
    // is still modified.
    QCOMPARE(status, QByteArray(" M lib", 7));
    QCOMPARE(ControllerFixture::rowOf(theDiffModel, "README"), -1);
    QCOMPARE(ControllerFixture::rowOf(theDiffModel, "new.txt"), -1);
    QCOMPARE(theDiffModel->rowCount(), 1);
    // The lists are rebuilt from git after the failure: only lib remains, unchecked, and nothing
    // is staged.
    QCOMPARE(theDiffModel->diff(0)->checked(), FileDiffInterface::UNCHECKED);
    QCOMPARE(theState->workDirDiffModel()->rowCount(), 1);
    QCOMPARE(theState->stagingDiffModel()->rowCount(), 0);
}

void tst_Staging::conflictMarkersAskFirst()
{
    commit("f.txt", "base\n");
    RepoFixture::runGit(repo, QStringLiteral("checkout -q -b other"));
    commit("f.txt", "other\n");
    RepoFixture::runGit(repo, QStringLiteral("checkout -q main"));
    commit("f.txt", "main\n");
    // Both branches changed f.txt, so the merge stops with a conflict; a non-zero exit code is
    // expected.
    QVERIFY(RepoFixture::gitMayFail(repo, QStringLiteral("merge other")) != 0);
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());

    const int row = ControllerFixture::rowOf(theDiffModel, "f.txt");
    fixture->state->onClickedDiffChecker(row);
    // Staging a file that still has conflict markers asks first.
    QCOMPARE(fixture->nextBoxText(),
             QStringLiteral("The file 'f.txt' seems to have unresolved conflict markers.\nAre you "
                            "sure you want to add it?"));
    // Declining leaves the file unmerged, as git's list of unmerged names shows.
    fixture->answer(false);
    QVERIFY(TestSandbox::run(repo, {"diff", "--name-only", "--diff-filter=U"}).contains("f.txt"));

    // Resolved by hand: no question.
    TestSandbox::writeFile(repo + QStringLiteral("/f.txt"), "resolved\n");
    // Once the work tree file has changed, no question is pending any more.
    QTRY_VERIFY(!fixture->boxOpen());
    // The same row is clicked again; without markers it is staged without asking.
    fixture->state->onClickedDiffChecker(row);
    QVERIFY(!fixture->boxOpen());
    QCOMPARE(indexContent(repo, "f.txt"), QByteArray("resolved\n"));
}

// One question names every file of "Select all" that still holds conflict markers; a file in
// conflict without them and the other changes are not asked about.
void tst_Staging::selectAllAsksOnceForConflictMarkers()
{
    commit("f.txt", "base\n");
    commit("g.txt", "base\n");
    commit("h.txt", "base\n");
    RepoFixture::runGit(repo, QStringLiteral("checkout -q -b other"));
    commit("f.txt", "other\n");
    commit("g.txt", "other\n");
    commit("h.txt", "other\n");
    RepoFixture::runGit(repo, QStringLiteral("checkout -q main"));
    commit("f.txt", "main\n");
    commit("g.txt", "main\n");
    commit("h.txt", "main\n");
    QVERIFY(RepoFixture::gitMayFail(repo, QStringLiteral("merge other")) != 0);
    // h.txt stays in conflict for git but no longer holds markers, so it is left out of the
    // question. new.txt is an untracked change.
    TestSandbox::writeFile(repo + QStringLiteral("/h.txt"), "resolved\n");
    TestSandbox::writeFile(repo + QStringLiteral("/new.txt"), "new\n");
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());

    // Kept to prove that declining stages nothing at all, not even the files without markers.
    const QByteArray before = stagedNames(repo);
    fixture->state->addAllFiles(theDiffModel);
    // One question for the whole selection names only f.txt and g.txt.
    QCOMPARE(fixture->nextBoxText(),
             QStringLiteral("The files f.txt', 'g.txt seem to have unresolved conflict markers.\nAre "
                            "you sure you want to add them?"));
    fixture->answer(false);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(stagedNames(repo), before);

    fixture->state->addAllFiles(theDiffModel);
    QVERIFY(fixture->waitForBox());
    fixture->answer(true);
    // After yes the staging runs in the background; this waits until no action runs and the files
    // are not being updated.
    QVERIFY(QTest::qWaitFor([] { return !theState->hasActiveAction() && !theState->updatingFiles(); }));
    // 26 bytes: three five-character names and "new.txt", each followed by its NUL.
    QCOMPARE(stagedNames(repo), QByteArray("f.txt\0g.txt\0h.txt\0new.txt\0", 26));
    QCOMPARE(theDiffModel->allChecked(), FileDiffInterface::CHECKED);
    // Once staged, no file is reported as in conflict.
    QCOMPARE(theDiffModel->conflictFilenames(), QSet<QByteArray>());
}

void tst_Staging::lockedIndexChangesNothing()
{
    commit("a.txt", "one\n");
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "two\n");
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    // While index.lock exists, git refuses to write the index, so staging must fail.
    TestSandbox::writeFile(repo + QStringLiteral("/.git/index.lock"), "");
    // Row 0 is a.txt, the only change.
    fixture->state->onClickedDiffChecker(0);
    const QString text = fixture->nextBoxText();
    // The error names the file and passes on git's message, which mentions the lock file.
    QVERIFY2(text.startsWith(QStringLiteral("Selecting 'a.txt' failed: ")) && text.contains(QStringLiteral("index.lock")),
             qPrintable(text));
    fixture->closeBox();
    // Succeeds only if the lock file is still there, so the failed attempt must not have removed
    // it.
    QVERIFY(QFile::remove(repo + QStringLiteral("/.git/index.lock")));
    QCOMPARE(stagedNames(repo), QByteArray());
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("two\n"));
}

void tst_Staging::readOnlyWorkTree()
{
    // The super-user ignores file permissions, so the checkout below would succeed.
    if (::geteuid() == 0)
        QSKIP("file permissions do not bind the super-user");
    commit("a.txt", "one\n");
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "two\n");
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    QFile::setPermissions(repo + QStringLiteral("/a.txt"), QFile::ReadOwner);
    // With no write permission on the file or its directory, git cannot replace a.txt.
    QFile::setPermissions(repo, QFile::ReadOwner | QFile::ExeOwner);
    fixture->state->discardChangesSafe(QStringLiteral("a.txt"));
    QVERIFY(fixture->waitForBox());
    fixture->answer(true);
    const QString text = fixture->nextBoxText();
    QVERIFY2(text.startsWith(QStringLiteral("Failed to checkout 'a.txt'")), qPrintable(text));
    // Write permission is restored before the checks, so cleanup can remove the directory.
    QFile::setPermissions(repo, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The failed checkout leaves the changed content in place.
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("two\n"));
}

void tst_Staging::rowsOutsideTheModelAreRefused_data()
{
    QTest::addColumn<QVariant>("row");
    // Three kinds of bad row: negative, beyond the single row the test creates, and a value that
    // is not a number.
    QTest::newRow("removed delegate") << QVariant(-1);
    QTest::newRow("past the end") << QVariant(5);
    QTest::newRow("not a number") << QVariant(QStringLiteral("x"));
}

void tst_Staging::rowsOutsideTheModelAreRefused()
{
    QFETCH(QVariant, row);
    commit("a.txt", "one\n");
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "two\n");
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    fixture->state->onClickedDiffStageModel(theDiffModel, row);
    const QString text = fixture->nextBoxText();
    // Either refusal message is accepted; what matters is that a message is shown and nothing is
    // staged.
    QVERIFY2(text == QStringLiteral("Selecting file outside diff failed.")
                 || text == QStringLiteral("Selecting file failed."),
             qPrintable(text));
    QCOMPARE(stagedNames(repo), QByteArray());
}

// Supplies main, which runs every private slot with init before and cleanup after each one.
QTEST_MAIN(tst_Staging)
#include "tst_staging.moc"
