#include "actionpush.h"

#include "gitexecutor.h"
#include "logger.h"
#include "plaingitreader.h"
#include "waitingscreen.h"

#include <QtDebug>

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
    setStatus(StatusRunning);
    myRemotes.clear();
    if (!myRemoteName.isEmpty())
        myRemotes.append(myRemoteName.toUtf8());
    if (myRemotes.isEmpty()) {
        myState->messageBox(QStringLiteral("Can not push! You need to select a remote to push to..."));
        finish(StatusFailed);
        return;
    }
    myWaitingScreen = new WaitingScreen(this, WaitingScreen::defaultDelayMs, QStringLiteral("Pushing..."));
    connect(myWaitingScreen, &WaitingScreen::open, this, &ActionPush::openWaitingScreen);
    myStateRef = myState->currentStateRef();
    startNext();
}

void ActionPush::startNext()
{
    myReader = new PlainGitReader(this);
    myCurrentRemote = myRemotes.first();
    QStringList arguments{QStringLiteral("push"), QStringLiteral("--follow-tags")};
    if (myForce)
        arguments << QStringLiteral("--force");
    if (!myRefspec.isEmpty()) {
        // ":branch" pushes nothing to the branch: it deletes it.
        myLocalBranch = QByteArray();
        myPushedBranch = myRefspec.toUtf8();
        if (myPushedBranch.startsWith(':'))
            myPushedBranch.remove(0, 1);
        arguments << QString::fromUtf8(myCurrentRemote) << myRefspec;
    }
    myExecutor = new GitExecutor(myState, arguments, myReader, this);
    connect(myReader, qOverload<int>(&PlainGitReader::finished), this, &ActionPush::finishedOne);
    connect(myReader, &PlainGitReader::newAllOutput, this,
            [this](const QByteArray& chunk) { emit output(QString::fromUtf8(chunk)); });
    if (myState->getMainOverlayState() == AppState::MainStateScanning)
        showStatusLineCurrentPush();
    emit output(QStringLiteral("git ") + arguments.join(QLatin1Char(' ')) + QLatin1Char('\n'));
    if (!myExecutor->start(QString::fromUtf8(myState->currentPath())))
        finish(StatusFailed);
}

QString ActionPush::describe(const char* text) const
{
    return QString::fromUtf8(text).arg(QString::fromUtf8(myLocalBranch),
                                       QString::fromUtf8(myPushedBranch),
                                       QString::fromUtf8(myCurrentRemote));
}

void ActionPush::showStatusLineCurrentPush()
{
    myState->showStatusText(describe("Pushing '%1' to '%3/%2'"));
}

void ActionPush::openWaitingScreen()
{
    showStatusLineCurrentPush();
}

void ActionPush::finishedOne(int exitCode)
{
    const bool aborted = status() == StatusCanceled;
    const QByteArray errors = myReader ? myReader->error : QByteArray();
    const QByteArray all = myReader ? myReader->allOutput : QByteArray();
    if (exitCode == 0 && !aborted) {
        if (Logger::pushing.isDebugEnabled())
            qCDebug(Logger::pushing, "ActionPush::finished():\n%s", errors.constData());
        myExecutor->deleteLater();
        myReader->deleteLater();
        myExecutor = nullptr;
        myReader = nullptr;
        myRemotes.removeFirst();
        if (!myRemotes.isEmpty()) {
            startNext();
            return;
        }
        done(describe("Finished pushing '%1' to '%3/%2'"));
        return;
    }
    QString title;
    if (aborted) {
        title = describe("Aborted pushing '%1' to '%3/%2' !");
        qDebug("ActionPush::finished(%i): Aborted pushing '%s' to %s@%s: %s", exitCode,
               myLocalBranch.constData(), myPushedBranch.constData(), myCurrentRemote.constData(),
               errors.constData());
    } else {
        setStatus(StatusFailed);
        title = describe("Failed to push '%1' to '%3/%2' !");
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
    // The entry may be gone (the chooser was closed meanwhile): then there is nothing to set.
    if (myState->isStateRefValid(myStateRef))
        myState->setMainState(AppState::MainStateOverview, myStateRef);
    if (!text.isEmpty())
        myState->showStatusText(text);
    finish(StatusSuccess);
}

void ActionPush::abort()
{
    setStatus(StatusCanceled);
    if (myExecutor)
        myExecutor->abort();
}
