/*
 * Builds and tears down the running application. runLarkspur first settles whether this process is
 * the one instance. startLarkspur then creates the global models and state, restores the saved
 * repository list, exposes the objects to the QML engine and loads the main window. stopLarkspur
 * saves the list and deletes everything it created. The globals live from startLarkspur to
 * stopLarkspur, and the settings are written before the instance lock is released, so a start
 * waiting on that lock reads them.
 */
#include "startup.h"

#include "appsettings.h"
#include "appstate.h"
#include "branchlistmodel.h"
#include "commandline.h"
#include "diffmodel.h"
#include "fatalexit.h"
#include "filediffinterface.h"
#include "git.h"
#include "iconchangeexec.h"
#include "logger.h"
#include "logmodel.h"
#include "openstateprovider.h"
#include "overviewprobe.h"
#include "projecticonchangehandler.h"
#include "pushmodel.h"
#include "qmlclipboard.h"
#include "qmleventfilter.h"
#include "qmlsharedobject.h"
#include "qsplashwrapper.h"
#include "ref.h"
#include "reflist.h"
#include "repository.h"
#include "repositorymodel.h"
#include "shortcut.h"
#include "singleinstance.h"
#include "timezone.h"
#include "unixsignalwatcher.h"
#include "vtregistertypes.h"

#include <QApplication>
#include <QFile>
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

// Owns the loaded document and with it the main window; it is deleted in stopLarkspur before the
// models the document shows.
QQmlApplicationEngine* theEngine = nullptr;
// The root window's content item, not the window itself; it is cleared before the engine is
// deleted.
QQuickItem* theWindow = nullptr;

