// Pushing the current branch to the selected remotes, the question before overwriting a remote
// branch, the clean-up of remote branches merged into a stable branch just pushed, whether a
// push makes sense at all, and adding and removing remotes.

#include "appstate.h"

#include "actionpush.h"
#include "credentialfilter.h"
#include "pushmodel.h"
#include "repositorymodel.h"

#include <QtDebug>

void AppState::onStartPush(bool cleanup)
{
    if (cleanup)
        resetActiveAction();
    setMainState(MainStatePushView);
    if (thePushModel && currentRepositoryAvailable())
        thePushModel->updateRemotesList(currentPath(), myBranchName.toUtf8());
}

// Whether pushing the current branch to `remote` would overwrite commits there, judged by what
// we fetched last; `checkedId` is the remote branch's id that judgement is based on.
bool AppState::pushNeedsForce(Git* git, const QByteArray& remote, QByteArray* checkedId) const
{
    checkedId->clear();
    const QByteArray branch = myBranchName.toUtf8();
    QByteArray upstreamRemote;
    QByteArray merge;
    // The upstream names the remote branch only for its own remote.
    if (!git->trackingBranch(branch, &upstreamRemote, &merge) || upstreamRemote != remote)
        merge = "refs/heads/" + branch;
    QByteArray tracking;
    if (!git->localRemoteBranch(remote, merge, &tracking)) {
        qCritical("pushNeedsForce(): failed to find local remote branch");
        return true;
    }
    const QByteArray local = git->ref2Oid("refs/heads/" + branch, false);
    if (local.isEmpty())
        return true;
    const QByteArray remoteId = git->ref2Oid(tracking, false);
    *checkedId = remoteId;
    if (remoteId.isEmpty())
        return false; // the remote does not have the branch yet
    return !git->isFastForwardOid(local, remoteId, true);
}

void AppState::onPressedPush(bool answered, bool force)
{
    if (!requireRepository())
        return;
    QSet<QByteArray> remotes;
    if (thePushModel) {
        QList<PushModel::Remote> selected;
        thePushModel->getSelectedRemotes(&selected);
        for (const PushModel::Remote& remote : qAsConst(selected))
            remotes.insert(remote.name);
    }
    const std::unique_ptr<Git> git = makeGit();
    const Git::WorkflowType workflow = git->workflow();
    const bool branchWorkflow =
        workflow == Git::WorkflowFeatureBranch || workflow == Git::WorkflowGitFlow;
    const bool stable = branchWorkflow && git->isStableBranch(myBranchName.toUtf8());

    // Only what the user was shown may be overwritten: the remote branches as they are now.
    Leases leases;
    if (force || (branchWorkflow && !answered && !stable)) {
        for (const QByteArray& remote : qAsConst(remotes)) {
            QByteArray checked;
            if (pushNeedsForce(git.get(), remote, &checked))
                leases.insert(remote, checked);
        }
    }
    if (branchWorkflow && !answered && !stable && !leases.isEmpty()) {
        // The answer is about these commits: a fetch while the question is open (the automatic
        // one, or one in the console) must not move what a Yes overwrites.
        questionBoxGuide(QStringLiteral("Overwrite remote branch?"),
                         QStringLiteral("We detected that there is a remote branch which needs to "
                                        "be overwritten. Do you want to do that?\n\n(This should "
                                        "normally be ok)"),
                         true, false, [this, remotes, leases, stable](bool yes) {
                             if (currentRepositoryAvailable())
                                 startPushAction(remotes, yes ? leases : Leases(), stable);
                         });
        return;
    }
    startPushAction(remotes, force ? leases : Leases(), stable);
}

void AppState::startPushAction(const QSet<QByteArray>& remotes, const Leases& leases, bool stable)
{
    auto action = new ActionPush(this, this);
    if (!startActiveAction(action))
        return;
    myPushAction = action;
    action->setForceWithLease(leases);
    if (!undoKeepForcedPush(action, leases)) {
        action->finish(UserAction::StatusFailed);
        return;
    }
    connect(action, &ActionPush::output, this, &AppState::terminalOut);
    connect(action, &UserAction::finished, this, &AppState::terminalOutFinish);
    connect(action, &UserAction::finished, this, &AppState::readIfPushMakesSense);
    if (stable) {
        const QByteArray branch = myBranchName.toUtf8();
        connect(action, &UserAction::finished, this, [this, action, branch, remotes] {
            if (action->status() == UserAction::StatusSuccess)
                offerRemoteBranchDeletion(branch, remotes);
        });
    }
    connect(action, &UserAction::finished, this, &AppState::determinedActionFinished);
    determinedActionStarted();
    action->startPush();
    startLoadRepository(nullptr, true);
}

