// Loading the selected repository into the models, and the ways the repository list changes:
// selecting, adding an existing folder, creating, cloning and removing.

#include "appstate.h"

#include "actionaddopenrepository.h"
#include "actionclonerepository.h"
#include "actionloadrepository.h"
#include "actionnewrepository.h"
#include "diffmodel.h"
#include "gitexecutor.h"
#include "projecticonchangehandler.h"
#include "readdiff.h"
#include "readstatus.h"
#include "recursivefilewatcher.h"
#include "repository.h"
#include "repositorymodel.h"

#include <QDir>
#include <QUrl>
#include <QtDebug>

namespace {

// The id of the empty tree: what an unborn branch, or the parent of a root commit, compares
// against.
const char emptyTreeId[] = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";

// The paths with unmerged entries in the index, from `git ls-files -u` (git reads its index far
// faster than libgit2 does, which counts in a repository of 50,000 files).
QSet<QByteArray> unmergedPaths(const GitEnvironment* environment, const QByteArray& path)
{
    QSet<QByteArray> paths;
    bool ok = false;
    const QByteArray output = Git(environment, path).runOutSync(
        "ls-files", {QStringLiteral("ls-files"), QStringLiteral("-u"), QStringLiteral("-z")}, false,
        &ok);
    if (!ok)
        return paths;
    // "<mode> <id> <stage>\t<path>\0" per stage of each unmerged path.
    for (const QByteArray& entry : output.split('\0')) {
        const int tab = entry.indexOf('\t');
        if (tab >= 0)
            paths.insert(entry.mid(tab + 1));
    }
    return paths;
}

// A reader function for a change model: `git diff` with `arguments` and, when an applier is
// given, `git status` at the same time; the status sets every file's check state once both have
// ended.
DiffModel::ReaderFunction makeDiffReader(const GitEnvironment* environment, const QByteArray& path,
                                         const QStringList& arguments, DiffStatusApplier applier,
                                         const QSet<QByteArray>& conflicts)
{
    return [=](DiffModel* model, std::function<void(bool)> done) {
        const QString directory = QString::fromUtf8(path);
        model->setConflictFilenames(conflicts);
        auto reader = new ReadDiff(model);
        auto executor =
            new GitExecutor(environment, ReadDiff::doReadDiffArgs(arguments), reader, reader);
        executor->setBackground();
        ReadStatus* status = nullptr;
        GitExecutor* statusExecutor = nullptr;
        if (applier) {
            status = new ReadStatus(model);
            statusExecutor =
                new GitExecutor(environment, ReadStatus::doReadStatusArgs(), status, status);
            statusExecutor->setBackground();
        }
        // Both runs report here; the last one to end applies the statuses and completes.
        struct Progress
        {
            int running = 1;
            bool ok = true;
        };
        const auto progress = std::make_shared<Progress>();
        const auto oneEnded = [=](bool ok) {
            progress->ok = progress->ok && ok;
            if (--progress->running > 0)
                return;
            if (status) {
                if (progress->ok) {
                    const QList<ReadStatus::FileStatus> statuses = status->statuses();
                    for (const ReadStatus::FileStatus& entry : statuses)
                        applier(model, directory, entry);
                }
                status->deleteLater();
            }
            done(progress->ok);
        };
        QObject::connect(reader, &ReadDiff::newDiffReady, model, &DiffModel::newDiff);
        QObject::connect(reader, qOverload<>(&ReadDiff::finished), model, [=] {
            reader->deleteLater();
            oneEnded(true);
        });
        if (status) {
            ++progress->running;
            QObject::connect(status, qOverload<>(&ReadStatus::finished), model,
                             [=] { oneEnded(true); });
            if (!statusExecutor->start(directory)) {
                qCritical("diff reading status failed: Unable to start git");
                oneEnded(false);
            }
        }
        if (!executor->start(directory)) {
            qCritical("diff reading diff failed: Unable to start git");
            reader->deleteLater();
            oneEnded(false);
        }
    };
}

} // namespace

void AppState::startLoadRepository(std::function<void()> finished, bool reset)
{
    // The load reads everything after now: what the watcher has seen so far (this program's
    // own changes among it) needs no reading of its own.
    myChangeCollector->forgetAll();
    // A request made while a load has not begun to read yet is covered by that load; one made
    // later queues one more load (at most one waits), so changes made meanwhile are shown.
    if (auto active = qobject_cast<ActionLoadRepository*>(myActiveAction)) {
        if (!active->readingStarted()) {
            active->addRequest(std::move(finished), reset);
            return;
        }
    }
    for (UserActionDeferrable* queued : qAsConst(myActionQueue)) {
        if (auto load = qobject_cast<ActionLoadRepository*>(queued)) {
            load->addRequest(std::move(finished), reset);
            return;
        }
    }
    auto action = new ActionLoadRepository(this, this);
    action->addRequest(std::move(finished), reset);
    sheduleWorkflowCommitPrepare(nullptr);
    postActiveAction(action);
    qDebug("startLoadRepository()");
}

