#include "startup.h"

#include "appsettings.h"
#include "fatalexit.h"
#include "git.h"
#include "logger.h"
#include "qmlclipboard.h"
#include "qmleventfilter.h"
#include "qsplashwrapper.h"
#include "shortcut.h"
#include "timezone.h"
#include "unixsignalwatcher.h"
#include "vtregistertypes.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QOpenGLContext>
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
    qmlRegisterType<Shortcut>(qmlModule, 1, 0, "Shortcut");
    qmlRegisterType<Git>(qmlModule, 1, 0, "Git");
    qmlRegisterType<QMLEventFilter>(qmlModule, 1, 0, "EventFilter");
    qmlRegisterType<QMLClipboard>(qmlModule, 1, 0, "Clipboard");
}

// Without OpenGL (a headless platform, a remote display without GLX) the window is drawn by
// Qt Quick's software renderer instead of staying blank.
void chooseSceneGraphBackend()
{
    QOpenGLContext probe;
    if (probe.create())
        return;
    qInfo("OpenGL is not available, using the software renderer");
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

void setApplicationFonts()
{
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
            theSplashWrapper->stop();
            qDebug("Main window shown");
        },
        Qt::QueuedConnection);
}

} // namespace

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

    registerQmlTypes();
    setApplicationFonts();
    chooseSceneGraphBackend();

    theEngine = new QQmlApplicationEngine;

    // The persisted state; the repository list and the amend mode go to their models and to
    // the controller once those exist, and come back from them at shutdown.
    AppSettings appSettings;
    {
        QSettings settings;
        appSettings.load(settings);
    }

    vtRegisterTypes();

    theEngine->load(QUrl(QStringLiteral("qrc:/main.qml")));
    QQuickWindow* window = rootWindow(theEngine);
    theWindow = window->contentItem();
    stopSplashOnFirstFrame(window);

    UnixSignalWatcher signalWatcher;
    QObject::connect(&signalWatcher, &UnixSignalWatcher::terminationRequested, app.get(),
                     &QCoreApplication::quit);

    const int result = app->exec();

    {
        QSettings settings;
        appSettings.save(settings);
        settings.sync();
    }

    theWindow = nullptr;
    delete theEngine;
    theEngine = nullptr;

    git_libgit2_shutdown();

    logger.reset();
    theSplashWrapper = nullptr;
    splash.reset();
    app.reset();
    return result;
}
