/*
 * Tests the Ref value, the RefList model that shows the references on one commit, and
 * RefsProvider, which indexes references by commit id. The helper branch builds references of a
 * chosen kind with the matching full-name prefix, a fixed date and a fixed 40-character id. names
 * reads only the rows the model exposes through data(), while allNames reads every reference the
 * list holds. The tests expect a collapsed list to show at most the first two references and an
 * expanded one to show all of them. They also expect every signal a view relies on to be sent
 * exactly when the shown rows change.
 */
#include "historyfixture.h"
#include "ref.h"
#include "reflist.h"
#include "refsprovider.h"

#include <QAbstractItemModelTester>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QTest>

#include <git2.h>

using HistoryFixture::Repo;

namespace {

// Any kind other than local or remote branch gets the tags prefix.
Ref branch(const QByteArray& name, Ref::Type type = Ref::LocalBranch)
{
    const QByteArray prefix = type == Ref::LocalBranch ? "refs/heads/" : type == Ref::RemoteBranch ? "refs/remotes/" : "refs/tags/";
    // Every reference built here shares one date and one id, so two of them differ only by kind
    // and name.
    return Ref(type, prefix + name, name, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC),
               QByteArray(40, 'a'));
}

QStringList names(const RefList& list)
{
    QStringList out;
    for (int row = 0; row < list.rowCount(); ++row)
        out << list.data(list.index(row), Qt::DisplayRole).value<Ref>().displayName();
    return out;
}

QStringList allNames(const RefList& list)
{
    QStringList out;
    // refs() includes the references hidden by a collapsed list.
    for (const Ref& ref : list.refs())
        out << ref.displayName();
    return out;
}

} // namespace

class tst_Refs : public QObject
{
    Q_OBJECT
private slots:
    // libgit2 must be initialised before any repository is read and shut down once at the end of
    // the test case.
    void initTestCase() { git_libgit2_init(); }
    void cleanupTestCase() { git_libgit2_shutdown(); }
    void refValue();
    void listExpands();
    void listClears();
    void listRefilledWhileShown();
    void providerIndexesByCommit();
    void providerReplacesIndex();
};

void tst_Refs::refValue()
{
    ReadRefs::Ref read;
    read.type = ReadRefs::RemoteBranch;
    // The name holds UTF-8 bytes; the display name read below must be the decoded text.
    read.fullName = "refs/remotes/origin/f\xc3\xbcr";
    read.name = "origin/f\xc3\xbcr";
    read.date = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    read.id = QByteArray(40, 'b');
    const Ref ref(read);
    QCOMPARE(ref.type(), Ref::RemoteBranch);
    QCOMPARE(ref.fullName(), read.fullName);
    QCOMPARE(ref.id(), read.id);

    // What the interface reads of a row's value, through the gadget's properties.
    const QMetaObject& meta = Ref::staticMetaObject;
    // The interface reads displayName and displayType as gadget properties, so the test reads them
    // the same way, through the meta-object.
    const QMetaProperty nameProperty = meta.property(meta.indexOfProperty("displayName"));
    const QMetaProperty typeProperty = meta.property(meta.indexOfProperty("displayType"));
    QCOMPARE(nameProperty.readOnGadget(&ref).toString(), QStringLiteral("origin/f\u00fcr"));
    QCOMPARE(typeProperty.readOnGadget(&ref).toInt(), int(Ref::RemoteBranch));

    // Equal when kind, full name and date are; the id does not count.
    Ref moved(ref.type(), ref.fullName(), ref.name(), ref.date(), QByteArray(40, 'c'));
    QVERIFY(moved == ref);
    // A different kind with everything else equal is not equal.
    QVERIFY(Ref(Ref::LocalBranch, ref.fullName(), ref.name(), ref.date(), ref.id()) != ref);
    // A date one second later is not equal.
    QVERIFY(Ref(ref.type(), ref.fullName(), ref.name(), ref.date().addSecs(1), ref.id()) != ref);
    QVERIFY(Ref(ref.type(), "refs/remotes/origin/x", ref.name(), ref.date(), ref.id()) != ref);
}

