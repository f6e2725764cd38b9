// Moving between branches and commits, creating branches and version tags, cherry-picking,
// deleting branches, the open-branch analysis in a worker thread, and the branch view.

#include "appstate.h"

#include "actionpush.h"
#include "branchlistmodel.h"
#include "diffmodel.h"
#include "logmodel.h"
#include "repository.h"
#include "repositorymodel.h"
#include "waitingscreen.h"

#include <QThread>
#include <QtDebug>

namespace {

// The text of the argument in progress becomes the next argument (UTF-8) and starts again.
void nextArg(QList<QByteArray>* arguments, QString* argument)
{
    // Appended even when the text is empty, which is how splitRevRange turns two blanks in a row,
    // or an empty text, into an empty argument.
    arguments->append(argument->toUtf8());
    argument->clear();
}

} // namespace

// Returns true after telling the user and logging the caller's name when checkoutRunning() reports
// a checkout in progress; the caller must then return. Each of the three checkout entry points
// below calls it before doing anything else.
bool AppState::refuseSecondCheckout(const char* function)
{
    if (!checkoutRunning())
        return false;
    messageBox(QStringLiteral("Cannot checkout while one is still running"));
    qCritical("AppState::%s(): another checkout is still running", function);
    return true;
}

// The index is a row of the branch list. An empty name means indexToBranch already logged a bad
// index. Choosing the branch that is already current starts nothing.
void AppState::onStartSwitchBranch(QVariant index)
{
    if (refuseSecondCheckout("onStartSwitchBranch"))
        return;
    const QString name = indexToBranch(index);
    if (name.isEmpty())
        return;
    qDebug("Start switch Branch: %s", qUtf8Printable(name));
    if (name != myBranchName)
        startCheckout(name, QString());
}

// Unlike onStartSwitchBranch, the name is not compared with the current branch, so a checkout of
// the current branch still runs.
void AppState::onStartSwitchBranchName(QString branchName)
{
    if (refuseSecondCheckout("onStartSwitchBranchName"))
        return;
    startCheckout(branchName, QString());
}

// The argument order is (start, newBranch), while startCheckout takes (branch, start). An empty
// start turns this into a plain checkout of newBranch.
void AppState::onStartBranchFrom(QString start, QString newBranch)
{
    if (refuseSecondCheckout("onStartBranchFrom"))
        return;
    startCheckout(newBranch, start);
}

// Only a QVariant that converts to an int within the model's rows is accepted. For example, row 3
// of a three-row model is refused. Every failure gives an empty string, which all callers treat as
// nothing to do.
QString AppState::indexToBranch(const QVariant& index) const
{
    bool ok = false;
    const int row = index.toInt(&ok);
    if (!ok || row < 0 || row >= myBranchModel->rowCount()) {
        qCritical("AppState::indexToBranch() got no index, can not proceed.");
        return QString();
    }
    return myBranchModel->data(myBranchModel->index(row, 0), BranchListModel::NameRole).toString();
}

