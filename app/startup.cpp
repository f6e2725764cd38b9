#include "startup.h"

#include "appsettings.h"
#include "appstate.h"
#include "branchlistmodel.h"
#include "diffmodel.h"
#include "fatalexit.h"
#include "filediffinterface.h"
#include "git.h"
#include "iconchangeexec.h"
#include "logger.h"
#include "logmodel.h"
#include "openstateprovider.h"
#include "projecticonchangehandler.h"
#include "qmlclipboard.h"
#include "qmleventfilter.h"
#include "qmlsharedobject.h"
#include "qsplashwrapper.h"
#include "ref.h"
#include "reflist.h"
#include "repository.h"
#include "repositorymodel.h"
#include "shortcut.h"
#include "timezone.h"
#include "unixsignalwatcher.h"
#include "vtregistertypes.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QOpenGLContext>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QtQml>

#include <git2.h>

QQmlApplicationEngine* theEngine = nullptr;
QQuickItem* theWindow = nullptr;

namespace {

const char qmlModule[] = "tessaly";

void registerQmlTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    qmlRegisterUncreatableType<BranchListModel>(qmlModule, 1, 0, "BranchListModel",
                                                QStringLiteral("List of git branches"));
    qmlRegisterUncreatableType<RepositoryModel>(qmlModule, 1, 0, "RepositoryModel",
                                                QStringLiteral("List of repositories"));
    qmlRegisterType<Repository>(qmlModule, 1, 0, "Repository");
    qmlRegisterType<Shortcut>(qmlModule, 1, 0, "Shortcut");
    qmlRegisterUncreatableType<LogModel>(qmlModule, 1, 0, "LogModel",
                                         QStringLiteral("List of git commits"));
    qmlRegisterType<Git>(qmlModule, 1, 0, "Git");
    qmlRegisterType<QMLEventFilter>(qmlModule, 1, 0, "EventFilter");
    qmlRegisterType<QMLClipboard>(qmlModule, 1, 0, "Clipboard");
    qmlRegisterType<QMLSharedObject>(qmlModule, 1, 0, "SharedObject");
    qmlRegisterUncreatableMetaObject(Ref::staticMetaObject, qmlModule, 1, 0, "Ref",
                                     QStringLiteral("A git reference, e.g. branch, tag, ..."));
    qmlRegisterUncreatableType<RefList>(qmlModule, 1, 0, "RefList",
                                        QStringLiteral("The references of a commit"));
    qmlRegisterType<DiffModel>(qmlModule, 1, 0, "DiffModel");
    qmlRegisterUncreatableType<FileDiffInterface>(
        qmlModule, 1, 0, "FileDiffInterface",
        QStringLiteral("FileDiff is just an interface and can not be created directly."));
    qmlRegisterType<AppState>(qmlModule, 1, 0, "AppState");
}

// The registered repositories, their submodules and the selection, as the last run left them.
void restoreRepositoryList(const AppSettings& appSettings)
{
    theRepositoryModel->setSortOrder(appSettings.sortOrder == AppSettings::SortAlpha
                                         ? RepositoryModel::SortAlpha
                                         : RepositoryModel::SortDate);
    for (const AppSettings::Project& project : appSettings.projects) {
        RepositoryModel::Node* node = theRepositoryModel->addNode(project.localURL, nullptr);
        if (!node)
            continue; // listed twice
        node->expanded = project.expanded;
        theRepositoryModel->recursiveLoadSubmodules(node);
        theProjectIconsHandler->addIconChanger(new IconChangeExec(node, theRepositoryModel));
    }
    if (!appSettings.loadedURL.isEmpty())
        theRepositoryModel->setSelection(appSettings.loadedURL);
    theState->setAmendCommit(appSettings.amendLastCommit);
}

// What the next start restores: the list in its current order, the selection, the amend mode.
void collectRepositoryList(AppSettings* appSettings)
{
    appSettings->amendLastCommit = theState->amendCommit();
    appSettings->loadedURL.clear();
    if (theRepositoryModel->selection().isValid())
        appSettings->loadedURL = QString::fromUtf8(theRepositoryModel->repository()->localURL());
    appSettings->projects.clear();
    for (int i = 0; RepositoryModel::Node* node = theRepositoryModel->rootNode(i); ++i)
        appSettings->projects.append({node->repository.localURL(), node->expanded});
    appSettings->sortOrder = theRepositoryModel->sortOrder() == RepositoryModel::SortAlpha
                                 ? AppSettings::SortAlpha
                                 : AppSettings::SortDate;
}

