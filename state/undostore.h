#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class Git;
class GitEnvironment;

// What an undo needs to give back one destructive operation.
struct UndoRecord
{
    enum Kind { Discard, DeleteBranch, ClearStash, ForcedPush, DeleteRemoteBranch };

    // One file a discard changed or removed.
    struct File
    {
        QByteArray path;     // below the work tree, the name's own bytes
        bool existed = false; // it was in the work tree before the discard
        QString saved;       // the kept copy, below UndoRecord::savedTo
        QByteArray link;     // the target, for a symbolic link
        int permissions = 0644;
        QByteArray after;    // what the discard left (stateOf()), to see later changes
    };
    // One index entry, as `git ls-files -s` gives it.
    struct IndexEntry
    {
        QByteArray path;
        QByteArray mode;
        QByteArray oid;
        int stage = 0;
    };
    // A reference the operation dropped or moved; `kept` holds its commit meanwhile.
    struct Ref
    {
        QByteArray name;
        QByteArray oid;
        QByteArray message; // the stash entry's text
        QByteArray kept;
    };

    QString id; // the time in the names of its references: yyyyMMdd-HHmmss-zzz (UTC)
    Kind kind = Discard;
    QDateTime when;
    QString text; // "Discarded changes to 'a.txt'"
    bool undone = false;

    QString savedTo; // folder holding a discard's copies (in the trash or our data folder)
    QList<File> files;
    QList<IndexEntry> indexBefore; // entries of the discarded paths before
    QList<IndexEntry> indexAfter;  // and after
    bool indexTouched = false;     // the discard rewrote the index entries
    QList<Ref> refs;
    QList<QPair<QByteArray, QByteArray>> config; // branch.<name>.* of a deleted branch

    // A branch on a server the operation deleted or overwrote: its remote, its name there
    // (refs/heads/...) and the commit the operation left there (empty: it deleted the branch).
    // Its old commit is the one of `refs`; an undo puts that back while the branch is still as
    // the operation left it.
    QByteArray remote;
    QByteArray remoteRef;
    QByteArray remoteAfter;

    bool onServer() const { return kind == ForcedPush || kind == DeleteRemoteBranch; }
    // Records of forced pushes from before they could be undone name no remote.
    bool undoable() const { return !undone && (!onServer() || !remote.isEmpty()); }
    QString kindName() const;
};

// The undo records of one repository and what keeps their data: references under
// refs/larkspur/undo/<when>/<what> (so that git's garbage collection cannot take the commits),
// copies of discarded files in the trash, and the records themselves in the repository's git
// folder. Everything older than keepDays goes at the next load (expire()).
class UndoStore
{
public:
    static constexpr int keepDays = 30;
    static constexpr const char* refPrefix = "refs/larkspur/undo/";

    // The clock of records and expiry; tests move it.
    using Clock = std::function<QDateTime()>;
    static void setClock(Clock clock);
    static QDateTime now();

    UndoStore(const GitEnvironment* environment, const QByteArray& workTree);
    ~UndoStore();

    bool isValid() const { return !myGitDir.isEmpty(); }
    QByteArray workTree() const { return myWorkTree; }
    QString lastError() const { return myError; }

    // Newest first.
    QList<UndoRecord> records() const;
    bool findRecord(const QString& id, UndoRecord* record) const;
    bool saveRecord(const UndoRecord& record);
    // Drops references, records and copies of our data folder older than keepDays; gives how
    // many records went.
    int expire();

    // A record with a fresh id at now().
    UndoRecord newRecord(UndoRecord::Kind kind, const QString& text) const;
    // Keeps each reference's commit under refs/larkspur/undo/<id>/<what>/<n or name>; fills
    // `kept` of each.
    bool keepRefs(UndoRecord* record, const QByteArray& what);

    // Before a push that drops the commit `oldId` of a branch on a server (seen here through
    // the remote-tracking branch `tracking`, e.g. refs/remotes/origin/topic): keeps the commit
    // under refs/larkspur/undo/<when>/push/remotes/origin/topic for a forced push that leaves
    // `after` there, under .../branch/remotes/origin/topic for a deletion (`after` empty).
    bool keepRemoteBranch(UndoRecord* record, const QByteArray& tracking, const QByteArray& oldId,
                          const QByteArray& remote, const QByteArray& remoteRef,
                          const QByteArray& after);
    // The undo of an operation on a server has been pushed.
    bool markUndone(UndoRecord* record);

    // ---- discards
    // Copies what a discard will lose into a folder moved to the trash (or our data folder where
    // there is none): the tracked files below `pathspec` ("." for all, empty for none) that a
    // checkout from `revision` (the index when empty) writes, and the files or folders of
    // `whole` as they are. Submodules are left out: their commits stay in their repositories.
    bool keepDiscard(UndoRecord* record, const QByteArray& pathspec, const QByteArray& revision,
                     const QList<QByteArray>& whole, const QList<QByteArray>& submodules);
    // Notes what the discard left, so that an undo sees later changes.
    void noteDiscardResult(UndoRecord* record);
    // Names of the files changed since the operation (an undo would overwrite them).
    QStringList newerChanges(const UndoRecord& record) const;
    bool undo(UndoRecord* record);

    // The state of a work-tree file as one text: "" absent, "l:<target>", "d:" a folder, or
    // "f<permissions in octal>:<hash>".
    QByteArray stateOf(const QByteArray& path) const;
    // A name as text, whatever its bytes.
    static QString shownName(const QByteArray& path);

    QByteArray git(const QStringList& arguments, bool* ok = nullptr,
                   const QByteArray& input = QByteArray()) const;

private:
    QString recordsFile() const;
    bool writeRecords(const QList<UndoRecord>& records);
    QList<UndoRecord::IndexEntry> indexEntries(const QList<QByteArray>& paths) const;
    bool keepIndexObjects(UndoRecord* record);
    bool undoDiscard(UndoRecord* record);
    bool undoRefs(UndoRecord* record);
    bool fail(const QString& error);

    std::unique_ptr<Git> myGit;
    QByteArray myWorkTree; // ends with '/'
    QByteArray myGitDir;   // the common git folder, ends with '/'
    mutable QString myError;
};
