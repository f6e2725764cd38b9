/*
 * Watches folder trees with inotify and reports changes that can alter a repository's git status.
 * addPath queues a root for a walk that adds one watch per folder, spread in small time slices
 * over the event loop. Work-tree folders that git ignores are skipped, unless they hold a nested
 * repository. The git folder of each repository, its common folder and its refs folders are
 * watched too. Events are read when the descriptor becomes readable and are handled by the kind of
 * folder they come from. Each kept change goes out as changeSeen, and as pathChanged either at
 * once or once per repository per delay window. removePath drops the watches, queued walks,
 * pending reports and open repositories that only its root needed.
 */
#include "recursivefilewatcher.h"

#include "libgit2handles.h"
#include "logger.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Work-tree folders: anything that can change what `git status` says. IN_MODIFY is left out:
// a file being written reports when it is closed, not on every block.
constexpr uint32_t treeMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                              | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR
                              | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// Git folders: git replaces its files by renaming a lock file over them.
constexpr uint32_t gitMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO
                             | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW
                             | IN_EXCL_UNLINK;

// Reports for a repository wait this long, so a burst of changes becomes one pathChanged.
constexpr int defaultDelayMs = 250;
// The time slice for each timer turn of walking, so the event loop is never held for long.
constexpr int walkSliceMs = 8;
// addPath grants only a millisecond: the root folder, and perhaps a few folders more.
constexpr int firstSliceMs = 1;

// Example: "/a/bc" is not under "/a/b", because the character after the prefix is 'c', not '/'.
// Both "/a/b/c" and "/a/b" itself are under "/a/b".
bool isUnder(const QString& path, const QString& dir)
{
    return path == dir
           || (path.size() > dir.size() && path.startsWith(dir) && path.at(dir.size()) == QLatin1Char('/'));
}

// The files of a git folder whose change can change the repository's status.
bool isStatusFile(const QString& name)
{
    static const QSet<QString> names{
        QStringLiteral("HEAD"),       QStringLiteral("index"),
        QStringLiteral("packed-refs"), QStringLiteral("config"),
        QStringLiteral("MERGE_HEAD"), QStringLiteral("CHERRY_PICK_HEAD"),
        QStringLiteral("REVERT_HEAD"), QStringLiteral("commondir"),
    };
    return names.contains(name);
}

QString cleanPath(const QString& path)
{
    return QDir::cleanPath(path);
}

// The git folder of a work tree: ".git" itself, or where a ".git" file (a submodule, a linked
// work tree) points.
QString resolveGitDir(const QString& workTree)
{
    const QString dotGit = workTree + QStringLiteral("/.git");
    const QFileInfo info(dotGit);
    if (info.isDir())
        return dotGit;
    // Neither a folder nor a file: not a repository, so the result is empty.
    if (!info.isFile())
        return QString();
    QFile file(dotGit);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only the first line counts. The seven-character "gitdir:" prefix is cut off, and a relative
    // target is taken from the work tree. For example, "gitdir: ../.git/modules/x" in /r/x gives
    // /r/.git/modules/x.
    const QByteArray line = file.readLine().trimmed();
    if (!line.startsWith("gitdir:"))
        return QString();
    const QString target = QFile::decodeName(line.mid(7).trimmed());
    return cleanPath(QDir::isAbsolutePath(target) ? target : workTree + QLatin1Char('/') + target);
}