// Without OpenGL (a headless platform, a remote display without GLX) the window is drawn by
// Qt Quick's software renderer instead of staying blank.
void chooseSceneGraphBackend()
{
    static bool chosen = false;
    if (chosen)
        return;
    chosen = true;
    QOpenGLContext probe;
    if (probe.create())
        return;
    qInfo("OpenGL is not available, using the software renderer");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

void setApplicationFonts()
{
    static bool added = false;
    if (added)
        return;
    added = true;
    QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/fonts/awesome/fontawesome-webfont.ttf"));
    const int roboto =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/fonts/roboto/Roboto-Regular.ttf"));
    const QStringList families = QFontDatabase::applicationFontFamilies(roboto);
    if (!families.isEmpty())
        QApplication::setFont(QFont(families.first()));
}

QQuickWindow* rootWindow(QQmlApplicationEngine* engine)
{
    const QList<QObject*> roots = engine->rootObjects();
    if (roots.isEmpty())
        fatalExitMsg(QStringLiteral("Error: No root QML Object found, closing Application"));
    auto window = qobject_cast<QQuickWindow*>(roots.first());
    if (!window)
        fatalExitMsg(QStringLiteral("Error: No root Window found, closing Application"));
    return window;
}

// The threaded render loop reports frames from its own thread, so several reports may be queued
// before the first one is handled here.
void stopSplashOnFirstFrame(QQuickWindow* window)
{
    struct Once
    {
        bool shown = false;
        QMetaObject::Connection connection;
    };
    auto once = std::make_shared<Once>();
    once->connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [once] {
            if (once->shown)
                return;
            once->shown = true;
            QObject::disconnect(once->connection);
            if (theSplashWrapper)
                theSplashWrapper->stop();
            qDebug("Main window shown");
        },
        Qt::QueuedConnection);
}

// What the run keeps between building the window and tearing it down.
struct Session
{
    AppSettings appSettings;
    QPointer<QObject> repositoryView;
};
Session* theSession = nullptr;

} // namespace

void startLarkspur()
{
    theSession = new Session;
    theProjectIconsHandler = new ProjectIconChangeHandler;
    registerQmlTypes();
    setApplicationFonts();
    chooseSceneGraphBackend();

    theEngine = new QQmlApplicationEngine;
    QQmlContext* context = theEngine->rootContext();

    theDiffModel = new DiffModel;
    theDiffModel->setOpenStateProvider(new OpenStateProvider(theDiffModel));
    context->setContextProperty(QStringLiteral("theDiffModel"), theDiffModel);

    theState = new AppState;
    theRepositoryModel = new RepositoryModel(theState);
    theRepositoryModel->setSortOrder(RepositoryModel::SortDate);

    {
        QSettings settings;
        theSession->appSettings.load(settings);
    }
    restoreRepositoryList(theSession->appSettings);
    context->setContextProperty(QStringLiteral("theRepositoryModel"), theRepositoryModel);

    theLogModel = new LogModel(theState->refsProvider(), theState);
    theLogModel->setMarkUpdateCommits(true);
    context->setContextProperty(QStringLiteral("theLogModel"), theLogModel);

    theState->finishInit(theDiffModel, theLogModel, theRepositoryModel);
    theProjectIconsHandler->start(0);
    theState->startStartUp();
    context->setContextProperty(QStringLiteral("theState"), theState);

    vtRegisterTypes();

    theEngine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    QQuickWindow* window = rootWindow(theEngine);
    theWindow = window->contentItem();
    stopSplashOnFirstFrame(window);
    theSession->repositoryView = window->findChild<QObject*>(QStringLiteral("repositoryView"));
    if (theSession->repositoryView)
        theRepositoryModel->setExpandState(theSession->repositoryView);
}

void stopLarkspur()
{
    if (!theSession)
        return;
    if (theSession->repositoryView)
        theRepositoryModel->getExpandState(theSession->repositoryView);
    collectRepositoryList(&theSession->appSettings);
    {
        QSettings settings;
        theSession->appSettings.save(settings);
        settings.sync();
    }

    theWindow = nullptr;
    delete theEngine;
    theEngine = nullptr;
    delete theState;
    theState = nullptr;
    delete theLogModel;
    theLogModel = nullptr;
    delete theDiffModel;
    theDiffModel = nullptr;
    delete theRepositoryModel;
    theRepositoryModel = nullptr;
    delete theProjectIconsHandler;
    theProjectIconsHandler = nullptr;
    delete theSession;
    theSession = nullptr;
}

int runLarkspur(int argc, char* argv[])
{
    pinLocalTimeZone(); // before any thread exists: setenv is not thread-safe
    git_libgit2_init();

    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tessaly"));
    QApplication::setOrganizationDomain(QStringLiteral("tessaly.org"));
    QApplication::setApplicationName(QStringLiteral("Larkspur"));

    auto splash = std::make_unique<QSplashWrapper>();
    theSplashWrapper = splash.get();
    splash->start();

    auto logger = std::make_unique<Logger>();
    Logger::applyFilterRules();

    startLarkspur();

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, app.get(),
                     &QCoreApplication::quit);

    const int result = app->exec();

    stopLarkspur();
    git_libgit2_shutdown();

    logger.reset();
    theSplashWrapper = nullptr;
    splash.reset();
    app.reset();
    return result;
}
