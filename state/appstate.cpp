#include "appstate.h"

#include "diffmodel.h"
#include "gitprocessqueue.h"
#include "logmodel.h"
#include "logger.h"
#include "qsplashwrapper.h"
#include "recursivefilewatcher.h"
#include "repository.h"
#include "repositorymodel.h"
#include "terminaloutput.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTimer>
#include <QSettings>
#include <QUrl>
#include <QThread>
#include <QtDebug>

#ifndef LARKSPUR_VERSION
#define LARKSPUR_VERSION "unknown"
#endif

AppState* theState = nullptr;

AppState::AppState(QObject* parent)
    : QObject(parent)
    , myStatusLine(QStringLiteral("Ready."))
    , myProgressName(QStringLiteral("Scanning..."))
    , myStagingDiffModel(std::make_unique<DiffModel>())
    , myWorkDirDiffModel(std::make_unique<DiffModel>())
    , myWatcher(new RecursiveFileWatcher(this))
    , myChangeCollector(new ChangeCollector(myWatcher, this))
    , myRefsProvider(new RefsProvider(this, this))
    , myBranchModel(std::make_unique<BranchListModel>(myRefsProvider, this))
    , myOpenBranchesModel(std::make_unique<BranchListModel>(myRefsProvider, this))
    , myStableBranchesModel(std::make_unique<BranchListModel>(myRefsProvider, this))
    , myVersionTagsModel(std::make_unique<BranchListModel>(myRefsProvider, this))
    , myCurrentBranchDiffModel(new DiffModel(this))
    , myCurrentBranchLogModel(new LogModel(myRefsProvider, this, this))
    , myFileToolsModel(new QStandardItemModel(this))
    , myConflictToolsModel(new QStandardItemModel(this))
    , myDownloadUrl(buildDownloadUrl())
{
    // Sent with the version check, so the site can count installations without knowing them.
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    for (int i = 0; i < 20; ++i)
        myRandomIdentifier += QLatin1Char(letters[QRandomGenerator::global()->bounded(52)]);
    setToolsModel({});
    // The interface reads these models through properties; they stay ours.
    QQmlEngine::setObjectOwnership(myStagingDiffModel.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(myWorkDirDiffModel.get(), QQmlEngine::CppOwnership);
    for (BranchListModel* model : {myBranchModel.get(), myOpenBranchesModel.get(),
                                   myStableBranchesModel.get(), myVersionTagsModel.get()})
        QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    myCurrentBranchLogModel->setManualFetchMore(100);
    // A range the user typed that git does not understand is said in words, not as an empty list.
    connect(myCurrentBranchLogModel, &LogModel::finished, this, [this] {
        const QByteArray errors = myCurrentBranchLogModel->errorOutput();
        if (!errors.isEmpty() && !myBranchViewRevisionRange.isEmpty()) {
            messageBox(QStringLiteral("Cannot show '%1'").arg(myBranchViewRevisionRange),
                       QString::fromUtf8(errors).trimmed());
        }
    });
    myStateStack.push_back(new StateInfo{MainStateGuideView});
    // Our reads of a repository (diffs and status, often several at once and beside the user's
    // own commands) must never take the index lock to refresh it as a side effect: a command
    // that needs the lock would fail ("index.lock: File exists"), and each rewrite of the index
    // would look like a change of the repository to the watchers.
    myVariables.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
}

AppState::~AppState()
{
    onCancelActiveAction();
    stopRemoteScans();
    if (myOpenBranchesThread) {
        emit cancelOpenBranch();
        myOpenBranchesThread->quit();
        myOpenBranchesThread->wait();
    }
    {
        QSettings settings;
        saveCommitForm(&settings);
        settings.setValue(QStringLiteral("lastFolder"), myLastFolder);
    }
    // Actions are children; they must not reach a half-destroyed controller.
    myActionQueue.clear();
    if (myActiveAction)
        disconnect(myActiveAction, nullptr, this, nullptr);
    myActiveAction = nullptr;
    myTerminalOutput.reset();
    for (StateInfo* info : myStateStack)
        delete info;
    myStateStack.clear();
    if (theState == this)
        theState = nullptr;
}

void AppState::finishInit(DiffModel* diffModel, LogModel* logModel,
                          RepositoryModel* repositoryModel)
{
    myDiffModel = diffModel;
    myLogModel = logModel;
    myRepositoryModel = repositoryModel;

    // git's and ssh's questions come to the question box; before any git process starts.
    initializeAskHookServer();

    connect(this, &AppState::branchNameChanged, this, &AppState::checkIsMergeBranchChanged);
    connect(this, &AppState::mainStateChanged, this, &AppState::mainStateBaseChanged);
    // Any change of the current branch reloads the repository.
    connect(this, &AppState::branchNameChanged, this, [this] { startLoadRepository(); });
    if (myDiffModel)
        connect(myDiffModel, &DiffModel::hasDiffChanged, this, &AppState::haveThingsTodoChanged);
    connect(myStagingDiffModel.get(), &DiffModel::hasDiffChanged, this,
            &AppState::haveThingsTodoChanged);
    if (myLogModel)
        connect(myLogModel, &LogModel::canUpdateChanged, this, &AppState::haveThingsTodoChanged);
    connect(myBranchModel.get(), &QAbstractItemModel::modelReset, myStableBranchesModel.get(),
            [this] { fillStableBranches(); });
    // Every change is looked at (ignored files are not changes), and the collector merges them.
    myWatcher->setDelay(0);
    connect(myChangeCollector, &ChangeCollector::settled, this, &AppState::followOutsideChanges);
    // What the program's own git commands changed in the git folder is no change from outside;
    // the operations that ran them bring the window up to date themselves.
    connect(GitProcessQueue::instance(), &GitProcessQueue::commandEnded, myChangeCollector,
            &ChangeCollector::forgetGitFolder);
    connect(myChangeCollector, &ChangeCollector::stillChanging, this,
            [this] { setRepositoryHasChanged(true); });

    if (myDiffModel)
        myWorkDirDiffModel->setOpenStateProvider(myDiffModel->openStateProvider());
    if (myRepositoryModel) {
        connect(myRepositoryModel, &RepositoryModel::currentRepositoryChanged, this,
                &AppState::watchSelectedRepository);
    }
    watchSelectedRepository();
    // Remotes: fetch suggestions, whether a push makes sense.
    initRemotes();

    // The version check runs now and every 30 minutes, and only when the build names a site.
    if (!myDownloadUrl.isEmpty()) {
        startCheckIfNewVersionAvailable();
        myVersionCheckTimer = new QTimer(this);
        connect(myVersionCheckTimer, &QTimer::timeout, this,
                &AppState::startCheckIfNewVersionAvailable);
        myVersionCheckTimer->start(1800000);
    }

    QSettings settings;
    loadCommitForm(settings);
    myLastFolder = settings.value(QStringLiteral("lastFolder")).toString();
    if (myLastFolder.isEmpty())
        myLastFolder = QUrl::fromLocalFile(QDir::homePath()).toString();
}

void AppState::startStartUp()
{
    if (currentRepositoryAvailable()) {
        startLoadRepository();
        postActiveAction([this] {
            setMainState(MainStateOverview);
            return UserAction::StatusSuccess;
        });
    } else {
        setStandardState();
    }
    qDebug("startStartUp()");
}

void AppState::mainWindowIsShown()
{
    if (theSplashWrapper)
        theSplashWrapper->stop();
}

void AppState::loadSettingsConfig()
{
    QByteArray name;
    QByteArray email;
    makeGit()->getUser(&name, &email);
    myAuthorName = QString::fromUtf8(name);
    myAuthorEmail = QString::fromUtf8(email);
    emit authorNameChanged();
    emit authorEmailChanged();
}

// The watcher follows the selection: only the repository the user works on sets the
// changed flag.
void AppState::watchSelectedRepository()
{
    const QString path = currentRepositoryAvailable() ? QString::fromUtf8(currentPath()) : QString();
    if (path == myWatchedPath)
        return;
    if (!myWatchedPath.isEmpty())
        myWatcher->removePath(myWatchedPath);
    myWatchedPath = path;
    myChangeCollector->setWorkTree(path);
    if (!myWatchedPath.isEmpty())
        myWatcher->addPath(myWatchedPath);
}

bool AppState::requireRepository()
{
    if (!myRepositoryModel || !myRepositoryModel->selectionNode()) {
        messageBox(QStringLiteral("Please open a repository first."));
        return false;
    }
    if (!currentRepositoryAvailable()) {
        reportUnavailableRepository();
        setStandardState();
        updateMainButtonState();
        return false;
    }
    return true;
}

void AppState::reportUnavailableRepository()
{
    Repository* repository = myRepositoryModel->repository();
    const bool hasGitEntry = QDir(repository->pathText()).exists(QStringLiteral(".git"));
    // A submodule that was never initialised is no fault: the view for it says so and offers
    // to initialise it.
    if (!hasGitEntry && myRepositoryModel->isSubmodule(myRepositoryModel->selection()))
        return;
    const QString reason = hasGitEntry ? Git(this, repository->path()).openErrorText() : QString();
    if (!reason.isEmpty()) {
        messageBox(QStringLiteral("Cannot open '%1': %2").arg(repository->name(), reason));
        return;
    }
    messageBox(QStringLiteral("Cannot open! '%1' has no git database at path '%2'")
                   .arg(repository->name(), repository->pathText()));
}

std::unique_ptr<Git> AppState::makeGit() const
{
    return std::make_unique<Git>(this, currentPath());
}

QByteArray AppState::currentPath() const
{
    if (!myRepositoryModel || !myRepositoryModel->repository())
        return QByteArray();
    return myRepositoryModel->repository()->path();
}

bool AppState::currentRepositoryAvailable() const
{
    return myRepositoryModel && myRepositoryModel->selectionNode()
           && myRepositoryModel->repository()->available();
}

QString AppState::versionString() const
{
    return QStringLiteral(LARKSPUR_VERSION);
}

QString AppState::logFilePath() const
{
    return Logger::logFilePath();
}

void AppState::copyVersionString2Clipboard() const
{
    QApplication::clipboard()->setText(versionString());
}

QString AppState::fixedFont() const
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QString AppState::getAllNeatMessage() const
{
    return QStringLiteral("All clean! Nice");
}

QString AppState::getAllNeatIcon() const
{
    return QString(QChar(0xF164));
}

bool AppState::overviewRead() const
{
    return !myActiveAction && myActionQueue.isEmpty() && !myStagingDiffModel->busy()
           && !(myDiffModel && myDiffModel->busy());
}

bool AppState::haveThingsTodo() const
{
    // Reading the flags starts the models' reading the first time they are asked.
    return myStagingDiffModel->hasDiff() || (myDiffModel && myDiffModel->hasDiff())
           || (myLogModel && myLogModel->canUpdate() == LogModel::UpdateStateCanUpdate)
           // the tasks with the remotes: publish, merge a diverged branch, fetch
           || myPushMakesSense
           || (myWorkflow != Git::WorkflowNone && myLogModel
               && myLogModel->canUpdate() == LogModel::UpdateStateHasDiverged)
           || suggestFetch();
}