// Linked work trees keep their references in the main repository's git folder.
QString commonDir(const QString& gitDir)
{
    QFile file(gitDir + QStringLiteral("/commondir"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A relative target is taken from the git folder itself. For example, "../.." in
    // /r/.git/worktrees/w gives /r/.git.
    const QString target = QFile::decodeName(file.readLine().trimmed());
    if (target.isEmpty())
        return QString();
    return cleanPath(QDir::isAbsolutePath(target) ? target : gitDir + QLatin1Char('/') + target);
}

} // namespace

// Holds all of the watcher's state: the watches by descriptor and by path, the sorted roots, the
// folders still to walk, and the changes gathered from events until they are signalled.
class RecursiveFileWatcherPrivate
{
public:
    // WorkTree folders are walked into every sub-folder that is not ignored, GitDir folders only
    // into refs, and GitRefs folders into every sub-folder.
    enum Kind { WorkTree, GitDir, GitRefs };
    // walkOne treats Skipped and LimitReached alike: the folder is not listed, so its sub-folders
    // are not queued.
    enum AddResult { Added, Skipped, LimitReached };

    struct Watch
    {
        QString path;       // the folder on disk
        Kind kind = WorkTree;
        QString repository; // the work tree of the innermost repository the folder belongs to
        QString logical;    // the folder as reported; git folders kept elsewhere are reported
                            // as the work tree's ".git"
    };
    // A report held back until `due`, a time in milliseconds on `clock`.
    struct Pending
    {
        QString path;
        qint64 due = 0;
    };

    explicit RecursiveFileWatcherPrivate(RecursiveFileWatcher* q);
    ~RecursiveFileWatcherPrivate();

    AddResult addWatch(const Watch& watch);
    void walkOne(const Watch& item);
    void processWalks(int budgetMs);
    void scheduleWalks();
    void watchGitDir(const QString& workTree);
    void forgetTree(const QString& dir);
    void unwatch(int wd);
    bool coveredByRoot(const Watch& watch) const;

    // A bounded number of reads, or all that is queued.
    void readEvents(bool all = false);
    void handleEvent(const inotify_event* event);
    void report(const QString& repository, const QString& path);
    void emitDueReports();
    void flushImmediate();
    void flushSeen();

    // Opened once per work tree and kept until removePath releases it or the watcher is destroyed.
    git_repository* repositoryFor(const QString& workTree);
    bool isIgnored(const QString& repository, const QString& path, bool isDir);
    void limitReached();

    RecursiveFileWatcher* q;
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer* walkTimer = nullptr;
    QTimer* reportTimer = nullptr;
    QElapsedTimer clock;

    QHash<int, Watch> watches;
    // The reverse of watches; addWatch, unwatch and the IN_IGNORED case keep both in step.
    QHash<QString, int> byPath;
    QStringList roots; // sorted
    QList<Watch> walkQueue;
    // At most one entry per repository: the first path reported in a delay window is the one
    // signalled.
    QHash<QString, Pending> pending; // by repository
    QStringList immediate;
    // Every reported change, with repeats of the same path in a row kept once; changeSeen sends
    // them out.
    QList<QPair<QString, QString>> seen; // repository, path
    QHash<QString, git_repository*> repositories; // by work tree, for the ignore rules

    int delay = defaultDelayMs;
    // Compared with the number of watches held here; it stays INT_MAX until setWatchLimit lowers
    // it.
    int limit = INT_MAX;
    bool limitLogged = false;
};

RecursiveFileWatcherPrivate::RecursiveFileWatcherPrivate(RecursiveFileWatcher* q)
    : q(q)
{
    // Paired with git_libgit2_shutdown in the destructor; the repositories opened for ignore rules
    // need the library initialised.
    git_libgit2_init();
    clock.start();
    walkTimer = new QTimer(q);
    walkTimer->setSingleShot(true);
    walkTimer->setInterval(0);
    // A zero interval: walking goes on at the next turn of the event loop, after other pending
    // events.
    QObject::connect(walkTimer, &QTimer::timeout, q, [this] { processWalks(walkSliceMs); });
    reportTimer = new QTimer(q);
    reportTimer->setSingleShot(true);
    QObject::connect(reportTimer, &QTimer::timeout, q, [this] { emitDueReports(); });

    // Non-blocking, so readEvents can read until read() returns nothing instead of stalling.
    fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        qWarning("RecursiveFileWatcher: cannot watch folders for changes (inotify: %s); the "
                 "repository icons are refreshed when the repositories are loaded",
                 std::strerror(errno));
        // Without a descriptor the watcher stays inert: addWatch refuses every folder and flush
        // does nothing.
        return;
    }
    notifier = new QSocketNotifier(fd, QSocketNotifier::Read, q);
    QObject::connect(notifier, &QSocketNotifier::activated, q, [this] { readEvents(); });
}

