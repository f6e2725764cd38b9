// Bringing other people's work in: fetching from all remotes (by hand, or on its own when the
// update or merge view opens and a fetch is due), updating the current branch from its
// upstream, merging a branch into it, aborting a merge, and offering to delete the branches an
// update or merge has merged.

#include "appstate.h"

#include "actionpush.h"
#include "pushmodel.h"
#include "repositorymodel.h"
#include "waitingscreen.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtDebug>

#include <algorithm>

void AppState::initRemotes()
{
    // The clock is replaceable through setFetchClock. Every due check and recorded fetch time
    // reads from it.
    myFetchClock = [] { return QDateTime::currentMSecsSinceEpoch(); };
    // A single-shot timer that checkFetchDue re-arms for exactly the time left until a fetch
    // becomes due.
    myFetchSuggestionTimer = new QTimer(this);
    myFetchSuggestionTimer->setSingleShot(true);
    myFetchSuggestionTimer->setInterval(fetchSuggestionIntervalMs);
    connect(myFetchSuggestionTimer, &QTimer::timeout, this, &AppState::checkFetchDue);

    // Whether a push makes sense is re-read when the branch changes and when a repository load
    // starts.
    connect(this, &AppState::branchNameChanged, this, &AppState::readIfPushMakesSense);
    connect(this, &AppState::startLoadRepositoryStarted, this, &AppState::readIfPushMakesSense);
    if (myRepositoryModel) {
        connect(myRepositoryModel, &RepositoryModel::selectionChanged, this,
                [this](const QModelIndex& index) {
                    // Another repository: its remotes were last heard of when git last
                    // fetched, cloned or pushed there.
                    myLastFetchTime = 0;
                    // Clearing the in-memory time leaves only the on-disk traces of
                    // lastRemoteContact to decide whether the new repository's fetch is due.
                    myFetchSuggestionTimer->stop();
                    if (!index.isValid())
                        setFetchSuggested(false);
                    else
                        checkFetchDue();
                });
    }
    if (thePushModel) {
        // suggestFetch depends on whether the push model has a remote, so that change is forwarded
        // as a change of the suggestion.
        connect(thePushModel, &PushModel::atLeastOneRemoteChanged, this,
                &AppState::suggestFetchChanged);
    }
    // The overview's tasks.
    connect(this, &AppState::suggestFetchChanged, this, &AppState::haveThingsTodoChanged);
    connect(this, &AppState::pushMakesSenseChanged, this, &AppState::haveThingsTodoChanged);
}

void AppState::stopRemoteScans()
{
    // The scans are cancelled first so that the waits below end soon. QPointer entries are null
    // for objects that are already gone.
    for (const QPointer<Git>& git : qAsConst(myScanGits)) {
        if (git)
            git->cancelMergedBranch();
    }
    for (const QPointer<QThread>& thread : qAsConst(myScanThreads)) {
        if (thread)
            thread->wait();
    }
}

// ---- fetching

bool AppState::suggestFetch() const
{
    // A fetch is suggested only when at least one remote exists.
    return myFetchSuggested && thePushModel && thePushModel->atLeastOneRemote();
}

void AppState::setFetchSuggested(bool suggested)
{
    // The signal is emitted even when the value does not change.
    myFetchSuggested = suggested;
    emit suggestFetchChanged();
}

void AppState::setFetchClock(std::function<qint64()> clock)
{
    myFetchClock = std::move(clock);
}

