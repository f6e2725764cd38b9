#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class RecursiveFileWatcherPrivate;

// Reports changes inside the work trees of repositories: every folder of a tree is watched
// (new ones as they appear), except folders git ignores that hold no tracked file. Inside a
// repository's git folder only what can change the repository's status is reported: HEAD, the
// index, references, packed-refs, config and the markers of a merge in progress; lock files,
// objects and logs never are.
//
// Reports of one repository are merged: the first change starts a short delay, and when it is
// over `pathChanged` carries the path of that first change, once, however many came during
// it. `changeSeen` tells every change. Signals arrive in the thread the watcher lives in.
class RecursiveFileWatcher : public QObject
{
    Q_OBJECT
public:
    explicit RecursiveFileWatcher(QObject* parent = nullptr);
    ~RecursiveFileWatcher() override;

    // Adding a path that is already watched looks for folders that are not watched yet.
    void addPath(const QString& path);
    void removePath(const QString& path);
    QStringList paths() const;

    // Milliseconds a repository's reports are merged over; 0 reports each change at once.
    void setDelay(int milliseconds);
    int delay() const;

    // The most folders this watcher watches at once. The system's limit is shared by every
    // program of the user; past either limit the watcher logs it once and goes on with the
    // folders it has.
    void setWatchLimit(int watches);
    int watchLimit() const;
    int watchCount() const;
    // Folders of large trees are added a few at a time from the event loop.
    bool isWalking() const;

    static int systemWatchLimit();

    // Takes what the system has queued for the watcher by now: changes made before this call
    // are reported (changeSeen at once, pathChanged after the delay) before it returns.
    void flush();

signals:
    void pathChanged(QString path);
    // Every change as it is seen, unmerged: the innermost repository it belongs to and its path
    // (the repository itself when the watcher lost count of the changes).
    void changeSeen(QString repository, QString path);

private:
    friend class RecursiveFileWatcherPrivate;
    std::unique_ptr<RecursiveFileWatcherPrivate> d;
};
