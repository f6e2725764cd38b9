/*
 * Tests DiffModel, a flat list model with one row per changed file, kept sorted by path bytes. A
 * reader function is installed with clear(), which empties the rows; the reader is called only
 * once a view asks for rows, a summary such as hasDiff() is read, or startReadingDiff() runs. It
 * delivers rows through newDiff() or addDiff() and ends the read through its done callback, which
 * sets completed and clears busy. HeldReader keeps that callback so a test can end a read at a
 * chosen moment, and gitDiffReader and readAll run real git reads in fixture repositories. The
 * later tests cover clear() called while a read runs, called again from inside its own wait or
 * from the completion signal, and the model being destroyed during either.
 */
#include "chunkedexecutor.h"
#include "diffmodelfixture.h"
#include "diffrefresh.h"
#include "filediffunknown.h"
#include "git.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "gitrepofixture.h"
#include "openstateprovider.h"
#include "readdiff.h"
#include "testsandbox.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <git2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

using namespace DiffModelFixture;

// `git status` of one file, as the loading of a repository reads it for all.
ReadStatus::FileStatus statusOf(const QString& repository, const QByteArray& file)
{
    // Runs git status restricted to the file's pathspec and collects the entries through the
    // reader.
    ReadStatus reader;
    GitExecutor executor(EmptyEnvironment::instance(),
                         ReadStatus::doReadStatusArgs({Git::pathspec(file)}), &reader);
    // If git cannot start or does not finish, a default FileStatus comes back, the same as when no
    // entry matches.
    if (!executor.start(repository) || !executor.waitForFinished())
        return ReadStatus::FileStatus();
    // Only an entry whose path equals the file exactly is taken.
    for (const ReadStatus::FileStatus& status : reader.statuses()) {
        if (status.path == file)
            return status;
    }
    return ReadStatus::FileStatus();
}

} // namespace

// Each private slot is a QTest case; a slot ending in _data supplies the rows for the slot of the
// same name.
class tst_DiffModel : public QObject
{
    Q_OBJECT
private slots:
    // libgit2 is initialised once before the first case and shut down once after the last, so each
    // case between them can use it.
    void initTestCase() { git_libgit2_init(); }
    void cleanupTestCase() { git_libgit2_shutdown(); }
    void emptyModel();
    void dataOfRealRows();
    void readsLazilyOnce();
    void startWaitsForReader();
    void batchesFromReader();
    void addDiffPosition_data();
    void addDiffPosition();
    void allCheckedSummary_data();
    void allCheckedSummary();
    void checkStates();
    void checkStatesAtOnce();
    void replaceRows_data();
    void replaceRows();
    void rowChangesDoNotStartTheRead();
    void roleSetters();
    void openStateSurvivesReRead();
    void openStateProvider();
    void statusApplier_data();
    void statusApplier();
    void submoduleRows();
    void clearWhileReading();
    void clearAgainWhileWaiting();
    void staleCompletionIgnored();
    void clearFromCompletion();
    void destroyedWhileReading();
    void destroyedWhileClearWaits();
};

void tst_DiffModel::emptyModel()
{
    DiffModel model;
    QAbstractItemModelTester tester(&model);
    QCOMPARE(model.hasDiff(), false);
    QCOMPARE(model.allChecked(), FileDiffInterface::UNCHECKED);
    QCOMPARE(model.hasPartly(), false);
    QCOMPARE(model.maxChanges(), 0);
    QCOMPARE(model.hasChecked(), false);
    QCOMPARE(model.hasSubmoduleChanges(), false);
    QCOMPARE(model.busy(), false);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.index(0, 0).isValid());
    QCOMPARE(model.flags(QModelIndex()), Qt::NoItemFlags);

    // Setting every row of no rows tells no view about rows.
    QSignalSpy dataChanged(&model, &DiffModel::dataChanged);
    QSignalSpy allChecked(&model, &DiffModel::allCheckedChanged);
    model.setDiffCheckerAll(FileDiffInterface::CHECKED);
    model.setRoleAll(DiffModel::DiffModelRoleOpen, true);
    QCOMPARE(dataChanged.count(), 0);
    // allCheckedChanged is still emitted once, although the value stays UNCHECKED.
    QCOMPARE(allChecked.count(), 1);
    QCOMPARE(model.allChecked(), FileDiffInterface::UNCHECKED);
}

void tst_DiffModel::dataOfRealRows()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "one\ntwo\nthree\n", QStringLiteral("a"));
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "one\n2\n2b\nthree\n");

    DiffModel model;
    QAbstractItemModelTester tester(&model);
    // clear() only installs the git reader; readAll runs the read to its end.
    model.clear(gitDiffReader(repo.path, {}));
    QVERIFY(readAll(model));
    QCOMPARE(model.rowCount(), 1);

    const QHash<int, QByteArray> roles = model.roleNames();
    const QList<QByteArray> names{"checked", "open", "insertions", "deletions", "path",
                                  "diff", "conflict", "type", "isNew"};
    // The nine custom roles are numbered from Qt::UserRole + 1 in this order, so checked is 257,
    // open is 258, path is 261 and diff is 262, the numbers the error messages in roleSetters
    // print.
    QCOMPARE(roles.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(roles.value(Qt::UserRole + 1 + i), names.at(i));

    const QModelIndex index = model.index(0, 0);
    // An index's internal pointer is the raw FileDiffInterface of its row.
    QCOMPARE(index.internalPointer(), static_cast<void*>(model.diff(0).data()));
    QCOMPARE(model.data(index, DiffModel::DiffModelRoleChecked), QVariant(int(FileDiffInterface::UNCHECKED)));
    QCOMPARE(model.data(index, DiffModel::DiffModelRoleOpen), QVariant(false));
    // Lines "one two three" became "one 2 2b three": "2" and "2b" are the two insertions and "two"
    // is the one deletion, which makes the row's 3 changes the model's maxChanges.
    QCOMPARE(model.data(index, DiffModel::DiffModelRoleInsertions), QVariant(2u));
    QCOMPARE(model.data(index, DiffModel::DiffModelRoleDeletions), QVariant(1u));
    QCOMPARE(model.data(index, DiffModel::DiffModelRolePath), QVariant(QStringLiteral("a.txt")));
    const QVariant diff = model.data(index, DiffModel::DiffModelRoleDiff);
    QCOMPARE(diff.userType(), int(QMetaType::QString));
    // The diff role is HTML text that starts with <pre>.
    QVERIFY(diff.toString().startsWith(QStringLiteral("<pre>")));
    QVERIFY(diff.toString().contains(QStringLiteral("2b")));
    QCOMPARE(model.data(index, DiffModel::DiffModelRoleConflict), QVariant(false));
    QCOMPARE(model.data(index, DiffModel::DiffModelRoleType), QVariant(int(DiffModel::FileItem)));
    QCOMPARE(model.data(index, DiffModel::DiffModelRoleIsNew), QVariant(false));
    QCOMPARE(model.maxChanges(), 3);
    QCOMPARE(model.hasDiff(), true);

    // Roles outside the nine, rows past the end and column 1 all give invalid values; rows have no
    // children and no parent, so the model is flat.
    QVERIFY(!model.data(index, Qt::DisplayRole).isValid());
    QVERIFY(!model.data(index, Qt::UserRole).isValid());
    QVERIFY(!model.data(model.index(1, 0), DiffModel::DiffModelRolePath).isValid());
    QVERIFY(!model.index(0, 1).isValid());
    QCOMPARE(model.rowCount(index), 0);
    QVERIFY(!model.parent(index).isValid());
    QVERIFY(model.flags(index) & Qt::ItemIsEnabled);
}

