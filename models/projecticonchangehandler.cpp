/*
 * Scans the projects of a repository tree one at a time, and scans again those whose files change.
 * Each node has one entry holding its IconChangeExec and two flags: done once scanned, again when
 * invalidated while its scan runs. start() walks the entries round from a position, iconFinished()
 * moves on to the next, and allFinished() follows when none is due. The watcher follows the
 * top-level repositories, and pathChanged() and removeNode() keep the queue in step with the files
 * and the tree.
 */
#include "projecticonchangehandler.h"

#include "iconchangeexec.h"
#include "recursivefilewatcher.h"

#include <QTimer>
#include <QtDebug>

ProjectIconChangeHandler* theProjectIconsHandler = nullptr;

ProjectIconChangeHandler::ProjectIconChangeHandler(QObject* parent)
    : QObject(parent)
    , myWatcher(new RecursiveFileWatcher(this))
{
    // Half the system's watches at most: the user's other programs and the controller's own
    // watcher of the open repository need theirs.
    myWatcher->setWatchLimit(RecursiveFileWatcher::systemWatchLimit() / 2);
    connect(myWatcher, &RecursiveFileWatcher::pathChanged, this,
            &ProjectIconChangeHandler::pathChanged);
}

ProjectIconChangeHandler::~ProjectIconChangeHandler()
{
    // Each exec is disconnected before it is deleted so that a finish during deletion never
    // reaches iconFinished().
    for (const Entry& entry : qAsConst(myEntries)) {
        disconnect(entry.exec, nullptr, this, nullptr);
        delete entry.exec;
    }
}

int ProjectIconChangeHandler::entryOf(const RepositoryModel::Node* node) const
{
    // Linear search by node; append() keeps at most one entry per node, so the first match is the
    // only one.
    for (int i = 0; i < myEntries.size(); ++i) {
        if (myEntries.at(i).exec->node() == node)
            return i;
    }
    return -1;
}

bool ProjectIconChangeHandler::haveNode(const RepositoryModel::Node* node) const
{
    return entryOf(node) >= 0;
}

void ProjectIconChangeHandler::append(IconChangeExec* exec)
{
    // A node already queued keeps its exec: the new one is deleted and the existing entry is made
    // due again instead.
    const int known = entryOf(exec->node());
    if (known >= 0) {
        delete exec;
        invalidateNode(myEntries.at(known).exec->node());
        return;
    }
    // From here the handler owns the exec through its QObject parent.
    exec->setParent(this);
    myEntries.append({exec, false, false});
}

void ProjectIconChangeHandler::addIconChanger(IconChangeExec* exec)
{
    if (!exec)
        return;
    RepositoryModel::Node* node = exec->node();
    if (RepositoryModel* model = exec->model()) {
        connect(model, &RepositoryModel::nodeAboutToBeRemoved, this,
                &ProjectIconChangeHandler::removeNode, Qt::UniqueConnection);
    }
    // The children are read before append(), which may delete exec; the child execs are made from
    // whichever exec stays for the node.
    const QList<RepositoryModel::Node*> children = node->getChildren();
    append(exec);
    for (RepositoryModel::Node* child : children) {
        const IconChangeExec* first = myEntries.at(entryOf(node)).exec;
        append(new IconChangeExec(child, first));
    }
    // Only top-level nodes add a watched path; pathChanged() matches changes below it to the
    // deepest entry.
    if (!node->parent)
        myWatcher->addPath(QString::fromUtf8(node->repository.path()));
}

int ProjectIconChangeHandler::nextDue(int first) const
{
    const int size = myEntries.size();
    if (size == 0)
        return -1;
    // A position past the end wraps to the start: with 3 entries, first 3 checks 0, 1, 2, and
    // first 2 checks 2, 0, 1.
    first = qBound(0, first, size);
    for (int i = 0; i < size; ++i) {
        const int at = (first + i) % size;
        if (!myEntries.at(at).done)
            return at;
    }
    return -1;
}

