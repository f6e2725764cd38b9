// Undoing destructive operations: what each keeps before it runs, the offer in the status line
// and the undo itself.

#include "appstate.h"

#include "actionpush.h"
#include "undocontroller.h"
#include "undolistmodel.h"
#include "undostore.h"
#include "workerthread.h"

#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// Turns the place a discard's old contents were saved into text for the status line. A path under
// the user's trash directory, or any path containing "/.Trash", is shown as the trash plus the
// file name only, so ".../Trash/files/a.txt" becomes the trash ("a.txt"). Any other path is shown
// in full.
QString whereKept(const QString& savedTo)
{
    const QString trash =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash/");
    if (savedTo.startsWith(trash) || savedTo.contains(QStringLiteral("/.Trash")))
        return QStringLiteral("the trash (\"%1\")").arg(QFileInfo(savedTo).fileName());
    return savedTo;
}

} // namespace

UndoController* AppState::makeUndoController(AppState* state)
{
    return new UndoController(state);
}

QString AppState::undoOffer() const
{
    // Reads the undo controller's current offer text; the controller is created by
    // makeUndoController, so this is valid only once that has run.
    return myUndo->offerText();
}

QAbstractItemModel* AppState::undoModel() const
{
    return myUndo->model();
}

// Undoes whatever record the status line is offering; an empty id means there is no offer, and
// nothing happens.
void AppState::undoOffered()
{
    const QString id = myUndo->offeredId();
    if (!id.isEmpty())
        undoOperation(id);
}

// Checks in order: an open repository, no running operation, and a record that still exists and
// can be undone. Server records then go straight to runUndo, because the push lease guards them.
// Local records are first checked for newer changes that the undo would overwrite.
void AppState::undoOperation(const QString& recordId)
{
    if (!requireRepository())
        return;
    if (hasActiveAction()) {
        messageBox(QStringLiteral("Please wait until the running operation has finished."));
        return;
    }
    UndoStore store(this, currentPath());
    UndoRecord record;
    if (!store.findRecord(recordId, &record) || !record.undoable()) {
        messageBox(QStringLiteral("This operation can no longer be undone."));
        return;
    }
    if (record.onServer()) {
        // The server decides: the push goes only while the branch there is as we left it.
        runUndo(recordId);
        return;
    }
    // newerChanges lists what has changed since the record was kept: branch names for a deleted
    // branch, file paths otherwise. An empty list means the undo loses nothing, so it runs without
    // asking.
    const QStringList changed = store.newerChanges(record);
    if (changed.isEmpty()) {
        runUndo(recordId);
        return;
    }
    // The list is joined with "', '" inside the quotes, so the changes {"a.txt", "b.txt"} read as
    // 'a.txt', 'b.txt'.
    const QString question =
        record.kind == UndoRecord::DeleteBranch
            ? QStringLiteral("The branch '%1' has been created again since. Undoing '%2' moves it "
                             "back to its old commit.\n\nUndo anyway?")
                  .arg(changed.join(QStringLiteral("', '")), record.text)
            : QStringLiteral("These files have changed since '%1': '%2'. Undoing overwrites "
                             "those changes.\n\nUndo anyway?")
                  .arg(record.text, changed.join(QStringLiteral("', '")));
    // The repository is captured so that a yes given after the user has switched repositories is
    // ignored, rather than undoing the record in the wrong one.
    const QByteArray repository = currentPath();
    questionBox(question, [this, recordId, repository](bool yes) {
        if (yes && currentPath() == repository)
            runUndo(recordId);
    });
}

void AppState::runUndo(const QString& recordId)
{
    // The record is looked up again, because it may have changed or gone while the question was
    // open; if it is gone, nothing happens.
    UndoStore store(this, currentPath());
    UndoRecord record;
    if (!store.findRecord(recordId, &record))
        return;
    // The offer is withdrawn first, so the status line does not keep offering an operation that is
    // being undone.
    if (myUndo->offeredId() == recordId)
        myUndo->clearOffer();
    if (record.onServer()) {
        // A server undo finishes asynchronously; undoOnServer refreshes the list itself after the
        // push succeeds.
        undoOnServer(record);
        return;
    }
    if (!store.undo(&record)) {
        messageBox(QStringLiteral("Could not undo '%1'").arg(record.text), store.lastError());
    } else {
        setStatusLineTimeout(QStringLiteral("Undone: %1").arg(record.text));
    }
    // The list and the repository are reloaded whether the undo worked or failed, since a failure
    // may have restored only part of the record.
    myUndo->refresh();
    startLoadRepository();
}