// What a checkout of `branch` (from `start`, when one is given) runs, worked out before
// anything runs: a name git would misread is given unmistakably or refused. Gives the refusal
// for the user, empty when the checkout can go ahead.
QString AppState::planCheckout(Git* git, const QString& branch, const QString& start,
                               CheckoutPlan* plan) const
{
    const QByteArray name = branch.toUtf8();
    if (!start.isEmpty()) {
        // A new branch: `git checkout -b name [--track] start --`.
        const QString refused = Git::nameRefusal(name, Git::BranchName);
        if (!refused.isEmpty())
            return refused;
        // The start is turned into an argument that git reads as a revision. An empty result means
        // it resolves to nothing.
        plan->revision = git->revisionArgument(start.toUtf8());
        if (plan->revision.isEmpty())
            return QStringLiteral("'%1' names no branch, tag or commit.").arg(start);
        plan->options << QStringLiteral("-b") << branch;
        // A start whose full reference lies under refs/remotes/ also gets --track, so the new
        // branch tracks that remote-tracking branch.
        if (git->branchRef(start.toUtf8()).startsWith("refs/remotes/"))
            plan->options << QStringLiteral("--track");
        return QString();
    }
    // First case: the name is a local branch, which is switched to by its full reference.
    const QByteArray full = git->branchRef(name);
    if (full.startsWith("refs/heads/")) {
        // A branch that branchCheckedOut reports is refused, except when it equals what
        // branch(true) gives for this repository.
        if (full != git->branch(true) && git->branchCheckedOut(full)) {
            return QStringLiteral("The branch '%1' is checked out in another work tree.")
                .arg(branch);
        }
        // With localBranch set, startCheckout calls startSwitchBranch, and options and revision
        // stay unused.
        plan->localBranch = full;
        return QString();
    }
    if (full.startsWith("refs/remotes/")) {
        // The local branch of the same name, tracking it.
        QByteArray remote;
        QByteArray remoteRef;
        if (!git->remoteBranchOf(full, &remote, &remoteRef))
            return QStringLiteral("'%1' belongs to no remote that is configured.").arg(branch);
        // mid(11) drops the length of "refs/heads/" from the branch's reference on the remote. For
        // example, "refs/heads/x" gives the local name "x".
        const QByteArray local = remoteRef.mid(11);
        const QString refused = Git::nameRefusal(local, Git::BranchName);
        if (!refused.isEmpty()) {
            return QStringLiteral("No local branch can be made for '%1'. %2")
                .arg(branch, refused);
        }
        // Checking out "origin/x" in this way runs `-b x --track` from the remote-tracking
        // reference, so the user lands on a local branch, not a detached one.
        plan->options << QStringLiteral("-b") << QString::fromUtf8(local)
                      << QStringLiteral("--track");
        plan->revision = git->refArgument(full);
        return QString();
    }
    // Last case: a tag, commit or other revision, checked out as it is. An empty argument means
    // git knows no such name.
    plan->revision = git->revisionArgument(name);
    if (plan->revision.isEmpty())
        return QStringLiteral("'%1' names no branch, tag or commit.").arg(branch);
    return QString();
}

// `git checkout name --`, `git checkout -b name [--track] start --`: the "--" makes git take
// the name as a revision only, never as a path (a folder of that name would otherwise be
// restored from the index, dropping unstaged edits).
void AppState::startCheckout(const QString& branch, const QString& start)
{
    // A name that is blank or only whitespace is ignored, as is a call made without a repository.
    if (!requireRepository() || branch.trimmed().isEmpty())
        return;
    CheckoutPlan plan;
    // The planning Git is a temporary that lives only for this statement. A plan it refuses leaves
    // it unused.
    const QString refused = planCheckout(makeGit().get(), branch, start, &plan);
    if (!refused.isEmpty()) {
        messageBox(QStringLiteral("Nothing was checked out"), refused);
        return;
    }
    // startGitAction returns null while another action is active. In that case nothing runs and
    // the user sees no message.
    ActionGit* action = startGitAction();
    if (!action)
        return;
    Git* git = action->git();
    // Kept for the whole run and cleared only in the finish handler below.
    myCheckoutGit = git;
    // Connected before the handler below, so the action's own finish runs first for each
    // finishedCheckout.
    connect(git, &Git::finishedCheckout, action, &ActionGit::onFinished);
    connect(git, &Git::output, this, &AppState::terminalOut);
    // On success, the selected commit is cleared and the repository is reloaded, and the status
    // line reports the branch once loading is done. On failure, git's error output is the message
    // and its full output the detail. In both cases git is deleted later.
    connect(git, &Git::finishedCheckout, this, [this, git](bool ok) {
        terminalOutFinish();
        if (ok) {
            clearCommit();
            startLoadRepository(
                [this] {
                    setStatusLineTimeout(
                        QStringLiteral("Finished checkout of branch '%1'").arg(myBranchName));
                },
                true);
        } else {
            messageBox(QString::fromUtf8(git->errorOutput()), QString::fromUtf8(git->allOutput()));
        }
        git->deleteLater();
        myCheckoutGit.clear();
    });

    new WaitingScreen(git, WaitingScreen::defaultDelayMs, QStringLiteral("Checking out..."));
    // A plan holds either a local branch or a revision with options.
    if (!plan.localBranch.isEmpty())
        git->startSwitchBranch(plan.localBranch);
    else
        git->startCheckout(plan.revision, QByteArray(), plan.options);
}