RecursiveFileWatcherPrivate::~RecursiveFileWatcherPrivate()
{
    for (git_repository* repository : qAsConst(repositories))
        git_repository_free(repository);
    if (fd >= 0)
        ::close(fd);
    git_libgit2_shutdown();
}

void RecursiveFileWatcherPrivate::limitReached()
{
    // Logged once per watcher, however often the limit is hit.
    if (limitLogged)
        return;
    limitLogged = true;
    qWarning("RecursiveFileWatcher: the limit of watched folders is reached (%d watched here; "
             "the system allows %d, see fs.inotify.max_user_watches). Changes in the folders "
             "beyond it are noticed when their repository is loaded.",
             int(watches.size()), RecursiveFileWatcher::systemWatchLimit());
}

RecursiveFileWatcherPrivate::AddResult RecursiveFileWatcherPrivate::addWatch(const Watch& watch)
{
    if (fd < 0)
        return LimitReached;
    const auto known = byPath.constFind(watch.path);
    // A path already watched may be added again beyond the limit, since the kernel hands back its
    // existing descriptor.
    if (known == byPath.constEnd() && watches.size() >= limit) {
        limitReached();
        return LimitReached;
    }
    const int wd = inotify_add_watch(fd, QFile::encodeName(watch.path).constData(),
                                     watch.kind == WorkTree ? treeMask : gitMask);
    if (wd < 0) {
        // ENOSPC is the kernel's per-user limit on watches.
        if (errno == ENOSPC) {
            limitReached();
            return LimitReached;
        }
        // Gone already, or not readable: nothing to watch there.
        qCDebug(Logger::scanning, "RecursiveFileWatcher: cannot watch '%s': %s",
                qPrintable(watch.path), std::strerror(errno));
        return Skipped;
    }
    // The same folder under a new name (moved while we were not looking) keeps its watch.
    Watch& entry = watches[wd];
    // The kernel gives one descriptor per folder, so a folder reached under a second path replaces
    // its old path in byPath.
    if (!entry.path.isEmpty() && entry.path != watch.path)
        byPath.remove(entry.path);
    entry = watch;
    byPath.insert(watch.path, wd);
    return Added;
}

void RecursiveFileWatcherPrivate::walkOne(const Watch& item)
{
    // Only a folder that is now watched is listed; otherwise its sub-folders are not queued.
    if (addWatch(item) != Added)
        return;
    DIR* dir = ::opendir(QFile::encodeName(item.path).constData());
    if (!dir)
        return;
    bool hasGit = false;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        // ".git" is never walked as part of the tree. watchGitDir handles it once this folder is
        // known to be a repository's root.
        if (item.kind == WorkTree && std::strcmp(name, ".git") == 0) {
            hasGit = true;
            continue;
        }
        const QString childName = QFile::decodeName(name);
        const QString child = item.path + QLatin1Char('/') + childName;
        // Some file systems leave d_type unknown, and lstat then decides. A symbolic link never
        // counts as a folder, so links are not followed.
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat info;
            isDir = ::lstat(QFile::encodeName(child).constData(), &info) == 0 && S_ISDIR(info.st_mode);
        }
        if (!isDir)
            continue;
        switch (item.kind) {
        case WorkTree: {
            QString repository = item.repository;
            // A child with its own .git starts a new repository and is walked even when the outer
            // repository ignores it.
            if (QFileInfo::exists(child + QStringLiteral("/.git")))
                repository = child; // a submodule or a nested repository
            else if (isIgnored(item.repository, child, true))
                continue;
            // Queued rather than walked now: walkOne never recurses, so a deep tree is spread over
            // many slices.
            walkQueue.append({child, WorkTree, repository, child});
            break;
        }
        case GitDir:
            if (childName == QLatin1String("refs"))
                walkQueue.append({child, GitRefs, item.repository, item.logical + QStringLiteral("/refs")});
            break;
        case GitRefs:
            walkQueue.append({child, GitRefs, item.repository, item.logical + QLatin1Char('/') + childName});
            break;
        }
    }
    ::closedir(dir);
    // Only a repository's root gets its git folder watched, that is, a folder whose watch names
    // itself as the repository.
    if (hasGit && item.repository == item.path)
        watchGitDir(item.path);
}

