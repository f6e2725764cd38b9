/*
 * Tests LogModel, which fills a one-column list model with git's log of a revision in batches of
 * 100 rows and adds per-row ref lists, merge texts, lazily read diffs, update marks against an
 * upstream and search highlighting. Each test builds a temporary repository with HistoryFixture,
 * starts a read with startReadRepository and then waits with the QTRY macros for `finished` or
 * `complete()`. A QAbstractItemModelTester, where one is attached, calls fetchMore whenever the
 * model can fetch more, so the read runs to its end. Without a tester, more rows arrive only on
 * explicit fetchMore or startManualFetchMore calls. cleanup runs pending deferred deletions so
 * that objects one test released are destroyed before the next test starts.
 */
#include "diffmodel.h"
#include "filediffinterface.h"
#include "historyfixture.h"
#include "logmodel.h"
#include "qmlsharedobject.h"
#include "reflist.h"
#include "refsprovider.h"

#include <QAbstractItemModelTester>
#include <QJSEngine>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <git2.h>

#include <memory>

using HistoryFixture::Repo;
using HistoryFixture::addCommits;

namespace {

// Milliseconds for every QTRY wait. A QTRY macro returns as soon as its condition holds, so this
// large ceiling only costs time when a check fails.
constexpr int timeout = 30000;

// What a view saw at each `finished`: the rows and whether it could ask for more.
using Progress = QList<QPair<int, bool>>;

// Expected row order, newest commit first, one id per line. trimmed drops git's final newline so
// that split does not leave an empty last element, and comparing this list with ids() checks that
// the model keeps git's order.
QList<QByteArray> revList(const Repo& repo, const QString& revision)
{
    return repo.git(QStringLiteral("rev-list ") + revision).trimmed().split('\n');
}

// Commit ids in row order, read through commitView rather than data(), so the comparison checks
// the stored commits themselves.
QList<QByteArray> ids(const LogModel& model)
{
    QList<QByteArray> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.commitView(row)->commit.id;
    return out;
}

// Reads a role at column 0 of a row and returns it as a string; the model has a single column.
QString text(const LogModel& model, int row, LogModel::Roles role)
{
    return model.data(model.index(row, 0), role).toString();
}

// The RoleShadow flag for each row in order, which updateMarks compares with its expected list.
QList<bool> shadows(const LogModel& model)
{
    QList<bool> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row, 0), LogModel::RoleShadow).toBool();
    return out;
}

// rowsInserted carries (parent, first, last). Only first and last are kept, so {0, 99} means rows
// 0 to 99 arrived in one signal.
QList<QPair<int, int>> spans(const QSignalSpy& inserted)
{
    QList<QPair<int, int>> out;
    for (const QList<QVariant>& signal : inserted)
        out << qMakePair(signal.at(1).toInt(), signal.at(2).toInt());
    return out;
}

// The RoleRefs value carries a QObject pointer. The test takes ownership of it and deletes it at
// scope end; if the cast fails, the result is null, and the caller checks for that with QVERIFY.
std::unique_ptr<QMLSharedObject> takeHolder(const QVariant& value)
{
    return std::unique_ptr<QMLSharedObject>(qobject_cast<QMLSharedObject*>(value.value<QObject*>()));
}

// Paths of the diff's files in row order, decoded from UTF-8.
QStringList fileNames(DiffModel* model)
{
    QStringList out;
    for (int row = 0; row < model->rowCount(); ++row)
        out << QString::fromUtf8(model->diff(row)->path());
    return out;
}

} // namespace

// Each private slot is one Qt Test case. The _data slots feed their matching test one row at a
// time, and cleanup runs after every case.
class tst_LogModel : public QObject
{
    Q_OBJECT
private slots:
    // libgit2 is initialised once before any case runs and shut down once after the last one.
    void initTestCase() { git_libgit2_init(); }
    void cleanupTestCase() { git_libgit2_shutdown(); }
    // Runs pending deferred deletions so that QPointer checks in the next case cannot see objects
    // left over from this one.
    void cleanup() { HistoryFixture::flushDeferredDeletes(); }

    void batchesOnDemand();
    void viewReadsEverything();
    void historySizes_data();
    void historySizes();
    void manualFetchMore();
    void refsOnRows();
    void mergesAndOctopus();
    void updateMarks_data();
    void updateMarks();
    void diffReadOnOpenReleasedOnClose();
    void reloadWhileReading_data();
    void reloadWhileReading();
    void readErrors();
    void search();
};

