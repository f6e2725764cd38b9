/*
 * Tests BranchListModel over repositories built with git fast-import, where each commit is dated
 * one second after the one before. The rows come either from reference names, sorted as given, by
 * date or by name, or from open branches grouped by commit with each branch's base. Opening a row
 * builds its log; opening its diff builds a diff model since the base. Only one row is open at a
 * time, and the others are marked collapsed. libgit2 is initialised around the whole run, and
 * deferred deletes are flushed after each test so that objects released with deleteLater() are
 * gone.
 */
#include "branchlistmodel.h"
#include "diffmodel.h"
#include "filediffinterface.h"
#include "historyfixture.h"
#include "logmodel.h"
#include "qmlsharedobject.h"
#include "refsprovider.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <git2.h>

#include <memory>

using HistoryFixture::Repo;
using HistoryFixture::addCommits;

namespace {

// Milliseconds to wait for a log or diff that is read asynchronously.
constexpr int timeout = 30000;

// The given role's value for every row, in row order, as strings.
QStringList column(const BranchListModel& model, int role)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.data(model.index(row, 0), role).toString();
    return out;
}

// A name starting with "origin/" becomes a remote branch under refs/remotes, so "origin/f" gives
// "refs/remotes/origin/f"; any other name goes under refs/heads. The commit and base ids are both
// resolved in the repository.
Git::OpenBranch openBranch(const Repo& repo, const QByteArray& name, const QByteArray& base)
{
    Git::OpenBranch branch;
    branch.isRemote = name.startsWith("origin/");
    branch.name = name;
    branch.fullName = (branch.isRemote ? "refs/remotes/" : "refs/heads/") + name;
    branch.commitId = repo.id(QString::fromUtf8(branch.fullName));
    branch.base = repo.id(QString::fromUtf8(base));
    return branch;
}

// The caller owns the object the role handed back; the result is null if the value holds no
// QMLSharedObject.
std::unique_ptr<QMLSharedObject> takeHolder(const QVariant& value)
{
    return std::unique_ptr<QMLSharedObject>(qobject_cast<QMLSharedObject*>(value.value<QObject*>()));
}

// Commit ids of the log's rows, newest first as the model lists them.
QList<QByteArray> logIds(const LogModel& model)
{
    QList<QByteArray> out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.commitView(row)->commit.id;
    return out;
}

} // namespace

class tst_BranchListModel : public QObject
{
    Q_OBJECT
private slots:
    // libgit2 must be initialised before any model uses it, and shut down once at the end.
    void initTestCase() { git_libgit2_init(); }
    void cleanupTestCase() { git_libgit2_shutdown(); }
    void cleanup() { HistoryFixture::flushDeferredDeletes(); }

    void fromNames_data();
    void fromNames();
    void openBranchesGroupedByCommit();
    void oneRowOpenAtATime();
    void branchLogAndTotalDiff();
    void twoMergeBases();
};

void tst_BranchListModel::fromNames_data()
{
    QTest::addColumn<BranchListModel::SortOrder>("order");
    QTest::addColumn<QStringList>("rows");
    // The dates come from addCommits, so a is the oldest and d the newest; the tag has no date and
    // so goes last when sorted by date.
    QTest::newRow("as given") << BranchListModel::SortNone
                              << QStringList{"b", "a", "refs/remotes/origin/d", "c", "v1.0"};
    QTest::newRow("newest first") << BranchListModel::SortDate
                                  << QStringList{"refs/remotes/origin/d", "c", "b", "a", "v1.0"};
    // By name, "refs/remotes/origin/d" sorts after "c" and before "v1.0", as 'r' falls between 'c'
    // and 'v'.
    QTest::newRow("by name") << BranchListModel::SortName
                             << QStringList{"a", "b", "c", "refs/remotes/origin/d", "v1.0"};
}