void RecursiveFileWatcherPrivate::watchGitDir(const QString& workTree)
{
    const QString gitDir = resolveGitDir(workTree);
    if (gitDir.isEmpty())
        return;
    const QString logical = workTree + QStringLiteral("/.git");
    walkQueue.append({gitDir, GitDir, workTree, logical});
    const QString common = commonDir(gitDir);
    // Example: a linked work tree whose git folder is /r/.git/worktrees/w, with commondir "../..",
    // also gets /r/.git watched. Both are reported under the work tree's ".git".
    if (!common.isEmpty() && common != gitDir)
        walkQueue.append({common, GitDir, workTree, logical});
}

void RecursiveFileWatcherPrivate::processWalks(int budgetMs)
{
    QElapsedTimer slice;
    slice.start();
    // The clock is checked before each folder, so a slice walks at least one folder and may
    // overrun its budget by one folder.
    while (!walkQueue.isEmpty() && slice.elapsed() < budgetMs)
        walkOne(walkQueue.takeFirst());
    scheduleWalks();
}

void RecursiveFileWatcherPrivate::scheduleWalks()
{
    // Folders left over are walked on the next timer turn.
    if (!walkQueue.isEmpty() && !walkTimer->isActive())
        walkTimer->start();
}

bool RecursiveFileWatcherPrivate::coveredByRoot(const Watch& watch) const
{
    for (const QString& root : roots) {
        // A watch is still needed when another root holds its folder, or holds its repository,
        // whose git folder may lie elsewhere.
        if (isUnder(watch.path, root) || isUnder(watch.repository, root))
            return true;
    }
    return false;
}

void RecursiveFileWatcherPrivate::unwatch(int wd)
{
    const auto it = watches.find(wd);
    if (it == watches.end())
        return;
    // The kernel later sends IN_IGNORED for this descriptor. It is gone from watches by then, so
    // handleEvent skips that event.
    inotify_rm_watch(fd, wd);
    byPath.remove(it->path);
    watches.erase(it);
}

// A folder moved away or out of sight: its watches and its pending walks go; a folder moved
// in is walked afresh under its new name.
void RecursiveFileWatcherPrivate::forgetTree(const QString& dir)
{
    QList<int> gone;
    for (auto it = watches.cbegin(); it != watches.cend(); ++it) {
        // Git folders kept outside the tree go too when their repository lay inside it.
        if (isUnder(it->path, dir) || (it->kind != WorkTree && isUnder(it->repository, dir)))
            gone.append(it.key());
    }
    for (int wd : qAsConst(gone))
        unwatch(wd);
    walkQueue.erase(std::remove_if(walkQueue.begin(), walkQueue.end(),
                                   [&dir](const Watch& item) { return isUnder(item.path, dir); }),
                    walkQueue.end());
}

git_repository* RecursiveFileWatcherPrivate::repositoryFor(const QString& workTree)
{
    const auto known = repositories.constFind(workTree);
    if (known != repositories.constEnd())
        return *known;
    git_repository* repository = nullptr;
    // NO_SEARCH opens only this exact folder and never walks up to a parent repository.
    if (git_repository_open_ext(&repository, QFile::encodeName(workTree).constData(),
                                GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr)
        < 0)
        return nullptr; // not a repository (yet): nothing is ignored
    repositories.insert(workTree, repository);
    return repository;
}

