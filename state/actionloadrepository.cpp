#include "actionloadrepository.h"

#include "diffmodel.h"
#include "gitexecutor.h"
#include "repository.h"
#include "repositorymodel.h"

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
    myConflicts = myState->invalidateDiffs(false);

    myRefsReader = new ReadRefs(&myRefs, this);
    myRefsExecutor = new GitExecutor(myState, ReadRefs::doReadRefsArgs(), myRefsReader, this);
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
    finishRequests();

    const std::unique_ptr<Git> git = std::make_unique<Git>(myState, myState->currentPath());
    myState->setNote(!myConflicts.isEmpty()
                         ? QStringLiteral("Conflicts! Please edit and commit the conflicting files:")
                         : QString());
    myState->setWorkflowFromRepository(git->workflow());
    // The status icon needs a `git status` of the whole work tree: it waits until the work-tree
    // model, read for the view right now, has had its own, so the two do not compete.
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
    finish(StatusSuccess);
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