// When git last talked to the remotes of the selected repository, by itself or for the user
// in a terminal: a fetch writes FETCH_HEAD, a clone, fetch or push moves the remote-tracking
// branches and so writes their logs. 0 when there is no trace of it.
static qint64 lastRemoteContact(const QByteArray& workTree)
{
    // The work-tree path is joined to ".git" without a separator, so it must already end with one:
    // "/home/u/repo/" gives "/home/u/repo/.git".
    QString gitDir = QString::fromUtf8(workTree) + QStringLiteral(".git");
    const QFileInfo dotGit(gitDir);
    if (dotGit.isFile()) {
        // A submodule or a linked work tree: "gitdir: <path>".
        QFile file(gitDir);
        // An unreadable ".git" file or one without a "gitdir:" line counts as no trace, which
        // makes a fetch due.
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("gitdir:")))
            return 0;
        // The 7 characters of "gitdir:" are skipped, and the rest is resolved against the folder
        // holding the file. For example, "gitdir: ../.git/modules/lib" becomes an absolute path
        // beside that folder.
        gitDir = QDir(dotGit.absolutePath()).absoluteFilePath(line.mid(7).trimmed());
    }
    qint64 newest = 0;
    // Keeps the newest modification time among the files that exist.
    const auto consider = [&newest](const QFileInfo& info) {
        if (info.exists())
            newest = std::max(newest, info.lastModified().toMSecsSinceEpoch());
    };
    consider(QFileInfo(gitDir + QStringLiteral("/FETCH_HEAD")));
    // Walks every log below logs/refs/remotes, including nested remote folders. A missing folder
    // yields no entries.
    QDirIterator logs(gitDir + QStringLiteral("/logs/refs/remotes"), QDir::Files,
                      QDirIterator::Subdirectories);
    while (logs.hasNext()) {
        logs.next();
        consider(logs.fileInfo());
    }
    return newest;
}

void AppState::checkFetchDue()
{
    if (!myRepositoryModel || !myRepositoryModel->selectionNode())
        return;
    const qint64 now = myFetchClock();
    // The later of this session's own fetch time and the traces on disk counts as the last
    // contact.
    const qint64 last = std::max(myLastFetchTime, lastRemoteContact(currentPath()));
    if (last != 0 && now - last < fetchSuggestionIntervalMs) {
        // Not yet: look again when it is due.
        setFetchSuggested(false);
        // The timer is armed for the time that remains. With an interval of 600000 ms and contact
        // 150000 ms ago, it fires in 450000 ms. A last contact of 0 makes the fetch due at once.
        myFetchSuggestionTimer->start(int(fetchSuggestionIntervalMs - (now - last)));
        return;
    }
    setFetchSuggested(true);
}

void AppState::fetchSuggestionDone()
{
    // Recording the time here makes the next check count from this fetch, even before git's files
    // show it.
    myLastFetchTime = myFetchClock();
    setFetchSuggested(false);
    myFetchSuggestionTimer->start(fetchSuggestionIntervalMs);
}

bool AppState::automaticFetch() const
{
    bool value = false;
    // An unavailable repository or an unset or unreadable setting means no automatic fetch.
    if (currentRepositoryAvailable() && makeGit()->getConfigBool("larkspur.automaticFetch", &value))
        return value;
    return false;
}

// A switch of this repository: it goes to the repository's own configuration, never to the
// user's global one, where it would switch every other repository too.
void AppState::configureAutomaticFetch(bool automaticFetch)
{
    bool ok = false;
    if (currentRepositoryAvailable()) {
        const std::unique_ptr<Git> git = makeGit();
        connect(git.get(), &Git::output, this, &AppState::terminalOut);
        // Writes with --local. A failure, or an unavailable repository, shows a message box.
        git->runOutSync("config larkspur.automaticFetch",
                        {QStringLiteral("config"), QStringLiteral("--local"),
                         QStringLiteral("larkspur.automaticFetch"),
                         automaticFetch ? QStringLiteral("true") : QStringLiteral("false")},
                        true, &ok);
        terminalOutFinish();
    }
    if (!ok)
        messageBox(QStringLiteral("Failed to set automatic fetch config"));
    // The signal fires even on failure, so listeners re-read the stored value instead of assuming
    // the requested one.
    emit automaticFetchChanged();
}

void AppState::startFetch()
{
    // Only one fetch runs at a time; myFetchGit is non-null exactly while one runs.
    if (myFetchGit)
        return;
    startFetch(&AppState::fetchFinished);
}

