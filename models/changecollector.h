#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>

class QTimer;
class RecursiveFileWatcher;
struct DiffRefreshScope;

// The changes a file watcher sees in one work tree, gathered until they settle: one saved file is
// told a moment later, a burst (a checkout, a build writing many files) once, after its last
// change. What is about to be read anyway (the program's own changes among it) is taken out
// with forget() before it is told.
class ChangeCollector : public QObject
{
    Q_OBJECT
public:
    struct Changes
    {
        // Files and folders of the work tree, relative to it; a change inside a submodule or a
        // nested repository counts as a change of its folder.
        QSet<QByteArray> files;
        // Too many to name, or the watcher lost count: anything may have changed.
        bool everything = false;
        // Files of the git folder, relative to it ("index", "HEAD", "refs/heads/main").
        QSet<QString> gitFiles;

        bool isEmpty() const { return !everything && files.isEmpty() && gitFiles.isEmpty(); }
    };

    explicit ChangeCollector(RecursiveFileWatcher* watcher, QObject* parent = nullptr);

    // The work tree whose changes are gathered; what was gathered for another one is dropped.
    void setWorkTree(const QString& workTree);
    // How long the work tree must stay quiet before its changes are told.
    void setSettleTime(int milliseconds);
    bool pending() const { return !myChanges.isEmpty(); }
    // Takes in what the watcher has seen by now, then drops the changes `scope` covers: the
    // work-tree files it names when it reads the work tree, the index when it reads the index.
    void forget(const DiffRefreshScope& scope);
    // The same for a read of the whole repository.
    void forgetAll();
    // Takes in what the watcher has seen by now, then drops the changes of the git folder: the
    // program's own commands make them (a commit, a branch, a setting).
    void forgetGitFolder();

    // More files than this are told as "everything".
    static constexpr int mostFiles = 10000;

signals:
    void settled(const ChangeCollector::Changes& changes);
    // Changes have kept coming for a while without settling.
    void stillChanging();

private:
    void seen(const QString& repository, const QString& path);
    void emitSettled();

    RecursiveFileWatcher* myWatcher;
    QString myWorkTree; // without a trailing '/'
    Changes myChanges;
    QTimer* mySettle;
    QTimer* myLong;
};

Q_DECLARE_METATYPE(ChangeCollector::Changes)
