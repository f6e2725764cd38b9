/*
 * Gathers file-watcher notifications for one work tree into a Changes value and emits it once the
 * tree has stayed quiet for the settle time. seen() sorts each reported path into work-tree files,
 * git-folder files or "everything", restarting the settle timer on each change. A second timer,
 * started at the first change of a burst, emits stillChanging() if the burst outlasts it. The
 * forget methods flush the watcher before pruning, so queued notifications are pruned too, and
 * they stop both timers once nothing is left.
 */
#include "changecollector.h"

#include "diffrefresh.h"
#include "recursivefilewatcher.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <utility>

namespace {

// Quiet time before a gathered set is told; setSettleTime() replaces it.
constexpr int defaultSettleMs = 250;
// How long a burst may run, counted from its first change, before stillChanging() is emitted.
constexpr int longChangeMs = 1000;

} // namespace

ChangeCollector::ChangeCollector(RecursiveFileWatcher* watcher, QObject* parent)
    : QObject(parent)
    , myWatcher(watcher)
    , mySettle(new QTimer(this))
    , myLong(new QTimer(this))
{
    mySettle->setSingleShot(true);
    mySettle->setInterval(defaultSettleMs);
    connect(mySettle, &QTimer::timeout, this, &ChangeCollector::emitSettled);
    myLong->setSingleShot(true);
    myLong->setInterval(longChangeMs);
    connect(myLong, &QTimer::timeout, this, &ChangeCollector::stillChanging);
    connect(watcher, &RecursiveFileWatcher::changeSeen, this, &ChangeCollector::seen);
}

void ChangeCollector::setWorkTree(const QString& workTree)
{
    // cleanPath drops a trailing '/', the form the prefix tests in seen() rely on; an empty work
    // tree makes seen() ignore every change.
    const QString cleaned = workTree.isEmpty() ? QString() : QDir::cleanPath(workTree);
    if (cleaned == myWorkTree)
        return;
    myWorkTree = cleaned;
    myChanges = Changes();
    mySettle->stop();
    myLong->stop();
}

void ChangeCollector::setSettleTime(int milliseconds)
{
    // A negative time is clamped to zero.
    mySettle->setInterval(qMax(0, milliseconds));
}

void ChangeCollector::seen(const QString& repository, const QString& path)
{
    if (myWorkTree.isEmpty())
        return;
    const QString prefix = myWorkTree + QLatin1Char('/');
    if (repository != myWorkTree && !repository.startsWith(prefix))
        return;
    if (path == myWorkTree) {
        myChanges.everything = true;
    } else if (repository != myWorkTree) {
        // Inside a submodule: the superproject sees the submodule's folder change.
        myChanges.files.insert(QFile::encodeName(repository.mid(prefix.size())));
    } else if (path.startsWith(prefix + QStringLiteral(".git/"))) {
        // Five is the length of ".git/": with work tree "/w", the path "/w/.git/refs/heads/main"
        // becomes "refs/heads/main".
        myChanges.gitFiles.insert(path.mid(prefix.size() + 5));
    } else if (path == prefix + QStringLiteral(".git")) {
        myChanges.gitFiles.insert(QString()); // the git folder itself came or went
    } else if (path.startsWith(prefix)) {
        myChanges.files.insert(QFile::encodeName(path.mid(prefix.size())));
    } else {
        return;
    }
    if (myChanges.files.size() > mostFiles) {
        myChanges.everything = true;
        myChanges.files.clear();
    }
    // The long timer starts only at the first change after a quiet spell, while the settle timer
    // restarts on every change, so a steady stream emits stillChanging() once, a second after it
    // began.
    if (!myLong->isActive() && !mySettle->isActive())
        myLong->start();
    mySettle->start();
}

void ChangeCollector::forget(const DiffRefreshScope& scope)
{
    myWatcher->flush();
    if (scope.workTree.everything) {
        myChanges.everything = false;
        myChanges.files.clear();
    } else {
        for (auto it = myChanges.files.begin(); it != myChanges.files.end();)
            it = scope.workTree.covers(*it) ? myChanges.files.erase(it) : std::next(it);
    }
    if (!scope.index.isEmpty())
        myChanges.gitFiles.remove(QStringLiteral("index"));
    if (myChanges.isEmpty()) {
        mySettle->stop();
        myLong->stop();
    }
}

void ChangeCollector::forgetAll()
{
    myWatcher->flush();
    myChanges = Changes();
    mySettle->stop();
    myLong->stop();
}

void ChangeCollector::forgetGitFolder()
{
    myWatcher->flush();
    myChanges.gitFiles.clear();
    if (myChanges.isEmpty()) {
        mySettle->stop();
        myLong->stop();
    }
}

void ChangeCollector::emitSettled()
{
    myLong->stop();
    if (myChanges.isEmpty())
        return;
    // The set is emptied before the signal, so a receiver calling forget() or pending() sees no
    // leftovers.
    emit settled(std::exchange(myChanges, Changes()));
}