void tst_DiffModel::readsLazilyOnce()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "a\n", QStringLiteral("first"));
    const QByteArray from = RepoFixture::revParse(repo.path, QStringLiteral("HEAD"));
    TestSandbox::writeFile(repo.path + QStringLiteral("/b.txt"), "b\nb\n");
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "a\nmore\n");
    repo.git(QStringLiteral("add -A"));
    repo.git(QStringLiteral("commit -q -m second"));

    DiffModel model;
    int calls = 0;
    // Counts the calls so the test can prove that clear() itself does not call the reader and that
    // a read starts only once.
    model.clear([&](DiffModel* target, std::function<void(bool)> done) {
        ++calls;
        startLazyReadDiff(EmptyEnvironment::instance(), repo.path, target, from, "HEAD", done);
    });
    QCOMPARE(calls, 0);
    QVERIFY(model.canFetchMore(QModelIndex()));
    QSignalSpy busy(&model, &DiffModel::busyChanged);
    QSignalSpy finished(&model, &DiffModel::readingDiffFinished);

    // The busy spy is made after canFetchMore() and still records one change, so it is this
    // hasDiff() call that starts the read.
    QCOMPARE(model.hasDiff(), false);
    QCOMPARE(calls, 1);
    QVERIFY(model.busy());
    QCOMPARE(busy.count(), 1);
    QCOMPARE(model.hasDiff(), false);
    QCOMPARE(model.maxChanges(), 0);
    // The tester fetches more as a view does, yet the read that is already running is not started
    // again.
    QAbstractItemModelTester tester(&model); // asks for more rows as a view does
    QCOMPARE(calls, 1);

    QVERIFY(finished.wait(gitTimeout));
    QCOMPARE(calls, 1);
    QVERIFY(!model.busy());
    QCOMPARE(busy.count(), 2);
    QVERIFY(model.completed());
    QVERIFY(!model.canFetchMore(QModelIndex()));
    // Between the first commit and HEAD, a.txt gains one line and the new b.txt has two, so
    // maxChanges is 2.
    QCOMPARE(paths(model), (QList<QByteArray>{"a.txt", "b.txt"}));
    QCOMPARE(model.maxChanges(), 2);
    // The rows keep the diffs; the reader and its process are freed after the run.
    QTRY_VERIFY(model.findChildren<ReadDiff*>().isEmpty());
    QVERIFY(model.children().isEmpty());

    // A range git cannot read ends the read as a failure; the model completes all the same.
    bool succeeded = true;
    // QTest fails the case if this expected critical message is not emitted, so the failed git run
    // is also checked to be logged.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^startLazyReadDiff\\(\\): git diff 'nonexistent..HEAD' failed")));
    model.clear([&](DiffModel* target, std::function<void(bool)> done) {
        startLazyReadDiff(EmptyEnvironment::instance(), repo.path, target, "nonexistent", "HEAD",
                          [&succeeded, done](bool ok) {
                              succeeded = ok;
                              done(ok);
                          });
    });
    QVERIFY(readAll(model));
    QCOMPARE(succeeded, false);
    QCOMPARE(model.rowCount(), 0);
}

void tst_DiffModel::startWaitsForReader()
{
    DiffModel model;
    QSignalSpy busy(&model, &DiffModel::busyChanged);
    // With no reader, the start does nothing visible but is remembered: the next clear() calls its
    // reader at once.
    model.startReadingDiff();
    QVERIFY(!model.busy());
    QCOMPARE(busy.count(), 0);

    HeldReader reader;
    model.clear(reader.function());
    QCOMPARE(reader.calls, 1);
    QVERIFY(model.busy());
    reader.done(true);
    QVERIFY(model.completed());

    // Once carried out, the remembered start is gone: the next reader waits for a view.
    HeldReader next;
    model.clear(next.function());
    QCOMPARE(next.calls, 0);
    QAbstractItemModelTester view(&model);
    QCOMPARE(next.calls, 1);
    next.done(true);
}