void tst_BranchListModel::fromNames()
{
    QFETCH(BranchListModel::SortOrder, order);
    QFETCH(QStringList, rows);
    Repo repo;
    for (const char* name : {"a", "b", "c", "d"})
        addCommits(repo, name, 1, QByteArray(), name);
    // d is left only as a remote-tracking reference.
    repo.git(QStringLiteral("update-ref refs/remotes/origin/d refs/heads/d"));
    repo.git(QStringLiteral("branch -D d"));
    // An annotated tag on a, so that it has a tagger date.
    repo.git(QStringLiteral("tag -a -m release v1.0 a"));

    BranchListModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    model.setRepository(repo.pathBytes);
    model.setSortOrder(order);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setBranchList(QStringList{"b", "a", "refs/remotes/origin/d", "c", "v1.0"});
    // Setting the list resets the model exactly once.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(column(model, BranchListModel::NameRole), rows);
    QCOMPARE(column(model, Qt::DisplayRole), rows);
    QCOMPARE(model.data(model.index(0, 0), BranchListModel::NameRole).userType(), int(QMetaType::QString));
    const int remote = rows.indexOf(QStringLiteral("refs/remotes/origin/d"));
    const int local = rows.indexOf(QStringLiteral("a"));
    QVERIFY(model.data(model.index(remote, 0), BranchListModel::IsRemoteRole).toBool());
    QVERIFY(!model.data(model.index(local, 0), BranchListModel::IsRemoteRole).toBool());
    // The row's date is the commit's committer time, in UTC.
    QCOMPARE(model.branchView(local)->date,
             QDateTime::fromSecsSinceEpoch(repo.git(QStringLiteral("log -1 --format=%ct a")).trimmed().toLongLong(), Qt::UTC));
    // DateRole shows that date in local time, in Qt's text format.
    QCOMPARE(model.data(model.index(local, 0), BranchListModel::DateRole).toString(),
             model.branchView(local)->date.toLocalTime().toString(Qt::TextDate));
    // A tag names no commit of its own: no date.
    QVERIFY(!model.branchView(rows.indexOf(QStringLiteral("v1.0")))->date.isValid());
    QVERIFY(!model.data(model.index(local, 0), BranchListModel::OpenRole).toBool());
    QVERIFY(!model.data(model.index(local, 0), BranchListModel::CollapsedRole).toBool());
    QCOMPARE(model.data(model.index(local, 0), BranchListModel::NamesRole).toStringList(), QStringList());
    // Row 5 is past the five rows, so the role gives an invalid QVariant.
    QCOMPARE(model.data(model.index(5, 0), BranchListModel::NameRole), QVariant());

    // The same rows from the references just read, without asking the repository; a tag is
    // dated by its tagger.
    const QList<ReadRefs::Ref> refs = HistoryFixture::readRefs(repo);
    BranchListModel fromRefs(nullptr, nullptr);
    QAbstractItemModelTester refsTester(&fromRefs);
    fromRefs.setRepository(repo.pathBytes);
    fromRefs.setSortOrder(order);
    // The tag is left out here and checked on its own below.
    fromRefs.setBranchList(QStringList{"b", "a", "refs/remotes/origin/d", "c"}, refs);
    QStringList branchRows = rows;
    branchRows.removeOne(QStringLiteral("v1.0"));
    QCOMPARE(column(fromRefs, BranchListModel::NameRole), branchRows);
    for (int row = 0; row < branchRows.size(); ++row) {
        const BranchListModel::BranchView* expected = model.branchView(rows.indexOf(branchRows.at(row)));
        QCOMPARE(fromRefs.branchView(row)->branch.fullName, expected->branch.fullName);
        QCOMPARE(fromRefs.branchView(row)->branch.isRemote, expected->branch.isRemote);
        QCOMPARE(fromRefs.branchView(row)->date, expected->date);
    }
    fromRefs.setBranchList(QStringList{"v1.0"}, refs);
    QCOMPARE(fromRefs.branchView(0)->branch.fullName, QByteArray("refs/tags/v1.0"));
    // From the references, the tag is dated by its tagger date, in seconds.
    QCOMPARE(fromRefs.branchView(0)->date.toSecsSinceEpoch(),
             repo.git(QStringLiteral("for-each-ref --format=%(taggerdate:unix) refs/tags/v1.0")).trimmed().toLongLong());
    // A name the references do not know is looked up.
    fromRefs.setBranchList(QStringList{"a"}, QList<ReadRefs::Ref>());
    QCOMPARE(fromRefs.branchView(0)->date, model.branchView(local)->date);

    // Clearing forgets the repository and the order.
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.sortOrder(), BranchListModel::SortNone);
    QVERIFY(model.repositoryPath().isEmpty());
}