// The copies are made in a thread of their own: a discard of thousands of files copies them all,
// and the window does not wait for that.
void AppState::undoKeepDiscard(UserAction* action, const QByteArray& path, bool fromIndex,
                               const QList<QByteArray>& untracked,
                               const QList<QByteArray>& submodules, std::function<void(bool)> then)
{
    const QByteArray repository = currentPath();
    const QString shown = UndoStore::shownName(path);
    // A path of "." stands for the whole working tree. A path listed as untracked is a deletion,
    // and anything else is a discard of changes.
    const QString text = path == "."
                             ? QStringLiteral("Discarded all changes")
                             : untracked.contains(path)
                                   ? QStringLiteral("Deleted '%1'").arg(shown)
                                   : QStringLiteral("Discarded changes to '%1'").arg(shown);
    // When discarding from the index no revision is passed; otherwise the copy is taken against
    // checkoutRevision.
    const QByteArray revision = fromIndex ? QByteArray() : checkoutRevision();
    // The record, the error and the success flag are shared pointers, so that the worker lambda
    // fills them and the finishing lambda reads them after the thread ends.
    const auto record = std::make_shared<UndoRecord>();
    const auto error = std::make_shared<QString>();
    const auto kept = std::make_shared<bool>(false);
    // The variables are copied into a local, which the worker captures by value instead of reading
    // myVariables.
    const QMap<QString, QString> variables = myVariables;
    // QPointer becomes null if the action is destroyed before the copies finish; settleWhenDone
    // then receives null.
    const QPointer<UserAction> running(action);
    runInWorker(
        this,
        [=] {
            // The worker's store runs against an environment built from the copied variables
            // instead of against this object.
            const CopiedEnvironment environment(variables);
            UndoStore worker(&environment, repository);
            *record = worker.newRecord(UndoRecord::Discard, text);
            *kept = worker.keepDiscard(record.get(), path, revision, untracked, submodules);
            *error = worker.lastError();
        },
        [this, record, error, kept, running, then] {
            if (!*kept) {
                messageBox(QStringLiteral("Nothing was discarded: a copy of what would be lost "
                                          "could not be kept."),
                           *error);
                // then(false) tells the caller to stop, so nothing is discarded without a copy.
                then(false);
                return;
            }
            // When no files were kept no record is settled, but then(true) still lets the discard
            // go ahead.
            if (!record->files.isEmpty()) {
                myUndo->settleWhenDone(
                    running, *record,
                    [](UndoStore* store, UndoRecord* record) {
                        // Discard records always count as settled, after noteDiscardResult has
                        // recorded the outcome.
                        store->noteDiscardResult(record);
                        return true;
                    },
                    [this](const UndoRecord& record) {
                        // Once settled, the status line names where the old contents went and
                        // keeps the offer for defaultOfferMs.
                        setStatusLineTimeout(QStringLiteral("%1; the old contents are in %2")
                                                 .arg(record.text, whereKept(record.savedTo)),
                                             false, UndoController::defaultOfferMs);
                    });
            }
            then(true);
        });
}

bool AppState::undoKeepLines(const QByteArray& path)
{
    UndoStore store(this, currentPath());
    UndoRecord record = store.newRecord(
        UndoRecord::Discard,
        QStringLiteral("Discarded lines of '%1'").arg(UndoStore::shownName(path)));
    // Keeps a copy synchronously. The single path is passed as the untracked list, with no path
    // and no revision, so the whole file is saved.
    if (!store.keepDiscard(&record, QByteArray(), QByteArray(), {path}, {})) {
        messageBox(QStringLiteral("Nothing was discarded: a copy of '%1' could not be kept.")
                       .arg(UndoStore::shownName(path)),
                   store.lastError());
        return false;
    }
    // No action is passed, so nothing ties settling to a running operation.
    myUndo->settleWhenDone(
        nullptr, record,
        [](UndoStore* store, UndoRecord* record) {
            store->noteDiscardResult(record);
            return true;
        });
    return true;
}

