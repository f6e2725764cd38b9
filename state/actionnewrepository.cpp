/*
 * Creates a repository from the create view. It makes the folder if needed and runs git init to
 * the end within the call. On success it posts an add action for the same URL. Each failure goes
 * through fail, which returns to the guide view, shows a message and finishes the action as
 * failed.
 */
#include "actionnewrepository.h"

#include "actionaddopenrepository.h"
#include "appstate.h"
#include "git.h"

#include <QDir>
#include <QtDebug>

ActionNewRepository::ActionNewRepository(AppState* state, QObject* parent)
    : UserAction(parent)
    , myState(state)
{
}

// The repository is registered only once `git init` has succeeded: a failed creation leaves
// neither an entry in the list nor a folder we made.
void ActionNewRepository::onNewRepository(QString pathUrl)
{
    if (isFinished())
        return;
    myState->setLastFolder(myState->chopPathComponent(pathUrl));

    const QString path = myState->localPathFromUrl(pathUrl);
    // An empty path means the URL has no local folder, so nothing is made.
    if (path.isEmpty()) {
        fail(QStringLiteral("Failed to create a repository: '%1' is not a local folder.")
                 .arg(pathUrl));
        return;
    }
    // Only a folder this call made is removed when init fails; a folder that already existed is
    // kept.
    const bool existed = QDir(path).exists();
    if (!existed && !QDir().mkpath(path)) {
        fail(QStringLiteral("Failed to create the folder '%1'.").arg(path));
        return;
    }

    // Git is a stack object, and its output reaches the terminal only until it is destroyed at the
    // end of this call.
    Git git(myState, path.toUtf8());
    connect(&git, &Git::output, myState, &AppState::terminalOut);
    const bool ok = git.init();
    myState->terminalOutFinish();
    if (!ok) {
        if (!existed)
            QDir(path).removeRecursively();
        fail(QStringLiteral("Failed to create a repository in '%1': %2")
                 .arg(path, QString::fromUtf8(git.errorOutput()).trimmed()));
        return;
    }

    auto add = new ActionAddOpenRepository(myState, myState);
    add->setFileUrl(pathUrl);
    // Adding offers the workflow chooser, as the new repository has none yet.
    myState->postActiveAction(add);
    finish(StatusSuccess);
}

void ActionNewRepository::fail(const QString& message)
{
    myState->setMainState(AppState::MainStateGuideView);
    myState->messageBox(message);
    finish(StatusFailed);
}

void ActionNewRepository::onCancel()
{
    if (isFinished())
        return;
    myState->setMainState(AppState::MainStateGuideView);
    finish(StatusCanceled);
}

void ActionNewRepository::abort()
{
    qDebug("ActionNewRepository::abort()");
    finish(StatusCanceled);
}