// Rows come in one insertion per batch of the reader, and the values the views show are
// announced only when they change.
void tst_DiffModel::batchesFromReader()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "1\n2\n3\n", QStringLiteral("a"));
    RepoFixture::commitFile(repo.path, QStringLiteral("b.txt"), "1\n", QStringLiteral("b"));
    RepoFixture::commitFile(repo.path, QStringLiteral("c.txt"), "1\n", QStringLiteral("c"));
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "x\ny\nz\n");
    TestSandbox::writeFile(repo.path + QStringLiteral("/b.txt"), "2\n");
    TestSandbox::writeFile(repo.path + QStringLiteral("/c.txt"), "2\n");
    // The captured diff output is later fed to a ReadDiff without running git again.
    const QByteArray output = repo.git(QStringLiteral("diff --no-color"));

    DiffModel model;
    QAbstractItemModelTester tester(&model);
    HeldReader held;
    model.clear(held.function());
    // Starts the held reader, which delivers no rows; the rows come from the ReadDiff wired by
    // hand below.
    model.startReadingDiff();
    QSignalSpy inserted(&model, &DiffModel::rowsInserted);
    QSignalSpy maxChanges(&model, &DiffModel::maxChangesChanged);
    QSignalSpy hasDiff(&model, &DiffModel::hasDiffChanged);
    QSignalSpy allChecked(&model, &DiffModel::allCheckedChanged);

    ReadDiff reader;
    QObject::connect(&reader, &ReadDiff::newDiffReady, &model, &DiffModel::newDiff);
    // All output in one chunk: the first two pieces are announced together, the last one when
    // git ends.
    ChunkedExecutor(output, 0).feed(&reader);
    QCOMPARE(inserted.count(), 2);
    // The first insertion spans rows 0 to 1 and the second only row 2.
    QCOMPARE(inserted.at(0).at(1).toInt(), 0);
    QCOMPARE(inserted.at(0).at(2).toInt(), 1);
    QCOMPARE(inserted.at(1).at(1).toInt(), 2);
    QCOMPARE(inserted.at(1).at(2).toInt(), 2);
    // Both summaries change once, with the first batch; c.txt in the second batch has 2 changes,
    // fewer than the 6 already recorded.
    QCOMPARE(maxChanges.count(), 1);
    QCOMPARE(hasDiff.count(), 1);
    QCOMPARE(allChecked.count(), 0); // unchecked rows leave it UNCHECKED
    // a.txt had all 3 of its lines replaced: 3 insertions plus 3 deletions make 6.
    QCOMPARE(model.maxChanges(), 6);
    QCOMPARE(paths(model), (QList<QByteArray>{"a.txt", "b.txt", "c.txt"}));

    // An empty batch (git's end with nothing left) inserts nothing.
    model.newDiff(&reader, {});
    QCOMPARE(inserted.count(), 2);
    // Ends the held read so the model leaves its reading state.
    held.done(true);
}

void tst_DiffModel::addDiffPosition_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("row");
    // The rows already present are "a" and "c"; a name equal to an existing one goes after it.
    QTest::newRow("between") << QByteArray("b") << 1;
    QTest::newRow("equal goes after") << QByteArray("a") << 1;
    QTest::newRow("first") << QByteArray("0") << 0;
    QTest::newRow("last") << QByteArray("d") << 2;
    // "B" is byte 0x42 and "a" is 0x61, so "B" goes first, although text order would put it after
    // "a".
    QTest::newRow("byte order, not text order") << QByteArray("B") << 0;
    // Byte 0xE9 is above 'c' and lands last, so bytes are compared as unsigned values.
    QTest::newRow("high byte sorts last") << QByteArray("\xe9") << 2;
}

void tst_DiffModel::addDiffPosition()
{
    QFETCH(QByteArray, name);
    QFETCH(int, row);

    DiffModel model;
    QAbstractItemModelTester tester(&model);
    model.addDiff(makeDiff("a"));
    model.addDiff(makeDiff("c"));
    QCOMPARE(paths(model), (QList<QByteArray>{"a", "c"}));

    QSignalSpy inserted(&model, &DiffModel::rowsInserted);
    const QSharedPointer<FileDiffInterface> diff = makeDiff(name);
    model.addDiff(diff);
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.at(0).at(1).toInt(), row);
    QCOMPARE(model.diff(row), diff);
    // The list holds the new row as well, so findPosition, which gives the place after the last
    // row not greater than the name, is one past the new row; for "a" the list is a, a, c and the
    // result is 2.
    QCOMPARE(findPosition(FileDiffList{model.diff(0), model.diff(1), model.diff(2)}, name), row + 1);
}

void tst_DiffModel::allCheckedSummary_data()
{
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<int>("allChecked");
    QTest::addColumn<bool>("hasPartly");
    // In the states, 1 is checked, 0 is unchecked and -1 is partly, as passed through Flag().
    QTest::newRow("none") << QList<int>{} << int(FileDiffInterface::UNCHECKED) << false;
    QTest::newRow("unchecked") << QList<int>{0, 0} << int(FileDiffInterface::UNCHECKED) << false;
    QTest::newRow("checked") << QList<int>{1, 1} << int(FileDiffInterface::CHECKED) << false;
    // A mix of checked and unchecked rows gives a PARTLY summary, but hasPartly stays false
    // because no row itself is PARTLY.
    QTest::newRow("mixed") << QList<int>{1, 0} << int(FileDiffInterface::PARTLY) << false;
    QTest::newRow("partly alone") << QList<int>{-1} << int(FileDiffInterface::PARTLY) << true;
    QTest::newRow("partly and checked") << QList<int>{1, -1} << int(FileDiffInterface::PARTLY) << true;
}

void tst_DiffModel::allCheckedSummary()
{
    QFETCH(QList<int>, states);
    QFETCH(int, allChecked);
    QFETCH(bool, hasPartly);

    DiffModel model;
    QAbstractItemModelTester tester(&model);
    FileDiffList list;
    for (int i = 0; i < states.size(); ++i) {
        const QSharedPointer<FileDiffInterface> diff = makeDiff(QByteArray(1, char('a' + i)));
        diff->setChecked(Flag(states.at(i)));
        model.addDiff(diff);
        list << diff;
    }
    QCOMPARE(int(model.allChecked()), allChecked);
    QCOMPARE(model.hasPartly(), hasPartly);
    // hasChecked counts partly rows as checked.
    QCOMPARE(model.hasChecked(), states.contains(1) || states.contains(-1));

    // The counters start at -1, so a count that added to the given value instead of setting it
    // would fail the comparisons.
    int checked = -1, unchecked = -1, partly = -1;
    countCheckedItems(list, &checked, &unchecked, &partly);
    QCOMPARE(checked, int(states.count(1)));
    QCOMPARE(unchecked, int(states.count(0)));
    QCOMPARE(partly, int(states.count(-1)));
}