// The branch's commit under our own reference, and its settings (its upstream), which git
// removes with it.
bool AppState::undoKeepBranch(const QString& name)
{
    UndoStore store(this, currentPath());
    const QByteArray full = "refs/heads/" + name.toUtf8();
    bool exists = false;
    // Sets exists only if the branch resolves; -q keeps rev-parse quiet for a missing branch.
    const QByteArray oid = store.git({QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                      QStringLiteral("-q"), QString::fromUtf8(full)},
                                     &exists);
    if (!exists)
        return true; // nothing to keep; git will say so
    UndoRecord record =
        store.newRecord(UndoRecord::DeleteBranch, QStringLiteral("Deleted branch '%1'").arg(name));
    // The single ref holds the full branch name and its commit; the two empty fields are left
    // unused for a branch.
    record.refs = {{full, oid.trimmed(), QByteArray(), QByteArray()}};
    // Escaping makes the branch name match literally, so "fix.1" becomes "fix\.1" and the pattern
    // is ^branch\.fix\.1\.
    QString pattern = QRegularExpression::escape(name);
    const QByteArray settings =
        store.git({QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("-z"),
                   QStringLiteral("--get-regexp"), QStringLiteral("^branch\\.%1\\.").arg(pattern)});
    // -z: "<key>\n<value>\0" per entry.
    for (const QByteArray& entry : settings.split('\0')) {
        const int newline = entry.indexOf('\n');
        // A newline index above zero skips the empty piece after the last \0, as well as keys that
        // have no value.
        if (newline > 0)
            record.config.append({entry.left(newline), entry.mid(newline + 1)});
    }
    // Stores the commit under the store's own reference; without it, git could lose the commit
    // once the branch is gone.
    if (!store.keepRefs(&record, "branch")) {
        messageBox(QStringLiteral("The branch was not deleted: its commits could not be kept."),
                   store.lastError());
        return false;
    }
    // The record counts once the branch no longer resolves, which means the delete went through.
    myUndo->settleWhenDone(nullptr, record, [](UndoStore* store, UndoRecord* record) {
        bool stillThere = false;
        store->git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                    QString::fromUtf8(record->refs.first().name)},
                   &stillThere);
        return !stillThere;
    });
    return true;
}

// The old commit goes back to the server, with a lease that the branch there is still what the
// operation left (missing after a deletion): whatever a colleague pushed since stays.
void AppState::undoOnServer(const UndoRecord& record)
{
    // The first ref holds the commit the server lost. The refspec pushes it as
    // "<oid>:<remoteRef>".
    const UndoRecord::Ref& old = record.refs.first();
    auto action = new ActionPush(this, QString::fromUtf8(record.remote),
                                 QString::fromLatin1(old.oid) + QLatin1Char(':')
                                     + QString::fromUtf8(record.remoteRef),
                                 this);
    // The lease expects the server's branch to be at remoteAfter, or missing when remoteAfter is
    // empty.
    action->setForceWithLease({{record.remote, record.remoteAfter}});
    connect(action, &ActionPush::output, this, &AppState::terminalOut);
    connect(action, &UserAction::finished, this, &AppState::terminalOutFinish);
    const QByteArray repository = currentPath();
    const QString id = record.id;
    connect(action, &UserAction::finished, this, [this, action, repository, id] {
        if (action->status() != UserAction::StatusSuccess)
            return;
        UndoStore store(this, repository);
        UndoRecord done;
        // The record is marked undone in the repository it came from even if the user has since
        // switched; the status line and reload happen only for the same repository.
        if (store.findRecord(id, &done) && store.markUndone(&done) && currentPath() == repository) {
            setStatusLineTimeout(QStringLiteral("Undone: %1").arg(done.text));
            myUndo->refresh();
            startLoadRepository();
        }
    });
    // The push starts only if the action is accepted as the active one.
    if (startActiveAction(action))
        action->startPush();
}

// Before a forced push, for each remote whose branch it overwrites: the commit the question
// showed, kept until the push has gone through.
bool AppState::undoKeepForcedPush(UserAction* action, const QMap<QByteArray, QByteArray>& leases)
{
    const std::unique_ptr<Git> git = makeGit();
    const QByteArray branch = myBranchName.toUtf8();
    // An empty result means the current branch has no local commit, in which case no lease is
    // kept.
    const QByteArray local = git->ref2Oid("refs/heads/" + branch);
    for (auto lease = leases.constBegin(); lease != leases.constEnd(); ++lease) {
        QByteArray tracking;
        // Skips leases that expect nothing on the server, a missing local commit, and remotes
        // without a tracking branch.
        if (lease.value().isEmpty() || local.isEmpty()
            || !git->localRemoteBranch(lease.key(), "refs/heads/" + branch, &tracking))
            continue; // nothing there to overwrite
        // The push leaves the server at the local commit, so the record settles when the tracking
        // branch reaches that commit. The first failure returns false, and records kept before it
        // stay.
        if (!keepOnServerUntilDone(action, tracking, lease.key(), "refs/heads/" + branch,
                                   lease.value(), local))
            return false;
    }
    return true;
}