// No tester here: it asks for more on every change, as a view scrolled to the end would, and
// this test shows what happens when nobody asks.
void tst_LogModel::batchesOnDemand()
{
    // 1300 commits make 13 full batches, so the last batch is full and a further read is needed to
    // learn that the log has ended.
    Repo repo;
    addCommits(repo, "main", 1300);
    LogModel model(nullptr, nullptr);
    QSignalSpy finished(&model, &LogModel::finished);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reading(&model, &LogModel::readingChanged);
    QVERIFY(!model.canFetchMore(QModelIndex()));

    // `reading` turns true at once, before any row exists.
    model.startReadRepository(repo.pathBytes, "main");
    QVERIFY(model.reading());
    // The first batch of 100 arrives without any fetchMore call.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, timeout);
    QCOMPARE(model.rowCount(), 100);
    QVERIFY(!model.reading());
    // One readingChanged when the read starts and one when it stops.
    QCOMPARE(reading.count(), 2);
    QVERIFY(model.canFetchMore(QModelIndex()));

    // Git reads a little ahead and then stops; nothing more becomes a row unasked.
    QTRY_VERIFY_WITH_TIMEOUT(!model.gitRunning(), timeout);
    // Lets queued events run. The row count must stay at 100 even though git read past it.
    QTest::qWait(100);
    QCOMPARE(model.rowCount(), 100);
    QCOMPARE(finished.count(), 1);

    // 12 more batches, then one more read that finds nothing and ends the log.
    int expected = 1;
    // Each round asks for two batches, so `finished` should rise by 2. The cap at 14 stands for 13
    // batches of 100 plus one empty read. Traced: 3, 5, 7, 9, 11, 13, then min(15, 14) = 14 in the
    // seventh round, where only one read is left and it finds nothing.
    while (model.canFetchMore(QModelIndex())) {
        model.fetchMore(QModelIndex());
        model.fetchMore(QModelIndex()); // asked again before the batch came: two batches
        expected = qMin(expected + 2, 14);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), expected, timeout);
        QVERIFY(!model.reading());
    }
    QCOMPARE(finished.count(), 14);
    QVERIFY(model.complete());
    QCOMPARE(model.rowCount(), 1300);
    QCOMPARE(ids(model), revList(repo, QStringLiteral("main")));
    // 13 inserts, not 14: the final empty read inserts no rows.
    QCOMPARE(inserted.count(), 13);
    // Each batch is one contiguous span of 100 rows, appended in order.
    for (int batch = 0; batch < 13; ++batch)
        QCOMPARE(spans(inserted).at(batch), qMakePair(batch * 100, batch * 100 + 99));
    QVERIFY(!model.gitRunning());
}

// The tester asks for more on every change, so all 250 rows arrive as two full batches and a last
// one of 50, with no error text.
void tst_LogModel::viewReadsEverything()
{
    Repo repo;
    addCommits(repo, "main", 250);
    LogModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.startReadRepository(repo.pathBytes, "main");
    QTRY_VERIFY_WITH_TIMEOUT(model.complete(), timeout);
    QCOMPARE(ids(model), revList(repo, QStringLiteral("main")));
    QCOMPARE(spans(inserted), (QList<QPair<int, int>>{{0, 99}, {100, 199}, {200, 249}}));
    QVERIFY(!model.canFetchMore(QModelIndex()));
    QVERIFY(!model.reading());
    QVERIFY(model.errorOutput().isEmpty());
}

// Each Progress row lists what a view saw at each `finished` signal.
void tst_LogModel::historySizes_data()
{
    QTest::addColumn<int>("commits");
    QTest::addColumn<QString>("range");
    QTest::addColumn<Progress>("atFinished"); // rows, canFetchMore

    // Three commits exist, but main..main is empty: one read, no rows, nothing more to fetch.
    QTest::newRow("0 commits") << 3 << "main..main" << Progress{{0, false}};
    QTest::newRow("1 commit") << 1 << "main" << Progress{{1, false}};
    // A full first batch cannot tell the model that the log has ended, so a second read runs,
    // finds nothing and turns canFetchMore off.
    QTest::newRow("100 commits") << 100 << "main"
                                 << Progress{{100, true}, {100, false}};
    // The second read brings the single remaining commit and ends the log.
    QTest::newRow("101 commits") << 101 << "main"
                                 << Progress{{100, true}, {101, false}};
}