// The completion member is called with whether the fetch was aborted, after the fetch state has
// been cleared.
void AppState::startFetch(void (AppState::*finished)(bool aborted))
{
    if (!requireRepository())
        return;
    auto git = new Git(this, currentPath());
    auto action = new ActionGit(git, this);
    if (!startActiveAction(action)) {
        // When another action holds the slot, the new Git is deleted here and nothing starts.
        delete git;
        return;
    }
    myFetchGit = git;
    new WaitingScreen(action, WaitingScreen::defaultDelayMs, QStringLiteral("Fetching ..."));
    connect(git, &Git::output, this, &AppState::terminalOut);
    // An abort only sets the status line, while any other failure shows git's error output as the
    // title and all its output as the text.
    connect(git, &Git::finishedFetch, this, [this, git, action, finished](bool ok) {
        terminalOutFinish();
        bool aborted = false;
        if (!ok && git->fetchAborted()) {
            showStatusText(QStringLiteral("Fetch aborted."));
            aborted = true;
        } else if (!ok) {
            messageBox(QString::fromUtf8(git->errorOutput()), QString::fromUtf8(git->allOutput()));
        }
        action->onFinished(ok);
        git->deleteLater();
        // Cleared before fetchingChanged and the completion member, so both already see no fetch
        // running and the member may start another.
        myFetchGit = nullptr;
        emit fetchingChanged();
        (this->*finished)(aborted);
    });
    git->startFetchAll();
    emit fetchingChanged();
}

void AppState::abortFetch()
{
    if (myFetchGit)
        myFetchGit->abortFetch();
}

// A failed fetch may still have brought something from the other remotes: reload either way.
void AppState::fetchFinished(bool aborted)
{
    // An aborted fetch leaves the suggestion and its timer as they were.
    if (aborted)
        return;
    setStatusLineTimeout(QStringLiteral("Finished fetching new changes..."));
    startLoadRepository(nullptr, false);
    fetchSuggestionDone();
}

// ---- update

void AppState::onStartUpdate()
{
    resetActiveAction();
    setMainState(MainStateUpdateView);
    // Opening the view fetches on its own only when automatic fetch is on and a fetch is due.
    if (automaticFetch() && suggestFetch())
        startFetch();
}

void AppState::onStartMerge()
{
    resetActiveAction();
    setMainState(MainStateMergeView);
    if (automaticFetch() && suggestFetch())
        startFetch();
}

void AppState::onPressedUpdate()
{
    resetActiveAction();
    // Only one update at a time. An update also needs the remote branch that readIfPushMakesSense
    // found for the current branch.
    if (!requireRepository() || myUpdateGit)
        return;
    if (myCurrentRemoteBranch.isEmpty()) {
        messageBox(QStringLiteral("Can not update: No remote branch found"));
        return;
    }
    auto git = new Git(this, currentPath());
    QByteArray remote;
    QByteArray merge;
    // The remote and the upstream branch come from the branch's tracking configuration. Without
    // one, the update is refused and logged.
    if (!git->trackingBranch(myBranchName.toUtf8(), &remote, &merge)) {
        messageBox(QStringLiteral("Update failed. (See logfile for details)"));
        qInfo("Error: Can not update with branchname: '%s' no tracking branch",
              qUtf8Printable(myBranchName));
        git->deleteLater();
        return;
    }
    // One git at a time: an update never runs beside another operation.
    auto action = new ActionGit(git, this);
    if (!startActiveAction(action)) {
        delete git;
        return;
    }
    myUpdateGit = git;
    new WaitingScreen(git, WaitingScreen::defaultDelayMs, QStringLiteral("Updating your local branch ..."));
    // Slots run in connection order: the action finishes first, then onUpdateFinished, and the
    // controls are re-enabled last.
    connect(git, &Git::finishedUpdate, action, &ActionGit::onFinished);
    connect(git, &Git::finishedUpdate, this, &AppState::onUpdateFinished);
    connect(git, &Git::output, this, &AppState::terminalOut);
    connect(git, &Git::finishedUpdate, this, &AppState::determinedActionFinished);
    determinedActionStarted();
    git->startUpdate(remote, merge);
}