void tst_Refs::listExpands()
{
    RefList list;
    QAbstractItemModelTester tester(&list);
    QSignalSpy canExpand(&list, &RefList::canExpandChanged);
    list.prepend(branch("v1.0", Ref::Tag));
    list.prepend(branch("origin/main", Ref::RemoteBranch));
    // Two references fit in a collapsed list, so there is nothing to expand and no signal.
    QVERIFY(!list.canExpand());
    QCOMPARE(canExpand.count(), 0);
    list.prepend(branch("main"));
    // A third reference makes the list expandable, announced once.
    QCOMPARE(canExpand.count(), 1);
    QVERIFY(list.canExpand());
    QCOMPARE(list.rowCount(), 2);
    QCOMPARE(names(list), (QStringList{"main", "origin/main"}));
    // UserRole is not served: the result is an invalid QVariant.
    QCOMPARE(list.data(list.index(0), Qt::UserRole), QVariant());
    QCOMPARE(list.data(list.index(0), Qt::DisplayRole).toString(), QStringLiteral("main"));

    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy expanded(&list, &RefList::expandedChanged);
    list.setExpanded(true);
    QCOMPARE(list.rowCount(), 3);
    QCOMPARE(names(list), (QStringList{"main", "origin/main", "v1.0"}));
    QCOMPARE(inserted.count(), 1);
    // rowsInserted carries parent, first and last: expanding inserts exactly one row, the tag at
    // row 2.
    QCOMPARE(inserted.at(0).at(1).toInt(), 2);
    QCOMPARE(inserted.at(0).at(2).toInt(), 2);
    QCOMPARE(expanded.count(), 1);
    QVERIFY(!list.canExpand());
    // Once expanded, the list can no longer be expanded, and that is announced as well.
    QCOMPARE(canExpand.count(), 2);

    // Expanded again: nothing changes, nothing is said.
    list.setExpanded(true);
    QCOMPARE(expanded.count(), 1);
    QCOMPARE(inserted.count(), 1);

    // An expanded list shows every reference prepended to it.
    list.prepend(branch("feature"));
    QCOMPARE(list.rowCount(), 4);
    // In an expanded list, a new reference is inserted as a row instead of being hidden.
    QCOMPARE(inserted.count(), 2);

    list.setExpanded(false);
    // Collapsing drops back to the first two rows, and expanding becomes possible again.
    QCOMPARE(list.rowCount(), 2);
    QVERIFY(list.canExpand());
}

void tst_Refs::listClears()
{
    RefList list;
    QAbstractItemModelTester tester(&list);
    for (const char* name : {"c", "b", "a"})
        list.prepend(branch(name));
    list.setExpanded(true);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy canExpand(&list, &RefList::canExpandChanged);
    QSignalSpy expanded(&list, &RefList::expandedChanged);
    list.clear();
    // clear resets the model once instead of removing rows one by one.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(list.rowCount(), 0);
    QCOMPARE(list.count(), 0);
    // clear also collapses the list, so expanded and canExpand each change and are each announced
    // once.
    QVERIFY(!list.expanded());
    QCOMPARE(expanded.count(), 1);
    QCOMPARE(canExpand.count(), 1);
    QVERIFY(!list.canExpand());

    // A short, collapsed list has nothing to tell beyond the reset.
    list.prepend(branch("a"));
    // The spies are cleared after the prepend, so only what clear itself sends is counted.
    canExpand.clear();
    expanded.clear();
    list.clear();
    QCOMPARE(canExpand.count(), 0);
    QCOMPARE(expanded.count(), 0);
}

// A log row's list is cleared and filled again while a view shows it: the view has to hear of
// every reference that comes back, or the row loses its labels until it is drawn anew.
void tst_Refs::listRefilledWhileShown()
{
    RefList list;
    QAbstractItemModelTester tester(&list);
    for (const char* name : {"c", "b", "a"})
        list.prepend(branch(name));
    // Cleared once before the view starts listening, as a log row is before it is filled again.
    list.clear();

    int shown = 0; // the rows a view following the signals believes there are
    // A reset makes the view recount from the model; inserted and removed rows adjust its tally.
    connect(&list, &QAbstractItemModel::modelReset, this, [&] { shown = list.rowCount(); });
    connect(&list, &QAbstractItemModel::rowsInserted, this,
            [&](const QModelIndex&, int first, int last) { shown += last - first + 1; });
    connect(&list, &QAbstractItemModel::rowsRemoved, this,
            [&](const QModelIndex&, int first, int last) { shown -= last - first + 1; });
    QSignalSpy changed(&list, &QAbstractItemModel::dataChanged);
    for (const char* name : {"c", "b", "a"}) {
        list.prepend(branch(name));
        // After every prepend, the view's tally must match the real row count, including the third
        // one, which inserts no row.
        QCOMPARE(shown, list.rowCount());
    }
    QCOMPARE(names(list), (QStringList{"a", "b"}));
    // The third pushed both shown rows down: their contents changed.
    QCOMPARE(changed.count(), 1);
    // The change spans rows 0 and 1, the two rows now shown.
    QCOMPARE(changed.at(0).at(0).toModelIndex().row(), 0);
    QCOMPARE(changed.at(0).at(1).toModelIndex().row(), 1);
}

