// What the controller keeps of the selected repository's state: the current branch, whether a
// merge is in progress, whether the branch is one work is merged into, and the workflow.

#include "appstate.h"

void AppState::checkBranchChanged()
{
    const std::unique_ptr<Git> git = makeGit();
    QString name = QString::fromUtf8(git->branch(false));
    const bool onBranch = !name.isEmpty();
    if (!onBranch)
        name = QString::fromUtf8(git->ref2Oid("HEAD", true));
    myHaveBranch = onBranch;
    if (name != myBranchName) {
        myBranchName = name;
        emit branchNameChanged();
    }
    emit haveBranchChanged();
}

void AppState::checkMergingChanged()
{
    const bool merging = makeGit()->isMerging();
    if (merging == myMerging)
        return;
    myMerging = merging;
    emit mergingChanged();
}

bool AppState::isStableBranch(const QString& name) const
{
    return makeGit()->isStableBranch(name.toUtf8());
}

bool AppState::currentIsStableBranch() const
{
    return isStableBranch(myBranchName);
}

void AppState::checkIsMergeBranchChanged()
{
    const bool isMerge = currentIsStableBranch();
    if (isMerge == myIsMergeBranch)
        return;
    myIsMergeBranch = isMerge;
    emit isMergeBranchChanged();
}

// The user picked a workflow: it is stored in the repository.
void AppState::setWorkflow(Git::WorkflowType type)
{
    if (type == myWorkflow)
        return;
    if (!makeGit()->setWorkflow(type)) {
        messageBox(QStringLiteral("Failed to set the workflow."));
        emit workflowChanged(); // the interface shows the value that holds
        return;
    }
    myWorkflow = type;
    emit workflowChanged();
    checkIsMergeBranchChanged();
    startLoadRepository();
}

void AppState::setWorkflowFromRepository(Git::WorkflowType type)
{
    if (type == myWorkflow)
        return;
    myWorkflow = type;
    emit workflowChanged();
}