void tst_DiffModel::checkStates()
{
    DiffModel model;
    QAbstractItemModelTester tester(&model);
    for (const char* name : {"a", "b", "c"})
        model.addDiff(makeDiff(name));
    QSignalSpy dataChanged(&model, &DiffModel::dataChanged);
    QSignalSpy allChecked(&model, &DiffModel::allCheckedChanged);
    QSignalSpy hasPartly(&model, &DiffModel::hasPartlyChanged);

    // The row's own state again: nothing happens.
    model.setRoleData(0, DiffModel::DiffModelRoleChecked, int(FileDiffInterface::UNCHECKED));
    QCOMPARE(dataChanged.count(), 0);
    QCOMPARE(allChecked.count(), 0);
    QCOMPARE(hasPartly.count(), 0);

    // Row 1 becomes PARTLY: one dataChanged for that row with only the checked role, and both
    // summaries change.
    model.setRoleData(1, DiffModel::DiffModelRoleChecked, int(FileDiffInterface::PARTLY));
    QCOMPARE(dataChanged.count(), 1);
    QCOMPARE(dataChanged.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(rolesOf(dataChanged.at(0)), QVector<int>{DiffModel::DiffModelRoleChecked});
    QCOMPARE(allChecked.count(), 1);
    QCOMPARE(hasPartly.count(), 1);
    QCOMPARE(model.hasPartly(), true);
    QCOMPARE(model.allChecked(), FileDiffInterface::PARTLY);

    model.setDiffChecker("b", FileDiffInterface::CHECKED);
    QCOMPARE(hasPartly.count(), 2);
    QCOMPARE(model.hasPartly(), false);
    model.setDiffChecker("a", FileDiffInterface::CHECKED);
    // Rows a and b are checked and c is unchecked, so the summary is still PARTLY.
    QCOMPARE(model.allChecked(), FileDiffInterface::PARTLY);

    // Only "c" is unchecked; without it all rows are checked.
    allChecked.clear();
    model.removeDiff("c");
    QCOMPARE(allChecked.count(), 1);
    QCOMPARE(model.allChecked(), FileDiffInterface::CHECKED);
    // An unknown path removes nothing and both rows stay.
    model.removeDiff("not there");
    QCOMPARE(model.rowCount(), 2);

    dataChanged.clear();
    allChecked.clear();
    model.setDiffCheckerAll(FileDiffInterface::UNCHECKED);
    // The two changed rows are reported as one range from row 0 to row 1.
    QCOMPARE(dataChanged.count(), 1);
    QCOMPARE(dataChanged.at(0).at(0).toModelIndex().row(), 0);
    QCOMPARE(dataChanged.at(0).at(1).toModelIndex().row(), 1);
    QCOMPARE(rolesOf(dataChanged.at(0)), QVector<int>{DiffModel::DiffModelRoleChecked});
    QCOMPARE(allChecked.count(), 1);
    QCOMPARE(model.allChecked(), FileDiffInterface::UNCHECKED);
    QCOMPARE(model.data(model.index(1, 0), DiffModel::DiffModelRoleChecked).toInt(), 0);

    // States the model does not know and names it does not have change nothing.
    dataChanged.clear();
    // An out-of-range state is refused with a critical message, and the row keeps its state.
    QTest::ignoreMessage(QtCriticalMsg, "DiffModel::handleSetChecked(): invalid check state 5");
    model.setRoleData(0, DiffModel::DiffModelRoleChecked, 5);
    QTest::ignoreMessage(QtCriticalMsg, "DiffModel::setDiffChecker(): failed to find file: 'x' and set it to 1");
    model.setDiffChecker("x", FileDiffInterface::CHECKED);
    QCOMPARE(dataChanged.count(), 0);
    QCOMPARE(model.allChecked(), FileDiffInterface::UNCHECKED);
}

// Thousands of files staged at once: one notification, one summary change.
void tst_DiffModel::checkStatesAtOnce()
{
    DiffModel model;
    QAbstractItemModelTester tester(&model);
    for (const char* name : {"a", "b", "c", "d"})
        model.addDiff(makeDiff(name));
    QSignalSpy dataChanged(&model, &DiffModel::dataChanged);
    QSignalSpy allChecked(&model, &DiffModel::allCheckedChanged);
    // The known rows b and c change; "x" matches no row and is skipped.
    model.setCheckStates({{"b", FileDiffInterface::CHECKED},
                          {"c", FileDiffInterface::PARTLY},
                          {"x", FileDiffInterface::CHECKED}});
    // The changes of rows 1 and 2 come as one dataChanged range with only the checked role.
    QCOMPARE(dataChanged.count(), 1);
    QCOMPARE(dataChanged.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(dataChanged.at(0).at(1).toModelIndex().row(), 2);
    QCOMPARE(rolesOf(dataChanged.at(0)), QVector<int>{DiffModel::DiffModelRoleChecked});
    QCOMPARE(allChecked.count(), 1);
    QCOMPARE(model.allChecked(), FileDiffInterface::PARTLY);
    QCOMPARE(model.hasPartly(), true);

    model.setCheckStates({{"a", FileDiffInterface::CHECKED},
                          {"c", FileDiffInterface::CHECKED},
                          {"d", FileDiffInterface::CHECKED}});
    // With b already checked, this call leaves all four rows checked.
    QCOMPARE(model.allChecked(), FileDiffInterface::CHECKED);
    QCOMPARE(model.hasPartly(), false);
    // The same states again tell nothing.
    dataChanged.clear();
    model.setCheckStates({{"a", FileDiffInterface::CHECKED}});
    QCOMPARE(dataChanged.count(), 0);
}

void tst_DiffModel::replaceRows_data()
{
    QTest::addColumn<QByteArrayList>("before");
    QTest::addColumn<QByteArrayList>("rows");
    // The files the change covers; "*" for all.
    QTest::addColumn<QByteArrayList>("covered");
    QTest::addColumn<QByteArrayList>("after");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<bool>("reset");

    QTest::newRow("replaced in place") << QByteArrayList{"a", "b", "c"} << QByteArrayList{"b"}
                                       << QByteArrayList{"b"} << QByteArrayList{"a", "b", "c"}
                                       << 0 << 0 << false;
    // The given rows arrive unsorted and each is inserted at its sorted place.
    QTest::newRow("inserted in order") << QByteArrayList{"a", "c"} << QByteArrayList{"d", "b"}
                                       << QByteArrayList{"b", "d"} << QByteArrayList{"a", "b", "c", "d"}
                                       << 2 << 0 << false;
    // A covered file with no given row is removed.
    QTest::newRow("covered and missing goes") << QByteArrayList{"a", "b", "c"} << QByteArrayList{}
                                              << QByteArrayList{"b"} << QByteArrayList{"a", "c"}
                                              << 0 << 1 << false;
    // Covering "d" covers "d/x" and "d/y" but not "dz": d/x goes, d/y is replaced, and dz and e
    // stay.
    QTest::newRow("a folder covers its files")
        << QByteArrayList{"d/x", "d/y", "dz", "e"} << QByteArrayList{"d/y"} << QByteArrayList{"d"}
        << QByteArrayList{"d/y", "dz", "e"} << 0 << 1 << false;
    // "z" is not covered, so its given row is dropped; "a" is replaced in place.
    QTest::newRow("rows of other files are not taken")
        << QByteArrayList{"a", "b"} << QByteArrayList{"a", "z"} << QByteArrayList{"a"}
        << QByteArrayList{"a", "b"} << 0 << 0 << false;
    // With everything covered, a and e are replaced, b, c and d are removed (3), and b0, b1 and f
    // are inserted (3).
    QTest::newRow("runs of rows") << QByteArrayList{"a", "b", "c", "d", "e"}
                                  << QByteArrayList{"a", "b0", "b1", "e", "f"} << QByteArrayList{"*"}
                                  << QByteArrayList{"a", "b0", "b1", "e", "f"} << 3 << 3 << false;
    QByteArrayList many;
    QByteArrayList even;
    // 300 rows of which every other one stays: 150 removals in 150 separate places, which the
    // model reports as one reset instead.
    for (int i = 0; i < 300; ++i) {
        const QByteArray name = QByteArray::number(1000 + i);
        many << name;
        if (i % 2 == 0)
            even << name;
    }
    QTest::newRow("scattered over many places") << many << even << QByteArrayList{"*"} << even
                                                << 0 << 0 << true;
}

void tst_DiffModel::replaceRows()
{
    QFETCH(QByteArrayList, before);
    QFETCH(QByteArrayList, rows);
    QFETCH(QByteArrayList, covered);
    QFETCH(QByteArrayList, after);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(bool, reset);

    DiffModel model;
    QAbstractItemModelTester tester(&model);
    FileDiffList old;
    for (const QByteArray& name : qAsConst(before)) {
        model.addDiff(makeDiff(name));
        old << model.diff(model.rowCount() - 1);
    }
    FileDiffList given;
    for (const QByteArray& name : qAsConst(rows))
        given << makeDiff(name, 3);
    QSignalSpy insertedRows(&model, &DiffModel::rowsInserted);
    QSignalSpy removedRows(&model, &DiffModel::rowsRemoved);
    QSignalSpy resets(&model, &DiffModel::modelReset);
    // The first member marks a scope that covers everything ("*"); the set holds the covered
    // paths.
    const DiffRefreshScope::Files scope{covered == QByteArrayList{"*"},
                                        QSet<QByteArray>(covered.begin(), covered.end())};
    model.replaceRows(given, [&scope](const QByteArray& path) { return scope.covers(path); });

    QCOMPARE(paths(model), after);
    QCOMPARE(resets.count(), reset ? 1 : 0);
    if (!reset) {
        int insertedCount = 0;
        // rowsInserted and rowsRemoved carry parent, first and last, so each signal counts last -
        // first + 1 rows.
        for (const QList<QVariant>& change : qAsConst(insertedRows))
            insertedCount += change.at(2).toInt() - change.at(1).toInt() + 1;
        int removedCount = 0;
        for (const QList<QVariant>& change : qAsConst(removedRows))
            removedCount += change.at(2).toInt() - change.at(1).toInt() + 1;
        QCOMPARE(insertedCount, inserted);
        QCOMPARE(removedCount, removed);
    }
    // Rows the change covers are the given ones, the others the old ones.
    for (int row = 0; row < model.rowCount(); ++row) {
        const QByteArray path = model.diff(row)->path();
        const bool isGiven = std::any_of(given.begin(), given.end(),
                                         [&](const auto& diff) { return diff == model.diff(row); });
        QCOMPARE(isGiven, scope.covers(path));
    }
    // maxChanges must be the largest insertions plus deletions over the rows that remain.
    int most = 0;
    for (int row = 0; row < model.rowCount(); ++row)
        most = qMax(most, model.diff(row)->insertions() + model.diff(row)->deletions());
    QCOMPARE(model.maxChanges(), most);
}

// A model that nobody has read yet reads everything when first asked: a change of its rows
// before that must not start the read, which would then deliver the changed file a second time.
void tst_DiffModel::rowChangesDoNotStartTheRead()
{
    HeldReader held;
    DiffModel model; // no view: a view asks for the rows, which starts the read
    model.clear(held.function());
    model.addDiff(makeDiff("a"));
    model.replaceDiff(makeDiff("a", 2));
    model.replaceRows({makeDiff("b")}, {});
    model.setCheckStates({{"b", FileDiffInterface::CHECKED}});
    model.removeDiff("b");
    // None of the row changes called the reader, and the model never became busy.
    QCOMPARE(held.calls, 0);
    QVERIFY(!model.busy());
}

void tst_DiffModel::roleSetters()
{
    DiffModel model;
    QAbstractItemModelTester tester(&model);
    model.addDiff(makeDiff("a"));
    model.addDiff(makeDiff("b"));
    QSignalSpy dataChanged(&model, &DiffModel::dataChanged);

    // The conflict role can be set like the checked and open roles.
    model.setRoleData(1, DiffModel::DiffModelRoleConflict, true);
    QCOMPARE(dataChanged.count(), 1);
    QCOMPARE(rolesOf(dataChanged.at(0)), QVector<int>{DiffModel::DiffModelRoleConflict});
    QCOMPARE(model.data(model.index(1, 0), DiffModel::DiffModelRoleConflict), QVariant(true));

    model.setRoleData(0, DiffModel::DiffModelRoleOpen, true);
    QCOMPARE(rolesOf(dataChanged.at(1)), QVector<int>{DiffModel::DiffModelRoleOpen});
    QCOMPARE(model.roleData(0, DiffModel::DiffModelRoleOpen), QVariant(true));
    QCOMPARE(model.roleData(1, DiffModel::DiffModelRoleChecked), QVariant(0));

    dataChanged.clear();
    // setRoleAll reports both rows as one dataChanged that ends at row 1.
    model.setRoleAll(DiffModel::DiffModelRoleOpen, true);
    QCOMPARE(dataChanged.count(), 1);
    QCOMPARE(dataChanged.at(0).at(1).toModelIndex().row(), 1);
    QCOMPARE(model.diff(1)->open(), true);

    dataChanged.clear();
    // Row 2 is out of range with two rows; the message prints the role number, 258 for open.
    QTest::ignoreMessage(QtCriticalMsg, "DiffModel::setRoleData(): Failed to set index 2 with role 258 (myDiffs.size(): 2)");
    model.setRoleData(2, DiffModel::DiffModelRoleOpen, false);
    QTest::ignoreMessage(QtCriticalMsg, "DiffModel::roleData(): Failed to set index -1 with role 257 (myDiffs.size(): 2)");
    QVERIFY(!model.roleData(-1, DiffModel::DiffModelRoleChecked).isValid());
    QTest::ignoreMessage(QtCriticalMsg, "DiffModel::setRoleData(): role 261 not handled");
    model.setRoleData(0, DiffModel::DiffModelRolePath, QStringLiteral("x"));
    QTest::ignoreMessage(QtCriticalMsg, "DiffModel::roleData(): role 262 not handled");
    QVERIFY(!model.roleData(0, DiffModel::DiffModelRoleDiff).isValid());
    QTest::ignoreMessage(QtCriticalMsg, "DiffModel::setRoleAll(): role 257 not handled");
    // setRoleAll refuses the checked role; setDiffCheckerAll is the way to set that role on every
    // row.
    model.setRoleAll(DiffModel::DiffModelRoleChecked, 1);
    QCOMPARE(dataChanged.count(), 0);
    QCOMPARE(paths(model), (QList<QByteArray>{"a", "b"}));
}

void tst_DiffModel::openStateSurvivesReRead()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "a\n", QStringLiteral("a"));
    RepoFixture::commitFile(repo.path, QStringLiteral("b.txt"), "b\n", QStringLiteral("b"));
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "A\n");
    TestSandbox::writeFile(repo.path + QStringLiteral("/b.txt"), "B\n");

    DiffModel model;
    // Stands for the view; a view that is not shown asks for nothing.
    auto view = std::make_unique<QAbstractItemModelTester>(&model);
    const DiffModel::ReaderFunction reader = gitDiffReader(repo.path, {});
    model.clear(reader);
    QVERIFY(readAll(model));
    // Row 1 is b.txt.
    model.setRoleData(1, DiffModel::DiffModelRoleOpen, true);

    auto openOfB = [&] { return model.data(model.index(rowOf(model, "b.txt"), 0), DiffModel::DiffModelRoleOpen); };
    // clear() empties the rows at once but keeps the open states by path, so after the re-read
    // b.txt is open again and a.txt is not.
    model.clear(reader);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(readAll(model));
    QCOMPARE(openOfB(), QVariant(true));
    QCOMPARE(model.data(model.index(0, 0), DiffModel::DiffModelRoleOpen), QVariant(false));

    // Re-armed twice while no view looked: the second clear has no rows to remember from.
    view.reset();
    model.clear(reader);
    model.clear(reader);
    view = std::make_unique<QAbstractItemModelTester>(&model);
    QVERIFY(readAll(model));
    // The second clear() had no rows, yet b.txt is open again, so the states kept by the first
    // clear() survive it.
    QCOMPARE(openOfB(), QVariant(true));

    // The owner forgets the states between emptying the model and reading it again.
    QCOMPARE(openOfB(), QVariant(true));
    model.clear(reader);
    // Dropping the kept states between the clear and the read leaves every row closed.
    model.clearOpenCache();
    QVERIFY(readAll(model));
    QCOMPARE(paths(model), (QList<QByteArray>{"a.txt", "b.txt"}));
    QCOMPARE(openOfB(), QVariant(false));
    QCOMPARE(model.data(model.index(0, 0), DiffModel::DiffModelRoleOpen), QVariant(false));
}