// Records rowCount and canFetchMore at every `finished` and compares the list with the expected
// one, then checks how many inserts happened and which update state is left.
void tst_LogModel::historySizes()
{
    QFETCH(int, commits);
    QFETCH(QString, range);
    QFETCH(Progress, atFinished);
    Repo repo;
    addCommits(repo, "main", commits);
    LogModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    Progress seen;
    // The lambda captures by reference; the model and `seen` both outlive every emission because
    // the test waits for completion before returning.
    connect(&model, &LogModel::finished, this, [&] {
        seen << qMakePair(model.rowCount(), model.canFetchMore(QModelIndex()));
    });
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    model.startReadRepository(repo.pathBytes, range.toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(model.complete(), timeout);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), atFinished.size(), timeout);
    QCOMPARE(seen, atFinished);
    // A read that finds nothing inserts nothing.
    QCOMPARE(inserted.count(), commits > 100 ? 2 : (atFinished.first().first > 0 ? 1 : 0));
    QVERIFY(model.errorOutput().isEmpty());
    // Marking is off here, as in updateMarks' last row, so a non-empty log reports HasDiverged and
    // an empty one stays Unknown.
    QCOMPARE(model.canUpdate(), atFinished.last().first > 0 ? LogModel::UpdateStateHasDiverged
                                                            : LogModel::UpdateStateUnknown);
}

// With a manual limit set, the model stops offering canFetchMore at that row count even though the
// tester keeps asking, and it waits for startManualFetchMore.
void tst_LogModel::manualFetchMore()
{
    Repo repo;
    addCommits(repo, "main", 250);
    LogModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model); // asks for more whenever it can
    QSignalSpy manual(&model, &LogModel::manualFetchMoreChanged);
    // The change signal fires on the call itself, yet the getter stays false until a read actually
    // reaches 100 rows.
    model.setManualFetchMore(100);
    QCOMPARE(manual.count(), 1);
    QVERIFY(!model.manualFetchMore());

    model.startReadRepository(repo.pathBytes, "main");
    QTRY_VERIFY_WITH_TIMEOUT(model.manualFetchMore(), timeout);
    QCOMPARE(model.rowCount(), 100);
    // canFetchMore is off, so the tester cannot pull more rows; the wait shows that none come on
    // their own.
    QVERIFY(!model.canFetchMore(QModelIndex()));
    QTest::qWait(100);
    QCOMPARE(model.rowCount(), 100);

    // Each startManualFetchMore brings one more batch: 200 rows, still manual. The next call
    // reaches the end at 250, and the manual flag clears.
    model.startManualFetchMore();
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 200, timeout);
    QTRY_VERIFY_WITH_TIMEOUT(!model.reading(), timeout);
    QVERIFY(model.manualFetchMore());
    model.startManualFetchMore();
    QTRY_VERIFY_WITH_TIMEOUT(model.complete(), timeout);
    QCOMPARE(model.rowCount(), 250);
    QVERIFY(!model.manualFetchMore());
    QCOMPARE(ids(model), revList(repo, QStringLiteral("main")));
}

void tst_LogModel::refsOnRows()
{
    Repo repo;
    // addCommits returns the id of the commit it made last, so three calls give three single
    // commits in order.
    const QByteArray first = addCommits(repo, "main", 1);
    const QByteArray second = addCommits(repo, "main", 1);
    const QByteArray tip = addCommits(repo, "main", 1);
    // Refs on the tip are main, origin/main and tag v1.0; the first commit gets branch `old`; the
    // middle commit has none.
    repo.git(QStringLiteral("update-ref refs/remotes/origin/main ") + QString::fromLatin1(tip));
    repo.git(QStringLiteral("tag -a -m release v1.0 ") + QString::fromLatin1(tip));
    repo.git(QStringLiteral("branch old ") + QString::fromLatin1(first));
    RefsProvider provider;
    // The provider must hold the refs before the model reads, because rows take their lists from
    // it.
    provider.setRefs(HistoryFixture::readRefs(repo), repo.pathBytes);

    LogModel model(&provider, nullptr);
    QAbstractItemModelTester tester(&model);
    model.startReadRepository(repo.pathBytes, "main");
    QTRY_VERIFY_WITH_TIMEOUT(model.complete(), timeout);
    QCOMPARE(ids(model), (QList<QByteArray>{tip, second, first}));

    // The row's own list, handed to the interface in a holder.
    std::unique_ptr<QMLSharedObject> holder = takeHolder(model.data(model.index(0, 0), LogModel::RoleRefs));
    QVERIFY(holder);
    QCOMPARE(holder->kind(), QMLSharedObject::KindRefList);
    auto* tipRefs = qobject_cast<RefList*>(holder->object());
    QVERIFY(tipRefs);
    // The holder wraps the very RefList the model keeps for row 0, not a copy.
    QCOMPARE(tipRefs, model.refList(0).data());
    QAbstractItemModelTester refsTester(tipRefs);
    // rowCount is 2 while refs() lists three names, and canExpand reports that there are more than
    // are shown.
    QVERIFY(tipRefs->canExpand());
    QCOMPARE(tipRefs->rowCount(), 2);
    QStringList names;
    for (const Ref& ref : tipRefs->refs())
        names << ref.displayName();
    QCOMPARE(names, (QStringList{"main", "origin/main", "v1.0"}));
    QCOMPARE(model.refList(1)->count(), 0);
    QCOMPARE(model.refList(2)->refs().first().name(), QByteArray("old"));
    // Row 3 does not exist, so no list is returned.
    QVERIFY(!model.refList(3));

    // A branch that moved shows on its new commit only; the lists the rows had are refilled.
    QPointer<RefList> middle = model.refList(1).data();
    repo.git(QStringLiteral("branch -f old ") + QString::fromLatin1(second));
    provider.setRefs(HistoryFixture::readRefs(repo), repo.pathBytes);
    // After setRefs, the same list object stays on row 1 and is refilled in place. Row 2 empties,
    // and count on the tip list gives all three refs.
    QCOMPARE(model.refList(1).data(), middle.data());
    QCOMPARE(middle->count(), 1);
    QCOMPARE(middle->refs().first().name(), QByteArray("old"));
    QCOMPARE(model.refList(2)->count(), 0);
    QCOMPARE(tipRefs->count(), 3);
}

