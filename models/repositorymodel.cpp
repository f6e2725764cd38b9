/*
 * Keeps the registered repositories as a tree of nodes, with projects as roots and their
 * submodules as children, and serves it as a one-column item model whose index pointers are the
 * nodes themselves. Adding a folder checks it, lists its submodules with git and inserts the
 * finished subtree in one step. Removing a project tears its subtree down bottom-up, with row
 * removals at each level. Siblings are ordered by name or by newest commit; that order is kept on
 * each insert and re-applied as a layout change. The model also holds the selection, per-node
 * terminals and expanded flags, and the counts the interface shows.
 */
#include "repositorymodel.h"

#include "git.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "logger.h"
#include "readsubmodulelist.h"
#include "statusicons.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QUrl>
#include <QtDebug>

#include <algorithm>
#include <memory>
#include <utility>

RepositoryModel* theRepositoryModel = nullptr;

// -------------------------------------------------------------------------------------------
// Node

RepositoryModel::Node::Node(const GitEnvironment* environment, const QByteArray& localURL)
    : repository(environment, localURL)
{
}

RepositoryModel::Node::~Node()
{
    // Each child deletes its own children in turn, so deleting a node frees its whole subtree; a
    // list emptied beforehand frees nothing.
    qDeleteAll(children);
}

bool RepositoryModel::Node::operator==(const Node& other) const
{
    // URLs are normalized when nodes are made, so trailing slashes or dot segments do not turn one
    // folder into two repositories.
    return repository.localURL() == other.repository.localURL();
}

QList<RepositoryModel::Node*> RepositoryModel::Node::getChildren() const
{
    QList<Node*> all;
    for (Node* child : children) {
        all.append(child);
        // Pre-order: a root with children A (holding A1) and B gives A, A1, B, so parents always
        // come before their children.
        all.append(child->getChildren());
    }
    return all;
}

// -------------------------------------------------------------------------------------------
// Model

RepositoryModel::RepositoryModel(const GitEnvironment* environment, QObject* parent)
    : QAbstractItemModel(parent)
    , myEnvironment(environment)
    , myPlaceholder(environment, QByteArray())
{
    myRoles[NameRole] = "name";
    myRoles[SuperProjectRole] = "superProject";
}

RepositoryModel::~RepositoryModel()
{
    // Scanners and watchers still holding nodes let go before the nodes go.
    for (Node* node : qAsConst(myRoots))
        emit nodeAboutToBeRemoved(node);
    // Detached before deleting, so nothing reached during the deletion finds the nodes in the
    // model any more.
    const QList<Node*> roots = myRoots;
    myRoots.clear();
    qDeleteAll(roots);
}

QModelIndex RepositoryModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 exists. A row past the end gives an invalid index rather than an out-of-range
    // access.
    if (column != 0 || row < 0 || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    const QList<Node*>& list = siblings(nodeFromIndex(parent));
    if (row >= list.size())
        return QModelIndex();
    // The internal pointer is the row's own node, so parent() and data() need no lookup.
    return createIndex(row, column, list.at(row));
}

QModelIndex RepositoryModel::parent(const QModelIndex& index) const
{
    const Node* node = nodeFromIndex(index);
    if (!node || !node->parent)
        return QModelIndex();
    return getIndex(node->parent);
}

int RepositoryModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() && parent.column() > 0)
        return 0;
    return siblings(nodeFromIndex(parent)).size();
}

int RepositoryModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant RepositoryModel::data(const QModelIndex& index, int role) const
{
    Node* node = nodeFromIndex(index);
    if (!node || index.column() != 0)
        return QVariant();
    switch (role) {
    case NameRole:
        // The Repository object itself, so the interface binds to its properties and signals.
        return QVariant::fromValue<QObject*>(&node->repository);
    case SuperProjectRole: {
        // Submodules report the top project's name: submodule lib of project gives project.
        while (node->parent)
            node = node->parent;
        return node->repository.name();
    }
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> RepositoryModel::roleNames() const
{
    return myRoles;
}

RepositoryModel::Node* RepositoryModel::nodeFromIndex(const QModelIndex& index)
{
    return index.isValid() ? static_cast<Node*>(index.internalPointer()) : nullptr;
}

// Computed from the tree rather than looked up among the views' persistent indexes, so that a
// node nobody shows yet (a repository just added, a submodule of a collapsed project) can
// still be selected and updated.
QModelIndex RepositoryModel::getIndex(const Node* node) const
{
    // A node missing from its parent's list, such as one being removed, gets an invalid index.
    if (!node || !isInTree(node))
        return QModelIndex();
    const int row = siblings(node->parent).indexOf(const_cast<Node*>(node));
    return createIndex(row, 0, const_cast<Node*>(node));
}

bool RepositoryModel::isInTree(const Node* node) const
{
    while (node) {
        const QList<Node*>& list = siblings(node->parent);
        // At each step up, the node must be in its parent's list, and the roots serve as that list
        // when there is no parent; a detached node, or one under a detached parent, fails.
        if (!list.contains(const_cast<Node*>(node)))
            return false;
        if (!node->parent)
            return true;
        node = node->parent;
    }
    return false;
}

RepositoryModel::Node* RepositoryModel::findNode(const QByteArray& localURL) const
{
    // Normalized like newNode(), so any spelling of the same folder finds it; the first match in
    // pre-order wins.
    const QByteArray url = normalizedURL(localURL);
    std::function<Node*(const QList<Node*>&)> find = [&](const QList<Node*>& list) -> Node* {
        for (Node* node : list) {
            if (node->repository.localURL() == url)
                return node;
            if (Node* found = find(node->children))
                return found;
        }
        return nullptr;
    };
    return find(myRoots);
}

Repository* RepositoryModel::repository(const QModelIndex& index) const
{
    // Falls back to the selection, then to the placeholder with an empty URL, so callers always
    // get an object.
    if (Node* node = nodeFromIndex(index))
        return &node->repository;
    if (Node* node = currentNode())
        return &node->repository;
    return const_cast<Repository*>(&myPlaceholder.repository);
}

Repository* RepositoryModel::currentRepository() const
{
    Node* node = currentNode();
    return node ? &node->repository : nullptr;
}

RepositoryModel::Node* RepositoryModel::currentNode() const
{
    return nodeFromIndex(mySelection);
}

RepositoryModel::Node* RepositoryModel::rootNode(int i) const
{
    return i >= 0 && i < myRoots.size() ? myRoots.at(i) : nullptr;
}

bool RepositoryModel::isSubmodule(const QModelIndex& index) const
{
    const Node* node = nodeFromIndex(index);
    return node && node->parent;
}

QString RepositoryModel::getRemoteBranch(const QString& branch) const
{
    const Git git(myEnvironment, repository()->path());
    QByteArray remote;
    QByteArray merge;
    QByteArray local;
    // Empty when the branch has no tracking information, when that information maps to no local
    // name, or when that name resolves to no object id.
    if (!git.trackingBranch(branch.toUtf8(), &remote, &merge)
        || !git.localRemoteBranch(remote, merge, &local))
        return QString();
    return git.ref2Oid(local).isEmpty() ? QString() : QString::fromUtf8(local);
}

// -------------------------------------------------------------------------------------------
// Selection, terminal, counts

void RepositoryModel::setSelection(const QModelIndex& index, bool onlyIfChanged)
{
    // With onlyIfChanged false, listeners hear the selection again even if it stays the same.
    if (onlyIfChanged && index == QModelIndex(mySelection))
        return;
    Node* node = nodeFromIndex(index);
    if (node) {
        // selectionChanged comes first and the current repository last, so by the time the current
        // repository is announced, selectionName() and terminal() already answer for the new node.
        mySelection = index;
        emit selectionChanged(index);
        emit hasSelectionChanged(true);
        emit selectionNameChanged(selectionName());
        emit terminalChanged(node->terminal);
        emit currentRepositoryChanged(&node->repository);
    } else {
        mySelection = QModelIndex();
        emit selectionChanged(QModelIndex());
        emit hasSelectionChanged(false);
        emit selectionNameChanged(QString());
        emit terminalChanged(nullptr);
        emit currentRepositoryChanged(nullptr);
    }
}

void RepositoryModel::setSelection(const QString& localURL)
{
    // An unknown URL leaves the selection as it is.
    Node* node = findNode(localURL.toUtf8());
    if (!node) {
        qCritical("RepositoryModel::setSelection('%s'): Selection not found!",
                  qPrintable(localURL));
        return;
    }
    setSelection(getIndex(node), true);
}

QString RepositoryModel::selectionName() const
{
    QStringList names;
    for (const Node* node = currentNode(); node; node = node->parent)
        names.prepend(node->repository.name());
    // Names run from the project down, joined by two slashes: project with submodule lib gives
    // project//lib, with each slash a backslash on Windows.
    return QDir::toNativeSeparators(names.join(QStringLiteral("//")));
}

QObject* RepositoryModel::terminal() const
{
    const Node* node = currentNode();
    return node ? node->terminal.data() : nullptr;
}

void RepositoryModel::setTerminal(QObject* terminal)
{
    Node* node = currentNode();
    if (!node) {
        qCritical("RepositoryModel::setTerminal(): can not set terminal on non-existent repository");
        return;
    }
    if (node->terminal == terminal)
        return;
    node->terminal = terminal;
    emit terminalChanged(terminal);
}

int RepositoryModel::todoCount() const
{
    const QString check = StatusIcons::glyph(StatusIcons::Check);
    int count = 0;
    for (const Node* root : myRoots) {
        QList<Node*> nodes = root->getChildren();
        nodes.prepend(const_cast<Node*>(root));
        for (const Node* node : qAsConst(nodes)) {
            // Availability looks at the disk: asked only of the few that are not clean.
            if (node->repository.statusIcon() != check && node->repository.available())
                ++count;
        }
    }
    return count;
}

int RepositoryModel::visibleChildrenCount() const
{
    std::function<int(const QList<Node*>&)> count = [&](const QList<Node*>& list) {
        int visible = 0;
        for (const Node* node : list) {
            // Children count only under an expanded node, and grandchildren only when both levels
            // are expanded. An expanded project with two submodules, one of them expanded with
            // three of its own, gives 5; collapsing the project gives 0.
            if (node->expanded)
                visible += node->children.size() + count(node->children);
        }
        return visible;
    };
    return count(myRoots);
}

void RepositoryModel::setExpanded(const QModelIndex& index, bool expanded)
{
    Node* node = nodeFromIndex(index);
    if (!node || node->expanded == expanded)
        return;
    node->expanded = expanded;
    emit visibleChildrenCountChanged(visibleChildrenCount());
}

// Every node is asked, not only those the view holds indexes for: a submodule beneath a
// collapsed project keeps its own state in the view all the same.
void RepositoryModel::getExpandState(QObject* view)
{
    if (!view)
        return;
    for (Node* root : qAsConst(myRoots)) {
        QList<Node*> nodes = root->getChildren();
        nodes.prepend(root);
        for (Node* node : qAsConst(nodes)) {
            QVariant expanded;
            // The view's method is called by name, so the index goes as a QVariant. The first
            // failure ends the pass, and an answer that is not a bool leaves the node's flag as it
            // was.
            if (!QMetaObject::invokeMethod(view, "isExpanded", Q_RETURN_ARG(QVariant, expanded),
                                           Q_ARG(QVariant, QVariant::fromValue(getIndex(node))))) {
                qCritical("RepositoryModel::getExpandState(): the view has no isExpanded()");
                return;
            }
            if (expanded.type() == QVariant::Bool)
                node->expanded = expanded.toBool();
        }
    }
}

// Parents are expanded before their children, as the view needs them.
void RepositoryModel::setExpandState(QObject* view)
{
    if (!view)
        return;
    bool any = false;
    for (Node* root : qAsConst(myRoots)) {
        QList<Node*> nodes = root->getChildren();
        nodes.prepend(root);
        for (Node* node : qAsConst(nodes)) {
            if (!node->expanded)
                continue;
            any = true;
            if (!QMetaObject::invokeMethod(view, "expand",
                                           Q_ARG(QVariant, QVariant::fromValue(getIndex(node))))) {
                qCritical("RepositoryModel::setExpandState(): the view has no expand()");
                return;
            }
        }
    }
    // The count is announced only when at least one node was expanded.
    if (any)
        emit visibleChildrenCountChanged(visibleChildrenCount());
}

// -------------------------------------------------------------------------------------------
// Ordering

bool RepositoryModel::nodeSmallerName(const Node* a, const Node* b)
{
    // QString compares UTF-16 code units, so the order is case-sensitive: "Zeta" sorts before
    // "alpha".
    return a->repository.name() < b->repository.name();
}

namespace {

struct Activity
{
    bool opened = false;
    QDateTime newest;
};

Activity activityOf(const RepositoryModel::Node* node)
{
    Activity activity;
    if (!node->repository.available())
        return activity;
    const Git git(EmptyEnvironment::instance(), node->repository.path());
    // Marked opened only when libgit2 initialises an available repository; only then is the newest
    // date read.
    activity.opened = git.libGitInitIfNeeded();
    if (activity.opened)
        activity.newest = git.repositoryDateTime();
    return activity;
}

// Newest first; repositories that cannot be opened, then those without a commit, go last.
bool activitySmaller(const Activity& a, const Activity& b)
{
    // An unopened a is never smaller, so two unopened repositories compare equal and keep their
    // order. For example, with a opened but without commits and b opened with a dated commit, b is
    // smaller.
    if (!a.opened)
        return false;
    if (!b.opened)
        return true;
    if (!a.newest.isValid())
        return false;
    if (!b.newest.isValid())
        return true;
    // Reversed so that newer dates come first.
    return b.newest < a.newest;
}

} // namespace

bool RepositoryModel::nodeSmallerTime(const Node* a, const Node* b)
{
    // Opens both repositories on every call; getCompare() gives the cached form used for sorting.
    return activitySmaller(activityOf(a), activityOf(b));
}

// The date order remembers each repository's activity for as long as the comparison is used,
// so sorting n repositories opens each once rather than on every one of n log n comparisons.
RepositoryModel::Compare RepositoryModel::getCompare(SortOrder order) const
{
    if (order == SortAlpha)
        return &RepositoryModel::nodeSmallerName;
    // Held by a shared pointer, so every copy of the returned function, including those
    // stable_sort makes, fills one cache, which lives until the last copy goes.
    auto cache = std::make_shared<QHash<const Node*, Activity>>();
    return [cache](const Node* a, const Node* b) {
        auto lookup = [&cache](const Node* node) {
            auto it = cache->constFind(node);
            if (it == cache->constEnd())
                it = cache->insert(node, activityOf(node));
            return *it;
        };
        return activitySmaller(lookup(a), lookup(b));
    };
}

int RepositoryModel::findPosition(const QList<Node*>& list, const Node* node,
                                  const Compare& compare)
{
    for (int i = 0; i < list.size(); ++i) {
        // Returns the first entry the node is smaller than. With names a, c, e and a new c, this
        // gives 2, behind the existing c, so equal keys go after those already there.
        if (compare(node, list.at(i)))
            return i;
    }
    return list.size();
}

bool RepositoryModel::canInsertAtPosition(const QList<Node*>& list, const Node* node, int)
{
    for (const Node* entry : list) {
        // A node whose URL is already among the siblings is refused.
        if (*entry == *node)
            return false;
    }
    return true;
}

// -------------------------------------------------------------------------------------------
// Building the tree

QByteArray RepositoryModel::normalizedURL(const QByteArray& url)
{
    if (url.isEmpty())
        return url;
    const QString text = QString::fromUtf8(url);
    const QUrl parsed(text);
    QString local;
    if (parsed.isLocalFile())
        local = parsed.toLocalFile();
    else if (QDir::isAbsolutePath(text))
        local = text;
    else
        return url;
    return QUrl::fromLocalFile(QDir::cleanPath(local)).toString().toUtf8();
}

RepositoryModel::Node* RepositoryModel::newNode(const QByteArray& localURL)
{
    // Normalized here so that duplicate checks compare like with like and the name is never taken
    // from a trailing slash.
    auto node = new Node(myEnvironment, normalizedURL(localURL));
    // Any status change of the node can change the to-do count.
    connect(&node->repository, &Repository::statusIconChanged, this,
            &RepositoryModel::todoCountChanged);
    return node;
}

bool RepositoryModel::insertNode(Node* node, int position, Node* parent)
{
    node->parent = parent;
    QList<Node*>& list = siblings(parent);
    // A negative position asks for the sorted place.
    if (position < 0)
        position = list.isEmpty() ? 0 : findPosition(list, node, getCompare(mySortOrder));
    if (!canInsertAtPosition(list, node, position))
        return false;
    // Clamped so that a position past the end appends.
    list.insert(qBound(0, position, list.size()), node);
    return true;
}

// Views hear of the new row when its parent is already shown; a tree still being built
// before it enters the model is filled silently.
RepositoryModel::Node* RepositoryModel::addNode(const QByteArray& localURL, Node* parent)
{
    Node* node = newNode(localURL);
    QList<Node*>& list = siblings(parent);
    const bool shown = !parent || isInTree(parent);
    // A URL already among the siblings is dropped without signals, and the caller gets null.
    if (!canInsertAtPosition(list, node, 0)) {
        delete node;
        return nullptr;
    }
    const int position = list.isEmpty() ? 0 : findPosition(list, node, getCompare(mySortOrder));
    if (shown)
        beginInsertRows(getIndex(parent), position, position);
    insertNode(node, position, parent);
    if (shown) {
        endInsertRows();
        // A new project changes the root count; the visible count changes only when the parent is
        // expanded.
        if (!parent)
            emit rootCountChanged(rootCount());
        else if (parent->expanded)
            emit visibleChildrenCountChanged(visibleChildrenCount());
        emit todoCountChanged();
    }
    return node;
}

bool RepositoryModel::recursiveLoadSubmodules(Node* node)
{
    // A folder that cannot be opened gets no submodules, but that is not an error.
    if (!node->repository.available())
        return true;
    const QString path = QString::fromUtf8(node->repository.path());
    ReadSubmoduleList reader;
    // The listing runs as a git process that this call waits for, so it blocks until git is done.
    GitExecutor executor(myEnvironment, ReadSubmoduleList::doReadSubmoduleListArgs(), &reader);
    if (!executor.start(path)) {
        qCritical("RepositoryModel,loadSubmodules(): failed to start submodule list process");
        myErrorString = QStringLiteral("git could not be started to list the submodules of '%1'.")
                            .arg(path);
        return false;
    }
    int exitCode = 0;
    if (!executor.waitForFinished(&exitCode)) {
        qCritical("RepositoryModel,loadSubmodules(): submodule listing failed (code %i): %s",
                  exitCode, reader.errorOutput().constData());
        // git's own words say what is wrong (a corrupt index, a repository it does not trust).
        const QString reason = QString::fromUtf8(reader.errorOutput()).trimmed();
        myErrorString = reason.isEmpty()
                            ? QStringLiteral("git could not list the submodules of '%1'.").arg(path)
                            : reason;
        return false;
    }
    const QDir dir(path);
    for (const QString& submodule : reader.submodulePaths()) {
        const QString absolute = QDir::cleanPath(dir.absoluteFilePath(submodule));
        // Under a node not yet in the model, addNode inserts silently and drops duplicates.
        addNode(QUrl::fromLocalFile(absolute).toString().toUtf8(), node);
    }
    for (Node* child : qAsConst(node->children)) {
        // Depth-first. The first failing submodule aborts the whole load, and its message stays in
        // myErrorString.
        if (!recursiveLoadSubmodules(child))
            return false;
    }
    return true;
}

RepositoryModel::Node* RepositoryModel::createAndInsert(const QByteArray& localURL)
{
    Node* node = newNode(localURL);
    // A URL already registered gives the node registered for it.
    for (Node* root : qAsConst(myRoots)) {
        if (*root == *node) {
            delete node;
            return root;
        }
    }
    // Loaded before insertion, so views receive the project with all its submodules in one row
    // insertion. On failure, the node and any children already loaded are freed.
    if (!recursiveLoadSubmodules(node)) {
        delete node;
        return nullptr;
    }
    const int position = findPosition(myRoots, node, getCompare(mySortOrder));
    beginInsertRows(QModelIndex(), position, position);
    insertNode(node, position, nullptr);
    endInsertRows();
    emit rootCountChanged(rootCount());
    emit todoCountChanged();
    return node;
}

RepositoryModel::Node* RepositoryModel::addDirectoryNew(const QByteArray& url)
{
    const QByteArray localURL = normalizedURL(url);
    Node* node = nullptr;
    for (Node* root : qAsConst(myRoots)) {
        // Only projects are matched, so a submodule's folder added here becomes a project of its
        // own.
        if (root->repository.localURL() == localURL) {
            node = root;
            break;
        }
    }
    if (!node)
        node = createAndInsert(localURL);
    if (node)
        setSelection(getIndex(node), false);
    return node;
}

RepositoryModel::Node* RepositoryModel::addDirectory(const QByteArray& url)
{
    // Checked before any node is made, so a folder without a repository leaves the model
    // untouched.
    if (!Repository::available(normalizedURL(url))) {
        myErrorString = QStringLiteral("No git repository found here.");
        return nullptr;
    }
    return addDirectoryNew(url);
}

bool RepositoryModel::removeProject(const QModelIndex& index)
{
    Node* node = nodeFromIndex(index);
    if (!node)
        return false;
    if (node->parent) {
        myErrorString = tr("You can only remove superprojects");
        return false;
    }
    const int row = myRoots.indexOf(node);
    if (row < 0) {
        qCritical("RepositoryModel::removeProject(): failed to remove '%s' with index: %i",
                  node->repository.localURL().constData(), index.row());
        return false;
    }
    // Scans of the node and its submodules stop before any of them is deleted.
    emit nodeAboutToBeRemoved(node);

    // A selected submodule goes with its project: the selection must not outlive its node.
    for (const Node* selected = currentNode(); selected; selected = selected->parent) {
        // The walk goes from the selection up through its parents, so a selected submodule of this
        // project is caught too.
        if (selected == node) {
            setSelection(QModelIndex(), true);
            break;
        }
    }
    // Submodules go first, level by level with their own row removals, while the project is still
    // a row.
    recursiveRemoveChildren(node);
    const int currentRow = myRoots.indexOf(node); // a slot above may have changed the list
    if (currentRow < 0)
        return false;
    beginRemoveRows(QModelIndex(), currentRow, currentRow);
    myRoots.removeAt(currentRow);
    endRemoveRows();
    // An expanded project's submodules were counted as visible.
    if (node->expanded)
        emit visibleChildrenCountChanged(visibleChildrenCount());
    emit rootCountChanged(rootCount());
    emit todoCountChanged();
    // Deleted only after the views have let go of the row; its children list is already empty.
    delete node;
    return true;
}

void RepositoryModel::recursiveRemoveChildren(Node* parent)
{
    // Post-order: the deepest lists go first, so each parentIndex is computed while its parent is
    // still in the tree.
    for (Node* child : qAsConst(parent->children))
        recursiveRemoveChildren(child);
    if (parent->children.isEmpty())
        return;
    const QModelIndex parentIndex = getIndex(parent);
    if (!parentIndex.isValid()) {
        // Not shown: nothing to tell the views.
        const QList<Node*> children = std::exchange(parent->children, {});
        qDeleteAll(children);
        return;
    }
    beginRemoveRows(parentIndex, 0, parent->children.size() - 1);
    // Taken out between begin and end, so views see the rows go exactly when they are told.
    const QList<Node*> children = std::exchange(parent->children, {});
    endRemoveRows();
    qDeleteAll(children);
}

void RepositoryModel::updateNode(Node* node)
{
    const QModelIndex index = getIndex(node);
    if (index.isValid())
        emit dataChanged(index, index);
}

// -------------------------------------------------------------------------------------------
// Sorting

void RepositoryModel::sortList(QList<Node*>* list, const Compare& compare)
{
    for (Node* node : qAsConst(*list))
        sortList(&node->children, compare);
    // Children are sorted before their list. stable_sort keeps nodes that compare equal, such as
    // two unopened repositories, in their current order.
    std::stable_sort(list->begin(), list->end(), compare);
}

QList<int> RepositoryModel::rowPath(const QModelIndex& index) const
{
    QList<int> rows;
    // Rows from the root down: the second submodule of the third project gives [2, 1].
    for (QModelIndex i = index; i.isValid(); i = i.parent())
        rows.prepend(i.row());
    return rows;
}

// A layout change rather than a reset: views keep their expanded rows and every persistent
// index, the selection included, follows its node.
void RepositoryModel::setSortOrder(SortOrder order)
{
    // Stored first, so later insertions use the new order as well.
    mySortOrder = order;
    const QList<int> selectedBefore = rowPath(mySelection);

    emit layoutAboutToBeChanged();
    // The nodes behind the persistent indexes are captured before the sort; afterwards getIndex()
    // finds each node's new row, and the old column is kept.
    const QModelIndexList before = persistentIndexList();
    QList<Node*> nodes;
    nodes.reserve(before.size());
    for (const QModelIndex& index : before)
        nodes.append(nodeFromIndex(index));
    sortList(&myRoots, getCompare(order));
    QModelIndexList after;
    after.reserve(before.size());
    for (int i = 0; i < before.size(); ++i) {
        const QModelIndex index = getIndex(nodes.at(i));
        // A node no longer in the tree gets an invalid index.
        after.append(index.isValid() ? createIndex(index.row(), before.at(i).column(), nodes.at(i))
                                     : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged();

    // selectionChanged is emitted only when the selected node moved to another row path.
    if (mySelection.isValid() && rowPath(mySelection) != selectedBefore)
        emit selectionChanged(mySelection);
    emit sortOrderChanged();
}