void AppState::onUpdateFinished(bool ok)
{
    if (!myUpdateGit) {
        qCritical("AppState::onUpdateFinished(): fatal error no update to finish");
        return;
    }
    terminalOutFinish();
    Git* git = myUpdateGit;
    myUpdateGit = nullptr;
    // The deletion is deferred, so git's output can still be read below for the failure message.
    git->deleteLater();
    if (ok) {
        setStatusLineTimeout(QStringLiteral("Update finished."));
        startLoadRepository(nullptr, true);
        // After a successful update, local branches now merged into the current one are looked for
        // and offered for deletion.
        handleMergedLocalBranches();
        return;
    }
    messageBox(QStringLiteral("Updating failed"), QString::fromUtf8(git->allOutput()));
    qInfo("AppState::onUpdateFinished(): Failed with following error: '%s'",
          git->errorOutput().constData());
}

// ---- merge

void AppState::onPressedMerge(QString branchName, bool isRemote)
{
    resetActiveAction();
    if (!requireRepository() || myMergeGit)
        return;
    qDebug("Merging %s", qUtf8Printable(branchName));
    auto git = new Git(this, currentPath());
    // The branch exactly: "-", "@" or a branch with a tag's name are given by their full names.
    const QByteArray full = git->branchRef(isRemote ? "refs/remotes/" + branchName.toUtf8()
                                                    : "refs/heads/" + branchName.toUtf8());
    if (full.isEmpty()) {
        delete git;
        messageBox(QStringLiteral("Failed to merge branch"),
                   QStringLiteral("There is no branch '%1' to merge.").arg(branchName));
        return;
    }
    auto action = new ActionGit(git, this);
    if (!startActiveAction(action)) {
        delete git;
        return;
    }
    // Kept for onFinishMerge, which needs the branch name and its kind after the merge ends.
    myMergingBranchName = branchName;
    myMergeIsRemote = isRemote;
    myMergeGit = git;
    connect(git, &Git::finishedMerge, action, &ActionGit::onFinished);
    connect(git, &Git::finishedMerge, this, &AppState::onFinishMerge);
    connect(git, &Git::output, this, &AppState::terminalOut);
    connect(git, &Git::finishedMerge, this, &AppState::determinedActionFinished);
    determinedActionStarted();
    new WaitingScreen(git, WaitingScreen::defaultDelayMs, QStringLiteral("Merging ..."));
    git->startMerge(git->refArgument(full));
}

void AppState::onFinishMerge(bool ok)
{
    terminalOutFinish();
    if (!myMergeGit) {
        qCritical("AppState::onFinishMerge(): fatal error no merge to finish");
        return;
    }
    Git* merged = myMergeGit;
    myMergeGit = nullptr;
    merged->deleteLater();
    // A fresh Git serves the queries after the merge, separate from the finished one awaiting
    // deletion.
    const std::unique_ptr<Git> git = makeGit();
    if (!ok) {
        // Usually conflicts: they are resolved and committed in the commit view.
        setCommitFromMergeMessage();
        messageBox(QString::fromUtf8(merged->errorOutput()), QString::fromUtf8(merged->allOutput()));
        startLoadRepository(nullptr, true);
        // After a failed merge, the commit view opens as the next step.
        postActiveAction([this] {
            onStartCommit(false);
            return UserAction::StatusSuccess;
        });
        return;
    }
    const QString name = myMergingBranchName;
    startLoadRepository(
        [this, name] {
            showStatusText(QStringLiteral("Finished merge of branch '") + name + QLatin1Char('\''));
        },
        true);
    const Git::WorkflowType workflow = git->workflow();
    if (workflow == Git::WorkflowFeatureBranch || workflow == Git::WorkflowGitFlow) {
        const QByteArray branch = myMergingBranchName.toUtf8();
        const QByteArray current = git->branch(false);
        // Only a local feature branch, never a stable one nor the branch we are on.
        if (!myMergeIsRemote && !branch.isEmpty() && branch != current
            && git->isStableBranch(current) && !git->isStableBranch(branch)
            && git->referenceExists("refs/heads/" + branch)) {
            questionBoxGuide(
                QStringLiteral("Sure?"),
                QStringLiteral("Merge successful\nDo you want to remove the branch '%1' ?")
                    .arg(QString::fromUtf8(branch)),
                true, false, [this, branch](bool yes) {
                    if (!yes)
                        return;
                    if (deleteLocalBranch(QString::fromUtf8(branch), false))
                        setStatusLineTimeout(QStringLiteral("Deleted branch '%1'").arg(QString::fromUtf8(branch)));
                    startLoadRepository(nullptr, false);
                });
        }
    }
    // After a successful merge, the push view follows.
    postActiveAction([this] {
        onStartPush(false);
        return UserAction::StatusSuccess;
    });
}