void tst_BranchListModel::openBranchesGroupedByCommit()
{
    Repo repo;
    // main has one commit, and f, g and h each add one commit on it, in that order, so f is the
    // oldest and h the newest.
    const QByteArray base = addCommits(repo, "main", 1);
    addCommits(repo, "f", 1, base, "f");
    addCommits(repo, "g", 1, base, "g");
    addCommits(repo, "h", 1, base, "h");
    repo.git(QStringLiteral("update-ref refs/remotes/origin/f refs/heads/f"));
    repo.git(QStringLiteral("update-ref refs/remotes/origin/h refs/heads/h"));

    BranchListModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    model.setRepository(repo.pathBytes);
    model.setSortOrder(BranchListModel::SortDate);
    // Four branches name three commits: f and origin/f are the same commit, and so are h and
    // origin/h.
    model.setBranchList(QList<Git::OpenBranch>{openBranch(repo, "origin/f", "main"),
                                               openBranch(repo, "g", "main"),
                                               openBranch(repo, "f", "main"),
                                               openBranch(repo, "origin/h", "main")});
    // h is the newest, f the oldest; a local branch stands for its remote one.
    QCOMPARE(column(model, BranchListModel::NameRole), (QStringList{"origin/h", "g", "f"}));
    // The grouped row lists every name it stands for, the remote one first.
    QCOMPARE(model.data(model.index(2, 0), BranchListModel::NamesRole).toStringList(),
             (QStringList{"origin/f", "f"}));
    QVERIFY(!model.data(model.index(2, 0), BranchListModel::IsRemoteRole).toBool());
    QVERIFY(model.data(model.index(0, 0), BranchListModel::IsRemoteRole).toBool());
    QCOMPARE(model.data(model.index(0, 0), BranchListModel::NamesRole).toStringList(),
             QStringList{"origin/h"});
    // The short id is the first 8 characters of the full one.
    QCOMPARE(model.data(model.index(1, 0), BranchListModel::CommitIdShortRole).toString(),
             QString::fromLatin1(repo.id(QStringLiteral("g")).left(8)));
    QVERIFY(model.branchView(0)->date > model.branchView(1)->date);
    QVector<QDateTime> dates;
    for (int row = 0; row < model.rowCount(); ++row)
        dates << model.branchView(row)->date;

    // Dated from the references read last, as long as a branch is still where they saw it.
    RefsProvider provider;
    provider.setRefs(HistoryFixture::readRefs(repo), repo.pathBytes);
    // g moves to a new, newest commit after the references were read.
    const QByteArray moved = addCommits(repo, "g", 1, QByteArray(), "g2");
    BranchListModel known(&provider, nullptr);
    QAbstractItemModelTester knownTester(&known);
    known.setRepository(repo.pathBytes);
    known.setSortOrder(BranchListModel::SortDate);
    known.setBranchList(QList<Git::OpenBranch>{openBranch(repo, "origin/f", "main"),
                                               openBranch(repo, "g", "main"),
                                               openBranch(repo, "f", "main"),
                                               openBranch(repo, "origin/h", "main")});
    // g now sorts first; its date is that of the commit it points to now, not the one the
    // references saw.
    QCOMPARE(column(known, BranchListModel::NameRole), (QStringList{"g", "origin/h", "f"}));
    QCOMPARE(known.branchView(0)->branch.commitId, moved);
    QCOMPARE(known.branchView(0)->date,
             QDateTime::fromSecsSinceEpoch(repo.git(QStringLiteral("log -1 --format=%ct g")).trimmed().toLongLong(), Qt::UTC));
    // The unmoved rows keep the dates found earlier: origin/h was row 0 and f row 2.
    QCOMPARE(known.branchView(1)->date, dates.at(0));
    QCOMPARE(known.branchView(2)->date, dates.at(2));
}

