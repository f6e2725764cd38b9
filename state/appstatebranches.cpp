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
    arguments->append(argument->toUtf8());
    argument->clear();
}

} // namespace

bool AppState::refuseSecondCheckout(const char* function)
{
    if (!checkoutRunning())
        return false;
    messageBox(QStringLiteral("Cannot checkout while one is still running"));
    qCritical("AppState::%s(): another checkout is still running", function);
    return true;
}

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

void AppState::onStartSwitchBranchName(QString branchName)
{
    if (refuseSecondCheckout("onStartSwitchBranchName"))
        return;
    startCheckout(branchName, QString());
}

void AppState::onStartBranchFrom(QString start, QString newBranch)
{
    if (refuseSecondCheckout("onStartBranchFrom"))
        return;
    startCheckout(newBranch, start);
}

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

// `git checkout [-t] name --` or `git checkout [-t] -b name start --`: the "--" makes git take
// the name as a revision only, never as a path (a folder of that name would otherwise be
// restored from the index, dropping unstaged edits).
void AppState::startCheckout(const QString& branch, const QString& start)
{
    if (!requireRepository() || branch.trimmed().isEmpty())
        return;
    ActionGit* action = startGitAction();
    if (!action)
        return;
    Git* git = action->git();
    myCheckoutGit = git;
    connect(git, &Git::finishedCheckout, action, &ActionGit::onFinished);
    connect(git, &Git::output, this, &AppState::terminalOut);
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

    QStringList options;
    if (git->isRemoteBranch(branch.toUtf8()))
        options << QStringLiteral("-t");
    new WaitingScreen(git, WaitingScreen::defaultDelayMs, QStringLiteral("Checking out..."));
    if (!start.isEmpty()) {
        options << QStringLiteral("-b") << branch;
        git->startCheckout(start.toUtf8(), QByteArray(), options);
    } else {
        git->startCheckout(branch.toUtf8(), QByteArray(), options);
    }
}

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
    qDebug("Creating tag: %s on commit %s", qUtf8Printable(newVersion), qUtf8Printable(start));
    connect(git.get(), &Git::output, this, &AppState::terminalOut);
    if (git->createTag(start.toUtf8(), newVersion.toUtf8())) {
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
    const Git::GitOperation operation = git->activeOperation();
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
        const bool detachedIsNormal = Git::isDetachedHeadCommitSafeOperation(operation);
        const Git::WorkflowType workflow = git->workflow();
        if (workflow == Git::WorkflowNone || workflow == Git::RedeveruZadeduRed) {
            if (!myHaveBranch && !detachedIsNormal)
                question = QStringLiteral(
                    "You are in a detached checkout, are you sure you want to cherry pick?");
        } else if (myHaveBranch) {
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
    ActionGit* action = startGitAction();
    if (!action)
        return;
    Git* git = action->git();
    connect(git, &Git::output, this, &AppState::terminalOut);
    connect(git, &Git::finishedCommand, action, &ActionGit::onFinished);
    qDebug("Cherry picking commit %s", qUtf8Printable(commit));
    showStatusText(QStringLiteral("Cherry picking..."));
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
    git->startCommand({QStringLiteral("cherry-pick"), commit});
}

// Asked here, so that no way to this destructive step skips the question.
void AppState::deleteBranch(const QString& branchName, const QVariant& typeVar)
{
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
    if (type == Ref::LocalBranch && branchName == myBranchName && myHaveBranch) {
        qCritical("AppState::deleteBranch(): can not delete currently checked out branch");
        messageBox(QStringLiteral("The branch '%1' is checked out and cannot be deleted.")
                       .arg(branchName));
        return;
    }
    questionBox(QStringLiteral("Do you really want to delete the branch '%1'?").arg(branchName),
                [this, branchName, type](bool yes) {
                    if (!yes)
                        return;
                    if (type == Ref::LocalBranch)
                        deleteLocalBranch(branchName);
                    else
                        startDeleteRemoteBranch(branchName);
                    // The lists must not offer the branch that is gone.
                    startLoadRepository();
                });
}

void AppState::deleteLocalBranch(const QString& name)
{
    if (name == myBranchName && myHaveBranch) {
        qCritical("AppState::deleteBranch(): can not delete currently checked out branch");
        return;
    }
    if (!requireRepository())
        return;
    // Its commits stay reachable under our own reference, for an undo.
    if (!undoKeepBranch(name))
        return;
    const std::unique_ptr<Git> git = makeGit();
    connect(git.get(), &Git::output, this, &AppState::terminalOut);
    if (!git->deleteBranch(name.toUtf8(), true)) {
        messageBox(QStringLiteral("Failed to delete branch"), QString::fromUtf8(git->allOutput()));
    }
    terminalOutFinish();
}

ActionPush* AppState::startDeleteRemoteBranch(const QString& name)
{
    QByteArray remote;
    QByteArray branch;
    if (!Git::splitLocalTrackingBranch(name.toUtf8(), &remote, &branch)) {
        qCritical("AppState::startDeleteRemoteBranch(): Could not split: %s skipping",
                  qUtf8Printable(name));
        return nullptr;
    }
    auto action = new ActionPush(this, QString::fromUtf8(remote),
                                 QLatin1Char(':') + QString::fromUtf8(branch), this);
    connect(action, &ActionPush::output, this, &AppState::terminalOut);
    connect(action, &UserAction::finished, this, &AppState::terminalOutFinish);
    postActiveAction(action);
    return action;
}

bool AppState::hasSearchFeature() const
{
    return LogModel::hasSearchFeature();
}

void AppState::setRefs(const QList<ReadRefs::Ref>& refs)
{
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
    if (myOpenBranchesInvalid && !myOpenBranchesThread && currentRepositoryAvailable())
        startOpenBranches();
    return myOpenBranchesModel.get();
}

void AppState::invalidateOpenBranches()
{
    myOpenBranchesInvalid = true;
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
            Git git(this, path);
            connect(&git, &Git::newOpenBranch, this, &AppState::newOpenBranch,
                    Qt::QueuedConnection);
            connect(this, &AppState::cancelOpenBranch, &git, &Git::cancelOpenBranch,
                    Qt::DirectConnection);
            QList<Git::OpenBranch> branches;
            git.openBranches(&branches);
            QMetaObject::invokeMethod(
                this,
                [this, generation, path, branches] {
                    deliverOpenBranches(generation, path, branches);
                },
                Qt::QueuedConnection);
            thread->quit();
        },
        Qt::DirectConnection);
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
    if (myOpenBranchesProgressShown)
        setStatusLineTimeout(QStringLiteral("Finished loading open branches."));
}