// Scans that end at once (a repository that is not available) are taken in this loop rather
// than by recursion through iconFinished(), however many of them follow each other.
void ProjectIconChangeHandler::start(int first)
{
    // Only one scan runs at a time, and a call made while the loop below runs is ignored.
    if (myPosition != -1 || myStarting)
        return;
    myStarting = true;
    int from = first;
    for (;;) {
        const int at = nextDue(from);
        if (at < 0)
            break;
        myPosition = at;
        Entry& entry = myEntries[at];
        entry.again = false;
        myFinishedWhileStarting = false;
        // Connected only while it runs, so iconFinished() always concerns the entry at myPosition.
        connect(entry.exec, &IconChangeExec::finished, this, &ProjectIconChangeHandler::iconFinished);
        entry.exec->start();
        if (!myFinishedWhileStarting)
            break; // runs; iconFinished() goes on
        from = at + 1;
    }
    myStarting = false;
    // Nothing is due, or every scan started here ended at once: the whole queue is done.
    if (myPosition == -1)
        emit allFinished();
}

void ProjectIconChangeHandler::iconFinished()
{
    if (myPosition < 0 || myPosition >= myEntries.size())
        return;
    Entry& entry = myEntries[myPosition];
    disconnect(entry.exec, nullptr, this, nullptr);
    // An entry invalidated while it ran stays due and is scanned again when the round comes back
    // to it.
    entry.done = !entry.again;
    entry.again = false;
    const int next = myPosition + 1;
    myPosition = -1;
    // Inside start()'s loop the next entry is taken there instead of by recursing.
    if (myStarting) {
        myFinishedWhileStarting = true;
        return;
    }
    start(next);
}

void ProjectIconChangeHandler::invalidateNode(const RepositoryModel::Node* node)
{
    const int at = entryOf(node);
    if (at < 0)
        return;
    // The running scan may have read the old state already, so it is only flagged to run again
    // when it ends.
    if (at == myPosition)
        myEntries[at].again = true;
    else
        myEntries[at].done = false;
}

void ProjectIconChangeHandler::removeNode(RepositoryModel::Node* node)
{
    if (!node)
        return;
    QList<RepositoryModel::Node*> nodes = node->getChildren();
    nodes.prepend(node);
    bool stoppedRunning = false;
    // Walked backwards so that removeAt() does not move entries still to be checked; myPosition
    // moves down for each entry removed before it.
    for (int i = myEntries.size() - 1; i >= 0; --i) {
        IconChangeExec* exec = myEntries.at(i).exec;
        if (!nodes.contains(exec->node()))
            continue;
        disconnect(exec, nullptr, this, nullptr);
        exec->stop();
        if (i == myPosition) {
            stoppedRunning = true;
            myPosition = -1;
        } else if (myPosition > i) {
            --myPosition;
        }
        myEntries.removeAt(i);
        delete exec;
    }
    if (!node->parent)
        myWatcher->removePath(QString::fromUtf8(node->repository.path()));
    if (!stoppedRunning)
        return;
    // The rest of the queue goes on from the event loop: the caller is about to change the tree.
    if (!myStartPosted) {
        myStartPosted = true;
        QTimer::singleShot(0, this, [this] {
            myStartPosted = false;
            start(0);
        });
    }
}

void ProjectIconChangeHandler::pathChanged(const QString& path)
{
    int deepest = -1;
    int deepestLength = -1;
    for (int i = 0; i < myEntries.size(); ++i) {
        const QString root = QString::fromUtf8(myEntries.at(i).exec->node()->repository.path());
        const QString bare = root.endsWith(QLatin1Char('/')) ? root.left(root.size() - 1) : root;
        // The longest matching repository wins: with /repo/ and /repo/sub/ queued, a change to
        // /repo/sub/file matches both, and /repo/sub (9 characters) beats /repo (5).
        if ((path == bare || path.startsWith(root)) && bare.size() > deepestLength) {
            deepest = i;
            deepestLength = bare.size();
        }
    }
    if (deepest < 0)
        return;
    // What changes in a submodule shows in the status of the projects it lies in.
    for (const RepositoryModel::Node* node = myEntries.at(deepest).exec->node(); node;
         node = node->parent)
        invalidateNode(node);
    start(0);
}