// Ignored paths cannot change the status, unless git tracks files there all the same.
bool RecursiveFileWatcherPrivate::isIgnored(const QString& repository, const QString& path,
                                            bool isDir)
{
    // The work tree itself and paths outside it are never ignored.
    if (!isUnder(path, repository) || path == repository)
        return false;
    git_repository* handle = repositoryFor(repository);
    if (!handle)
        return false;
    QByteArray relative = QFile::encodeName(path.mid(repository.size() + 1));
    // The trailing slash lets folder-only patterns such as "build/" match.
    if (isDir)
        relative += '/';
    int ignored = 0;
    if (git_ignore_path_is_ignored(&ignored, handle, relative.constData()) < 0 || !ignored)
        return false;
    git_index* rawIndex = nullptr;
    // Without an index, the ignore rules alone decide.
    if (git_repository_index(&rawIndex, handle) < 0)
        return true;
    const LibGit2::Index index(rawIndex);
    git_index_read(index.get(), 0); // only reads when git changed the file
    if (isDir) {
        size_t position = 0;
        // An ignored folder still counts when a tracked path begins with its name and a slash,
        // because git_index_find_prefix returns 0 when it finds one.
        return git_index_find_prefix(&position, index.get(), relative.constData()) != 0;
    }
    // An ignored file counts only when it is in the index.
    return git_index_get_bypath(index.get(), relative.constData(), 0) == nullptr;
}

void RecursiveFileWatcherPrivate::readEvents(bool all)
{
    // Aligned so that events can be read in place; 64 KiB holds many events per read.
    alignas(inotify_event) char buffer[64 * 1024];
    // A bounded number of reads: under a storm of changes the event loop still gets its turn,
    // and the notifier calls again for the rest.
    for (int reads = 0; all || reads < 16; ++reads) {
        const ssize_t size = ::read(fd, buffer, sizeof buffer);
        if (size <= 0)
            break;
        // Each event is followed by its name of event->len bytes, padding included, so the next
        // event starts after both.
        for (const char* at = buffer; at < buffer + size;) {
            const auto event = reinterpret_cast<const inotify_event*>(at);
            handleEvent(event);
            at += sizeof(inotify_event) + event->len;
        }
    }
    // changeSeen goes out first, then any immediate pathChanged, and then the folders these events
    // queued are walked.
    flushSeen();
    flushImmediate();
    processWalks(walkSliceMs);
}

void RecursiveFileWatcherPrivate::handleEvent(const inotify_event* event)
{
    // The kernel dropped events, so every root is reported, since any of them may be affected.
    if (event->mask & IN_Q_OVERFLOW) {
        qWarning("RecursiveFileWatcher: too many changes at once, some were not told apart");
        for (const QString& root : qAsConst(roots))
            report(root, root);
        return;
    }
    const auto it = watches.constFind(event->wd);
    if (it == watches.constEnd())
        return;
    // Copied, because forgetTree and unwatch below may change the hash.
    const Watch watch = *it;
    if (event->mask & IN_IGNORED) {
        // The folder is gone (or its watch was removed); the kernel dropped the watch.
        byPath.remove(watch.path);
        watches.remove(event->wd);
        return;
    }
    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // The parent folder reports a folder inside the tree; only the top of a tree or a
        // git folder kept elsewhere has nobody to report it.
        if (roots.contains(watch.path) || watch.kind == GitDir) {
            report(watch.repository, watch.logical);
            if (event->mask & IN_MOVE_SELF)
                forgetTree(watch.path);
        }
        return;
    }
    // Events about the watched folder itself carry no name and end here.
    const QString name = event->len ? QFile::decodeName(event->name) : QString();
    if (name.isEmpty())
        return;
    const bool isDir = event->mask & IN_ISDIR;
    const bool appeared = event->mask & (IN_CREATE | IN_MOVED_TO);
    const QString path = watch.path + QLatin1Char('/') + name;
    const QString logical = watch.logical + QLatin1Char('/') + name;

    switch (watch.kind) {
    case WorkTree:
        if (name == QLatin1String(".git")) {
            // The folder became a repository (git init, a submodule checked out) or stopped
            // being one: look at it again as what it is now.
            if (appeared || (event->mask & IN_CLOSE_WRITE))
                walkQueue.append({watch.path, WorkTree, watch.path, watch.path});
            // Reported with the folder itself as the repository, since that is what it holds now.
            report(watch.path, logical);
            return;
        }
        if (isDir) {
            if (appeared) {
                QString repository = watch.repository;
                if (QFileInfo::exists(path + QStringLiteral("/.git")))
                    repository = path;
                else if (isIgnored(watch.repository, path, true))
                    return;
                walkQueue.append({path, WorkTree, repository, path});
            } else if (event->mask & (IN_MOVED_FROM | IN_DELETE)) {
                // A folder moved away loses its watches and queued walks now. A deleted one loses
                // each watch through IN_IGNORED.
                if (event->mask & IN_MOVED_FROM)
                    forgetTree(path);
                if (isIgnored(watch.repository, path, true))
                    return;
            } else {
                return; // attributes of a folder do not show in the status
            }
            report(watch.repository, logical);
            return;
        }
        // While this repository's report is already pending, the ignore lookup is skipped, since
        // pathChanged is due anyway. With no delay, every file is checked.
        if (!(delay > 0 && pending.contains(watch.repository))
            && isIgnored(watch.repository, path, false))
            return;
        // Folders that are no longer ignored are watched from now on.
        if (name == QLatin1String(".gitignore"))
            walkQueue.append({watch.path, WorkTree, watch.repository, watch.logical});
        report(watch.repository, logical);
        return;
    case GitDir:
        if (isDir) {
            // Only refs is walked into; other folders of the git folder are not watched.
            if (appeared && name == QLatin1String("refs"))
                walkQueue.append({path, GitRefs, watch.repository, logical});
            return;
        }
        // Files outside the status list, such as lock files, are not reported.
        if (isStatusFile(name))
            report(watch.repository, logical);
        return;
    case GitRefs:
        // Lock files come and go while git updates a ref; the rename over the ref reports the
        // change.
        if (name.endsWith(QLatin1String(".lock")))
            return;
        if (isDir && appeared)
            walkQueue.append({path, GitRefs, watch.repository, logical});
        else if (isDir && (event->mask & IN_MOVED_FROM))
            forgetTree(path);
        report(watch.repository, logical);
        return;
    }
}

