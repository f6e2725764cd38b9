/*
 * Runs a clone behind a waiting screen and, on success, posts an add action for the new folder. A
 * second clone request while one runs fails the action. Git's finishedClone signal stops the
 * screen and calls onCloneFinished. A failure shows git's output and returns to the guide view.
 */
#include "actionclonerepository.h"

#include "actionaddopenrepository.h"
#include "appstate.h"
#include "credentialfilter.h"
#include "git.h"
#include "waitingscreen.h"

#include <QtDebug>

ActionCloneRepository::ActionCloneRepository(AppState* state, QObject* parent)
    : UserAction(parent)
    , myState(state)
{
}

ActionCloneRepository::~ActionCloneRepository() = default;

void ActionCloneRepository::onCloneRepository(QString pathUrl, QString remoteAddress)
{
    if (isFinished())
        return;
    if (myBusy) {
        qCritical("ActionCloneRepository::onCloneRepository(): error busy");
        finish(StatusFailed);
        return;
    }
    myState->setLastFolder(pathUrl);
    qDebug("Clone from '%s' to '%s'", qUtf8Printable(CredentialFilter::redact(remoteAddress)),
           qUtf8Printable(pathUrl));

    auto screen = new WaitingScreen(this, WaitingScreen::defaultDelayMs,
                                    QStringLiteral("Cloning, please wait ..."));
    myBusy = true;
    emit busyChanged();
    // A later call either returns because the action is finished or fails it, so this connection
    // is made at most once. It clears the busy flag however the action ends, abort included.
    connect(this, &UserAction::finished, this, [this] {
        myBusy = false;
        emit busyChanged();
    });

    myGit = std::make_unique<Git>(myState, myState->localPathFromUrl(pathUrl).toUtf8());
    connect(myGit.get(), &Git::output, myState, &AppState::terminalOut);
    connect(myGit.get(), &Git::finishedClone, this,
            [this, screen, pathUrl, remoteAddress](bool ok) {
                screen->stop();
                onCloneFinished(ok, pathUrl, remoteAddress);
            });
    myGit->startClone(remoteAddress.toUtf8());
}

void ActionCloneRepository::onCloneFinished(bool ok, const QString& pathUrl,
                                            const QString& remoteAddress)
{
    myState->terminalOutFinish();
    const QString shownAddress = CredentialFilter::redact(remoteAddress);
    if (!ok) {
        myState->setMainState(AppState::MainStateGuideView);
        QString message = QStringLiteral("Failed to clone '%1'").arg(shownAddress);
        // What git said, without the echoed command line.
        QString details = QString::fromUtf8(myGit->allOutput());
        // Drops the first line: for "git clone x\nfatal: y" this keeps "fatal: y". Without a
        // newline, indexOf gives -1 and mid(0) keeps the whole text.
        details = details.mid(details.indexOf(QLatin1Char('\n')) + 1).trimmed();
        if (!details.isEmpty())
            message += QStringLiteral(": ") + details;
        myState->messageBox(message);
        finish(StatusFailed);
        return;
    }

    auto add = new ActionAddOpenRepository(myState, myState);
    // The clone lands in a subfolder of the chosen folder, named by dirFromCloneAddress from the
    // address.
    add->setFileUrl(pathUrl + QLatin1Char('/')
                    + QString::fromUtf8(Git::dirFromCloneAddress(remoteAddress.toUtf8())));
    // The lambda captures state and add, not this, because this action finishes just below, before
    // the posted add runs.
    AppState* state = myState;
    connect(add, &UserAction::finished, state, [state, add, shownAddress] {
        if (add->status() != StatusSuccess)
            return;
        // Adding has already offered the workflow chooser when the clone has none.
        state->showStatusText(QStringLiteral("Finished cloning '%1'").arg(shownAddress));
    });
    myState->postActiveAction(add);
    myState->setStandardState();
    finish(StatusSuccess);
}

void ActionCloneRepository::onCancel()
{
    // While git runs, cancel is ignored, so the view stays until the clone ends.
    if (isFinished() || myBusy)
        return;
    myState->setMainState(AppState::MainStateGuideView);
    finish(StatusCanceled);
}

void ActionCloneRepository::abort()
{
    qDebug("ActionCloneRepository::abort()");
    finish(StatusCanceled);
}