QSet<QByteArray> AppState::invalidateDiffs(bool reset)
{
    const QByteArray path = currentPath();
    const QSet<QByteArray> conflicts = path.isEmpty() ? QSet<QByteArray>() : unmergedPaths(this, path);
    Git git(this, path);
    QByteArray base = "HEAD";
    if (myAmendCommit)
        base = git.ref2Oid("HEAD^").isEmpty() ? QByteArray(emptyTreeId) : QByteArray("HEAD^");
    else if (!git.headResolves())
        base = emptyTreeId;

    QStringList staged{QStringLiteral("--cached")};
    if (myAmendCommit)
        staged << QString::fromLatin1(base);

    struct Arming
    {
        DiffModel* model;
        QStringList arguments;
        DiffStatusApplier applier;
        DiffRefresh::Role role;
    };
    const Arming armings[] = {
        {myDiffModel, {QString::fromLatin1(base)}, setDiffModelFileStatusFull,
         DiffRefresh::WorkTreeRole},
        {myWorkDirDiffModel.get(), {}, setDiffModelFileStatusUnknown, DiffRefresh::UnstagedRole},
        {myStagingDiffModel.get(), staged, DiffStatusApplier(), DiffRefresh::StagedRole},
    };
    // Later refreshes read the files again the same way.
    myRefreshTargets.clear();
    for (const Arming& arming : armings) {
        if (arming.model)
            myRefreshTargets.append(
                DiffRefresh::Target{arming.model, arming.role, arming.arguments, !myAmendCommit});
    }
    for (const Arming& arming : armings) {
        if (!arming.model)
            continue;
        if (reset)
            arming.model->clearOpenCache();
        // Without a repository there is nothing to read (and no folder to run git in).
        arming.model->clear(path.isEmpty()
                                ? DiffModel::ReaderFunction([](DiffModel*, std::function<void(bool)> done) {
                                      done(true);
                                  })
                                : makeDiffReader(this, path, arming.arguments, arming.applier, conflicts));
    }
    return conflicts;
}

void AppState::onRepositoryItemSelected(QVariant index)
{
    resetActiveAction();
    const QModelIndex selected = index.toModelIndex();
    postActiveAction([this, selected] {
        myRepositoryModel->setSelection(selected, false);
        if (currentRepositoryAvailable()) {
            setChooserState(ChooserStateNone);
            clearCommit();
            startLoadRepository(nullptr, true);
            postActiveAction([this] {
                setMainState(MainStateOverview);
                return UserAction::StatusSuccess;
            });
        } else {
            reportUnavailableRepository();
            setStandardState();
            updateMainButtonState();
        }
        return UserAction::StatusSuccess;
    });
}

void AppState::startAddLocalRepository()
{
    auto action = new ActionAddOpenRepository(this, this);
    if (!startActiveAction(action))
        return;
    connect(action, &UserAction::finished, this, &AppState::determinedActionFinished);
    determinedActionStarted();
    if (!action->startOpenRepository()) {
        messageBox(QStringLiteral("The folder dialog cannot be shown; see the log file for details."));
        action->finish(UserAction::StatusFailed);
    }
    qDebug("startAddLocalRepository()");
}

void AppState::openRepositoryFolder(const QString& fileUrl)
{
    auto action = new ActionAddOpenRepository(this, this);
    action->setFileUrl(fileUrl);
    postActiveAction(action);
}

void AppState::startCreateNewRepository()
{
    QObject* view = getQMLObject(QStringLiteral("newRepositoryView"));
    if (!view) {
        qCritical("AppState::startCreateNewRepository(): failed to get newRepositoryView");
        return;
    }
    auto action = new ActionNewRepository(this, this);
    if (!startActiveAction(action))
        return;
    connect(action, &UserAction::finished, this, &AppState::determinedActionFinished);
    determinedActionStarted();
    connect(view, SIGNAL(newRepository(QString)), action, SLOT(onNewRepository(QString)));
    connect(view, SIGNAL(cancel()), action, SLOT(onCancel()));
    setMainState(MainStateNewRepositoryView);
    qDebug("startCreateNewRepository()");
}