void RecursiveFileWatcherPrivate::report(const QString& repository, const QString& path)
{
    // Example: three events in a row on one file give one entry, and so one changeSeen.
    if (seen.isEmpty() || seen.constLast().second != path)
        seen.append({repository, path});
    // With no delay, each path is signalled after the current batch of events, with repeats in a
    // row dropped.
    if (delay <= 0) {
        if (immediate.isEmpty() || immediate.constLast() != path)
            immediate.append(path);
        return;
    }
    // Only the first path in a window is kept; later changes in the same repository ride on that
    // report.
    if (pending.contains(repository))
        return;
    pending.insert(repository, {path, clock.elapsed() + delay});
    // One timer serves all repositories. Example: with a delay of 250 ms, repository A reported at
    // 0 is due at 250 and B reported at 100 is due at 350. The timer fires at 250, signals A, and
    // emitDueReports restarts it for 100 ms.
    if (!reportTimer->isActive())
        reportTimer->start(delay);
}

// Signals go out after the maps are consistent again: a receiver may add or remove paths.
void RecursiveFileWatcherPrivate::flushImmediate()
{
    const QStringList paths = std::exchange(immediate, {});
    for (const QString& path : paths)
        emit q->pathChanged(path);
}

void RecursiveFileWatcherPrivate::flushSeen()
{
    const QList<QPair<QString, QString>> changes = std::exchange(seen, {});
    for (const auto& change : changes)
        emit q->changeSeen(change.first, change.second);
}

void RecursiveFileWatcherPrivate::emitDueReports()
{
    const qint64 now = clock.elapsed();
    QList<Pending> due;
    qint64 next = -1;
    for (auto it = pending.begin(); it != pending.end();) {
        if (it->due <= now) {
            due.append(*it);
            it = pending.erase(it);
        } else {
            next = next < 0 ? it->due : qMin(next, it->due);
            ++it;
        }
    }
    if (next >= 0)
        reportTimer->start(int(next - now));
    // The reports go out in the order they became due, not in hash order.
    std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) { return a.due < b.due; });
    for (const Pending& report : qAsConst(due))
        emit q->pathChanged(report.path);
}

// -------------------------------------------------------------------------------------------