// A log read deferred by invalidateCurrentBranchLogModel while another view was shown starts here,
// when the branch view opens.
void AppState::onStartBranch()
{
    resetActiveAction();
    setMainState(MainStateBranchView);
    if (myCurrentBranchLogPending)
        invalidateCurrentBranchLogModel();
}

void AppState::onStartVersionFrom(QString start, QString newVersion)
{
    if (!requireRepository())
        return;
    const std::unique_ptr<Git> git = makeGit();
    // The name is checked first. The revision is judged only when the name passes, so a bad name's
    // refusal is the one shown.
    QString refused = Git::nameRefusal(newVersion.toUtf8(), Git::TagName);
    const QByteArray revision = git->revisionArgument(start.toUtf8());
    if (refused.isEmpty() && revision.isEmpty())
        refused = QStringLiteral("'%1' names no branch, tag or commit.").arg(start);
    if (!refused.isEmpty()) {
        messageBox(QStringLiteral("Failed to create tag '%1'!").arg(newVersion), refused);
        return;
    }
    qDebug("Creating tag: %s on commit %s", qUtf8Printable(newVersion), qUtf8Printable(start));
    // Runs synchronously, not as an active action, so it is neither queued nor blocked by a
    // running action. The terminal output is finished on both the success and the failure path.
    connect(git.get(), &Git::output, this, &AppState::terminalOut);
    if (git->createTag(revision, newVersion.toUtf8())) {
        terminalOutFinish();
        startLoadRepository();
        return;
    }
    messageBox(QStringLiteral("Failed to create tag '%1'!").arg(newVersion),
               QString::fromUtf8(git->allOutput()));
    terminalOutFinish();
}

void AppState::onStartCherryPick(QString commit)
{
    if (!requireRepository())
        return;
    const std::unique_ptr<Git> git = makeGit();
    // The question is chosen in order: unresolved conflicts first, then any running operation
    // other than a rebase, then the workflow and branch checks. No question means the pick runs at
    // once.
    const Git::GitOperation operation = git->activeOperation();
    // The commit is captured by value, because the answer arrives after this method has returned.
    const auto pickOnYes = [this, commit](bool yes) {
        if (yes)
            doCherryPick(commit);
    };
    QString question;
    if (git->haveConflict()) {
        question = QStringLiteral("You have unresolved conflicts, are you sure you want to cherry "
                                  "pick? You usually should resolve those first");
    } else if (operation != Git::OperationNone && operation != Git::OperationRebase) {
        question = QStringLiteral("You are currently %1, are you sure you want to cherry pick? You "
                                  "usually should finish that operation first.")
                       .arg(Git::operationName(operation));
    } else {
        // Only OperationNone or OperationRebase reach this point. For those,
        // isDetachedHeadCommitSafeOperation decides whether a detached checkout needs no question.
        const bool detachedIsNormal = Git::isDetachedHeadCommitSafeOperation(operation);
        const Git::WorkflowType workflow = git->workflow();
        // With no workflow or RedeveruZadeduRed, only a detached checkout is asked about. Picking
        // onto any branch, stable or not, goes ahead without a question.
        if (workflow == Git::WorkflowNone || workflow == Git::RedeveruZadeduRed) {
            if (!myHaveBranch && !detachedIsNormal)
                question = QStringLiteral(
                    "You are in a detached checkout, are you sure you want to cherry pick?");
        } else if (myHaveBranch) {
            // With another workflow and a branch checked out, only a stable branch triggers the
            // question.
            if (currentIsStableBranch())
                question = QStringLiteral("Are you sure you want to cherry pick onto a stable "
                                          "branch? Usually you should create a branch first.");
        } else if (!detachedIsNormal) {
            question = QStringLiteral("Are you sure you want to cherry pick onto a detached "
                                      "commit? Usually you should create a branch first");
        }
    }
    if (question.isEmpty())
        doCherryPick(commit);
    else
        questionBox(question, pickOnYes);
}

