/*
 * Tests the tree model of registered projects and their nested submodules through the interface a
 * view uses: indexes, roles, selection, expansion, sorting, adding and removing. Every test gets a
 * fresh temporary folder and a model built on an empty git environment. A QAbstractItemModelTester
 * watches the model and turns any inconsistent signal or index into a test failure. FakeTreeView
 * stands in for a tree view whose expanded rows the model writes and reads back. add registers a
 * folder by URL and logs the model's error on failure; rootNames gives the root repository names
 * in row order.
 */
#include "gitenvironment.h"
#include "repolistfixture.h"
#include "repositorymodel.h"
#include "statusicons.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <git2.h>

#include <memory>

using RepoList::url;
using Node = RepositoryModel::Node;

// Stands in for the chooser's tree view: remembers which indexes are expanded.
class FakeTreeView : public QObject
{
    Q_OBJECT
public:
    // Invokable and taking QVariant, so it can be called through the meta-object system with no
    // compile-time link to this class.
    Q_INVOKABLE QVariant isExpanded(const QVariant& index)
    {
        // A persistent index compares equal to the plain index of the same cell, so lookups work
        // with either.
        return expanded.contains(QPersistentModelIndex(index.value<QModelIndex>()));
    }
    Q_INVOKABLE void expand(const QVariant& index)
    {
        expanded.append(QPersistentModelIndex(index.value<QModelIndex>()));
    }
    // Kept in the order of expand calls, which the tests check: parents come first.
    QList<QPersistentModelIndex> expanded;
};

class tst_RepositoryModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { git_libgit2_init(); }
    void cleanupTestCase() { git_libgit2_shutdown(); }
    void init();
    void cleanup();

    void nestedSubmodules();
    void expandedRows();
    void expandStateWithView();
    void sortOrders_data();
    void sortOrders();
    void selectionSurvivesResort();
    void folderGoneFromDisk_data();
    void folderGoneFromDisk();
    void refusedFolders_data();
    void refusedFolders();
    void addedTwice_data();
    void addedTwice();
    void removeProject();
    void placeholderRepository();
    void terminalPerNode();
    void todoCount();
    void remoteBranch();
    void namesWithUnusualCharacters();

private:
    Node* add(const QString& path)
    {
        Node* node = model->addDirectory(url(path));
        if (!node)
            qWarning("adding %s failed: %s", qPrintable(path), qPrintable(model->errorString()));
        return node;
    }
    QStringList rootNames() const
    {
        QStringList names;
        for (int i = 0; i < model->rowCount(); ++i)
            names << model->repository(model->index(i, 0))->name();
        return names;
    }

    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<RepositoryModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