void tst_LogModel::mergesAndOctopus()
{
    Repo repo;
    const QString dir = repo.path;
    // A root commit on main adds file `a`; each side branch then starts from it and adds its own
    // file.
    const QByteArray root = RepoFixture::commitFile(dir, QStringLiteral("a"), "a\n", QStringLiteral("root"));
    for (const QString& side : {QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}) {
        repo.git(QStringLiteral("checkout -q -b side-%1 main").arg(side));
        RepoFixture::commitFile(dir, side, side.toUtf8() + "\n", QStringLiteral("add ") + side);
    }
    repo.git(QStringLiteral("checkout -q main"));
    // --no-ff forces a two-parent merge even though side-b could be fast-forwarded.
    repo.git(QStringLiteral("merge -q --no-ff -m two side-b"));
    const QByteArray merge = repo.id(QStringLiteral("HEAD"));
    // Merging two branches at once makes a three-parent commit: merge, side-c, side-d.
    repo.git(QStringLiteral("merge -q -m octopus side-c side-d"));
    const QByteArray octopus = repo.id(QStringLiteral("HEAD"));

    LogModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    model.startReadRepository(repo.pathBytes, "main");
    QTRY_VERIFY_WITH_TIMEOUT(model.complete(), timeout);
    const QList<QByteArray> rows = ids(model);
    const int octopusRow = rows.indexOf(octopus);
    const int mergeRow = rows.indexOf(merge);
    const int rootRow = rows.indexOf(root);
    QVERIFY(octopusRow >= 0 && mergeRow >= 0 && rootRow >= 0);

    const Commit& octopusCommit = model.commitView(octopusRow)->commit;
    QCOMPARE(octopusCommit.parents.size(), 3);
    QCOMPARE(octopusCommit.parents.first(), merge);
    // RoleMerge lists the parents' 8-character id prefixes in parent order.
    QCOMPARE(text(model, octopusRow, LogModel::RoleMerge),
             QStringLiteral("Merge of %1 %2 %3")
                 .arg(QString::fromLatin1(merge.left(8)),
                      QString::fromLatin1(repo.id(QStringLiteral("side-c")).left(8)),
                      QString::fromLatin1(repo.id(QStringLiteral("side-d")).left(8))));
    const QString mergeText = QStringLiteral("Merge of %1 %2")
                                  .arg(QString::fromLatin1(root.left(8)),
                                       QString::fromLatin1(repo.id(QStringLiteral("side-b")).left(8)));
    QCOMPARE(text(model, mergeRow, LogModel::RoleMerge), mergeText);
    // The root has no parents, so its merge text is empty.
    QCOMPARE(text(model, rootRow, LogModel::RoleMerge), QString());

    QSignalSpy diffRead(&model, &LogModel::diffModelChanged);
    // Each call returns a holder at once, owned by the test; the diffs are read in the background.
    std::unique_ptr<QMLSharedObject> octopusDiff(model.startLazyReadDiff(octopusRow));
    std::unique_ptr<QMLSharedObject> mergeDiff(model.startLazyReadDiff(mergeRow));
    std::unique_ptr<QMLSharedObject> rootDiff(model.startLazyReadDiff(rootRow));
    // One diffModelChanged per finished diff, so three means all three reads are done.
    QTRY_COMPARE_WITH_TIMEOUT(diffRead.count(), 3, timeout);
    // An octopus shows nothing; a merge what it brought against its first parent; a root
    // commit everything against the empty tree.
    QCOMPARE(fileNames(model.diffModel(octopusRow).data()), QStringList());
    QVERIFY(model.diffModel(octopusRow)->completed());
    QCOMPARE(fileNames(model.diffModel(mergeRow).data()), QStringList{"b"});
    QCOMPARE(fileNames(model.diffModel(rootRow).data()), QStringList{"a"});
    // Once the merge's diff is read, its text gains which two commits the diff compares: first
    // parent to merge.
    QCOMPARE(text(model, mergeRow, LogModel::RoleMerge),
             mergeText + QStringLiteral(": Diff %1 to %2")
                             .arg(QString::fromLatin1(root.left(8)), QString::fromLatin1(merge.left(8))));
    // No diff part for more than two parents.
    QVERIFY(!text(model, octopusRow, LogModel::RoleMerge).contains(QStringLiteral("Diff")));
}

