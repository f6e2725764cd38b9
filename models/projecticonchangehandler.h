#pragma once

#include "repositorymodel.h"

#include <QList>
#include <QObject>

class IconChangeExec;
class RecursiveFileWatcher;

// Keeps the status icons of all registered repositories current: a queue of scanners run
// strictly one after the other, and a watch on every registered work tree that queues the
// repository a change was made in (and the projects it lies in) for another scan.
class ProjectIconChangeHandler : public QObject
{
    Q_OBJECT
public:
    explicit ProjectIconChangeHandler(QObject* parent = nullptr);
    ~ProjectIconChangeHandler() override;

    // Takes the scanner, and queues one more for each submodule beneath its node. The work
    // tree of a top-level node is watched from now on. A node that is queued already is only
    // queued for another scan.
    void addIconChanger(IconChangeExec* exec);
    // Runs the first scan due from `first` on (going round to the start); does nothing while
    // a scan runs, which goes on with the queue when it ends.
    void start(int first = 0);
    bool running() const { return myPosition != -1; }
    bool haveNode(const RepositoryModel::Node* node) const;
    // Scans the node again at the next start (after its current scan, if it runs now).
    void invalidateNode(const RepositoryModel::Node* node);
    // Stops the scans of the node and of every node beneath it and forgets them. The model
    // calls it before it deletes nodes.
    void removeNode(RepositoryModel::Node* node);
    int count() const { return myEntries.size(); }

    RecursiveFileWatcher* watcher() const { return myWatcher; }

public slots:
    void iconFinished();
    // A change at `path`: the deepest queued node holding it and the nodes above it are
    // scanned again.
    void pathChanged(const QString& path);

signals:
    // The queue has run out of scans to do.
    void allFinished();

private:
    struct Entry
    {
        IconChangeExec* exec = nullptr;
        bool done = false;
        bool again = false; // changed while its scan ran
    };

    int entryOf(const RepositoryModel::Node* node) const;
    int nextDue(int first) const;
    void append(IconChangeExec* exec);

    QList<Entry> myEntries;
    int myPosition = -1;
    bool myStarting = false;
    bool myFinishedWhileStarting = false;
    bool myStartPosted = false;
    RecursiveFileWatcher* myWatcher;
};

// The one handler of the program, set by start-up.
extern ProjectIconChangeHandler* theProjectIconsHandler;