namespace {

// Import name under which every type below is registered, all at version 1.0.
const char qmlModule[] = "tessaly";

void registerQmlTypes()
{
    // Registration is process-wide, so the guard makes any later call do nothing.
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
    // The saved order is applied before any node is added; any value other than alphabetical falls
    // back to date order.
    theRepositoryModel->setSortOrder(appSettings.sortOrder == AppSettings::SortAlpha
                                         ? RepositoryModel::SortAlpha
                                         : RepositoryModel::SortDate);
    for (const AppSettings::Project& project : appSettings.projects) {
        // Each new root node also gets its submodules loaded and an icon changer; a null return
        // skips both.
        RepositoryModel::Node* node = theRepositoryModel->addNode(project.localURL, nullptr);
        if (!node)
            continue; // listed twice
        node->expanded = project.expanded;
        theRepositoryModel->recursiveLoadSubmodules(node);
        theProjectIconsHandler->addIconChanger(new IconChangeExec(node, theRepositoryModel));
    }
    // An empty saved URL leaves the model with no selection.
    if (!appSettings.loadedURL.isEmpty())
        theRepositoryModel->setSelection(appSettings.loadedURL);
    theState->setAmendCommit(appSettings.amendLastCommit);
}

// What the next start restores: the list in its current order, the selection, the amend mode.
void collectRepositoryList(AppSettings* appSettings)
{
    appSettings->amendLastCommit = theState->amendCommit();
    // Cleared first so that a run ending with nothing selected saves no selection.
    appSettings->loadedURL.clear();
    if (theRepositoryModel->selection().isValid())
        appSettings->loadedURL = QString::fromUtf8(theRepositoryModel->repository()->localURL());
    appSettings->projects.clear();
    // rootNode returns null past the last root, which ends the loop; only root nodes are saved,
    // and restoreRepositoryList reloads their submodules.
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
    // A throwaway context is the test; the backend must be chosen before any window is created,
    // which is why startLarkspur calls this before loading the document.
    QOpenGLContext probe;
    if (probe.create())
        return;
    qInfo("OpenGL is not available, using the software renderer");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

#ifndef LARKSPUR_FONT_AWESOME_FILE
#define LARKSPUR_FONT_AWESOME_FILE "/usr/share/fonts-font-awesome/fonts/fontawesome-webfont.ttf"
#endif
#ifndef LARKSPUR_FONT_ROBOTO_FILE
#define LARKSPUR_FONT_ROBOTO_FILE "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf"
#endif

// A build of its own carries the fonts in its resources; a distribution's package takes them
// from the files of its font packages.
int addApplicationFont(const QString& resource, const char* systemFile)
{
    // The resource path wins when it exists; otherwise the compile-time system path is tried.
    const QString file = QFile::exists(resource) ? resource : QString::fromLocal8Bit(systemFile);
    const int id = QFontDatabase::addApplicationFont(file);
    // A failed load is only logged, and the negative id is returned, so the program runs on
    // without that font.
    if (id < 0)
        qWarning("The font %s cannot be loaded", qUtf8Printable(file));
    else
        qDebug("Font %s from %s",
               qUtf8Printable(QFontDatabase::applicationFontFamilies(id).value(0)),
               qUtf8Printable(file));
    return id;
}

void setApplicationFonts()
{
    static bool added = false;
    if (added)
        return;
    added = true;
    addApplicationFont(QStringLiteral(":/fonts/fonts/awesome/fontawesome-webfont.ttf"),
                       LARKSPUR_FONT_AWESOME_FILE);
    const int roboto = addApplicationFont(QStringLiteral(":/fonts/fonts/roboto/Roboto-Regular.ttf"),
                                          LARKSPUR_FONT_ROBOTO_FILE);
    // Roboto becomes the default application font only if it loaded; a negative id gives an empty
    // family list.
    const QStringList families = QFontDatabase::applicationFontFamilies(roboto);
    if (!families.isEmpty())
        QApplication::setFont(QFont(families.first()));
}

QQuickWindow* rootWindow(QQmlApplicationEngine* engine)
{
    const QList<QObject*> roots = engine->rootObjects();
    // A document that failed to load leaves no root objects.
    if (roots.isEmpty())
        fatalExitMsg(QStringLiteral("Error: No root QML Object found, closing Application"));
    // Only the first root object is used, and it must be a window.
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
    // Shared between the connection and the slot so that the slot can disconnect itself; the flag
    // still stops reports that were queued before the disconnect.
    auto once = std::make_shared<Once>();
    once->connection = QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [once] {
            if (once->shown)
                return;
            once->shown = true;
            QObject::disconnect(once->connection);
            // The splash pointer may be null when no splash exists or it has already been torn
            // down.
            if (theSplashWrapper)
                theSplashWrapper->stop();
            qDebug("Main window shown");
        },
        Qt::QueuedConnection);
}

// Another start handed its paths over: the window comes to the front, as that start would
// have shown one.
void raiseMainWindow(const QByteArray& startupId)
{
    // Null when the engine or its window is gone, which activate treats as nothing to do.
    QQuickWindow* window =
        theEngine && !theEngine->rootObjects().isEmpty()
            ? qobject_cast<QQuickWindow*>(theEngine->rootObjects().first())
            : nullptr;
    SingleInstance::activate(window, startupId);
}

// What the run keeps between building the window and tearing it down.
struct Session
{
    // Loaded in startLarkspur and written back, with the models' current list, in stopLarkspur.
    AppSettings appSettings;
    // Held as a QPointer because the view belongs to the engine's document and may be destroyed
    // before stopLarkspur reads its expand state.
    QPointer<QObject> repositoryView;
};
Session* theSession = nullptr;

} // namespace

void startLarkspur()
{
    // Created first: stopLarkspur checks for it to tell whether there is anything to tear down.
    theSession = new Session;
    theProjectIconsHandler = new ProjectIconChangeHandler;
    registerQmlTypes();
    setApplicationFonts();
    // Must run before the engine creates the window, because the renderer has to be chosen before
    // any window exists.
    chooseSceneGraphBackend();

    theEngine = new QQmlApplicationEngine;
    QQmlContext* context = theEngine->rootContext();

    theDiffModel = new DiffModel;
    theDiffModel->setOpenStateProvider(new OpenStateProvider(theDiffModel));
    context->setContextProperty(QStringLiteral("theDiffModel"), theDiffModel);

    theState = new AppState;
    theRepositoryModel = new RepositoryModel(theState);
    // Date order is the default until restoreRepositoryList applies the saved order.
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

    // The remotes of the push view; the controller connects to it in finishInit().
    thePushModel = new PushModel(theState);
    context->setContextProperty(QStringLiteral("thePushModel"), thePushModel);

    // Hands the models to the state before start-up work begins and before the document loads.
    theState->finishInit(theDiffModel, theLogModel, theRepositoryModel);
    theProjectIconsHandler->start(0);
    theState->startStartUp();
    context->setContextProperty(QStringLiteral("theState"), theState);

    vtRegisterTypes();

    // Every context property is set before this load, so the document can bind to all of them as
    // it is created.
    theEngine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    QQuickWindow* window = rootWindow(theEngine);
    theWindow = window->contentItem();
    stopSplashOnFirstFrame(window);
    OverviewProbe::reportStartupIfAsked(window);
    // Found by its objectName; when it is missing, the repository list's expand state is neither
    // applied now nor saved at stop.
    theSession->repositoryView = window->findChild<QObject*>(QStringLiteral("repositoryView"));
    if (theSession->repositoryView)
        theRepositoryModel->setExpandState(theSession->repositoryView);
}