void tst_DiffModel::openStateProvider()
{
    OpenStateProvider provider;
    DiffModel work;
    DiffModel staged;
    QAbstractItemModelTester workTester(&work);
    QAbstractItemModelTester stagedTester(&staged);
    for (DiffModel* model : {&work, &staged}) {
        model->addDiff(makeDiff("a"));
        model->addDiff(makeDiff("b"));
    }
    work.diff(0)->setOpen(true); // a row's own flag no longer counts
    QSignalSpy workChanged(&work, &DiffModel::dataChanged);
    // Setting a provider reports the open role once, because the shown values now come from the
    // provider and no longer from the rows' own flags.
    work.setOpenStateProvider(&provider);
    QCOMPARE(work.openStateProvider(), &provider);
    QCOMPARE(workChanged.count(), 1);
    staged.setOpenStateProvider(&provider);
    QCOMPARE(work.data(work.index(0, 0), DiffModel::DiffModelRoleOpen), QVariant(false));

    workChanged.clear();
    QSignalSpy stagedChanged(&staged, &DiffModel::dataChanged);
    QSignalSpy openChanged(&provider, &OpenStateProvider::openChanged);
    // Opening a row writes to the provider under the row's path, not to the row, and the other
    // model's row with the same path is told through dataChanged.
    work.setRoleData(1, DiffModel::DiffModelRoleOpen, true);
    QCOMPARE(openChanged.count(), 1);
    QCOMPARE(openChanged.at(0).at(0).toByteArray(), QByteArray("b"));
    QCOMPARE(provider.open("b"), true);
    QCOMPARE(work.diff(1)->open(), false);
    QCOMPARE(staged.data(staged.index(1, 0), DiffModel::DiffModelRoleOpen), QVariant(true));
    QCOMPARE(stagedChanged.count(), 1);
    QCOMPARE(stagedChanged.at(0).at(0).toModelIndex().row(), 1);
    QCOMPARE(rolesOf(stagedChanged.at(0)), QVector<int>{DiffModel::DiffModelRoleOpen});
    // The work model is told at least once; the count is left open.
    QVERIFY(workChanged.count() >= 1);

    // The same value again is no change.
    provider.setOpen("b", true);
    QCOMPARE(openChanged.count(), 1);

    // Emptying the provider closes "b", whose own flag was never set: its views must hear it.
    stagedChanged.clear();
    QSignalSpy reset(&provider, &OpenStateProvider::openReset);
    // On a model with a provider, clearOpenCache() empties the provider and emits openReset.
    staged.clearOpenCache();
    QCOMPARE(reset.count(), 1);
    QCOMPARE(staged.data(staged.index(1, 0), DiffModel::DiffModelRoleOpen), QVariant(false));
    bool told = false;
    for (const QList<QVariant>& change : qAsConst(stagedChanged)) {
        told = told || (change.at(0).toModelIndex().row() <= 1 && change.at(1).toModelIndex().row() >= 1
                        && rolesOf(change).contains(DiffModel::DiffModelRoleOpen));
    }
    QVERIFY(told);

    // A provider that goes away leaves the rows' own flags.
    {
        OpenStateProvider shortLived;
        work.setOpenStateProvider(&shortLived);
        shortLived.setOpen("a", false);
    }
    QVERIFY(!work.openStateProvider());
    QCOMPARE(work.data(work.index(0, 0), DiffModel::DiffModelRoleOpen), QVariant(true));
    // A replaced provider is no longer heard.
    stagedChanged.clear();
    // After the provider is removed, its changes no longer reach the staged model.
    staged.setOpenStateProvider(nullptr);
    stagedChanged.clear();
    provider.setOpen("a", true);
    QCOMPARE(stagedChanged.count(), 0);
}

