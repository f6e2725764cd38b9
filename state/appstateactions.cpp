// Long-running user actions: one is active at a time, deferrable ones wait in a queue behind
// it, and git's output of an operation reaches the terminal of the selected repository.

#include "appstate.h"

#include "actionloadrepository.h"
#include "repositorymodel.h"
#include "terminaloutput.h"

#include <QtDebug>

bool AppState::startActiveAction(UserAction* action)
{
    if (myActiveAction) {
        qCritical("Error: startActiveAction(), there is already an action active.");
        // The caller must not run its operation: nothing may run unregistered beside the
        // active action.
        action->deleteLater();
        return false;
    }
    myActiveAction = action;
    if (action->busy())
        emit refreshingChanged();
    emit hasActiveActionChanged();
    connect(action, &UserAction::finished, this, &AppState::onFinishedUserAction);
    connect(action, &UserAction::busyChanged, this, &AppState::refreshingChanged);
    return true;
}

// A git of its own for the current repository, run as the active action; null (and nothing
// runs) while another action is active.
ActionGit* AppState::startGitAction()
{
    auto git = new Git(this, currentPath());
    auto action = new ActionGit(git, this);
    if (!startActiveAction(action)) {
        delete git;
        return nullptr;
    }
    return action;
}

void AppState::postActiveAction(UserActionDeferrable* action)
{
    if (myActiveAction) {
        qDebug("AppState::postActiveAction(%s)", action->metaObject()->className());
        myActionQueue.append(action);
        return;
    }
    if (startActiveAction(action))
        action->start();
}

void AppState::postActiveAction(std::function<UserAction::Status()> function)
{
    postActiveAction(new UserActionDeferrableLambda(std::move(function), this));
}

void AppState::onFinishedUserAction()
{
    if (!myActiveAction) {
        qDebug("AppState::onFinishedUserAction(none)");
        return;
    }
    qDebug("AppState::onFinishedUserAction(%s)", myActiveAction->metaObject()->className());
    if (myActiveAction->status() == UserAction::StatusCanceled)
        showStatusText(QStringLiteral("Ready."));

    const UserAction::Status status = myActiveAction->status();
    deleteActiveAction();
    updateMainButtonState();

    if (myActionQueue.isEmpty() || status != UserAction::StatusSuccess) {
        // Whatever waited for this action's result is dropped unstarted.
        for (UserActionDeferrable* dropped : qAsConst(myActionQueue))
            dropped->deleteLater();
        myActionQueue.clear();
        emit hasActiveActionChanged();
        return;
    }
    UserActionDeferrable* next = myActionQueue.takeFirst();
    if (startActiveAction(next))
        next->start();
}

void AppState::deleteActiveAction()
{
    if (!myActiveAction) {
        qCritical("AppState::deleteActiveAction(): fatal error no active action");
        emit refreshingChanged();
        return;
    }
    const bool wasBusy = myActiveAction->busy();
    // Only the controller's bookkeeping connections: others (an operation's own finish steps)
    // may still be due in this very emission of finished().
    disconnect(myActiveAction, &UserAction::finished, this, &AppState::onFinishedUserAction);
    disconnect(myActiveAction, &UserAction::busyChanged, this, &AppState::refreshingChanged);
    myActiveAction->deleteLater();
    myActiveAction = nullptr;
    if (wasBusy)
        emit refreshingChanged();
}

bool AppState::refreshing() const
{
    return myActiveAction && myActiveAction->busy();
}

void AppState::resetActiveAction()
{
    myStatusLineLocked = false;
}

void AppState::onCancelActiveAction()
{
    resetActiveAction();
    setStandardState();
}

bool AppState::actionLoadRepoActive() const
{
    if (qobject_cast<ActionLoadRepository*>(myActiveAction))
        return true;
    for (UserActionDeferrable* queued : myActionQueue) {
        if (qobject_cast<ActionLoadRepository*>(queued))
            return true;
    }
    return false;
}

void AppState::terminalOut(QString string)
{
    for (int i = string.count(QLatin1Char('\n')); i > 0; --i)
        progressIncrement();
    QObject* terminal = myRepositoryModel ? myRepositoryModel->terminal() : nullptr;
    if (!terminal)
        return;
    if (!myTerminalOutput)
        myTerminalOutput = std::make_unique<TerminalOutput>(terminal);
    myTerminalOutput->log(string, false);
}

void AppState::terminalOutFinish()
{
    if (!myTerminalOutput)
        return;
    // logFinish() spins an event loop; a nested finish must not free it underneath.
    std::unique_ptr<TerminalOutput> output = std::move(myTerminalOutput);
    output->logFinish();
}

void AppState::terminalInsert(QString string)
{
    QObject* terminal = myRepositoryModel ? myRepositoryModel->terminal() : nullptr;
    if (!terminal)
        return;
    TerminalOutput(terminal).insert(string);
}