void AppState::newOpenBranch(QByteArray branch)
{
    Q_UNUSED(branch);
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

// A stable branch shows its whole history, another branch only its own commits.
QList<QByteArray> AppState::getRevArgsForBranch(const QString& branch) const
{
    QList<QByteArray> arguments{branch.toUtf8()};
    if (!isStableBranch(branch)) {
        for (const QString& upstream : getBranchUpstreams(branch))
            arguments << '^' + upstream.toUtf8();
    }
    return arguments;
}

QStringList AppState::getBranchBases(const QString& branch) const
{
    QStringList bases;
    makeGit()->basesForUpstreams(getBranchUpstreams(branch), branch, &bases);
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
    if (currentPath().isEmpty())
        return;
    QList<QByteArray> arguments;
    if (!myBranchViewRevisionRange.isEmpty()) {
        arguments = splitRevRange(myBranchViewRevisionRange);
    } else {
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
    invalidateCurrentBranchDiffModel();
    emit branchViewSelectedChanged();
}

void AppState::invalidateCurrentBranchDiffModel()
{
    myCurrentBranchDiffModelInvalid = true;
    myCurrentBranchBase.clear();
    emit currentBranchDiffModelChanged();
    emit currentBranchBaseChanged();
}

DiffModel* AppState::currentBranchDiffModel()
{
    if (myCurrentBranchDiffModelInvalid) {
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
    if (bases.size() == 1) {
        myCurrentBranchBase = bases.first();
        emit currentBranchBaseChanged();
        const QString path = QString::fromUtf8(currentPath());
        const QByteArray from = bases.first().toUtf8();
        const QByteArray to = branch.toUtf8();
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