void tst_DiffModel::statusApplier_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("diffArguments");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    const QStringList head{QStringLiteral("HEAD")};
    const QStringList cached{QStringLiteral("--cached")};
    const int partly = FileDiffInterface::PARTLY;
    const int checked = FileDiffInterface::CHECKED;
    const int unchecked = FileDiffInterface::UNCHECKED;
    QTest::newRow("staged and unstaged hunks")
        << "sed -i 's/^1$/one/' f.txt && git add f.txt && sed -i 's/^20$/twenty/' f.txt" << head
        << QByteArray("f.txt") << checked << partly;
    QTest::newRow("all staged") << "sed -i 's/^1$/one/' f.txt && git add f.txt" << head
                                << QByteArray("f.txt") << partly << checked;
    QTest::newRow("nothing staged") << "sed -i 's/^1$/one/' f.txt" << head << QByteArray("f.txt")
                                    << partly << unchecked;
    QTest::newRow("deletion staged") << "git rm -q f.txt" << head << QByteArray("f.txt") << partly
                                     << checked;
    QTest::newRow("added, then changed") << "seq 3 > n.txt && git add n.txt && echo 4 >> n.txt"
                                         << head << QByteArray("n.txt") << checked << partly;
    // The added file is seen through --cached; deleting it in the work tree leaves part of the
    // change unstaged, so the row becomes PARTLY.
    QTest::newRow("added, then deleted") << "seq 3 > n.txt && git add n.txt && rm n.txt" << cached
                                         << QByteArray("n.txt") << checked << partly;
    // For a staged change followed by deleting the file in the work tree, the applier leaves the
    // row's state as it was.
    QTest::newRow("changed, then deleted: left alone")
        << "sed -i 's/^1$/one/' f.txt && git add f.txt && rm f.txt" << head << QByteArray("f.txt")
        << checked << checked;
}

