/*
 * Pushes a branch or a refspec to each remote in turn. startPush collects the remotes: the given
 * one, or those selected in thePushModel. startNext runs one git push for the first remote, and
 * finishedOne drops that remote and then starts the next or ends the action. A failure or abort
 * stops the chain with a message box of git's output. done returns to the main-state entry the
 * push began in, if it still exists.
 */
#include "actionpush.h"

#include "credentialfilter.h"
#include "gitexecutor.h"
#include "logger.h"
#include "plaingitreader.h"
#include "waitingscreen.h"

#include <QtDebug>

// Pushes the current branch and asks for an upstream, unless several remotes are selected.
ActionPush::ActionPush(AppState* state, QObject* parent)
    : UserActionDeferrable(parent)
    , myState(state)
    , mySetUpstream(true)
{
}

// Pushes the given refspec to the one remote; --progress and --set-upstream are added only without
// a refspec.
ActionPush::ActionPush(AppState* state, const QString& remote, const QString& refspec,
                       QObject* parent)
    : UserActionDeferrable(parent)
    , myState(state)
    , myRemoteName(remote)
    , myRefspec(refspec)
{
}

void ActionPush::start()
{
    startPush();
}

void ActionPush::startPush()
{
    // startPush is public and may be called without start, so it sets the running status itself.
    setStatus(StatusRunning);
    myRemotes.clear();
    if (!myRemoteName.isEmpty()) {
        myRemotes.append(myRemoteName.toUtf8());
    } else if (thePushModel) {
        QList<PushModel::Remote> selected;
        thePushModel->getSelectedRemotes(&selected);
        for (const PushModel::Remote& remote : qAsConst(selected))
            myRemotes.append(remote.name);
    }
    // myAllRemotes keeps the full list for remoteNames(), while myRemotes is used up one by one in
    // finishedOne.
    myAllRemotes = myRemotes;
    // With a refspec, startNext takes the branches from it instead.
    if (myRefspec.isEmpty()) {
        myLocalBranch = myState->branchName().toUtf8();
        myPushedBranch = myLocalBranch;
    }
    if (myRemotes.isEmpty()) {
        myState->messageBox(QStringLiteral("Can not push! You need to select a remote to push to..."));
        finish(StatusFailed);
        return;
    }
    // One upstream per branch: with several remotes none of them is made it.
    if (myRemotes.size() > 1)
        mySetUpstream = false;
    myWaitingScreen = new WaitingScreen(this, WaitingScreen::defaultDelayMs, QStringLiteral("Pushing..."));
    connect(myWaitingScreen, &WaitingScreen::open, this, &ActionPush::openWaitingScreen);
    startNext();
    myStateRef = myState->currentStateRef();
    myStateSerial = myStateRef->serial;
}

// Every name goes to git in full after "--end-of-options": a remote or branch called "-f" is
// that remote or branch, and "refs/heads/x" on the remote is the branch even where a tag x
// exists.
void ActionPush::startNext()
{
    myReader = new PlainGitReader(this);
    myCurrentRemote = myRemotes.first();
    QStringList arguments{QStringLiteral("push"), QStringLiteral("--follow-tags")};
    if (myForce)
        arguments << QStringLiteral("--force");
    QByteArray refspec;
    if (!myRefspec.isEmpty()) {
        // ":refs/heads/x" pushes nothing to the branch: it deletes it.
        refspec = myRefspec.toUtf8();
        // For "abc123:refs/heads/x" the colon is at 6: the local branch is "abc123" and the pushed
        // branch "refs/heads/x" becomes "x". For ":refs/heads/x" the local branch is empty.
        const int colon = refspec.indexOf(':');
        myLocalBranch = refspec.left(colon);
        myPushedBranch = refspec.mid(colon + 1);
        // 11 is the length of "refs/heads/".
        if (myPushedBranch.startsWith("refs/heads/"))
            myPushedBranch.remove(0, 11);
    } else {
        // For branch main this gives "refs/heads/main:refs/heads/main".
        refspec = "refs/heads/" + myLocalBranch + ":refs/heads/" + myPushedBranch;
    }
    const auto lease = myLeases.constFind(myCurrentRemote);
    // A lease of id X for this remote, when pushing x, adds "--force-with-lease=refs/heads/x:X".
    if (lease != myLeases.constEnd()) {
        // An empty id: the branch must still be missing there.
        arguments << QStringLiteral("--force-with-lease=refs/heads/%1:%2")
                         .arg(QString::fromUtf8(myPushedBranch),
                              QString::fromLatin1(lease.value()));
    }
    if (myRefspec.isEmpty()) {
        arguments << QStringLiteral("--progress");
        if (mySetUpstream)
            arguments << QStringLiteral("--set-upstream");
    }
    arguments << QStringLiteral("--end-of-options") << QString::fromUtf8(myCurrentRemote)
              << QString::fromUtf8(refspec);
    myExecutor = new GitExecutor(myState, arguments, myReader, this);
    connect(myReader, qOverload<int>(&PlainGitReader::finished), this, &ActionPush::finishedOne);
    connect(myReader, &PlainGitReader::newAllOutput, this,
            [this](const QByteArray& chunk) { emit output(QString::fromUtf8(chunk)); });
    // In the scanning state the status line shows at once; otherwise openWaitingScreen shows it
    // when the screen opens.
    if (myState->getMainOverlayState() == AppState::MainStateScanning)
        showStatusLineCurrentPush();
    // The echoed line goes through CredentialFilter::redact before it reaches commandLines() and
    // the output signal.
    myCommandLines << CredentialFilter::redact(QStringLiteral("git ") + arguments.join(QLatin1Char(' ')));
    emit output(myCommandLines.last() + QLatin1Char('\n'));
    // If git cannot start, finishedOne is never called, so the overlay is cleared and the action
    // failed here.
    if (!myExecutor->start(QString::fromUtf8(myState->currentPath()))) {
        myState->setMainOverlayState(AppState::MainStateStateNone);
        finish(StatusFailed);
    }
}