RecursiveFileWatcher::RecursiveFileWatcher(QObject* parent)
    : QObject(parent)
    , d(new RecursiveFileWatcherPrivate(this))
{
}

RecursiveFileWatcher::~RecursiveFileWatcher() = default;

void RecursiveFileWatcher::addPath(const QString& path)
{
    // Roots are compared cleaned, so "/r/" and "/r" are one root.
    const QString root = cleanPath(path);
    if (root.isEmpty())
        return;
    // A root added twice is kept once, but it is walked again.
    if (!d->roots.contains(root)) {
        d->roots.append(root);
        std::sort(d->roots.begin(), d->roots.end());
    }
    // The root counts as its own repository, so a .git inside it gets its git folder watched.
    d->walkQueue.append({root, RecursiveFileWatcherPrivate::WorkTree, root, root});
    // The top folder is watched at once; the rest of the tree is walked in later turns of the
    // event loop, as adding a repository already keeps the window busy.
    d->processWalks(firstSliceMs);
}

void RecursiveFileWatcher::removePath(const QString& path)
{
    const QString root = cleanPath(path);
    if (!d->roots.removeOne(root)) {
        qCDebug(Logger::scanning, "RecursiveFileWatcher::removePath(%s) watch not found",
                qPrintable(path));
        return;
    }
    QList<int> gone;
    for (auto it = d->watches.cbegin(); it != d->watches.cend(); ++it) {
        const bool belongs = isUnder(it->path, root) || isUnder(it->repository, root);
        // A watch shared with another root survives, for example a repository added both as a root
        // and as part of a larger root.
        if (belongs && !d->coveredByRoot(*it))
            gone.append(it.key());
    }
    for (int wd : qAsConst(gone))
        d->unwatch(wd);
    // What only the removed tree needed goes with it.
    auto released = [this, &root](const QString& repository) {
        return isUnder(repository, root)
               && !d->coveredByRoot({repository, RecursiveFileWatcherPrivate::WorkTree, repository, repository});
    };
    d->walkQueue.erase(std::remove_if(d->walkQueue.begin(), d->walkQueue.end(),
                                      [&](const RecursiveFileWatcherPrivate::Watch& item) {
                                          return released(item.repository);
                                      }),
                       d->walkQueue.end());
    // Pending reports of repositories that only this root held are dropped without being
    // signalled.
    for (auto it = d->pending.begin(); it != d->pending.end();)
        it = released(it.key()) ? d->pending.erase(it) : std::next(it);
    for (auto it = d->repositories.begin(); it != d->repositories.end();) {
        if (released(it.key())) {
            git_repository_free(it.value());
            it = d->repositories.erase(it);
        } else {
            ++it;
        }
    }
}

QStringList RecursiveFileWatcher::paths() const
{
    return d->roots;
}

void RecursiveFileWatcher::setDelay(int milliseconds)
{
    // Negative values act as zero, which means immediate reports.
    d->delay = qMax(0, milliseconds);
}

int RecursiveFileWatcher::delay() const
{
    return d->delay;
}

void RecursiveFileWatcher::setWatchLimit(int watches)
{
    // Zero allows no new watches at all.
    d->limit = qMax(0, watches);
}

int RecursiveFileWatcher::watchLimit() const
{
    return d->limit;
}

int RecursiveFileWatcher::watchCount() const
{
    return d->watches.size();
}

bool RecursiveFileWatcher::isWalking() const
{
    return !d->walkQueue.isEmpty();
}

void RecursiveFileWatcher::flush()
{
    // Reads every queued event, not just 16 reads, and signals the results before returning.
    if (d->fd >= 0)
        d->readEvents(true);
}

int RecursiveFileWatcher::systemWatchLimit()
{
    // The kernel's per-user watch limit; INT_MAX when the file is unreadable or does not hold a
    // positive number.
    QFile file(QStringLiteral("/proc/sys/fs/inotify/max_user_watches"));
    if (!file.open(QIODevice::ReadOnly))
        return INT_MAX;
    bool ok = false;
    const int limit = file.readAll().trimmed().toInt(&ok);
    return ok && limit > 0 ? limit : INT_MAX;
}