void tst_DiffModel::statusApplier()
{
    QFETCH(QString, script);
    QFETCH(QStringList, diffArguments);
    QFETCH(QByteArray, file);
    QFETCH(int, before);
    QFETCH(int, after);

    Repo repo;
    repo.sh(QStringLiteral("seq 20 > f.txt && git add f.txt && git commit -q -m f"));
    repo.sh(script);

    DiffModel model;
    QAbstractItemModelTester tester(&model);
    model.clear(gitDiffReader(repo.path, diffArguments));
    QVERIFY(readAll(model));
    model.setDiffChecker(file, Flag(before));
    QCOMPARE(checkedOf(model, file), Flag(before));

    QSignalSpy dataChanged(&model, &DiffModel::dataChanged);
    QSignalSpy hasPartly(&model, &DiffModel::hasPartlyChanged);
    // setDiffModelFileStatusFull returns true when it has applied the status.
    QVERIFY(setDiffModelFileStatusFull(&model, repo.path, statusOf(repo.path, file)));
    QCOMPARE(checkedOf(model, file), Flag(after));
    // A dataChanged comes only when the state really changes, and then only for that row and the
    // checked role.
    QCOMPARE(dataChanged.count(), before == after ? 0 : 1);
    if (before != after) {
        QCOMPARE(dataChanged.at(0).at(0).toModelIndex().row(), rowOf(model, file));
        QCOMPARE(rolesOf(dataChanged.at(0)), QVector<int>{DiffModel::DiffModelRoleChecked});
    }
    const bool partlyInvolved = before == FileDiffInterface::PARTLY || after == FileDiffInterface::PARTLY;
    // hasPartlyChanged fires only when the row enters or leaves PARTLY.
    QCOMPARE(hasPartly.count(), before != after && partlyInvolved ? 1 : 0);
    QCOMPARE(model.hasPartly(), after == FileDiffInterface::PARTLY); // other rows are unchecked
}

void tst_DiffModel::submoduleRows()
{
    Repo repo;
    const QString first = QStringLiteral("1111111111111111111111111111111111111111");
    const QString second = QStringLiteral("2222222222222222222222222222222222222222");
    // Index entries of mode 160000 make "sub" a submodule entry with no repository behind it; the
    // commit records the first id and the index then holds the second, so --cached shows it
    // changed.
    repo.git(QStringLiteral("update-index --add --cacheinfo 160000,%1,sub").arg(first));
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "a\n", QStringLiteral("a"));
    repo.git(QStringLiteral("update-index --cacheinfo 160000,%1,sub").arg(second));
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "A\n");
    repo.git(QStringLiteral("add a.txt"));

    DiffModel model;
    QAbstractItemModelTester tester(&model);
    model.clear(gitDiffReader(repo.path, {QStringLiteral("--cached")}));
    QSignalSpy submodules(&model, &DiffModel::hasSubmoduleChangesChanged);
    QVERIFY(readAll(model));
    // Byte order puts "a.txt" before "sub".
    QCOMPARE(paths(model), (QList<QByteArray>{"a.txt", "sub"}));
    QVERIFY(submodules.count() >= 1);
    QVERIFY(model.hasSubmoduleChanges());
    QCOMPARE(model.data(model.index(1, 0), DiffModel::DiffModelRoleType), QVariant(int(DiffModel::SubmoduleItem)));
    QCOMPARE(model.data(model.index(0, 0), DiffModel::DiffModelRoleType), QVariant(int(DiffModel::FileItem)));
    QVERIFY(model.isSubmodule("sub"));
    QVERIFY(!model.isSubmodule("a.txt"));
    QTest::ignoreMessage(QtCriticalMsg, "DiffModel::isSubmodule(): failed to find submodule path: 'none'");
    QVERIFY(!model.isSubmodule("none"));

    QList<QByteArray> files;
    QList<QByteArray> subs;
    // Rows are split by type: files in one list, submodules in the other.
    model.getFileNames(&files);
    model.getSubmodules(&subs);
    QCOMPARE(files, QList<QByteArray>{"a.txt"});
    QCOMPARE(subs, QList<QByteArray>{"sub"});

    submodules.clear();
    // Removing the only submodule row turns hasSubmoduleChanges off with one signal.
    model.removeDiff("sub");
    QCOMPARE(submodules.count(), 1);
    QVERIFY(!model.hasSubmoduleChanges());
}