// After a stable branch went out, the remote branches merged into it are finished work.
void AppState::offerRemoteBranchDeletion(const QByteArray& branch, const QSet<QByteArray>& remotes)
{
    if (remotes.isEmpty())
        return;
    startMergedBranchScan(branch, remotes, [this, branch](QList<QByteArray> names) {
        // Never the pushed branch itself on a remote.
        QList<QByteArray> fullNames;
        for (const QByteArray& name : qAsConst(names)) {
            QByteArray remote;
            QByteArray remoteBranch;
            if (Git::splitLocalTrackingBranch(name, &remote, &remoteBranch)
                && remoteBranch != branch)
                fullNames << "refs/remotes/" + name;
        }
        offerMergedBranchDeletion(fullNames, "refs/heads/" + branch);
    });
}

void AppState::readIfPushMakesSense()
{
    const bool old = myPushMakesSense;
    const auto report = [this, old] {
        if (myPushMakesSense != old)
            emit pushMakesSenseChanged();
    };
    if (!currentRepositoryAvailable()) {
        myPushMakesSense = false;
        myCurrentRemoteBranch.clear();
        report();
        return;
    }
    const std::unique_ptr<Git> git = makeGit();
    const QByteArray branch = git->branch(false);
    if (branch.isEmpty()) {
        // A detached head has nothing to push.
        myPushMakesSense = false;
        myCurrentRemoteBranch.clear();
        report();
        return;
    }
    if (thePushModel) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = connect(thePushModel, &PushModel::remotesListFinished, this, [this, connection] {
            disconnect(*connection);
            if (thePushModel->rowCount() == 0 && myPushMakesSense) {
                myPushMakesSense = false;
                emit pushMakesSenseChanged();
            }
        });
        thePushModel->updateRemotesList(currentPath(), branch);
    }
    myCurrentRemoteBranch = myRepositoryModel->getRemoteBranch(QString::fromUtf8(branch));

    QList<QByteArray> candidates;
    bool missing = false;
    if (!myCurrentRemoteBranch.isEmpty()) {
        candidates << myCurrentRemoteBranch.toUtf8();
    } else {
        QSet<QByteArray> remotes;
        git->getRemoteNames(&remotes);
        const QByteArray full = "refs/heads/" + branch;
        for (const QByteArray& remote : qAsConst(remotes)) {
            QByteArray tracking;
            if (!git->localRemoteBranch(remote, full, &tracking) || git->ref2Oid(tracking).isEmpty()) {
                missing = true; // the branch is not on that remote yet
                break;
            }
            candidates << tracking;
        }
    }
    myPushMakesSense = missing;
    if (!missing) {
        const QByteArray head = git->branch(true);
        for (const QByteArray& candidate : qAsConst(candidates)) {
            if (!git->isRefSameCommit(head, candidate) && !git->isFastForward(candidate, head))
                myPushMakesSense = true;
        }
    }
    report();
}

// The address may carry a user name and password: what is echoed and logged never shows them.
bool AppState::addNewRemote(const QString& name, const QString& address)
{
    if (!requireRepository())
        return false;
    QString refused = Git::nameRefusal(name.toUtf8(), Git::RemoteName);
    if (refused.isEmpty() && address.trimmed().isEmpty())
        refused = QStringLiteral("Please enter the address of the remote.");
    else if (refused.isEmpty() && address.startsWith(QLatin1Char('-')))
        refused = QStringLiteral(
            "An address cannot start with '-': git would take it for an option.");
    if (!refused.isEmpty()) {
        messageBox(QStringLiteral("Failed to add remote!"), refused);
        return false;
    }
    const std::unique_ptr<Git> git = makeGit();
    terminalOut(QStringLiteral("git remote add --end-of-options %1 %2\n")
                    .arg(name, CredentialFilter::redact(address)));
    bool ok = false;
    connect(git.get(), &Git::output, this, &AppState::terminalOut);
    const QByteArray out = git->runOutSync(
        "addRemote",
        {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("--end-of-options"), name,
         address},
        false, &ok);
    terminalOut(QString::fromUtf8(ok ? out : git->errorOutput()));
    terminalOutFinish();
    if (thePushModel)
        thePushModel->updateRemotesList(currentPath(), myBranchName.toUtf8());
    if (ok)
        setFetchSuggested(true); // the new remote has never been fetched
    else
        messageBox(QStringLiteral("Failed to add remote!"), QString::fromUtf8(git->errorOutput()));
    return ok;
}

bool AppState::removeRemote(const QString& name)
{
    if (!requireRepository())
        return false;
    const std::unique_ptr<Git> git = makeGit();
    connect(git.get(), &Git::output, this, &AppState::terminalOut);
    const bool ok = git->removeRemote(name.toUtf8());
    terminalOutFinish();
    if (thePushModel)
        thePushModel->updateRemotesList(currentPath(), myBranchName.toUtf8());
    return ok;
}

ActionPush* AppState::pushAction() const
{
    return myPushAction;
}