QString ActionPush::describe(const char* text) const
{
    // %1 is the local branch, %2 the pushed branch and %3 the remote.
    return QString::fromUtf8(text).arg(QString::fromUtf8(myLocalBranch),
                                       QString::fromUtf8(myPushedBranch),
                                       QString::fromUtf8(myCurrentRemote));
}

// A refspec without a source deletes the branch; the texts say so.
QString ActionPush::describe(const char* pushText, const char* deleteText) const
{
    return describe(deleting() ? deleteText : pushText);
}

void ActionPush::showStatusLineCurrentPush()
{
    myState->showStatusText(describe("Pushing '%1' to '%3/%2'", "Deleting '%3/%2'"));
}

void ActionPush::openWaitingScreen()
{
    showStatusLineCurrentPush();
}

void ActionPush::finishedOne(int exitCode)
{
    // abort sets StatusCanceled before stopping git, so an aborted push is reported as aborted
    // even when git exits with 0.
    const bool aborted = status() == StatusCanceled;
    const QByteArray errors = myReader ? myReader->error : QByteArray();
    const QByteArray all = myReader ? myReader->allOutput : QByteArray();
    if (exitCode == 0 && !aborted) {
        if (Logger::pushing.isDebugEnabled())
            qCDebug(Logger::pushing, "ActionPush::finished():\n%s", errors.constData());
        // deleteLater, as this slot runs from the reader's own signal.
        myExecutor->deleteLater();
        myReader->deleteLater();
        myExecutor = nullptr;
        myReader = nullptr;
        myRemotes.removeFirst();
        if (!myRemotes.isEmpty()) {
            startNext();
            return;
        }
        done(describe("Finished pushing '%1' to '%3/%2'", "Deleted '%3/%2'"));
        return;
    }
    QString title;
    if (aborted) {
        title = describe("Aborted pushing '%1' to '%3/%2' !", "Aborted deleting '%3/%2' !");
        qDebug("ActionPush::finished(%i): Aborted pushing '%s' to %s@%s: %s", exitCode,
               myLocalBranch.constData(), myPushedBranch.constData(), myCurrentRemote.constData(),
               errors.constData());
    } else {
        // Set before finish(status()) so that a failure finishes as failed, while an abort keeps
        // StatusCanceled.
        setStatus(StatusFailed);
        title = describe("Failed to push '%1' to '%3/%2' !", "Failed to delete '%3/%2' !");
        qInfo("ActionPush::finished(%i): Error pushing '%s' to %s@%s: %s", exitCode,
              myLocalBranch.constData(), myPushedBranch.constData(), myCurrentRemote.constData(),
              errors.constData());
    }
    myState->messageBox(title, QString::fromUtf8(all));
    myState->setMainOverlayState(AppState::MainStateStateNone);
    finish(status());
}

void ActionPush::done(const QString& text)
{
    // The entry may be gone (the chooser was closed meanwhile), and a new one may have its
    // address: then there is nothing to set.
    if (myStateRef && myState->isStateRefValid(myStateRef) && myStateRef->serial == myStateSerial)
        myState->setMainState(AppState::MainStateOverview, myStateRef);
    if (!text.isEmpty())
        myState->showStatusText(text);
    finish(StatusSuccess);
}

void ActionPush::abort()
{
    // The status is set first, because finishedOne reads it when the stopped git ends.
    setStatus(StatusCanceled);
    if (myExecutor)
        myExecutor->abort();
}