// The repository has two base commits on main. `shadow` gives RoleShadow for each row of the
// origin/main log, newest first.
void tst_LogModel::updateMarks_data()
{
    QTest::addColumn<int>("headCommits");     // on the common base of two commits
    QTest::addColumn<int>("upstreamCommits"); // likewise
    QTest::addColumn<bool>("headOnUpstream"); // HEAD is a commit of the upstream's history
    QTest::addColumn<bool>("mark");
    QTest::addColumn<LogModel::UpdateState>("state");
    QTest::addColumn<QList<bool>>("shadow");

    // HEAD is the base, the upstream is two commits ahead.
    QTest::newRow("upstream ahead") << 0 << 2 << true << true << LogModel::UpdateStateCanUpdate
                                    << QList<bool>{false, false, true, true};
    // HEAD is two commits ahead of the upstream, which is the base: HEAD has all of it.
    QTest::newRow("upstream behind") << 2 << 0 << false << true << LogModel::UpdateStateCanPush
                                     << QList<bool>{true, true};
    // Both sides added commits after the base; no row is shadowed.
    QTest::newRow("diverged") << 1 << 2 << false << true << LogModel::UpdateStateHasDiverged
                              << QList<bool>{false, false, false, false};
    // The upstream is HEAD itself: both rows are shadowed and there is nothing new.
    QTest::newRow("up to date") << 0 << 0 << true << true << LogModel::UpdateStateNoNewChanges
                                << QList<bool>{true, true};
    // Only the main log marks commits.
    QTest::newRow("not the main log") << 0 << 2 << true << false
                                      << LogModel::UpdateStateHasDiverged
                                      << QList<bool>{false, false, false, false};
}

// Builds the branch layout of the row, reads origin/main's log and checks the update state, the
// shadows and how often canUpdateChanged fires.
void tst_LogModel::updateMarks()
{
    QFETCH(int, headCommits);
    QFETCH(int, upstreamCommits);
    QFETCH(bool, headOnUpstream);
    QFETCH(bool, mark);
    QFETCH(LogModel::UpdateState, state);
    QFETCH(QList<bool>, shadow);
    Repo repo;
    const QByteArray base = addCommits(repo, "main", 2);
    // Without upstream commits, origin/main points at the base itself.
    const QByteArray upstream = upstreamCommits ? addCommits(repo, "upstream", upstreamCommits, base, "up")
                                                : base;
    if (headCommits)
        addCommits(repo, "main", headCommits, base, "mine");
    // The log read is of origin/main, which is set here by update-ref rather than by any fetch.
    repo.git(QStringLiteral("update-ref refs/remotes/origin/main ") + QString::fromLatin1(upstream));

    LogModel model(nullptr, nullptr);
    model.setMarkUpdateCommits(mark);
    QAbstractItemModelTester tester(&model);
    QSignalSpy canUpdate(&model, &LogModel::canUpdateChanged);
    QCOMPARE(model.canUpdate(), LogModel::UpdateStateUnknown);
    model.startReadRepository(repo.pathBytes, "origin/main");
    QTRY_VERIFY_WITH_TIMEOUT(model.complete(), timeout);
    QCOMPARE(ids(model).contains(repo.id(QStringLiteral("HEAD"))), headOnUpstream);
    QCOMPARE(model.canUpdate(), state);
    // canUpdateChanged fires exactly once per completed read, going from Unknown to the final
    // state.
    QCOMPARE(canUpdate.count(), 1);
    QCOMPARE(shadows(model), shadow);

    // Without an upstream there is nothing to compare.
    model.clearNoRemote();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.canUpdate(), LogModel::UpdateStateNoRemote);
    QCOMPARE(canUpdate.count(), 2);
    model.startReadRepository(repo.pathBytes, "origin/main");
    // Starting a new read resets the state to Unknown before any row arrives.
    QCOMPARE(model.canUpdate(), LogModel::UpdateStateUnknown);
    QTRY_VERIFY_WITH_TIMEOUT(model.complete(), timeout);
    QCOMPARE(model.canUpdate(), state);
}

