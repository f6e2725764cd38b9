#include "actionloadrepository.h"

#include "branchlistmodel.h"
#include "diffmodel.h"
#include "logmodel.h"
#include "gitexecutor.h"
#include "repository.h"
#include "repositorymodel.h"

#include <QTimer>
#include <QtDebug>

ActionLoadRepository::ActionLoadRepository(AppState* state, QObject* parent)
    : UserActionDeferrable(parent)
    , myState(state)
{
}

void ActionLoadRepository::addRequest(std::function<void()> finished, bool reset)
{
    if (finished)
        myFinishSteps.append(std::move(finished));
    myResetRequested = myResetRequested || reset;
}

void ActionLoadRepository::start()
{
    emit myState->startLoadRepositoryStarted();

    RepositoryModel* repositories = myState->repositoryModel();
    if (!repositories || !repositories->selectionNode()) {
        myReadingStarted = true;
        finish(StatusFailed);
        return;
    }
    if (!repositories->repository()->available()) {
        myState->reportUnavailableRepository();
        myState->setStandardState();
        myState->updateMainButtonState();
        myReadingStarted = true;
        finish(StatusFailed);
        return;
    }

    myState->checkBranchChanged();
    myState->checkMergingChanged();
    myState->checkIsMergeBranchChanged();

    if (myState->merging() && myState->commitTitle().isEmpty() && myState->commitBody().isEmpty())
        myState->setCommitFromMergeMessage();
    myState->setCurrentViewIsAmend(myState->amendCommit());

    // The reading begins in a later turn of the event loop. The action that queued this load
    // (adding a repository, say) has just held the window in this turn; in between the window
    // draws and takes input. A timer of 0 ms, unlike a queued call, lets what is pending go
    // first. Until then the load is active and covers new requests (readingStarted()).
    auto later = new QTimer(this);
    later->setSingleShot(true);
    connect(later, &QTimer::timeout, this, [this, later] {
        later->deleteLater();
        startReading();
    });
    later->start(0);
}

void ActionLoadRepository::startReading()
{
    if (isFinished())
        return;
    myState->changeCollector()->forgetAll();
    myConflicts = myState->invalidateDiffs(false);

    myRefsReader = new ReadRefs(&myRefs, this);
    myRefsExecutor = new GitExecutor(myState, ReadRefs::doReadRefsArgs(), myRefsReader, this);
    myRefsExecutor->setBackground();
    connect(myRefsReader, qOverload<>(&ReadRefs::finished), this,
            &ActionLoadRepository::refsReadingFinished);
    myReadingStarted = true;
    if (!myRefsExecutor->start(QString::fromUtf8(myState->currentPath()))) {
        qCritical("ActionLoadRepository::start(): failed to start reading the references");
        finish(StatusFailed);
    }
}

void ActionLoadRepository::refsReadingFinished()
{
    if (isFinished())
        return;
    const QByteArray path = myState->currentPath();

    // The branches: local ones by name, remote ones by full name unless a local one has the name.
    QStringList branches;
    for (const ReadRefs::Ref& ref : qAsConst(myRefs)) {
        if (ref.type == ReadRefs::LocalBranch) {
            branches << QString::fromUtf8(ref.name);
        } else if (ref.type == ReadRefs::RemoteBranch) {
            QByteArray remote;
            QByteArray branch;
            Git::splitLocalTrackingBranch(ref.name, &remote, &branch);
            if (branch != "HEAD" && !branch.isEmpty() && !branches.contains(QString::fromUtf8(branch)))
                branches << QString::fromUtf8(ref.fullName);
        }
    }
    BranchListModel* branchModel = myState->branchModel();
    branchModel->setRepository(path);
    branchModel->setSortOrder(BranchListModel::SortDate);
    branchModel->setBranchList(branches, myRefs);
    myState->setRefs(myRefs);
    myState->invalidateCurrentBranchDiffModel();
    myState->invalidateCurrentBranchLogModel();

    finishRequests();

    const std::unique_ptr<Git> git = std::make_unique<Git>(myState, path);
    myState->setNote(!myConflicts.isEmpty()
                         ? QStringLiteral("Conflicts! Please edit and commit the conflicting files:")
                         : QString());
    myState->invalidateOpenBranches();
    myState->setWorkflowFromRepository(git->workflow());
    QMap<QString, Git::GuiTool> tools;
    git->readGuiTools(&tools);
    myState->setToolsModel(tools);
    scheduleStatusIcon();

    // The history of the current branch against its upstream, when it has one.
    LogModel* log = myState->logModel();
    if (!log) {
        finishLoad();
        return;
    }
    const QString remote = myState->repositoryModel()->getRemoteBranch(myState->branchName());
    if (remote.isEmpty()) {
        log->clearNoRemote();
        finishLoad();
        return;
    }
    connect(log, &LogModel::finished, this, &ActionLoadRepository::logReadingFinished,
            Qt::UniqueConnection);
    log->startReadRepository(path, remote.toUtf8());
}

// The first batch of the history is in: what the overview shows is complete.
void ActionLoadRepository::logReadingFinished()
{
    LogModel* log = myState->logModel();
    disconnect(log, &LogModel::finished, this, &ActionLoadRepository::logReadingFinished);
    if (isFinished())
        return;
    if (!log->errorOutput().isEmpty())
        myState->messageBox(QString::fromUtf8(log->errorOutput()));
    finishLoad();
}

void ActionLoadRepository::finishLoad()
{
    emit myState->hasStashChanged();
    finish(StatusSuccess);
}

// The status icon needs a `git status` of the whole work tree: it waits until the work-tree
// model, read for the view right now, has had its own, so the two do not compete.
void ActionLoadRepository::scheduleStatusIcon()
{
    DiffModel* diffModel = myState->diffModel();
    if (diffModel && diffModel->busy()) {
        auto context = new QObject(myState);
        AppState* state = myState;
        connect(diffModel, &DiffModel::readingDiffFinished, context, [state, context] {
            context->deleteLater();
            state->updateCurrentRepositoryStatus();
        });
    } else {
        myState->updateCurrentRepositoryStatus();
    }
}

// What every caller of a load waits for: the repository is read, the changed flag is cleared.
void ActionLoadRepository::finishRequests()
{
    myState->setRepositoryHasChanged(false);
    if (myResetRequested)
        emit myState->startLoadRepositoryReset();
    emit myState->startLoadRepositoryFinished();
    const QList<std::function<void()>> steps = std::move(myFinishSteps);
    myFinishSteps.clear();
    for (const auto& step : steps)
        step();
}

void ActionLoadRepository::abort()
{
    if (myState->repositoryModel())
        myState->repositoryModel()->setSelection(QModelIndex(), false);
    finish(StatusCanceled);
}
