/*
 * Each action ends once: finish() records the first status and emits finished(). The deferrable
 * lambda finishes inside start() with its function's result, and ActionGit maps a git operation's
 * ok flag to success or failure.
 */
#include "useraction.h"

UserAction::UserAction(QObject* parent)
    : QObject(parent)
{
}

UserAction::~UserAction()
{
    // Nobody may hear from an action that is going away.
    disconnect(this, nullptr, nullptr, nullptr);
}

void UserAction::finish(Status status)
{
    // A later call, such as a second onFinished(), keeps the first status and emits nothing.
    if (myFinished)
        return;
    myFinished = true;
    myStatus = status;
    emit finished();
}

UserActionDeferrableLambda::UserActionDeferrableLambda(std::function<Status()> function,
                                                       QObject* parent)
    : UserActionDeferrable(parent)
    , myFunction(std::move(function))
{
}

void UserActionDeferrableLambda::start()
{
    // An empty function counts as success.
    finish(myFunction ? myFunction() : StatusSuccess);
}

ActionGit::ActionGit(Git* git, QObject* parent)
    : UserAction(parent)
    , myGit(git)
{
}

void ActionGit::onFinished(bool ok)
{
    finish(ok ? StatusSuccess : StatusFailed);
}