void tst_LogModel::diffReadOnOpenReleasedOnClose()
{
    Repo repo;
    addCommits(repo, "main", 3);
    // Declared before the model, so it is destroyed after it.
    QJSEngine engine; // outlives the model, which holds the callback until it is called
    LogModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    model.startReadRepository(repo.pathBytes, "main");
    QTRY_VERIFY_WITH_TIMEOUT(model.complete(), timeout);
    QVERIFY(!model.diffModel(1));

    // The callback increments a JS global, which lets the test count calls from C++.
    engine.globalObject().setProperty(QStringLiteral("calls"), 0);
    const QJSValue callback = engine.evaluate(QStringLiteral("(function() { calls += 1; })"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy diffRead(&model, &LogModel::diffModelChanged);
    // The holder comes back at once with the row's DiffModel, while the read runs in the
    // background. The row turns busy, and a single dataChanged names only RoleBusy.
    std::unique_ptr<QMLSharedObject> holder(model.startLazyReadDiffAfter(1, callback));
    QCOMPARE(holder->kind(), QMLSharedObject::KindDiffModel);
    QPointer<DiffModel> diff = qobject_cast<DiffModel*>(holder->object());
    QVERIFY(diff);
    QCOMPARE(diff.data(), model.diffModel(1).data());
    QVERIFY(model.data(model.index(1, 0), LogModel::RoleBusy).toBool());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(2).value<QVector<int>>(), QVector<int>{LogModel::RoleBusy});

    QTRY_COMPARE_WITH_TIMEOUT(diffRead.count(), 1, timeout);
    // The signal carries the row whose diff finished.
    QCOMPARE(diffRead.at(0).at(0).toInt(), 1);
    QVERIFY(!model.data(model.index(1, 0), LogModel::RoleBusy).toBool());
    QVERIFY(diff->completed());
    QCOMPARE(fileNames(diff), QStringList{"file"});
    // The callback ran exactly once, after the read.
    QCOMPARE(engine.globalObject().property(QStringLiteral("calls")).toInt(), 1);
    // Only row 1 was read.
    QVERIFY(!model.diffModel(0) && !model.diffModel(2));

    // Asked again: the same diff, no second read, no second call.
    std::unique_ptr<QMLSharedObject> again(model.startLazyReadDiffAfter(1, callback));
    // A second request returns the same DiffModel; no new read starts and the callback is not
    // called again.
    QCOMPARE(again->object(), diff.data());
    QTest::qWait(50);
    QCOMPARE(diffRead.count(), 1);
    QCOMPARE(engine.globalObject().property(QStringLiteral("calls")).toInt(), 1);

    // Setting RoleOpen emits dataChanged naming only that role.
    model.setRoleData(1, LogModel::RoleOpen, true);
    QVERIFY(model.data(model.index(1, 0), LogModel::RoleOpen).toBool());
    QCOMPARE(changed.last().at(2).value<QVector<int>>(), QVector<int>{LogModel::RoleOpen});

    // Closing lets the diff go; it lives on while the interface holds it.
    model.setRoleData(1, LogModel::RoleOpen, false);
    // Closing makes the model drop its reference: diffModel(1) becomes null.
    QVERIFY(!model.data(model.index(1, 0), LogModel::RoleOpen).toBool());
    QVERIFY(!model.diffModel(1));
    QVERIFY(changed.last().at(2).value<QVector<int>>().contains(LogModel::RoleOpen));
    // Flushed before the holders go, to show that the model's release alone does not delete a diff
    // still held elsewhere.
    HistoryFixture::flushDeferredDeletes();
    QVERIFY(diff);
    holder.reset();
    again.reset();
    HistoryFixture::flushDeferredDeletes();
    // Both holders gone and deletions flushed: the DiffModel is destroyed.
    QVERIFY(!diff);

    // Opened again, it is read again.
    std::unique_ptr<QMLSharedObject> reopened(model.startLazyReadDiff(1));
    // A new request after release starts a fresh read, which the second diffModelChanged confirms.
    QVERIFY(reopened->valid());
    QTRY_COMPARE_WITH_TIMEOUT(diffRead.count(), 2, timeout);
    QCOMPARE(fileNames(model.diffModel(1).data()), QStringList{"file"});

    // Only rows 0 to 2 exist. Row 3 still yields a holder object, but an invalid one.
    std::unique_ptr<QMLSharedObject> missing(model.startLazyReadDiff(3));
    QVERIFY(!missing->valid());
}

// Where the first read is when the second one replaces it.
void tst_LogModel::reloadWhileReading_data()
{
    QTest::addColumn<int>("stage");
    QTest::newRow("before git wrote anything") << 0;
    QTest::newRow("after the first batch, git reading ahead") << 1;
    QTest::newRow("while a later batch is read") << 2;
    // Two starts back to back before the final one.
    QTest::newRow("twice in a row") << 3;
}

// A read started while another runs replaces it: none of the old rows show up, the new read
// runs to its end and says so once.
void tst_LogModel::reloadWhileReading()
{
    // The `other` branch has its own root and seven commits, so its log shares no row with main's.
    QFETCH(int, stage);
    Repo repo;
    addCommits(repo, "main", 1300);
    addCommits(repo, "other", 7, QByteArray(), "other", "Other");
    LogModel model(nullptr, nullptr);
    QSignalSpy finished(&model, &LogModel::finished);
    model.startReadRepository(repo.pathBytes, "main");
    // Stages 1 and up wait until the first batch of main has arrived.
    if (stage >= 1) {
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, timeout);
    }
    if (stage == 2) {
        // Git stops ahead of the views; once they have used up what it read, a new one starts.
        QTRY_VERIFY_WITH_TIMEOUT(!model.gitRunning(), timeout);
        // Each fetchMore first uses up rows git already read ahead. Those come without git
        // running, and the test waits for their `finished` and asks again. The loop stops at the
        // first request that has to restart git, so the reload hits a running process.
        for (;;) {
            model.fetchMore(QModelIndex());
            QVERIFY(model.reading());
            if (model.gitRunning())
                break;
            const int batches = finished.count();
            QTRY_COMPARE_WITH_TIMEOUT(finished.count(), batches + 1, timeout);
        }
    }
    // A second start of main right away, so two reads are replaced in a row.
    if (stage == 3)
        model.startReadRepository(repo.pathBytes, "main");

    // Attached only now, because before this the tester's fetchMore calls would have driven main's
    // read to its end and undone the staging.
    QAbstractItemModelTester tester(&model);
    const int before = finished.count();
    model.startReadRepository(repo.pathBytes, "other");
    // The old rows are cleared synchronously when the new read starts.
    QCOMPARE(model.rowCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(model.complete(), timeout);
    // Exactly one `finished` for the new read, and none arrives late from the replaced one.
    QCOMPARE(finished.count(), before + 1);
    QTest::qWait(100);
    QCOMPARE(finished.count(), before + 1);
    QCOMPARE(ids(model), revList(repo, QStringLiteral("other")));
    // The newest commit on `other` is titled "Other 7".
    QCOMPARE(text(model, 0, LogModel::RoleTitle), QStringLiteral("Other 7"));
    QVERIFY(!model.reading());
    QVERIFY(!model.gitRunning());
}

void tst_LogModel::readErrors()
{
    Repo repo;
    addCommits(repo, "main", 3);
    LogModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    QSignalSpy finished(&model, &LogModel::finished);
    QSignalSpy update(&model, &LogModel::update);

    // A bad revision still ends with one `finished`; git's error text, naming the revision, is
    // kept in errorOutput.
    model.startReadRepository(repo.pathBytes, "no-such-branch");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, timeout);
    QVERIFY2(model.errorOutput().contains("no-such-branch"), model.errorOutput().constData());
    QCOMPARE(model.rowCount(), 0);
    QVERIFY(!model.reading());
    QVERIFY(!model.canFetchMore(QModelIndex()));

    // The next read does not carry the last one's error.
    model.startReadRepository(repo.pathBytes, "main");
    // The error is cleared as soon as the next read starts, not when it finishes.
    QVERIFY(model.errorOutput().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, timeout);
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(model.errorOutput().isEmpty());

    // Git cannot even start in a folder that is gone: said at once, and not reading any more.
    update.clear();
    // A missing working folder fails at once: `finished` is already 3 with no wait, one update
    // signal fires and the message is fixed.
    model.startReadRepository(repo.pathBytes + "/gone", "main");
    QCOMPARE(finished.count(), 3);
    QCOMPARE(update.count(), 1);
    QCOMPARE(model.errorOutput(), QByteArray("Failed to start git"));
    QVERIFY(!model.reading());
    QCOMPARE(model.rowCount(), 0);
    // The model stays usable after that failure.
    model.startReadRepository(repo.pathBytes, "main");
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 3, timeout);
}