void AppState::doCherryPick(const QString& commit)
{
    if (!requireRepository())
        return;
    // The commit is resolved before any action starts, so a name git does not know fails without
    // touching the working tree.
    const QByteArray revision = makeGit()->revisionArgument(commit.toUtf8());
    if (revision.isEmpty()) {
        messageBox(QStringLiteral("Failed to cherry pick %1").arg(commit),
                   QStringLiteral("'%1' names no branch, tag or commit.").arg(commit));
        return;
    }
    ActionGit* action = startGitAction();
    if (!action)
        return;
    Git* git = action->git();
    connect(git, &Git::output, this, &AppState::terminalOut);
    // Connected before the handler below, so the action finishes first.
    connect(git, &Git::finishedCommand, action, &ActionGit::onFinished);
    qDebug("Cherry picking commit %s", qUtf8Printable(commit));
    showStatusText(QStringLiteral("Cherry picking..."));
    // Direct connection: the handler runs inside the emission of finishedCommand. The repository
    // is reloaded after a failed pick too.
    connect(
        git, &Git::finishedCommand, this,
        [this, git, commit](bool ok) {
            terminalOutFinish();
            showStatusText(QStringLiteral("Ready."));
            if (!ok) {
                messageBox(QStringLiteral("Failed to cherry pick %1").arg(commit),
                           QString::fromUtf8(git->allOutput()));
            }
            git->deleteLater();
            startLoadRepository();
        },
        Qt::DirectConnection);
    new WaitingScreen(git, WaitingScreen::defaultDelayMs, QStringLiteral("Cherry picking ..."));
    // --end-of-options makes git read the revision as a revision, even when it begins with '-'.
    git->startCommand({QStringLiteral("cherry-pick"), QStringLiteral("--end-of-options"),
                       QString::fromUtf8(revision)});
}

// Asked here, so that no way to this destructive step skips the question.
void AppState::deleteBranch(const QString& branchName, const QVariant& typeVar)
{
    // The type must convert to an int between Ref::Unknown and Ref::Tag. After that, only local
    // and remote branches may be deleted, and any other type is logged and ignored.
    bool ok = false;
    const int type = typeVar.toInt(&ok);
    if (!ok || type < Ref::Unknown || type > Ref::Tag) {
        qCritical("AppState::deleteBranch(): can not get branch type for '%s'",
                  qUtf8Printable(branchName));
        return;
    }
    if (type != Ref::LocalBranch && type != Ref::RemoteBranch) {
        qCritical("AppState::deleteBranch(): can not delete '%s' type: %i",
                  qUtf8Printable(branchName), type);
        return;
    }
    // The current branch is refused before the question is asked. deleteLocalBranch repeats the
    // check for callers that reach it directly.
    if (type == Ref::LocalBranch && branchName == myBranchName && myHaveBranch) {
        qCritical("AppState::deleteBranch(): can not delete currently checked out branch");
        messageBox(QStringLiteral("The branch '%1' is checked out and cannot be deleted.")
                       .arg(branchName));
        return;
    }
    // Local branches are deleted with force. A remote branch is only posted as a push, so the
    // reload below starts right after posting, not after the push ends.
    questionBox(QStringLiteral("Do you really want to delete the branch '%1'?").arg(branchName),
                [this, branchName, type](bool yes) {
                    if (!yes)
                        return;
                    if (type == Ref::LocalBranch)
                        deleteLocalBranch(branchName, true);
                    else
                        startDeleteRemoteBranch(branchName);
                    // The lists must not offer the branch that is gone.
                    startLoadRepository();
                });
}

// `force` deletes also a branch git does not see merged ("-D").
bool AppState::deleteLocalBranch(const QString& name, bool force)
{
    // The current branch is refused without a message. The caller gets false.
    if (name == myBranchName && myHaveBranch) {
        qCritical("AppState::deleteBranch(): can not delete currently checked out branch");
        return false;
    }
    if (!requireRepository())
        return false;
    // Its commits stay reachable under our own reference, for an undo.
    if (!undoKeepBranch(name))
        return false;
    // The deletion is synchronous, and its output goes to the terminal like that of the actions.
    const std::unique_ptr<Git> git = makeGit();
    connect(git.get(), &Git::output, this, &AppState::terminalOut);
    const bool ok = git->deleteBranch(name.toUtf8(), force);
    if (!ok) {
        messageBox(QStringLiteral("Failed to delete branch '%1'").arg(name),
                   QString::fromUtf8(git->allOutput()));
    }
    terminalOutFinish();
    return ok;
}