void AppState::startCloneFromServer()
{
    QObject* view = getQMLObject(QStringLiteral("cloneRepositoryView"));
    if (!view) {
        qCritical("AppState::startCloneFromServer(): failed to get cloneRepositoryView");
        return;
    }
    auto action = new ActionCloneRepository(this, this);
    if (!startActiveAction(action))
        return;
    connect(action, &UserAction::finished, this, &AppState::determinedActionFinished);
    determinedActionStarted();
    connect(view, SIGNAL(cloneRepository(QString, QString)), action,
            SLOT(onCloneRepository(QString, QString)));
    connect(view, SIGNAL(cancel()), action, SLOT(onCancel()));
    setMainState(MainStateCloneRepositoryView);
    qDebug("startCloneFromServer()");
}

void AppState::startRemoveLocalRepository()
{
    qDebug("startRemoveLocalRepository");
    if (!myRepositoryModel || !myRepositoryModel->selectionNode()) {
        messageBox(QStringLiteral(
            "Can not remove nothing. Please open a repository to remove first."));
        return;
    }
    const QString name = myRepositoryModel->selectionName();
    if (myRepositoryModel->removeProject(myRepositoryModel->selection())) {
        showStatusText(QStringLiteral("Removed '%1'").arg(name));
        if (!myRepositoryModel->selectionNode())
            forgetRepositoryState();
        setStandardState();
    } else {
        messageBox(QStringLiteral("Failed to remove '%1': %2")
                       .arg(name, myRepositoryModel->errorString()));
    }
}

void AppState::updateCurrentRepositoryStatus()
{
    if (!myRepositoryModel || !theProjectIconsHandler)
        return;
    if (RepositoryModel::Node* node = myRepositoryModel->currentNode()) {
        theProjectIconsHandler->invalidateNode(node);
        theProjectIconsHandler->start(0);
    }
}

QString AppState::localPathFromUrl(const QString& url) const
{
    QString path = QDir::toNativeSeparators(QUrl(url).toLocalFile());
    const int nul = path.indexOf(QChar(0));
    if (nul >= 0)
        path.truncate(nul);
    return path;
}

QString AppState::chopPathComponent(const QString& pathUrl) const
{
    const int slash = pathUrl.lastIndexOf(QLatin1Char('/'));
    if (slash < 1)
        return pathUrl;
    return pathUrl.left(slash);
}

void AppState::setLastFolder(const QString& folder)
{
    if (folder == myLastFolder)
        return;
    myLastFolder = folder;
    emit lastFolderChanged();
}

void AppState::setRepositoryHasChanged(bool changed)
{
    if (!changed)
        myUnfollowedChanges = false;
    if (changed == myRepositoryHasChanged)
        return;
    myRepositoryHasChanged = changed;
    emit repositoryHasChangedChanged();
}

// Files are read again as they changed; a new commit or branch checked out reloads the
// repository; other references and settings light the "changed on disk" bulb for a reload.
void AppState::followOutsideChanges(const ChangeCollector::Changes& changes)
{
    if (!currentRepositoryAvailable())
        return;
    static const QSet<QString> headFiles{
        QString(), // the git folder itself
        QStringLiteral("HEAD"),        QStringLiteral("MERGE_HEAD"),
        QStringLiteral("CHERRY_PICK_HEAD"), QStringLiteral("REVERT_HEAD"),
        QStringLiteral("commondir"),
    };
    const QString branch = myHaveBranch ? QStringLiteral("refs/heads/") + myBranchName : QString();
    DiffRefreshScope scope;
    for (const QString& file : changes.gitFiles) {
        if (headFiles.contains(file) || (!branch.isEmpty() && file == branch)) {
            startLoadRepository();
            return;
        }
        if (file == QLatin1String("index"))
            scope.index.everything = true;
        else
            myUnfollowedChanges = true;
    }
    scope.workTree.everything = changes.everything;
    scope.workTree.paths = changes.files;
    if (!scope.isEmpty())
        refreshFiles(scope);
    const bool unfollowed = myUnfollowedChanges;
    if (unfollowed) {
        setRepositoryHasChanged(true);
        return;
    }
    // Files that kept changing lit the bulb; it goes out once they are read.
    whenFilesUpdated([this] {
        if (!myUnfollowedChanges && !myChangeCollector->pending())
            setRepositoryHasChanged(false);
    });
}

void AppState::setNote(const QString& note)
{
    myNote = note;
    emit noteChanged();
}