void tst_RepositoryModel::init()
{
    tmp.reset(new QTemporaryDir);
    QVERIFY(tmp->isValid());
    model.reset(new RepositoryModel(EmptyEnvironment::instance()));
    // In QtTest mode, any model inconsistency fails the current test instead of only being logged.
    tester.reset(new QAbstractItemModelTester(
        model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
}

void tst_RepositoryModel::cleanup()
{
    // The tester holds the model, so it goes first; the model then goes before the folders it
    // points into.
    tester.reset();
    model.reset();
    tmp.reset();
}

void tst_RepositoryModel::nestedSubmodules()
{
    // makeNested builds a project named top with a chain of three submodules: sub-a, sub-b, sub-c.
    const QString top = RepoList::makeNested(tmp->path());
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy rootCount(model.get(), &RepositoryModel::rootCountChanged);

    Node* node = add(top);
    QVERIFY(node);
    // One rowsInserted for the whole tree: submodules are not inserted one by one afterwards.
    QCOMPARE(inserted.count(), 1); // the project enters with its submodule tree complete
    QCOMPARE(rootCount.count(), 1);
    QCOMPARE(model->rootCount(), 1);
    QCOMPARE(model->rootNode(0), node);
    // An out-of-range root row gives null.
    QVERIFY(!model->rootNode(1));

    // Walk the tree through the model's interface, as the view does.
    QStringList names;
    QModelIndex index = model->index(0, 0);
    QModelIndex deepest;
    // Walks down the first child of each level until the index below sub-c is invalid.
    while (index.isValid()) {
        // The name role holds the Repository object itself, not a string.
        auto repository = qobject_cast<Repository*>(
            model->data(index, RepositoryModel::NameRole).value<QObject*>());
        QVERIFY(repository);
        names << repository->name();
        // Every level, the top one included, names top as its superproject.
        QCOMPARE(model->data(index, RepositoryModel::SuperProjectRole).toString(), QStringLiteral("top"));
        QCOMPARE(model->isSubmodule(index), names.size() > 1);
        QVERIFY(repository->available());
        deepest = index;
        // The first three levels have one child each; sub-c has none.
        QCOMPARE(model->rowCount(index), names.size() < 4 ? 1 : 0);
        index = model->index(0, 0, index);
    }
    QCOMPARE(names, (QStringList{"top", "sub-a", "sub-b", "sub-c"}));
    // getChildren lists every submodule beneath the node, not just the direct children: three for
    // a chain of three, the deepest last.
    QCOMPARE(node->getChildren().size(), 3);
    // Node paths are local paths in UTF-8 with a trailing slash.
    QCOMPARE(node->getChildren().last()->repository.path(),
             (top + QStringLiteral("/sub-a/sub-b/sub-c/")).toUtf8());
    QCOMPARE(model->roleNames().value(RepositoryModel::NameRole), QByteArray("name"));
    QCOMPARE(model->roleNames().value(RepositoryModel::SuperProjectRole), QByteArray("superProject"));

    // Selecting the deepest submodule, by index and by URL.
    QSignalSpy selection(model.get(), &RepositoryModel::selectionChanged);
    QSignalSpy name(model.get(), &RepositoryModel::selectionNameChanged);
    QSignalSpy current(model.get(), &RepositoryModel::currentRepositoryChanged);
    model->setSelection(deepest);
    QCOMPARE(selection.count(), 1);
    // The selection name joins the names from the project down, separated by "//".
    QCOMPARE(model->selectionName(), QStringLiteral("top//sub-a//sub-b//sub-c"));
    QCOMPARE(name.last().at(0).toString(), model->selectionName());
    QCOMPARE(current.last().at(0).value<Repository*>()->name(), QStringLiteral("sub-c"));
    model->setSelection(deepest); // unchanged: nothing happens
    QCOMPARE(selection.count(), 1);

    model->setSelection(QModelIndex());
    QVERIFY(!model->hasSelection());
    QCOMPARE(model->selectionName(), QString());
    QVERIFY(!model->currentRepository());
    // Selecting by the URL string finds the node at any depth.
    model->setSelection(QString::fromUtf8(url(top + QStringLiteral("/sub-a/sub-b"))));
    QCOMPARE(model->currentRepository()->name(), QStringLiteral("sub-b"));
    // An unknown URL is logged as critical and leaves the previous selection in place.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Selection not found"));
    model->setSelection(QString::fromUtf8(url(tmp->path() + QStringLiteral("/nowhere"))));
    QCOMPARE(model->currentRepository()->name(), QStringLiteral("sub-b"));
}

void tst_RepositoryModel::expandedRows()
{
    const QString top = RepoList::makeNested(tmp->path());
    QVERIFY(add(top));
    QSignalSpy visible(model.get(), &RepositoryModel::visibleChildrenCountChanged);
    const QModelIndex topIndex = model->index(0, 0);
    const QModelIndex a = model->index(0, 0, topIndex);
    const QModelIndex b = model->index(0, 0, a);

    // Expansion is stored per node even beneath a collapsed parent.
    model->setExpanded(a, true);
    model->setExpanded(b, true);
    QCOMPARE(model->visibleChildrenCount(), 0); // beneath a collapsed project
    model->setExpanded(topIndex, true);
    // Three: the expanded top shows sub-a, the expanded sub-a shows sub-b, and the expanded sub-b
    // shows sub-c.
    QCOMPARE(model->visibleChildrenCount(), 3);
    QCOMPARE(visible.last().at(0).toInt(), 3);
    model->setExpanded(a, false);
    // Collapsing sub-a hides sub-b and sub-c, leaving only sub-a visible.
    QCOMPARE(model->visibleChildrenCount(), 1);
    const int signals_ = visible.count();
    model->setExpanded(a, false); // no change, no signal
    QCOMPARE(visible.count(), signals_);
}

void tst_RepositoryModel::expandStateWithView()
{
    const QString top = RepoList::makeNested(tmp->path());
    QVERIFY(add(top));
    const QString other = RepoList::makeRepo(tmp->path() + QStringLiteral("/other"));
    QVERIFY(add(other));
    Node* topNode = model->findNode(url(top));
    QVERIFY(topNode);
    // Expansion is set on the nodes directly, and setExpandState then passes it to the view.
    topNode->expanded = true;
    topNode->children.first()->expanded = true;

    FakeTreeView view;
    QSignalSpy visible(model.get(), &RepositoryModel::visibleChildrenCountChanged);
    model->setExpandState(&view);
    // Two expand calls, one for each expanded node.
    QCOMPARE(view.expanded.size(), 2);
    QCOMPARE(RepositoryModel::nodeFromIndex(view.expanded.at(0)), topNode); // parents first
    // Passing the state to the view also announces the visible count once.
    QCOMPARE(visible.count(), 1);

    // The user collapses the submodule and expands the other project; shutdown reads it back.
    view.expanded.removeAt(1);
    view.expanded.append(model->getIndex(model->findNode(url(other))));
    // Reads the view's expanded indexes back into the nodes' flags.
    model->getExpandState(&view);
    QVERIFY(topNode->expanded);
    QVERIFY(!topNode->children.first()->expanded);
    QVERIFY(model->findNode(url(other))->expanded);
}

void tst_RepositoryModel::sortOrders_data()
{
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("expected");
    // Names compare by code unit: capitals first. By activity: the newest commit first, then
    // a repository without commits, then one that cannot be opened.
    QTest::newRow("alpha") << int(RepositoryModel::SortAlpha)
                           << QStringList{"Delta", "alpha", "empty", "gone", "zeta"};
    // zeta 2024-06 and alpha 2024-02 come before Delta, whose newest commit on any branch is from
    // early 2024.
    QTest::newRow("date") << int(RepositoryModel::SortDate)
                          << QStringList{"zeta", "alpha", "Delta", "empty", "gone"};
}

void tst_RepositoryModel::sortOrders()
{
    QFETCH(int, order);
    QFETCH(QStringList, expected);
    const QString base = tmp->path();
    RepoList::makeRepo(base + "/alpha", "2024-02-01T00:00:00Z");
    RepoList::makeRepo(base + "/Delta", "2023-05-01T00:00:00Z");
    RepoList::makeRepo(base + "/zeta", "2024-06-01T00:00:00Z");
    // A later commit on another branch counts as activity too.
    TestSandbox::run(base + "/Delta", {"checkout", "-q", "-b", "side"});
    RepoFixture::commitFile(base + "/Delta", "x", "x", "side"); // the sandbox date, 2024-01-02
    QDir().mkpath(base + "/empty");
    RepoFixture::runGit(base + "/empty", "init -q");
    RepoList::makeRepo(base + "/gone");

    // Added in the order asked for: each lands at its place.
    model->setSortOrder(RepositoryModel::SortOrder(order));
    // Added in an order that matches neither sort, so each add must insert at the sorted position.
    for (const char* name : {"gone", "empty", "alpha", "zeta", "Delta"})
        QVERIFY(add(base + "/" + name));
    QVERIFY(QDir(base + "/gone").removeRecursively());
    // Setting the same order again sorts anew, this time with gone unavailable.
    model->setSortOrder(RepositoryModel::SortOrder(order)); // "gone" is now unavailable
    QCOMPARE(rootNames(), expected);

    // Switching away and back gives the same order.
    const auto otherOrder = order == RepositoryModel::SortAlpha ? RepositoryModel::SortDate
                                                                : RepositoryModel::SortAlpha;
    QSignalSpy sortChanged(model.get(), &RepositoryModel::sortOrderChanged);
    model->setSortOrder(otherOrder);
    // The two orders differ for these names, so this proves a real switch happened.
    QVERIFY(rootNames() != expected);
    model->setSortOrder(RepositoryModel::SortOrder(order));
    QCOMPARE(rootNames(), expected);
    // Each change of order is announced once.
    QCOMPARE(sortChanged.count(), 2);
    QCOMPARE(model->sortOrder(), RepositoryModel::SortOrder(order));
}

void tst_RepositoryModel::selectionSurvivesResort()
{
    const QString base = tmp->path();
    RepoList::makeRepo(base + "/a", "2020-01-01T00:00:00Z");
    RepoList::makeRepo(base + "/b", "2022-01-01T00:00:00Z");
    RepoList::makeRepo(base + "/c", "2024-01-01T00:00:00Z");
    const QString top = RepoList::makeNested(base + "/n");
    for (const char* name : {"a", "b", "c"})
        QVERIFY(add(base + "/" + name));
    QVERIFY(add(top));
    Node* selected = model->findNode(url(top + "/sub-a/sub-b"));
    QVERIFY(selected);
    model->setSelection(model->getIndex(selected));
    Node* a = model->findNode(url(base + "/a"));
    a->expanded = true;
    // A persistent index, as a view holds it, must follow its row through the re-sort.
    const QPersistentModelIndex held = model->getIndex(a); // as a view holds it
    QCOMPARE(rootNames(), (QStringList{"a", "b", "c", "top"}));

    QSignalSpy selection(model.get(), &RepositoryModel::selectionChanged);
    QSignalSpy reset(model.get(), &QAbstractItemModel::modelReset);
    model->setSortOrder(RepositoryModel::SortDate);
    QCOMPARE(rootNames(), (QStringList{"top", "c", "b", "a"}));
    QCOMPARE(model->currentNode(), selected);
    QCOMPARE(model->selectionName(), QStringLiteral("top//sub-a//sub-b"));
    QCOMPARE(RepositoryModel::nodeFromIndex(held), a);
    // a moved from row 0 to row 3, and the held index followed it.
    QCOMPARE(held.row(), 3);
    QVERIFY(a->expanded);
    // Rows are moved rather than reset, so a view's expanded rows and held indexes survive.
    QCOMPARE(reset.count(), 0); // views keep their expanded rows
    // The selected node stays selected; one signal tells the view its row moved.
    QCOMPARE(selection.count(), 1); // the selected row moved
    QCOMPARE(RepositoryModel::nodeFromIndex(selection.last().at(0).value<QModelIndex>()), selected);

    model->setSortOrder(RepositoryModel::SortAlpha);
    QCOMPARE(rootNames(), (QStringList{"a", "b", "c", "top"}));
    QCOMPARE(model->currentNode(), selected);
    QCOMPARE(model->currentRepository(), &selected->repository);
}

void tst_RepositoryModel::folderGoneFromDisk_data()
{
    QTest::addColumn<bool>("renamed");
    QTest::newRow("deleted") << false;
    QTest::newRow("renamed") << true;
}

void tst_RepositoryModel::folderGoneFromDisk()
{
    QFETCH(bool, renamed);
    const QString base = tmp->path();
    const QString top = RepoList::makeNested(base);
    const QString other = RepoList::makeRepo(base + "/other");
    QVERIFY(add(top));
    QVERIFY(add(other));
    Node* node = model->findNode(url(top));
    model->setSelection(model->getIndex(node));

    // Renaming or deleting both leave nothing at the registered path.
    if (renamed)
        QVERIFY(QDir().rename(top, base + "/top-renamed"));
    else
        QVERIFY(QDir(top).removeRecursively());

    // Still listed, with everything it was registered with; shown as not available.
    QCOMPARE(model->rootCount(), 2);
    // The node is still found by its old URL, with its name and its three submodules.
    QCOMPARE(model->findNode(url(top)), node);
    QCOMPARE(node->repository.localURL(), url(top));
    QCOMPARE(node->repository.name(), QStringLiteral("top"));
    QCOMPARE(node->getChildren().size(), 3);
    QVERIFY(!node->repository.available());
    // An unavailable repository shows the exclamation glyph.
    QCOMPARE(node->repository.statusIcon(), StatusIcons::glyph(StatusIcons::Exclamation));
    QCOMPARE(model->selectionName(), QStringLiteral("top"));
    // Undefined counts as to-do for an available repository, and other is marked done, so the zero
    // below comes only from top being unavailable.
    node->repository.setStatusIcon(StatusIcons::Undefined);
    model->findNode(url(other))->repository.setStatusIcon(StatusIcons::Check);
    QCOMPARE(model->todoCount(), 0); // not available: nothing to do there

    // Sorting by activity copes with it; loading its submodules again finds nothing to do.
    model->setSortOrder(RepositoryModel::SortDate);
    QCOMPARE(rootNames(), (QStringList{"other", "top"}));
    // Loading submodules of a missing folder still reports success.
    QVERIFY(model->recursiveLoadSubmodules(node));
    // The selection is still the missing repository, which has no branches to look up.
    QCOMPARE(model->getRemoteBranch(QStringLiteral("main")), QString());

    // At the next start it is restored all the same.
    RepositoryModel restored(EmptyEnvironment::instance());
    // A null parent registers a root, as when the list is restored at the next start.
    Node* again = restored.addNode(url(top), nullptr);
    QVERIFY(again);
    QVERIFY(restored.recursiveLoadSubmodules(again));
    QCOMPARE(restored.rootCount(), 1);

    // And it can be removed.
    QVERIFY(model->removeProject(model->getIndex(node)));
    QCOMPARE(model->rootCount(), 1);
    // Removing the selected project clears the selection.
    QVERIFY(!model->hasSelection());
}

void tst_RepositoryModel::refusedFolders_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain folder") << "plain";
    QTest::newRow("bare repository") << "bare";
    QTest::newRow("folder inside a repository") << "inside";
    QTest::newRow("missing folder") << "missing";
    QTest::newRow("broken .git") << "broken";
    QTest::newRow("empty url") << "empty";
}

void tst_RepositoryModel::refusedFolders()
{
    QFETCH(QString, kind);
    const QString base = tmp->path();
    // One project is registered first; every refused add must leave the count at one.
    QVERIFY(add(RepoList::makeRepo(base + "/registered")));
    QString path = base + "/" + kind;
    if (kind == "plain") {
        TestSandbox::writeFile(path + "/file.txt", "text");
    } else if (kind == "bare") {
        QDir().mkpath(path);
        RepoFixture::runGit(path, "init -q --bare");
    } else if (kind == "inside") {
        TestSandbox::writeFile(base + "/registered/folder/file.txt", "text");
        // A folder inside a registered repository is refused, not taken as the repository around
        // it.
        path = base + "/registered/folder";
    } else if (kind == "broken") {
        // A .git folder whose HEAD is not valid.
        TestSandbox::writeFile(path + "/.git/HEAD", "nonsense");
    }
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy selection(model.get(), &RepositoryModel::selectionChanged);

    // For missing, the path is never created; for empty, no URL is given at all.
    const QByteArray address = kind == "empty" ? QByteArray() : url(path);
    QCOMPARE(model->addDirectory(address), nullptr);
    // Every kind of refusal gives the same message.
    QCOMPARE(model->errorString(), QStringLiteral("No git repository found here."));
    QCOMPARE(model->rootCount(), 1);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(selection.count(), 0);
}

void tst_RepositoryModel::addedTwice_data()
{
    QTest::addColumn<QString>("second");
    QTest::newRow("same url") << "%1";
    // Each row is filled with the repository path, giving another spelling of the same folder.
    QTest::newRow("trailing slash") << "%1/";
    QTest::newRow("dot segment") << "%1/./";
    // Goes up to the parent and back into repo, landing on the same folder.
    QTest::newRow("parent segment") << "%1/../repo";
}

void tst_RepositoryModel::addedTwice()
{
    QFETCH(QString, second);
    const QString repo = RepoList::makeRepo(tmp->path() + "/repo");
    QVERIFY(add(RepoList::makeRepo(tmp->path() + "/other")));
    Node* first = add(repo);
    QVERIFY(first);
    // Cleared so that the selection change caused by the second add can be counted.
    model->setSelection(QModelIndex());

    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy selection(model.get(), &RepositoryModel::selectionChanged);
    const QByteArray again = url(second.arg(repo));
    // The existing node is returned and no row is added.
    QCOMPARE(model->addDirectory(again), first);
    QCOMPARE(model->rootCount(), 2);
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(selection.count(), 1); // the existing entry is selected
    QCOMPARE(model->currentNode(), first);

    // The lower-level paths agree: never the neighbouring entry, never a second row.
    QCOMPARE(model->createAndInsert(again), first);
    // addNode returns null for a folder already registered, instead of the existing node.
    QCOMPARE(model->addNode(again, nullptr), nullptr);
    QCOMPARE(model->rootCount(), 2);
    QCOMPARE(inserted.count(), 0);
}

void tst_RepositoryModel::removeProject()
{
    const QString top = RepoList::makeNested(tmp->path());
    QVERIFY(add(RepoList::makeRepo(tmp->path() + "/other")));
    Node* node = add(top);
    QVERIFY(node);
    // Selecting a submodule checks that removing its project also clears that selection.
    Node* submodule = node->getChildren().at(1);
    model->setSelection(model->getIndex(submodule));

    // Only root projects can be removed; a submodule is refused with an error.
    QVERIFY(!model->removeProject(model->getIndex(submodule)));
    QCOMPARE(model->errorString(), QStringLiteral("You can only remove superprojects"));
    // An invalid index is refused as well.
    QVERIFY(!model->removeProject(QModelIndex()));
    QCOMPARE(model->rootCount(), 2);

    // Holders of the nodes hear of it first; a selected submodule goes with its project.
    QStringList order;
    QObject listening; // the connections end with this test
    connect(model.get(), &RepositoryModel::nodeAboutToBeRemoved, &listening,
            [&](Node* removed) { order << "about to remove " + removed->repository.name(); });
    connect(model.get(), &QAbstractItemModel::rowsAboutToBeRemoved, &listening,
            [&] { order << "rows"; });
    connect(model.get(), &RepositoryModel::currentRepositoryChanged, &listening,
            [&](Repository* repository) { order << (repository ? "selected" : "no selection"); });
    QSignalSpy rootCount(model.get(), &RepositoryModel::rootCountChanged);
    QVERIFY(model->removeProject(model->getIndex(node)));
    // Holders of the node hear of it first, then the selection is cleared, and the rows are
    // removed after that.
    QCOMPARE(order.first(), QStringLiteral("about to remove top"));
    QCOMPARE(order.at(1), QStringLiteral("no selection"));
    QVERIFY(order.contains("rows"));
    QVERIFY(!model->hasSelection());
    QVERIFY(!model->currentRepository());
    QCOMPARE(model->rootCount(), 1);
    // rootCountChanged carries the new count.
    QCOMPARE(rootCount.last().at(0).toInt(), 1);
    QCOMPARE(rootNames(), QStringList{"other"});
    QVERIFY(QFileInfo::exists(top + "/sub-a/README")); // nothing on disk is touched
}

void tst_RepositoryModel::placeholderRepository()
{
    // Even with nothing selected, repository() gives an object: a placeholder with empty path and
    // URL that is not available.
    Repository* repository = model->repository();
    QVERIFY(repository);
    QCOMPARE(repository->path(), QByteArray());
    QCOMPARE(repository->localURL(), QByteArray());
    QVERIFY(!repository->available());
    QVERIFY(!model->currentRepository());
    QVERIFY(!model->currentNode());
    QCOMPARE(model->getRemoteBranch(QStringLiteral("main")), QString());

    const QString repo = RepoList::makeRepo(tmp->path() + "/repo");
    QVERIFY(add(repo));
    // Adding a folder selects it, so repository() now gives the new one.
    QCOMPARE(model->repository()->path(), (repo + "/").toUtf8()); // adding selects
    QCOMPARE(model->repository()->localURL(), url(repo));
}

void tst_RepositoryModel::terminalPerNode()
{
    QObject first;
    // With nothing selected there is no node to hold a terminal: the call is logged as critical
    // and nothing is stored.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("can not set terminal"));
    model->setTerminal(&first);
    QVERIFY(!model->terminal());

    // Adding selects a, so the terminal set next belongs to a's node.
    Node* a = add(RepoList::makeRepo(tmp->path() + "/a"));
    QSignalSpy terminal(model.get(), &RepositoryModel::terminalChanged);
    model->setTerminal(&first);
    QCOMPARE(model->terminal(), &first);
    Node* b = add(RepoList::makeRepo(tmp->path() + "/b"));
    // b was just added and selected, and it has no terminal yet.
    QCOMPARE(model->terminal(), nullptr);
    {
        QObject second;
        model->setTerminal(&second);
        model->setSelection(model->getIndex(a));
        // Switching back to a announces a's terminal.
        QCOMPARE(terminal.last().at(0).value<QObject*>(), &first);
        model->setSelection(model->getIndex(b));
        QCOMPARE(model->terminal(), &second);
    }
    // The interface deleted that terminal: the node does not keep a dangling one.
    QCOMPARE(model->terminal(), nullptr);
}

void tst_RepositoryModel::todoCount()
{
    const QString top = RepoList::makeNested(tmp->path());
    Node* node = add(top);
    QVERIFY(node);
    QSignalSpy todo(model.get(), &RepositoryModel::todoCountChanged);
    // Four repositories, none scanned yet: each counts as to-do.
    QCOMPARE(model->todoCount(), 4); // never scanned
    const QList<Node*> all = QList<Node*>{node} + node->getChildren();
    for (Node* each : all)
        each->repository.setStatusIcon(StatusIcons::Check);
    QCOMPARE(model->todoCount(), 0);
    // One signal for each repository that left the to-do state.
    QCOMPARE(todo.count(), 4);
    // A warning icon counts as to-do.
    all.at(2)->repository.setStatusIcon(StatusIcons::ExclamationTriangle);
    QCOMPARE(model->todoCount(), 1);
    // A spinner counts as to-do too.
    all.at(3)->repository.setStatusIcon(StatusIcons::Spinner);
    QCOMPARE(model->todoCount(), 2);
    all.at(3)->repository.setStatusIcon(StatusIcons::Spinner); // no change, no signal
    // Four signals from before plus two changes; setting the same icon again sends nothing.
    QCOMPARE(todo.count(), 6);
}

void tst_RepositoryModel::remoteBranch()
{
    const QString origin = RepoList::makeRepo(tmp->path() + "/origin");
    // Cloning gives main the upstream origin/main.
    TestSandbox::run(tmp->path(), {"clone", "-q", origin, "clone"});
    const QString clone = tmp->path() + "/clone";
    TestSandbox::run(clone, {"branch", "-q", "local"});
    // The config names an upstream for stale, but no branch of that name exists locally or on the
    // remote.
    TestSandbox::run(clone, {"config", "branch.stale.remote", "origin"});
    TestSandbox::run(clone, {"config", "branch.stale.merge", "refs/heads/stale"});
    QVERIFY(add(clone));
    QCOMPARE(model->getRemoteBranch("main"), QStringLiteral("refs/remotes/origin/main"));
    QCOMPARE(model->getRemoteBranch("local"), QString());  // no upstream
    QCOMPARE(model->getRemoteBranch("stale"), QString());  // upstream never fetched
    QCOMPARE(model->getRemoteBranch("nonexistent"), QString());
}

void tst_RepositoryModel::namesWithUnusualCharacters()
{
    // A non-ASCII letter, a space, '#' and '%' in one folder name: characters that must survive
    // the trip through a URL and back.
    const QString path = tmp->path() + QString::fromUtf8("/r\xc3\xa9po #1 100%");
    RepoList::makeRepo(path);
    Node* node = add(path);
    QVERIFY(node);
    QCOMPARE(node->repository.name(), QString::fromUtf8("r\xc3\xa9po #1 100%"));
    QCOMPARE(node->repository.path(), (path + "/").toUtf8());
    QVERIFY(node->repository.available());
    // Adding the same folder again finds the existing node, so the URL round trip gives the same
    // key.
    QCOMPARE(model->addDirectory(url(path)), node);
}

QTEST_GUILESS_MAIN(tst_RepositoryModel)
#include "tst_repositorymodel.moc"