void tst_Refs::providerIndexesByCommit()
{
    Repo repo;
    // Two commits: first, with main then moved on to tip.
    const QByteArray first = HistoryFixture::addCommits(repo, "main", 1);
    const QByteArray tip = HistoryFixture::addCommits(repo, "main", 1);
    repo.git(QStringLiteral("update-ref refs/remotes/origin/main ") + QString::fromLatin1(tip));
    repo.git(QStringLiteral("tag -a -m release v1.0 ") + QString::fromLatin1(tip));
    // An annotated tag whose target is another tag, not a commit; it is still expected on the
    // commit.
    repo.git(QStringLiteral("tag -a -m outer v1.0-signed v1.0")); // a tag of a tag
    // A lightweight tag points straight at the commit without a tag object; it must not appear.
    repo.git(QStringLiteral("tag light ") + QString::fromLatin1(tip)); // not a tag object
    repo.git(QStringLiteral("branch old ") + QString::fromLatin1(first));
    const QList<ReadRefs::Ref> refs = HistoryFixture::readRefs(repo);

    RefsProvider provider;
    QSignalSpy changed(&provider, &RefsProvider::refsChanged);
    // Indexing sends refsChanged exactly once.
    provider.setRefs(refs, repo.pathBytes);
    QCOMPARE(changed.count(), 1);

    RefList list;
    // Puts the references of tip into the list, which is expanded below so the tags are visible.
    provider.lookupRefs(tip, &list);
    list.setExpanded(true);
    // In the order git lists them: local branches, remote branches, tags; the annotated tags on
    // the commit they name, the lightweight tag (of unknown kind) nowhere.
    QCOMPARE(allNames(list), (QStringList{"main", "origin/main", "v1.0", "v1.0-signed"}));
    QCOMPARE(list.refs().at(0).displayType(), Ref::LocalBranch);
    QCOMPARE(list.refs().at(1).displayType(), Ref::RemoteBranch);
    QCOMPARE(list.refs().at(2).displayType(), Ref::Tag);
    // The tag's id is that of its tag object, not the commit's id.
    QCOMPARE(list.refs().at(2).id(), repo.id(QStringLiteral("refs/tags/v1.0")));

    RefList older;
    provider.lookupRefs(first, &older);
    QCOMPARE(allNames(older), QStringList{"old"});
    // The index is keyed by commit ids, so a tag object's id finds nothing.
    QVERIFY(!provider.hasRefs(repo.id(QStringLiteral("refs/tags/v1.0"))));

    // Looking up adds in front of what the list holds.
    provider.lookupRefs(first, &list);
    QCOMPARE(allNames(list), (QStringList{"old", "main", "origin/main", "v1.0", "v1.0-signed"}));
}

void tst_Refs::providerReplacesIndex()
{
    Repo repo;
    const QByteArray first = HistoryFixture::addCommits(repo, "main", 1);
    const QByteArray tip = HistoryFixture::addCommits(repo, "main", 1);
    RefsProvider provider;
    provider.setRefs(HistoryFixture::readRefs(repo), repo.pathBytes);
    // Only main points at tip at this point.
    QCOMPARE(provider.refs(tip).size(), 1);

    // main moves to the first commit, so tip has no reference left.
    repo.git(QStringLiteral("update-ref refs/heads/main ") + QString::fromLatin1(first));
    QList<Ref> refs;
    for (const ReadRefs::Ref& read : HistoryFixture::readRefs(repo))
        refs.append(read);
    // A reference of unknown kind on the first commit; the count below shows it is not indexed.
    refs.append(Ref(Ref::Unknown, "refs/notes/commits", QByteArray(), QDateTime(), first));
    provider.setRefs(refs, repo.pathBytes);
    // setRefs replaces the whole index: what tip had before is gone.
    QVERIFY(provider.refs(tip).isEmpty());
    QCOMPARE(provider.refs(first).size(), 1);
    QCOMPARE(provider.refs(first).first().name(), QByteArray("main"));

    // An empty list clears the index.
    provider.setRefs(QList<Ref>(), repo.pathBytes);
    QVERIFY(!provider.hasRefs(first));
}

QTEST_GUILESS_MAIN(tst_Refs)
#include "tst_refs.moc"