void tst_BranchListModel::oneRowOpenAtATime()
{
    Repo repo;
    const QByteArray base = addCommits(repo, "main", 1);
    for (const char* name : {"f", "g", "h"})
        addCommits(repo, name, 1, base, name);
    BranchListModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    model.setRepository(repo.pathBytes);
    model.setBranchList(QList<Git::OpenBranch>{openBranch(repo, "f", "main"), openBranch(repo, "g", "main"),
                                               openBranch(repo, "h", "main")});
    auto isOpen = [&model](int row) { return model.data(model.index(row, 0), BranchListModel::OpenRole).toBool(); };
    auto collapsed = [&model](int row) {
        return model.data(model.index(row, 0), BranchListModel::CollapsedRole).toBool();
    };

    // A row has its log once it is opened.
    QVERIFY(!model.logModel(0) && !model.logModel(1) && !model.logModel(2));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRoleData(0, BranchListModel::OpenRole, true);
    QCOMPARE(model.openRow(), 0);
    QVERIFY(model.logModel(0) && !model.logModel(1));
    // Opening row 2 closes row 0; every row that is not open is then collapsed.
    model.setRoleData(2, BranchListModel::OpenRole, true);
    QCOMPARE(model.openRow(), 2);
    QVERIFY(!isOpen(0) && collapsed(0) && collapsed(1) && isOpen(2) && !collapsed(2));
    // Every row hears of it.
    const QList<QVariant> last = changed.last();
    // One dataChanged covering rows 0 to 2 tells every row about the open and collapsed roles.
    QCOMPARE(last.at(0).toModelIndex().row(), 0);
    QCOMPARE(last.at(1).toModelIndex().row(), 2);
    QCOMPARE(last.at(2).value<QVector<int>>(),
             (QVector<int>{BranchListModel::OpenRole, BranchListModel::CollapsedRole}));

    // Closing another row leaves the open one open; closing it closes it.
    model.setRoleData(1, BranchListModel::OpenRole, false);
    QCOMPARE(model.openRow(), 2);
    model.setRoleData(2, BranchListModel::OpenRole, false);
    // With no row open, openRow() is -1 and no row is collapsed.
    QCOMPARE(model.openRow(), -1);
    QVERIFY(!collapsed(0) && !collapsed(1) && !collapsed(2));

    // Sorting keeps the open row with its branch: f, the oldest, goes to the end.
    const QStringList names = column(model, BranchListModel::NameRole);
    // Rows are still in the given order f, g, h, so f is row 0 before sorting.
    model.setRoleData(names.indexOf(QStringLiteral("f")), BranchListModel::OpenRole, true);
    model.setSortOrder(BranchListModel::SortDate);
    QCOMPARE(column(model, BranchListModel::NameRole), (QStringList{"h", "g", "f"}));
    QCOMPARE(model.openRow(), 2);

    // A row beyond the list does nothing.
    changed.clear();
    // Row 3 is past the three rows: no signal, and the open row stays.
    model.setRoleData(3, BranchListModel::OpenRole, true);
    QCOMPARE(changed.count(), 0);
    QVERIFY(model.openRow() >= 0);
}

void tst_BranchListModel::branchLogAndTotalDiff()
{
    Repo repo;
    // base is main's second commit; a third commit, writing "later", then lands on main after
    // base.
    const QByteArray base = addCommits(repo, "main", 2);
    addCommits(repo, "main", 1, QByteArray(), "later");
    // feature adds two commits on base, each writing the file "feature".
    const QByteArray tip = addCommits(repo, "feature", 2, base, "feature");
    BranchListModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    model.setRepository(repo.pathBytes);
    model.setBranchList(QList<Git::OpenBranch>{openBranch(repo, "feature", "main")});
    // Before the row is opened, the log role hands back a holder that is not valid.
    std::unique_ptr<QMLSharedObject> none = takeHolder(model.data(model.index(0, 0), BranchListModel::LogModelRole));
    QVERIFY(none && !none->valid());

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setRoleData(0, BranchListModel::OpenRole, true);
    std::unique_ptr<QMLSharedObject> holder = takeHolder(model.data(model.index(0, 0), BranchListModel::LogModelRole));
    QCOMPARE(holder->kind(), QMLSharedObject::KindLogModel);
    auto* log = qobject_cast<LogModel*>(holder->object());
    QVERIFY(log);
    QAbstractItemModelTester logTester(log);
    QTRY_VERIFY_WITH_TIMEOUT(log->complete(), timeout);
    // The branch's own commits, not those of its base.
    QCOMPARE(logIds(*log), (QList<QByteArray>{tip, repo.id(QStringLiteral("feature~1"))}));
    // Once the log is there, a dataChanged for the log role alone is emitted.
    QTRY_VERIFY(std::any_of(changed.cbegin(), changed.cend(), [](const QList<QVariant>& signal) {
        return signal.at(2).value<QVector<int>>() == QVector<int>{BranchListModel::LogModelRole};
    }));

    // Opened again: the same log.
    model.setRoleData(0, BranchListModel::OpenRole, true);
    // Opening the row again reuses the log it already has.
    QCOMPARE(model.logModel(0).data(), log);

    // The whole diff since the branch left its base.
    model.setRoleData(0, BranchListModel::DiffOpenRole, true);
    QVERIFY(model.data(model.index(0, 0), BranchListModel::DiffOpenRole).toBool());
    QSharedPointer<DiffModel> diff = model.diffModel(0);
    QVERIFY(diff);
    QTRY_VERIFY_WITH_TIMEOUT(diff->completed(), timeout);
    // Only "feature" differs since base; main's later commit is not part of the diff.
    QCOMPARE(diff->rowCount(), 1);
    QCOMPARE(diff->diff(0)->path(), QByteArray("feature"));
    std::unique_ptr<QMLSharedObject> diffHolder = takeHolder(model.data(model.index(0, 0), BranchListModel::DiffModelRole));
    // The diff role's holder wraps the same diff model that diffModel() returns.
    QCOMPARE(diffHolder->object(), diff.data());

    // A row filled from a name shows the whole history of its branch.
    BranchListModel names(nullptr, nullptr);
    QAbstractItemModelTester namesTester(&names);
    names.setRepository(repo.pathBytes);
    names.setBranchList(QStringList{"feature"});
    names.setRoleData(0, BranchListModel::OpenRole, true);
    QTRY_VERIFY_WITH_TIMEOUT(names.logModel(0)->complete(), timeout);
    // With no base, the log has main's two commits before base plus feature's two, four in all.
    QCOMPARE(names.logModel(0)->rowCount(), 4);
    QVERIFY(names.logModel(0)->errorOutput().isEmpty());
    names.setRoleData(0, BranchListModel::DiffOpenRole, true);
    QTRY_VERIFY_WITH_TIMEOUT(names.diffModel(0)->completed(), timeout);
    // A row without a base has no diff to show, so its diff model completes with no rows.
    QCOMPARE(names.diffModel(0)->rowCount(), 0);
}