// `name` is a remote-tracking branch as the lists show it ("origin/x"). The branch goes on the
// server only when it is still at the commit we know of, and that commit is kept for an undo.
ActionPush* AppState::startDeleteRemoteBranch(const QString& name)
{
    if (!requireRepository())
        return nullptr;
    const std::unique_ptr<Git> git = makeGit();
    // The list name becomes the remote-tracking reference. For example, "origin/x" gives
    // "refs/remotes/origin/x".
    const QByteArray tracking = "refs/remotes/" + name.toUtf8();
    QByteArray remote;
    QByteArray remoteRef;
    // A tracking reference that does not exist leaves the oid empty, which refuses the deletion
    // below.
    const QByteArray oid = git->referenceExists(tracking) ? git->ref2Oid(tracking) : QByteArray();
    QString refused;
    // A reference that remoteBranchOf maps to "refs/heads/HEAD" is refused, so an entry such as
    // "origin/HEAD" never deletes a branch on the server.
    if (oid.isEmpty() || !git->remoteBranchOf(tracking, &remote, &remoteRef))
        refused = QStringLiteral("'%1' is not a branch of a configured remote.").arg(name);
    else if (remoteRef == "refs/heads/HEAD")
        refused = QStringLiteral("'%1' names the default branch of '%2', not a branch of its own.")
                      .arg(name, QString::fromUtf8(remote));
    if (!refused.isEmpty()) {
        qCritical("AppState::startDeleteRemoteBranch(): not deleting '%s'", qUtf8Printable(name));
        messageBox(QStringLiteral("Failed to delete '%1'").arg(name), refused);
        return nullptr;
    }
    // The refspec ":refs/heads/x" has an empty source, which tells git push to delete that
    // reference on the remote.
    auto action = new ActionPush(this, QString::fromUtf8(remote),
                                 QLatin1Char(':') + QString::fromUtf8(remoteRef), this);
    action->setForceWithLease({{remote, oid}});
    // The action was never posted, so it is deleted here when the undo point cannot be kept.
    if (!undoKeepRemoteBranch(action, tracking, remote, remoteRef, oid)) {
        delete action;
        return nullptr;
    }
    // Connected before posting. A queued push still reports its output when it runs later.
    connect(action, &ActionPush::output, this, &AppState::terminalOut);
    connect(action, &UserAction::finished, this, &AppState::terminalOutFinish);
    // The push may wait in the queue behind the active action. The pointer is returned in either
    // case.
    postActiveAction(action);
    return action;
}

bool AppState::hasSearchFeature() const
{
    return LogModel::hasSearchFeature();
}

void AppState::setRefs(const QList<ReadRefs::Ref>& refs)
{
    // Only tags feed the version list, while the full reference list is passed along with them.
    myRefsProvider->setRefs(refs, currentPath());
    QStringList tags;
    for (const ReadRefs::Ref& ref : refs) {
        if (ref.type == ReadRefs::Tag)
            tags << QString::fromUtf8(ref.name);
    }
    // Newest first: the start-new popup shows them as the reference for the next number.
    myVersionTagsModel->setRepository(currentPath());
    myVersionTagsModel->setSortOrder(BranchListModel::SortDate);
    myVersionTagsModel->setBranchList(tags, refs);
}

// Every reset of the branch list: the stable branches among them, in the list's order.
void AppState::fillStableBranches()
{
    // The stable test comes from a temporary Git and is then applied to each name in the branch
    // model.
    const auto isStable = makeGit()->stableBranchTest();
    QStringList stable;
    for (int row = 0; row < myBranchModel->rowCount(); ++row) {
        const QString name =
            myBranchModel->data(myBranchModel->index(row, 0), BranchListModel::NameRole).toString();
        if (isStable(name.toUtf8()))
            stable << name;
    }
    myStableBranchesModel->setRepository(currentPath());
    myStableBranchesModel->setSortOrder(BranchListModel::SortName);
    myStableBranchesModel->setBranchList(stable);
    emit stableBranchesModelChanged();
}

// ---- open branches