bool AppState::undoKeepRemoteBranch(UserAction* action, const QByteArray& tracking,
                                    const QByteArray& remote, const QByteArray& remoteRef,
                                    const QByteArray& oid)
{
    // A deletion leaves nothing behind, so the expected after-state is empty.
    return keepOnServerUntilDone(action, tracking, remote, remoteRef, oid, QByteArray());
}

// The record counts once the remote-tracking branch shows what the push left (git moves it, or
// removes it, when the push has gone through).
bool AppState::keepOnServerUntilDone(UserAction* action, const QByteArray& tracking,
                                     const QByteArray& remote, const QByteArray& remoteRef,
                                     const QByteArray& oldId, const QByteArray& after)
{
    UndoStore store(this, currentPath());
    UndoRecord record;
    if (!store.keepRemoteBranch(&record, tracking, oldId, remote, remoteRef, after)) {
        messageBox(QStringLiteral("Nothing was pushed: the commit the server would lose could "
                                  "not be kept."),
                   store.lastError());
        return false;
    }
    myUndo->settleWhenDone(action, record, [](UndoStore* store, UndoRecord* record) {
        bool exists = false;
        const QByteArray now = store->git({QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                           QStringLiteral("-q"),
                                           QString::fromUtf8(record->refs.first().name)},
                                          &exists);
        // With no after-state, the record settles when the ref is gone; otherwise it settles when
        // the ref's commit equals remoteAfter exactly, after trimming the line feed.
        return record->remoteAfter.isEmpty() ? !exists : now.trimmed() == record->remoteAfter;
    });
    return true;
}

// Every entry of the stash, newest first, with the text `git stash list` shows.
bool AppState::undoKeepStash()
{
    UndoStore store(this, currentPath());
    UndoRecord record = store.newRecord(UndoRecord::ClearStash, QStringLiteral("Cleared the stash"));
    // "<id> <reflog subject>\0" per entry.
    const QByteArray entries =
        store.git({QStringLiteral("log"), QStringLiteral("-g"), QStringLiteral("-z"),
                   QStringLiteral("--format=%H %gs"), QStringLiteral("refs/stash"), QStringLiteral("--")});
    for (const QByteArray& entry : entries.split('\0')) {
        const int blank = entry.indexOf(' ');
        // Only entries whose id is 40 characters long are kept; each becomes a ref named "stash"
        // with its id and subject.
        if (blank == 40)
            record.refs.append({"stash", entry.left(blank), entry.mid(blank + 1), QByteArray()});
    }
    if (record.refs.isEmpty()) {
        // An empty pending record tells undoSettleStash there is nothing to settle.
        myUndo->setPending(UndoRecord());
        return true;
    }
    // For example, three entries give "Cleared the stash (3 entries)".
    record.text = record.refs.size() == 1
                      ? QStringLiteral("Cleared the stash (1 entry)")
                      : QStringLiteral("Cleared the stash (%1 entries)").arg(record.refs.size());
    if (!store.keepRefs(&record, "stash")) {
        messageBox(QStringLiteral("The stash was not cleared: its entries could not be kept."),
                   store.lastError());
        return false;
    }
    // The record waits as pending until the clearing action exists, and undoSettleStash then hands
    // it on.
    myUndo->setPending(record);
    return true;
}

void AppState::undoSettleStash(UserAction* action)
{
    // takePending empties the pending slot, so a second call finds no refs and returns.
    const UndoRecord record = myUndo->takePending();
    if (record.refs.isEmpty())
        return;
    // The record counts once refs/stash no longer resolves, which means the clear went through.
    myUndo->settleWhenDone(action, record, [](UndoStore* store, UndoRecord*) {
        bool stillThere = false;
        store->git({QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("-q"),
                    QStringLiteral("refs/stash")},
                   &stillThere);
        return !stillThere;
    });
}