// Branches that were merged into each other both ways have two merge bases: the log leaves out
// both, and there is no one diff to show.
void tst_BranchListModel::twoMergeBases()
{
    Repo repo;
    const QString dir = repo.path;
    RepoFixture::commitFile(dir, QStringLiteral("base"), "base\n", QStringLiteral("base"));
    // x and y both start from the first commit, on the branch named main.
    repo.git(QStringLiteral("checkout -q -b x"));
    const QByteArray x1 = RepoFixture::commitFile(dir, QStringLiteral("x"), "x\n", QStringLiteral("x1"));
    repo.git(QStringLiteral("checkout -q -b y main"));
    const QByteArray y1 = RepoFixture::commitFile(dir, QStringLiteral("y"), "y\n", QStringLiteral("y1"));
    repo.git(QStringLiteral("checkout -q x"));
    // x merges y1 and y merges x1, so x1 and y1 are both merge bases of x and y.
    repo.git(QStringLiteral("merge -q --no-ff -m x2 ") + QString::fromLatin1(y1));
    repo.git(QStringLiteral("checkout -q y"));
    repo.git(QStringLiteral("merge -q --no-ff -m y2 ") + QString::fromLatin1(x1));

    BranchListModel model(nullptr, nullptr);
    QAbstractItemModelTester tester(&model);
    model.setRepository(repo.pathBytes);
    model.setBranchList(QList<Git::OpenBranch>{openBranch(repo, "y", "x")});
    model.setRoleData(0, BranchListModel::OpenRole, true);
    // Opening the row finds both merge bases.
    QCOMPARE(model.branchView(0)->branch.mergeBases.size(), 2);
    QSharedPointer<LogModel> log = model.logModel(0);
    QTRY_VERIFY_WITH_TIMEOUT(log->complete(), timeout);
    // The log leaves out everything reachable from either base, which leaves only y's merge
    // commit.
    QCOMPARE(logIds(*log), QList<QByteArray>{repo.id(QStringLiteral("y"))});
    model.setRoleData(0, BranchListModel::DiffOpenRole, true);
    QTRY_VERIFY_WITH_TIMEOUT(model.diffModel(0)->completed(), timeout);
    // With two merge bases, the diff model completes with no rows.
    QCOMPARE(model.diffModel(0)->rowCount(), 0);
}

QTEST_GUILESS_MAIN(tst_BranchListModel)
#include "tst_branchlistmodel.moc"