// clear() returns only when the running reader has completed; nothing of the old read is left.
void tst_DiffModel::clearWhileReading()
{
    Repo repo;
    // Fifty files of 2000 lines each make the git read long enough to still be running when
    // clear() is called.
    for (int i = 0; i < 50; ++i)
        TestSandbox::writeFile(repo.path + QStringLiteral("/f%1.txt").arg(i), QByteArray(2000, 'x').replace('x', "line\n"));
    repo.git(QStringLiteral("add -A"));
    repo.git(QStringLiteral("commit -q -m files"));
    repo.sh(QStringLiteral("for f in f*.txt; do echo changed >> $f; done"));

    DiffModel model;
    QAbstractItemModelTester tester(&model);
    model.clear(gitDiffReader(repo.path, {}));
    QSignalSpy finished(&model, &DiffModel::readingDiffFinished);
    model.startReadingDiff();
    QVERIFY(model.busy());

    HeldReader next;
    // clear() returns only after the running read has reported its end: finished fired once, no
    // rows are left, and the new content is not yet complete.
    model.clear(next.function());
    QCOMPARE(finished.count(), 1);
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.completed());
    // The view has asked for the new content at once.
    QCOMPARE(next.calls, 1);
    QVERIFY(model.busy());
    next.done(true);
    QVERIFY(model.completed());
    QVERIFY(!model.busy());
}

// A second clear() made while the first one waits wins; the first returns without undoing it.
void tst_DiffModel::clearAgainWhileWaiting()
{
    DiffModel model;
    QAbstractItemModelTester tester(&model);
    HeldReader running;
    model.clear(running.function());
    model.startReadingDiff();

    HeldReader older;
    HeldReader newer;
    // Should the first clear() wait for the reader the second one installed, this ends the
    // wait and the test fails instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [&] {
        if (newer.done)
            newer.done(true);
    });
    watchdog.start(10000);
    bool innerReturned = false;
    // Runs from the event loop while the outer clear() waits: it installs newer, schedules the end
    // of the running read, and returns before the outer clear() does.
    QTimer::singleShot(0, &model, [&] {
        // Ending the running read lets both waiting clear() calls return.
        QTimer::singleShot(0, &model, [&] { running.done(true); });
        model.clear(newer.function());
        innerReturned = true;
    });
    model.clear(older.function());
    QVERIFY(innerReturned);
    // The outer clear() did not replace newer with older, so the start calls only newer.
    model.startReadingDiff();
    QCOMPARE(newer.calls, 1);
    QCOMPARE(older.calls, 0);
    QVERIFY(model.busy());
}

void tst_DiffModel::staleCompletionIgnored()
{
    DiffModel model;
    QAbstractItemModelTester tester(&model);
    HeldReader first;
    model.clear(first.function());
    model.startReadingDiff();
    // A copy of the first done callback is kept to call it again after the model has moved on.
    const std::function<void(bool)> firstDone = first.done;
    firstDone(true);
    QVERIFY(model.completed());

    HeldReader second;
    model.clear(second.function());
    model.startReadingDiff();
    QSignalSpy finished(&model, &DiffModel::readingDiffFinished);
    firstDone(true); // a faulty reader reports twice, after the model moved on
    QVERIFY(model.busy());
    QVERIFY(!model.completed());
    QCOMPARE(finished.count(), 0);
    second.done(true);
    // A second report after completion is ignored, so finished stays at one.
    second.done(false);
    QCOMPARE(finished.count(), 1);
}

// A receiver that re-arms the model as soon as it completes must not wait for itself.
void tst_DiffModel::clearFromCompletion()
{
    // QPointer shows whether the watchdog had to delete the model.
    QPointer<DiffModel> model = new DiffModel;
    // The tester is a child of the model and is destroyed with it.
    new QAbstractItemModelTester(model, model);
    HeldReader first;
    model->clear(first.function());
    model->startReadingDiff();
    HeldReader next;
    bool cleared = false;
    // Calls clear() from inside the completion signal, while the first read is still finishing.
    connect(model, &DiffModel::completedChanged, model, [&] {
        if (model->completed()) {
            model->clear(next.function());
            cleared = true;
        }
    });
    // Should clear() wait after all, this ends its wait, and the test fails instead of hanging.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [&] { delete model.data(); });
    watchdog.start(10000);
    first.done(true);
    // The model is still alive, so the watchdog did not fire and clear() did not wait.
    QVERIFY(model);
    QVERIFY(cleared);
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(next.calls, 1); // the view asked for the new content
    QVERIFY(model->busy());
    delete model.data();
}

void tst_DiffModel::destroyedWhileReading()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "a\n", QStringLiteral("a"));
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "A\n");

    // A git run of the model's own goes with it.
    auto* model = new DiffModel;
    new QAbstractItemModelTester(model, model);
    model->clear(gitDiffReader(repo.path, {}));
    model->startReadingDiff();
    QVERIFY(model->busy());
    delete model;
    // Lets queued events run after the deletion, so any late delivery from the stopped git run
    // happens inside the test.
    QTest::qWait(0);

    // A reader that outlives the model reports to nobody.
    HeldReader held;
    model = new DiffModel;
    new QAbstractItemModelTester(model, model);
    model->clear(held.function());
    model->startReadingDiff();
    delete model;
    // The reader's report arrives after the model is gone and must reach nothing.
    held.done(true);
}

void tst_DiffModel::destroyedWhileClearWaits()
{
    HeldReader held;
    QPointer<DiffModel> model = new DiffModel;
    new QAbstractItemModelTester(model, model);
    model->clear(held.function());
    model->startReadingDiff();
    QObject context;
    // The deletion runs from the event loop that clear() keeps running while it waits for held;
    // the timer's context is not the model, so it survives the deletion.
    QTimer::singleShot(0, &context, [&] { delete model.data(); });
    HeldReader never;
    model->clear(never.function()); // returns when the model is gone
    QVERIFY(!model);
    // The held reader ends after the model is gone, and the second reader was never called.
    held.done(true);
    QCOMPARE(never.calls, 0);
}

QTEST_GUILESS_MAIN(tst_DiffModel)
#include "tst_diffmodel.moc"
