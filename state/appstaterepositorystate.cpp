// What the controller keeps of the selected repository's state: the current branch, whether a
// merge is in progress, whether the branch is one work is merged into, and the workflow.

#include "appstate.h"

#include <QDir>
#include <QFile>

// Holds the selected repository's branch, merge state, merge-branch flag and workflow. Each check
// method asks git again through makeGit() and, except for haveBranchChanged, emits its signal only
// when the value differs. setWorkflow writes the user's choice to the repository before storing it
// and reloading, while setWorkflowFromRepository only mirrors a value already there. The
// .gitworkflow file is either staged and handed to the commit form, or listed in the clone's
// exclude file.
void AppState::checkBranchChanged()
{
    const std::unique_ptr<Git> git = makeGit();
    QString name = QString::fromUtf8(git->branch(false));
    const bool onBranch = !name.isEmpty();
    // On a detached HEAD there is no branch name, so the name shown becomes HEAD's commit id.
    if (!onBranch)
        name = QString::fromUtf8(git->ref2Oid("HEAD", true));
    myHaveBranch = onBranch;
    if (name != myBranchName) {
        myBranchName = name;
        emit branchNameChanged();
    }
    // Emitted on every call, even when the value held is unchanged.
    emit haveBranchChanged();
}

// With no repository selected (the selected one was removed from the list) there is no
// branch, merge or workflow to show.
void AppState::forgetRepositoryState()
{
    myHaveBranch = false;
    emit haveBranchChanged();
    if (!myBranchName.isEmpty()) {
        myBranchName.clear();
        emit branchNameChanged();
    }
    if (myMerging) {
        myMerging = false;
        emit mergingChanged();
    }
    // Goes through setWorkflowFromRepository, so nothing is written to the repository.
    setWorkflowFromRepository(Git::WorkflowNone);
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
    // Reads the stored myBranchName, so it reflects the name found by the last checkBranchChanged.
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
    // On failure myWorkflow keeps its old value, and the signal lets the interface fall back to
    // it.
    if (!makeGit()->setWorkflow(type)) {
        messageBox(QStringLiteral("Failed to set the workflow."));
        emit workflowChanged(); // the interface shows the value that holds
        return;
    }
    myWorkflow = type;
    emit workflowChanged();
    // Only after the workflow is stored are the merge-branch flag checked again and a load queued.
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

namespace {
const QByteArray workflowFile = QByteArrayLiteral(".gitworkflow");
}

bool AppState::workflowFileUntracked() const
{
    // Without a repository, makeGit() is never called.
    return currentRepositoryAvailable() && makeGit()->isUntrackedFile(workflowFile);
}

void AppState::shareWorkflowFile()
{
    if (!requireRepository())
        return;
    const std::unique_ptr<Git> git = makeGit();
    // The output of git add is echoed to the terminal until terminalOutFinish() closes it.
    connect(git.get(), &Git::output, this, &AppState::terminalOut);
    const bool added = git->add(workflowFile);
    terminalOutFinish();
    if (!added) {
        messageBox(QStringLiteral("Failed to stage '.gitworkflow'"), QString::fromUtf8(git->errorOutput()));
        return;
    }
    // A form the user has begun stays as it is.
    if (myCommitTitle.trimmed().isEmpty() && myCommitBody.trimmed().isEmpty()) {
        setCommitTitle(QStringLiteral("Share the branching workflow in .gitworkflow"));
        setCommitBody(QStringLiteral("Larkspur reads the workflow from this file and guides "
                                     "everyone who works on the repository by it."));
    }
    startLoadRepository();
    onStartCommit();
    showStatusText(QStringLiteral("'.gitworkflow' is staged: commit it to share the workflow "
                                  "with the team."));
}

void AppState::keepWorkflowFileLocal()
{
    if (!requireRepository())
        return;
    // commonDir() is joined to "info" with no separator added.
    const QString info = QString::fromUtf8(makeGit()->commonDir()) + QStringLiteral("info");
    QFile exclude(info + QStringLiteral("/exclude"));
    QByteArray entry = "/" + workflowFile + "\n";
    // Makes the entry start on its own line: if the file ends in "foo" with no newline,
    // "\n/.gitworkflow\n" is appended.
    if (exclude.exists() && exclude.size() > 0 && exclude.open(QIODevice::ReadOnly)) {
        exclude.seek(exclude.size() - 1);
        if (exclude.read(1) != "\n")
            entry.prepend('\n');
        exclude.close();
    }
    // mkpath creates the info folder when it is missing, and a short write counts as a failure.
    if (!QDir().mkpath(info) || !exclude.open(QIODevice::Append)
        || exclude.write(entry) != entry.size()) {
        messageBox(QStringLiteral("Failed to list '.gitworkflow' in '%1': %2")
                       .arg(exclude.fileName(), exclude.errorString()));
        return;
    }
    exclude.close();
    // The reload shows that git no longer reports the file as untracked.
    startLoadRepository();
    showStatusText(QStringLiteral("'.gitworkflow' stays with this clone: it is listed in "
                                  ".git/info/exclude, and git no longer reports it."));
}