// Aborting throws away every conflict resolution and the merge message: it asks first, as
// every other discard does.
void AppState::abortMerge()
{
    // Refused while a merge or an abort is running, because both hold myMergeGit.
    if (!requireRepository() || myMergeGit)
        return;
    questionBoxGuide(QStringLiteral("Abort merge?"),
                     QStringLiteral("Aborting the merge discards all conflict resolutions and the "
                                    "merge's commit message. Do you want to abort the merge?"),
                     false, true, [this](bool yes) {
                         if (yes)
                             startAbortMerge();
                     });
}

void AppState::startAbortMerge()
{
    // Checked again because the answer arrives later, when the repository may be gone or another
    // merge may have started.
    if (!currentRepositoryAvailable() || myMergeGit)
        return;
    auto git = new Git(this, currentPath());
    auto action = new ActionGit(git, this);
    if (!startActiveAction(action)) {
        delete git;
        return;
    }
    myMergeGit = git;
    connect(git, &Git::output, this, &AppState::terminalOut);
    new WaitingScreen(git, WaitingScreen::defaultDelayMs, QStringLiteral("Aborting merge..."));
    // The abort reports through finishedMerge. On either outcome, the pending commit is cleared,
    // the repository reloaded and the modal activity finished.
    connect(git, &Git::finishedMerge, this, [this, git, action](bool ok) {
        action->onFinished(ok);
        if (ok)
            setStatusLineTimeout(QStringLiteral("Merge aborted."));
        else
            messageBox(QStringLiteral("Error aborting merge"), QString::fromLatin1(git->allOutput()));
        terminalOutFinish();
        clearCommit();
        git->deleteLater();
        myMergeGit = nullptr;
        startLoadRepository(nullptr, true);
        determinedActionFinished();
    });
    git->startAbortMerge();
    determinedActionStarted();
}

// ---- branches merged by an update, a merge or a push

void AppState::startMergedBranchScan(const QByteArray& branch, const QSet<QByteArray>& remotes,
                                     std::function<void(QList<QByteArray>)> deliver)
{
    const QByteArray path = currentPath();
    // Without a current repository, no scan starts and deliver is never called.
    if (path.isEmpty())
        return;
    // The worker's own Git: ours are not to be used from two threads.
    auto git = new Git(this, path);
    new WaitingScreen(git, WaitingScreen::defaultDelayMs,
                                     QStringLiteral("Scanning for merged branches ..."));
    // The worker thread computes the merged branches. An empty result delivers nothing, and
    // results go back to the main thread through a queued call on this object.
    QThread* thread = QThread::create([this, git, branch, remotes, path, deliver] {
        QList<QByteArray> names;
        git->mergedBranches(QByteArray(), branch, &names, remotes);
        if (names.isEmpty())
            return;
        QMetaObject::invokeMethod(
            this,
            [this, names, path, deliver] {
                // newMergedBranches is emitted whichever repository is current, but deliver runs
                // only for the scanned one.
                emit newMergedBranches(names);
                // The user may have moved to another repository meanwhile.
                if (currentPath() == path)
                    deliver(names);
            },
            Qt::QueuedConnection);
    });
    // Recorded so stopRemoteScans can cancel and wait. When the thread ends, the main thread
    // removes the records and deletes the worker's Git.
    ++myMergedScans;
    myScanThreads.append(thread);
    myScanGits.append(git);
    connect(thread, &QThread::finished, this, [this, thread, git] {
        myScanThreads.removeAll(thread);
        myScanGits.removeAll(git);
        --myMergedScans;
        thread->deleteLater();
        delete git;
    });
    thread->start(QThread::InheritPriority);
}

void AppState::handleMergedLocalBranches()
{
    const QByteArray current = myBranchName.toUtf8();
    // An empty remote set scans local branches merged into the current one.
    startMergedBranchScan(current, {}, [this](QList<QByteArray> names) {
        askDeleteMergedLocalBranches(names);
    });
}