BranchListModel* AppState::openBranchesModel()
{
    // Starts the analysis lazily, only when the model is invalid, no worker runs and a repository
    // is available. Until a result arrives, callers get the cleared model.
    if (myOpenBranchesInvalid && !myOpenBranchesThread && currentRepositoryAvailable())
        startOpenBranches();
    return myOpenBranchesModel.get();
}

void AppState::invalidateOpenBranches()
{
    myOpenBranchesInvalid = true;
    // Raising the generation makes any delivery already on its way fail the check in
    // deliverOpenBranches.
    ++myOpenBranchesGeneration;
    // A running analysis is for what was current before: it ends early and its result is
    // dropped; reading the model again starts one for the repository as it is now.
    if (myOpenBranchesThread)
        emit cancelOpenBranch();
    emit openBranchesReadyChanged();
    emit openBranchesModelChanged();
}

void AppState::startOpenBranches()
{
    // Each start takes a new generation. For example, a worker started as 4 is cancelled when
    // invalidateOpenBranches raises it to 5. Its delivery of 4 is dropped, and the next read of
    // the model after the thread ends starts 6.
    const quint64 generation = ++myOpenBranchesGeneration;
    const QByteArray path = currentPath();
    auto thread = new QThread(this);
    myOpenBranchesThread = thread;
    myOpenBranchesTimer.restart();
    myOpenBranchesProgressShown = false;
    myOpenBranchesModel->clear();
    myOpenBranchesModel->setSortOrder(BranchListModel::SortDate);
    myOpenBranchesModel->setRepository(path);

    // The worker's Git lives and dies in the worker; the result comes back queued, tagged with
    // the repository and generation it belongs to.
    connect(
        thread, &QThread::started, thread,
        [this, thread, generation, path] {
            // The started handler is direct, so this Git is built, used and destroyed on the
            // worker thread. Its newOpenBranch signals are queued to this object's thread.
            Git git(this, path);
            connect(&git, &Git::newOpenBranch, this, &AppState::newOpenBranch,
                    Qt::QueuedConnection);
            // Direct, so cancellation reaches git while the worker is blocked in openBranches. A
            // queued call could not run there until openBranches returned.
            connect(this, &AppState::cancelOpenBranch, &git, &Git::cancelOpenBranch,
                    Qt::DirectConnection);
            QList<Git::OpenBranch> branches;
            git.openBranches(&branches);
            // The list is copied into the queued call and delivered on this object's thread.
            // quit() then ends the worker's event loop, which emits finished.
            QMetaObject::invokeMethod(
                this,
                [this, generation, path, branches] {
                    deliverOpenBranches(generation, path, branches);
                },
                Qt::QueuedConnection);
            thread->quit();
        },
        Qt::DirectConnection);
    // The pointer is cleared only if it still names this thread. Emitting the change makes the
    // view read the model again, which starts a fresh analysis.
    connect(thread, &QThread::finished, this, [this, thread] {
        thread->deleteLater();
        if (myOpenBranchesThread == thread)
            myOpenBranchesThread = nullptr;
        // The analysis that ended was for another repository or an older state.
        if (myOpenBranchesInvalid)
            emit openBranchesModelChanged();
    });
    thread->start();
}

void AppState::deliverOpenBranches(quint64 generation, const QByteArray& path,
                                   const QList<Git::OpenBranch>& branches)
{
    // Another repository was selected, or the references changed, while the worker ran: its
    // list is not about what is shown now.
    if (generation != myOpenBranchesGeneration || path != currentPath() || !myOpenBranchesInvalid) {
        qDebug("AppState::deliverOpenBranches(): dropped the branches of an older analysis");
        return;
    }
    myOpenBranchesModel->setBranchList(branches);
    myOpenBranchesInvalid = false;
    emit openBranchesReadyChanged();
    emit openBranchesModelChanged();
    // The completion message appears only when the progress message was shown.
    if (myOpenBranchesProgressShown)
        setStatusLineTimeout(QStringLiteral("Finished loading open branches."));
}

void AppState::newOpenBranch(QByteArray branch)
{
    Q_UNUSED(branch);
    // Throttled: nothing before about one second after the start or the last message, so a quick
    // analysis shows no progress at all.
    if (!myOpenBranchesInvalid || myOpenBranchesTimer.elapsed() < 1001)
        return;
    showStatusText(QStringLiteral("Loading open branches..."));
    myOpenBranchesProgressShown = true;
    emit openBranchesModelChanged();
    myOpenBranchesTimer.restart();
}