void tst_LogModel::search()
{
    Repo repo;
    addCommits(repo, "main", 3);
    // The newest commit, row 0, gets a title containing markup characters; rows 1 to 3 are "Commit
    // 3" to "Commit 1".
    addCommits(repo, "main", 1, QByteArray(), "file", "Fix x<y");
    LogModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    model.startReadRepository(repo.pathBytes, "main");
    QTRY_VERIFY_WITH_TIMEOUT(model.complete(), timeout);
    QCOMPARE(text(model, 0, LogModel::RoleTitle), QStringLiteral("Fix x<y 1"));
    // Texts, which the interface shows as they are (a byte array would reach it as a buffer).
    for (int role : {LogModel::RoleCommitIdShort, LogModel::RoleTitle, LogModel::RoleAuthorDate,
                     LogModel::RoleAuthorDateISO, LogModel::RoleAuthor, LogModel::RoleBody,
                     LogModel::RoleMerge})
        QCOMPARE(model.data(model.index(0, 0), role).userType(), int(QMetaType::QString));
    // Author is name and address in one string.
    QCOMPARE(text(model, 0, LogModel::RoleAuthor), QStringLiteral("Test User <test@example.org>"));
    QCOMPARE(text(model, 0, LogModel::RoleCommitIdShort), QString::fromLatin1(repo.id(QStringLiteral("main")).left(8)));
    // The ISO role is the author date's date part only.
    QCOMPARE(text(model, 0, LogModel::RoleAuthorDateISO),
             model.commitView(0)->commit.authorDate.date().toString(Qt::ISODate));
    QCOMPARE(text(model, 2, LogModel::RoleTitle), QStringLiteral("Commit 2"));
    QCOMPARE(text(model, 2, LogModel::RoleBody).trimmed(), QStringLiteral("Body of Commit 2"));

    // Reads RoleOpen of a row as a bool.
    auto open = [&model](int row) { return model.data(model.index(row, 0), LogModel::RoleOpen).toBool(); };
    // The user opened row 3 before searching.
    model.setRoleData(3, LogModel::RoleOpen, true);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // Returns the first matching row. The match is wrapped in bold in both title and body, the row
    // is opened and its diff is started, all with one dataChanged. Row 1 ("Commit 3") does not
    // contain the whole phrase and stays plain.
    QCOMPARE(model.search(QStringLiteral("Commit 2")), 2);
    QCOMPARE(text(model, 2, LogModel::RoleTitle), QStringLiteral("<b>Commit 2</b>"));
    QCOMPARE(text(model, 2, LogModel::RoleBody).trimmed(), QStringLiteral("Body of <b>Commit 2</b>"));
    QVERIFY(open(2));
    QVERIFY(model.diffModel(2));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(text(model, 1, LogModel::RoleTitle), QStringLiteral("Commit 3"));

    // Stepping through the matches.
    QCOMPARE(model.search(QStringLiteral("Commit"), 0), 1);
    QCOMPARE(model.search(QStringLiteral("Commit"), 1), 2);
    QCOMPARE(model.search(QStringLiteral("Commit"), 5), 3);
    // Every match is opened, but row 0, which does not match, is not.
    QVERIFY(open(1) && open(2) && open(3) && !open(0));
    // Every match's diff is read, a few at a time.
    QTRY_VERIFY_WITH_TIMEOUT(model.diffModel(1) && model.diffModel(1)->completed()
                                 && model.diffModel(2)->completed() && model.diffModel(3)->completed(),
                             timeout);
    // No row is still busy once its diff has been read.
    QTRY_VERIFY(!model.data(model.index(1, 0), LogModel::RoleBusy).toBool());

    // Markup of the message itself is shown as text.
    QCOMPARE(model.search(QStringLiteral("x<y")), 0);
    // The message's own `<` is escaped to &lt; inside the bold, so it shows as text.
    QCOMPARE(text(model, 0, LogModel::RoleTitle), QStringLiteral("Fix <b>x&lt;y</b> 1"));
    // By commit id.
    const QByteArray oldest = model.commitView(3)->commit.id;
    // Ten characters from the middle of the oldest commit's id find its row.
    QCOMPARE(model.search(QString::fromLatin1(oldest.mid(3, 10))), 3);

    // A row the search opened closes with the next search, unless the user took it over.
    QCOMPARE(model.search(QStringLiteral("Commit")), 1);
    // Row 2 is now treated as opened by the user.
    model.setOpenExplicit(2);
    // An empty search matches nothing, removes highlighting and closes rows only the search
    // opened, releasing their diffs; rows 2 and 3 stay open.
    QCOMPARE(model.search(QString()), -1);
    QVERIFY(!open(1));
    QVERIFY(!model.diffModel(1));
    QVERIFY(open(2));
    QVERIFY(open(3)); // opened by the user before any search
    QCOMPARE(text(model, 2, LogModel::RoleTitle), QStringLiteral("Commit 2"));
    QCOMPARE(model.search(QStringLiteral("nothing like it")), -1);
}

QTEST_GUILESS_MAIN(tst_LogModel)
#include "tst_logmodel.moc"
