// The stash (save, pop, clear) and submodules (initialising one that was never cloned, bringing
// all or some to the commits the superproject records).

#include "appstate.h"

#include "gitexecutor.h"
#include "readsubmodulelist.h"
#include "repository.h"
#include "repositorymodel.h"
#include "waitingscreen.h"

#include <QDir>
#include <QTimer>
#include <QtDebug>

namespace {

struct StashTexts
{
    const char* status;
    const char* screen;
    const char* success;
    const char* failure;
};

} // namespace

bool AppState::hasStash() const
{
    return currentRepositoryAvailable() && makeGit()->hasStash();
}

void AppState::runStashOperation(void (Git::*operation)(std::function<void(bool)>),
                                 const char* status, const char* screen, const char* success,
                                 const char* failure)
{
    if (!requireRepository())
        return;
    ActionGit* action = startGitAction();
    if (!action)
        return;
    Git* git = action->git();
    connect(git, &Git::output, this, &AppState::terminalOut);
    showStatusText(QString::fromUtf8(status));
    new WaitingScreen(action, WaitingScreen::defaultDelayMs, QString::fromUtf8(screen));
    const QString successText = QString::fromUtf8(success);
    const QString failureText = QString::fromUtf8(failure);
    (git->*operation)([this, action, git, successText, failureText](bool ok) {
        action->onFinished(ok);
        if (ok)
            setStatusLineTimeout(successText);
        else
            messageBox(failureText + QLatin1Char('\n') + QString::fromUtf8(git->allOutput()));
        git->deleteLater();
        startLoadRepository();
        terminalOutFinish();
    });
}

void AppState::saveStash()
{
    runStashOperation(&Git::startSaveStash, "Saving stash...", "Saving stash...", "Saved stash",
                      "Failed to save stash.");
}

// A pop that conflicts keeps the stash entry (git does): nothing is lost, the conflict shows.
void AppState::popStash()
{
    runStashOperation(&Git::startPopStash, "Popping stash...", "Popping stash...", "Popped stash",
                      "Failed to pop stash.");
}

// Asked here, so that no way to this step skips the question.
void AppState::clearStash()
{
    if (!requireRepository())
        return;
    questionBox(QStringLiteral("Do you want to clear ALL stashes?"), [this](bool yes) {
        // The entries stay reachable under our own references, for an undo.
        if (!yes || !undoKeepStash())
            return;
        runStashOperation(&Git::startClearStash, "Clearing all stashes...",
                          "Clearing stashes...", "Cleared all stashes",
                          "Failed to clear stash.");
        undoSettleStash(activeAction());
    });
}

void AppState::startInitSubmodule(const QString& path)
{
    if (myInitSubmoduleGit || path.isEmpty())
        return;
    // Shown by its path below the superproject, or by its folder name.
    const QString shown = QDir(path).dirName();
    auto git = new Git(this, path.toUtf8());
    myInitSubmoduleGit = git;
    connect(git, &Git::output, this, &AppState::terminalOut);
    new WaitingScreen(git, WaitingScreen::defaultDelayMs,
                      QStringLiteral("Initialising Submodule '%1'...").arg(shown));
    connect(
        git, &Git::finishedInitSubmodule, this,
        [this, git, shown](bool ok) {
            if (ok) {
                setStatusLineTimeout(QStringLiteral("Initialised submodule '%1'").arg(shown));
            } else {
                messageBox(QStringLiteral("Error initialising submodule '%1'").arg(shown),
                           QString::fromUtf8(git->allOutput()));
            }
            terminalOutFinish();
            git->deleteLater();
            myInitSubmoduleGit.clear();
            updateCurrentRepositoryStatus();
            determinedActionFinished();
            // A submodule that is there now can be loaded as any repository.
            if (ok && currentRepositoryAvailable()) {
                startLoadRepository();
                postActiveAction([this] {
                    setStandardState();
                    return UserAction::StatusSuccess;
                });
            } else {
                setStandardState();
            }
        },
        Qt::DirectConnection);
    // git finds the superproject from the submodule's own (still empty) folder.
    QDir().mkpath(path);
    git->startInitSubmodule(path.toUtf8());
    determinedActionStarted();
}

void AppState::startUpdateAllSubmodules()
{
    if (!requireRepository())
        return;
    ActionGit* action = startGitAction();
    if (!action)
        return;
    Git* git = action->git();
    connect(git, &Git::output, this, &AppState::terminalOut);
    const QString text = QStringLiteral("Updating submodules...");
    showStatusText(text);
    connect(action, &UserAction::finished, this, [this] { showStatusText(QStringLiteral("Ready.")); });
    new WaitingScreen(action, WaitingScreen::defaultDelayMs, text);
    startUpdateSubmodules(git, {}, [this, action, git](bool ok) {
        action->onFinished(ok);
        git->deleteLater();
        startLoadRepository();
    });
}

// One submodule after the other, so that one whose remote is gone does not keep the others
// from their commits; the failures are named together at the end.
void AppState::startUpdateSubmodules(Git* git, const QList<QByteArray>& submodules,
                                     std::function<void(bool)> then)
{
    QList<QByteArray> names = submodules;
    if (names.isEmpty()) {
        ReadSubmoduleList reader;
        GitExecutor listing(this, ReadSubmoduleList::doReadSubmoduleListArgs(), &reader);
        if (listing.start(QString::fromUtf8(git->repositoryPath())))
            listing.waitForFinished();
        for (const QString& path : reader.submodulePaths())
            names << path.toUtf8();
    }
    struct Run
    {
        QList<QByteArray> names;
        int next = 0;
        QStringList failed;
        QMetaObject::Connection connection;
    };
    const auto run = std::make_shared<Run>();
    run->names = names;
    const auto startNext = std::make_shared<std::function<void()>>();
    *startNext = [this, git, run, then, startNext] {
        if (run->next >= run->names.size()) {
            disconnect(run->connection);
            if (!run->failed.isEmpty()) {
                messageBox(QStringLiteral("Failed to checkout submodules: '%1': %2")
                               .arg(run->failed.join(QLatin1Char(' ')),
                                    QString::fromUtf8(git->allOutput())));
            }
            terminalOutFinish();
            then(run->failed.isEmpty());
            *startNext = nullptr; // the function held itself
            return;
        }
        git->startUpdateSubmodules({run->names.at(run->next)});
    };
    run->connection = connect(
        git, &Git::finishedUpdateSubmodules, this,
        [run, startNext](bool ok) {
            if (!ok)
                run->failed << QString::fromUtf8(run->names.at(run->next));
            ++run->next;
            (*startNext)();
        },
        Qt::QueuedConnection);
    (*startNext)();
}