void AppState::askDeleteMergedLocalBranches(const QList<QByteArray>& branches)
{
    QList<QByteArray> fullNames;
    for (const QByteArray& name : branches)
        fullNames << "refs/heads/" + name;
    // The branches were merged into the current branch's full reference, so that branch is
    // excluded as the target.
    offerMergedBranchDeletion(fullNames, makeGit()->branch(true));
}

// Only finished work is offered: branches of the workflow's feature kind (never a stable or
// release line, nor a remote's default branch), never the branch they were merged into, and
// none the user chose to keep when asked before. Each branch is asked about once.
void AppState::offerMergedBranchDeletion(const QList<QByteArray>& fullNames, const QByteArray& into)
{
    const std::unique_ptr<Git> git = makeGit();
    const auto isFeature = git->featureBranchTest();
    const QSet<QByteArray> kept = keptBranches();
    const QByteArray current = git->branch(true);
    QList<QByteArray> offered;
    for (const QByteArray& name : fullNames) {
        // Every filter from the comment above applies, and the reference must still exist when
        // asked.
        if (name != into && name != current && !kept.contains(name) && isFeature(name)
            && git->referenceExists(name))
            offered << name;
    }
    if (offered.isEmpty())
        return;
    // The kind is read from the first name because each caller passes names of one prefix only.
    const bool remote = offered.first().startsWith("refs/remotes/");
    QStringList shown;
    for (const QByteArray& name : qAsConst(offered))
        shown << QString::fromUtf8(name.mid(remote ? 13 : 11));
    const QString text =
        remote ? QStringLiteral("The following remote branches have been merged:\n\n%1\n\nDo you "
                                "want to delete them?")
               : QStringLiteral("The following branches have been merged:\n\n%1\n\nDo you want to "
                                "delete them?");
    const QByteArray repository = currentPath();
    questionBoxGuide(
        QStringLiteral("Delete merged branches?"), text.arg(shown.join(QStringLiteral(", "))), true,
        false, [this, offered, shown, remote, repository](bool yes) {
            // An answer given after switching repositories is ignored.
            if (currentPath() != repository)
                return;
            if (!yes) {
                // A No is stored so these branches are never offered again.
                rememberKeptBranches(offered);
                return;
            }
            if (remote) {
                // Remote deletions take the shown "remote/branch" form.
                for (const QString& name : shown)
                    startDeleteRemoteBranch(name);
                return;
            }
            QStringList failed;
            // Every branch is tried even after a failure, and all failures are reported in one
            // box.
            for (const QString& name : shown) {
                if (!deleteLocalBranch(name, false))
                    failed << name;
            }
            if (!failed.isEmpty())
                messageBox(QStringLiteral("Failed to delete branches: ") + failed.join(QStringLiteral(", ")));
            startLoadRepository(nullptr, false);
        });
}

// The branches the user answered No about, in the repository's own configuration, so that they
// are not asked about again (also after a restart).
QSet<QByteArray> AppState::keptBranches() const
{
    QSet<QByteArray> kept;
    const QByteArray values = makeGit()->runOutSync(
        "keptBranches", {QStringLiteral("config"), QStringLiteral("--local"), QStringLiteral("-z"),
                         QStringLiteral("--get-all"), QStringLiteral("larkspur.keepBranch")});
    // -z separates the values with NUL bytes. Empty pieces are skipped, so an empty output gives
    // an empty set.
    for (const QByteArray& value : values.split('\0')) {
        if (!value.isEmpty())
            kept.insert(value);
    }
    return kept;
}

void AppState::rememberKeptBranches(const QList<QByteArray>& fullNames)
{
    const std::unique_ptr<Git> git = makeGit();
    for (const QByteArray& name : fullNames) {
        // --add appends one value per branch, keeping the earlier kept branches.
        git->runOutSync("keepBranch",
                        {QStringLiteral("config"), QStringLiteral("--local"),
                         QStringLiteral("--add"), QStringLiteral("larkspur.keepBranch"),
                         QString::fromUtf8(name)});
    }
}