// ---- the branch view

QStringList AppState::getBranchUpstreams(const QString& branch) const
{
    QStringList upstreams;
    // A stable branch's only upstream is its remote branch from the repository model, or none. Any
    // other branch gets every branch that the stable test accepts.
    if (isStableBranch(branch)) {
        const QString remote = myRepositoryModel->getRemoteBranch(branch);
        if (!remote.isEmpty())
            upstreams << remote;
        return upstreams;
    }
    const std::unique_ptr<Git> git = makeGit();
    Git* repository = git.get();
    repository->branches(&upstreams, [repository](const QString& name) {
        return repository->isStableBranch(name.toUtf8());
    });
    return upstreams;
}

// A branch name as an argument git reads as that branch only ("-f" as refs/heads/-f); a name
// like an option that names nothing as a full name, which git reports as unknown.
static QByteArray branchArgument(const Git& git, const QString& branch)
{
    const QByteArray argument = git.revisionArgument(branch.toUtf8());
    return argument.isEmpty() ? "refs/heads/" + branch.toUtf8() : argument;
}

// A stable branch shows its whole history, another branch only its own commits.
QList<QByteArray> AppState::getRevArgsForBranch(const QString& branch) const
{
    const std::unique_ptr<Git> git = makeGit();
    // For a non-stable branch, each upstream is excluded with '^'. For example, "topic" with
    // upstream "main" gives the arguments for topic and ^main, so only topic's own commits are
    // shown.
    QList<QByteArray> arguments{branchArgument(*git, branch)};
    if (!isStableBranch(branch)) {
        for (const QString& upstream : getBranchUpstreams(branch))
            arguments << '^' + branchArgument(*git, upstream);
    }
    return arguments;
}

QStringList AppState::getBranchBases(const QString& branch) const
{
    const std::unique_ptr<Git> git = makeGit();
    QStringList upstreams;
    // Upstreams and branch are passed as unambiguous arguments. basesForUpstreams fills the bases.
    for (const QString& upstream : getBranchUpstreams(branch))
        upstreams << QString::fromUtf8(branchArgument(*git, upstream));
    QStringList bases;
    git->basesForUpstreams(upstreams, QString::fromUtf8(branchArgument(*git, branch)), &bases);
    return bases;
}

QString AppState::getRevisionRangeForBranch(const QVariant& index)
{
    const QString name = indexToBranch(index);
    if (name.isEmpty())
        return QString();
    QStringList words;
    for (const QByteArray& argument : getRevArgsForBranch(name)) {
        QString word;
        for (const QChar c : QString::fromUtf8(argument)) {
            if (c == QLatin1Char(' ') || c == QLatin1Char('"') || c == QLatin1Char('\\'))
                word += QLatin1Char('\\');
            word += c;
        }
        words << word;
    }
    return words.join(QLatin1Char(' '));
}

// A backslash takes the next character as it is; blanks outside quotes separate arguments (two
// blanks give an empty one); a double quote opens a quoted part that the next one closes.
QList<QByteArray> AppState::splitRevRange(const QString& text)
{
    QList<QByteArray> arguments;
    QString argument;
    bool escape = false;
    bool quoted = false;
    for (const QChar c : text) {
        if (escape) {
            argument += c;
            escape = false;
        } else if (c == QLatin1Char('\\')) {
            escape = true;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
        } else if (c == QLatin1Char(' ') && !quoted) {
            nextArg(&arguments, &argument);
        } else {
            argument += c;
        }
    }
    nextArg(&arguments, &argument);
    return arguments;
}

void AppState::setBranchViewRevisionRange(const QString& revRange)
{
    // Any real change clears the selected branch. A non-empty range is read at once. An empty
    // range goes back to the current branch's default range.
    if (revRange == myBranchViewRevisionRange)
        return;
    myBranchViewSelected.clear();
    emit branchViewSelectedChanged();
    myBranchViewRevisionRange = revRange;
    emit branchViewRevisionRangeChanged();
    if (!revRange.isEmpty()) {
        myBranchViewShowsCurrentBranch = false;
        invalidateCurrentBranchDiffModel();
        myCurrentBranchLogModel->startReadRepository(currentPath(), splitRevRange(revRange));
        return;
    }
    myBranchViewShowsCurrentBranch = true;
    invalidateCurrentBranchLogModel();
    invalidateCurrentBranchDiffModel();
}

