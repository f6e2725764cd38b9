/*
 * A deferrable action that adds or opens a repository. startOpenRepository shows a QML dialog
 * whose accepted or rejected signal ends the action, while start() uses the stored myFileUrl
 * without a dialog. onAccepted adds the folder to the repository model, loads it and queues a
 * workflow hint when it has none. It also hands a new node to the project icons handler for status
 * scanning, then reports success or the reason for failure. Every path ends in finish with a
 * status.
 */
#include "actionaddopenrepository.h"

#include "appstate.h"
#include "iconchangeexec.h"
#include "projecticonchangehandler.h"
#include "repository.h"
#include "repositorymodel.h"
#include "startup.h"

#include <QFileInfo>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtDebug>

ActionAddOpenRepository::ActionAddOpenRepository(AppState* state, QObject* parent)
    : UserActionDeferrable(parent)
    , myState(state)
{
}

bool ActionAddOpenRepository::startOpenRepository()
{
    if (!theEngine) {
        qCritical("ActionAddOpenRepository::startOpenRepository(): fatal error opening dialog!");
        return false;
    }
    const QUrl url(QStringLiteral("qrc:/OpenRepositoryDialog.qml"));
    QQmlComponent component(theEngine, url);
    QObject* object = component.create();
    // A created object that is not a QQuickItem cannot be parented to the window, so it is deleted
    // and the action fails.
    auto dialog = qobject_cast<QQuickItem*>(object);
    if (!dialog) {
        if (!object)
            qCritical("Error loading qml component: %s", qUtf8Printable(component.errorString()));
        else
            qCritical("Error qml component not an Item");
        delete object;
        qCritical("ActionAddOpenRepository::startOpenRepository(): fatal error opening dialog!");
        return false;
    }
    // C++ ownership keeps the QML engine from collecting the dialog; setParent(this) then ties its
    // lifetime to the action.
    QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
    // The string-based connections are resolved at run time, because the signals are declared in
    // QML.
    connect(dialog, SIGNAL(accepted(QString)), this, SLOT(onAccepted(QString)));
    connect(dialog, SIGNAL(rejected()), this, SLOT(onRejected()));
    myState->showStatusText(QStringLiteral("Please select a repository to open / add."));
    dialog->setParentItem(theWindow);
    dialog->setParent(this);
    myDialog = dialog;
    // abort() sets this property back to false.
    dialog->setProperty("exec", true);
    return true;
}

void ActionAddOpenRepository::start()
{
    onAccepted(myFileUrl);
}

void ActionAddOpenRepository::onAccepted(QString fileUrl)
{
    // A late accepted signal after the action has finished, for example after abort(), is ignored,
    // so finish is not called twice.
    if (isFinished())
        return;
    myState->setLastFolder(myState->chopPathComponent(fileUrl));
    RepositoryModel* repositories = myState->repositoryModel();
    RepositoryModel::Node* node = repositories->addDirectory(fileUrl.toUtf8());
    Status result = StatusFailed;
    if (node) {
        result = StatusSuccess;
        myState->startLoadRepository();
        AppState* state = myState;
        // repository() without an index gives the selected repository.
        if (Git(myState, repositories->repository()->path()).workflow()
            == Git::WorkflowNone) {
            myState->postActiveAction([state] {
                emit state->hintWorkflowChooser();
                return StatusSuccess;
            });
        }
        // Only a node the handler does not know yet gets an IconChangeExec, so opening it again
        // adds no second changer.
        if (theProjectIconsHandler && !theProjectIconsHandler->haveNode(node)) {
            theProjectIconsHandler->addIconChanger(new IconChangeExec(node, repositories));
            if (!theProjectIconsHandler->running())
                theProjectIconsHandler->start(0);
        }
        const QString text = QStringLiteral("Repository '") + myState->localPathFromUrl(fileUrl)
                             + QStringLiteral("' added / opened.");
        myState->showStatusText(text);
        qInfo("%s", qUtf8Printable(text));
    } else {
        // A folder with a repository that cannot be read says why (for example its object
        // format), rather than that there is none.
        QString reason = repositories->errorString();
        const QString path = myState->localPathFromUrl(fileUrl);
        if (!path.isEmpty() && QFileInfo::exists(path + QStringLiteral("/.git"))) {
            const QString openError = Git(myState, path.toUtf8()).openErrorText();
            // An empty open error keeps the model's error string.
            if (!openError.isEmpty())
                reason = openError;
        }
        // Without a local path, the raw URL is shown.
        const QString shown = path.isEmpty() ? fileUrl : path;
        myState->messageBox(QStringLiteral("Failed to open '%1': %2").arg(shown, reason));
    }
    // Both outcomes restore the standard state before finishing.
    myState->setStandardState();
    finish(result);
}

void ActionAddOpenRepository::onRejected()
{
    finish(StatusCanceled);
}

void ActionAddOpenRepository::abort()
{
    // Clearing "exec" on the dialog keeps it from staying open once the action is canceled.
    if (myDialog)
        myDialog->setProperty("exec", false);
    finish(StatusCanceled);
}