void stopLarkspur()
{
    // Makes a stop without a matching start, or a second stop, do nothing.
    if (!theSession)
        return;
    // The view's expand state is copied into the nodes first, so that collectRepositoryList saves
    // each node's current expanded flag.
    if (theSession->repositoryView)
        theRepositoryModel->getExpandState(theSession->repositoryView);
    collectRepositoryList(&theSession->appSettings);
    {
        QSettings settings;
        theSession->appSettings.save(settings);
        // Forces the write to disk now, before the caller releases the instance lock.
        settings.sync();
    }

    // The engine goes first, so the document stops using the models before they are deleted.
    theWindow = nullptr;
    delete theEngine;
    theEngine = nullptr;
    delete theState;
    theState = nullptr;
    delete theLogModel;
    theLogModel = nullptr;
    delete thePushModel;
    thePushModel = nullptr;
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
    // --help and --version answer without a display.
    const int answered = CommandLine::answerBeforeStart(argc, argv);
    // A non-negative value is the exit code of an option answered without starting the interface.
    if (answered >= 0)
        return answered;
    git_libgit2_init();

    // Qt's X11 support takes the launch's id out of the environment; a second start passes it on.
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    auto app = std::make_unique<QApplication>(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("tessaly"));
    QApplication::setOrganizationDomain(QStringLiteral("tessaly.org"));
    QApplication::setApplicationName(QStringLiteral("Larkspur"));
    QApplication::setApplicationVersion(CommandLine::version());
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tessaly.Larkspur"));

    // Qt has taken its own options (-platform, -style) out of the arguments by now.
    CommandLine commandLine;
    const CommandLine::Request request = commandLine.parse(QCoreApplication::arguments());
    // A second start touches neither the settings nor the log: it hands its paths over and ends.
    SingleInstance instance(SingleInstance::nameForSettings(QSettings().fileName()));
    // Only a plain run takes part in the handover; other requests count as NoAnswer here, and the
    // check below keeps that from being reported as a hang.
    const SingleInstance::Claim claim = request == CommandLine::Run
                                            ? instance.claim(commandLine.paths(), startupId)
                                            : SingleInstance::NoAnswer;
    // A request other than Run, or a run whose paths another instance took or did not take in
    // time, answers and exits without touching the settings or the log.
    if (request != CommandLine::Run || claim != SingleInstance::Claimed) {
        int result = commandLine.answer(request);
        if (claim == SingleInstance::NoAnswer && request == CommandLine::Run) {
            std::fputs("larkspur: Larkspur is running already but does not answer.\n", stderr);
            result = 1;
        }
        app.reset();
        git_libgit2_shutdown();
        return result;
    }

    // The splash appears before the logger and models are built, and the main window's first frame
    // stops it.
    auto splash = std::make_unique<QSplashWrapper>();
    theSplashWrapper = splash.get();
    splash->start();

    auto logger = std::make_unique<Logger>();
    Logger::applyFilterRules();

    startLarkspur();
    // Connected after startLarkspur so that theState exists; using theState as the context object
    // drops the connection when the state is deleted.
    QObject::connect(&instance, &SingleInstance::pathsReceived, theState,
                     [](const QStringList& paths, const QByteArray& startupId) {
                         qInfo("Another start handed over %d path(s)", int(paths.size()));
                         raiseMainWindow(startupId);
                         CommandLine::openPaths(theState, paths);
                     });
    // This start's own command-line paths are opened once the window has been loaded.
    CommandLine::openPaths(theState, commandLine.paths());

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, app.get(),
                     &QCoreApplication::quit);

    const int result = app->exec();

    // No more handovers after the event loop ends, because the state that would receive them is
    // about to be deleted.
    instance.stopListening();
    stopLarkspur();
    instance.release(); // the settings are written: the next start may read them
    git_libgit2_shutdown();

    // Teardown runs in reverse order of creation, with the application object last.
    logger.reset();
    // Cleared before the splash is deleted, so that no one can reach the deleted splash through
    // the global.
    theSplashWrapper = nullptr;
    splash.reset();
    app.reset();
    return result;
}