void AppState::invalidateCurrentBranchLogModel()
{
    // Without a repository, nothing is read and the pending flag keeps its old value.
    if (currentPath().isEmpty())
        return;
    QList<QByteArray> arguments;
    if (!myBranchViewRevisionRange.isEmpty()) {
        arguments = splitRevRange(myBranchViewRevisionRange);
    } else {
        // The default is shown as the current branch's arguments joined with plain blanks.
        arguments = getRevArgsForBranch(myBranchName);
        QStringList words;
        for (const QByteArray& argument : arguments)
            words << QString::fromUtf8(argument);
        myBranchViewRevisionRangeDefault = words.join(QLatin1Char(' '));
        emit branchViewRevisionRangeDefaultChanged();
    }
    // Read when the branch view is shown: every load would otherwise read a history nobody
    // looks at, beside the work the overview waits for.
    myCurrentBranchLogPending = getMainState() != MainStateBranchView;
    if (!myCurrentBranchLogPending)
        myCurrentBranchLogModel->startReadRepository(currentPath(), arguments);
}

void AppState::selectBranchView(const QVariant& index)
{
    const QString name = indexToBranch(index);
    if (name.isEmpty()) {
        myBranchViewSelected.clear();
        return;
    }
    myBranchViewSelected = name;
    // The diff is invalidated before the signal, so a reader reacting to the signal finds a model
    // that is rebuilt lazily.
    invalidateCurrentBranchDiffModel();
    emit branchViewSelectedChanged();
}

void AppState::invalidateCurrentBranchDiffModel()
{
    // Only the flag is set here. The rebuild happens on the next read of currentBranchDiffModel.
    myCurrentBranchDiffModelInvalid = true;
    myCurrentBranchBase.clear();
    emit currentBranchDiffModelChanged();
    emit currentBranchBaseChanged();
}

DiffModel* AppState::currentBranchDiffModel()
{
    if (myCurrentBranchDiffModelInvalid) {
        // The flag is cleared even when no branch is to be shown, so the model stays as it was
        // until the next invalidation.
        myCurrentBranchDiffModelInvalid = false;
        if (myBranchViewShowsCurrentBranch || !myBranchViewSelected.isEmpty())
            startPopulateDiffModel(myCurrentBranchDiffModel);
    }
    return myCurrentBranchDiffModel;
}

void AppState::startPopulateDiffModel(DiffModel* model)
{
    myCurrentBranchBase.clear();
    QString branch;
    // A selected non-stable branch comes first. Otherwise the current branch is used when the view
    // shows it. A selected stable branch with a custom range gives no branch, so the diff is
    // skipped.
    if (!myBranchViewSelected.isEmpty() && !isStableBranch(myBranchViewSelected))
        branch = myBranchViewSelected;
    else if (myBranchViewShowsCurrentBranch)
        branch = myBranchName;
    if (branch.isEmpty() || currentPath().isEmpty()) {
        qCritical("AppState::startPopulateDiffModel(): no branch for diff");
        emit currentBranchBaseChanged();
        return;
    }
    const QStringList bases = getBranchBases(branch);
    // Only a single base gives a diff, from that base to the branch. The reader is handed to
    // clear() and runs when the model asks for its content.
    if (bases.size() == 1) {
        myCurrentBranchBase = bases.first();
        emit currentBranchBaseChanged();
        const QString path = QString::fromUtf8(currentPath());
        const QByteArray from = bases.first().toUtf8();
        const QByteArray to = branchArgument(*makeGit(), branch);
        const GitEnvironment* environment = this;
        model->clear([environment, path, from, to](DiffModel* target, std::function<void(bool)> done) {
            startLazyReadDiff(environment, path, target, from, to, done);
        });
        return;
    }
    // No base or several: there is no one diff of the branch to show.
    model->clear([](DiffModel*, std::function<void(bool)> done) { done(true); });
    emit currentBranchBaseChanged();
}
