#pragma once

// The real window of the program for the benchmarks that drive it (offscreen): a meter of how
// late the main thread answers, and helpers that find items by object name and click them as
// a user does.

#include "appstate.h"
#include "diffmodel.h"
#include "repositorymodel.h"
#include "startup.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQueue>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>

namespace BenchWindow {


// How late a 10 ms timer on the main thread fires: the longest wait beyond its interval.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        myTimer.setTimerType(Qt::PreciseTimer);
        myTimer.setInterval(10);
        QObject::connect(&myTimer, &QTimer::timeout, &myTimer, [this] {
            const qint64 now = myClock.nsecsElapsed();
            const double late = (now - myLast) / 1e6 - 10;
            myWorst = qMax(myWorst, late);
            myPhaseWorst = qMax(myPhaseWorst, late);
            // With BENCH_STALLS set: every stall over 50 ms on the monotonic clock, to find
            // in a profile recorded with `perf record -k CLOCK_MONOTONIC`.
            if (late > 50 && myListStalls) {
                timespec clock;
                clock_gettime(CLOCK_MONOTONIC, &clock);
                const double end = clock.tv_sec + clock.tv_nsec / 1e9;
                std::fprintf(stderr, "stall %.3f-%.3f s  %.0f ms\n", end - (late + 10) / 1e3, end,
                             late);
            }
            myLast = now;
        });
    }
    void start()
    {
        myWorst = 0;
        myPhaseWorst = 0;
        myClock.start();
        myLast = 0;
        myTimer.start();
    }
    double stop()
    {
        myTimer.stop();
        return myWorst;
    }
    // With BENCH_PHASES set: the longest stall since the last mark, and where it was.
    void mark(const char* phase)
    {
        if (!qEnvironmentVariableIsSet("BENCH_PHASES"))
            return;
        // The timer that ends a stall fires after it: count a stall still going on.
        const double current = (myClock.nsecsElapsed() - myLast) / 1e6 - 10;
        std::fprintf(stderr, "%8.1f ms  worst stall %6.1f ms  %s\n", myClock.nsecsElapsed() / 1e6,
                     qMax(myPhaseWorst, current), phase);
        myPhaseWorst = 0;
    }

private:
    QTimer myTimer;
    QElapsedTimer myClock;
    qint64 myLast = 0;
    double myWorst = 0;
    double myPhaseWorst = 0;
    const bool myListStalls = qEnvironmentVariableIsSet("BENCH_STALLS");
};

inline StallMeter* theMeter = nullptr;

inline void mark(const char* phase)
{
    if (theMeter)
        theMeter->mark(phase);
}

inline QQuickWindow* window();

inline void fail(const char* what)
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    std::fprintf(stderr, "%s: %s (main state '%s')\n", qPrintable(program), what,
                 theState ? qPrintable(theState->mainState()) : "");
    if (qEnvironmentVariableIsSet("BENCH_FAILED_PICTURE") && theEngine) {
        QImage picture = window()->grabWindow();
        if (picture.isNull()) // the offscreen platform keeps it in its backing store
            picture = window()->screen()->grabWindow(window()->winId()).toImage();
        picture.save(qEnvironmentVariable("BENCH_FAILED_PICTURE"));
    }
    std::exit(1);
}

// Runs the event loop until `done` holds; no sleeping, so the stall meter keeps ticking.
inline void waitUntil(const std::function<bool()>& done, const char* what, int timeoutMs = 120000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            fail(what);
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

inline QQuickWindow* window()
{
    return qobject_cast<QQuickWindow*>(theEngine->rootObjects().first());
}

// The shown item with that object name.
inline QQuickItem* item(const QString& name)
{
    QQueue<QQuickItem*> queue;
    queue.enqueue(window()->contentItem());
    while (!queue.isEmpty()) {
        QQuickItem* candidate = queue.dequeue();
        if (candidate->objectName() == name && candidate->isVisible())
            return candidate;
        for (QQuickItem* child : candidate->childItems())
            queue.enqueue(child);
    }
    return nullptr;
}

inline bool shownInWindow(const QString& name)
{
    QQuickItem* found = item(name);
    if (!found)
        return false;
    const QPointF center = found->mapToScene(QPointF(found->width() / 2, found->height() / 2));
    return QRectF(QPointF(0, 0), window()->size()).contains(center);
}

inline QPoint centerOf(const QString& name)
{
    QQuickItem* target = item(name);
    return target ? target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint()
                  : QPoint(-1, -1);
}

// Clicks the item once it is in the window and has stopped moving: a view that slides in moves
// once a frame, and a click at where it was a frame ago misses.
// `justBefore` runs right before the click (a benchmark starts its clock there).
inline void click(const QString& name, const std::function<void()>& justBefore = {})
{
    QPoint last(-1, -1);
    QElapsedTimer still;
    still.start();
    waitUntil([&] {
        const QPoint now = centerOf(name);
        if (!shownInWindow(name) || now != last) {
            last = now;
            still.restart();
            return false;
        }
        return still.elapsed() >= 32; // two frames
    }, qPrintable("no " + name));
    if (justBefore)
        justBefore();
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, last);
}

inline void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window(), Qt::Key(key), modifiers);
}

// Waits until the window has drawn a frame after the last change.
inline void waitForFrame()
{
    bool drawn = false;
    const QMetaObject::Connection connection =
        QObject::connect(window(), &QQuickWindow::frameSwapped, [&drawn] { drawn = true; });
    window()->update();
    waitUntil([&drawn] { return drawn; }, "no frame drawn");
    QObject::disconnect(connection);
}

// Settings and log folders of the benchmark's own in `home`, so that it never touches the
// user's, and the offscreen platform unless another is asked for; before the application object
// is made.
inline void useOwnFolders(const QTemporaryDir& home)
{
    if (!home.isValid())
        fail("no temporary folder");
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The names the program's settings go under; after the application object is made.
inline void nameApplication()
{
    QApplication::setOrganizationName(QStringLiteral("tessaly"));
    QApplication::setApplicationName(QStringLiteral("Larkspur"));
}

// Starts the window with an empty list of repositories, as on a first start.
inline void startWindow()
{
    QFile::remove(QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
                  + QStringLiteral("/tessaly/Larkspur.conf"));
    startLarkspur();
    window()->resize(1200, 800);
    window()->requestActivate();
    waitUntil([] { return window()->isExposed() && window()->isActive(); }, "the window did not show");
    key(Qt::Key_F1); // the help overlay of a first start
    waitForFrame();
}

// Adds `repository` as the folder dialog does; returns once it is loaded.
inline void addRepository(const QString& repository)
{
    theState->openRepositoryFolder(QUrl::fromLocalFile(repository).toString());
    // Loaded, and the steps queued behind it done (the workflow chooser of a repository without
    // one among them).
    waitUntil([] {
        return theRepositoryModel->hasSelection() && !theState->hasActiveAction()
               && theState->queuedActionCount() == 0 && theState->mainState() == QLatin1String("Overview");
    }, "the repository did not load");
    mark("loaded");
}

// Opens the commit view from the overview; returns once the work tree's changes are read and
// shown.
inline void enterCommitView()
{
    // The workflow chooser of a repository without one may come up a moment after the load and
    // take the click meant for the overview: it is declined whenever it shows, and the overview
    // asked again.
    for (int attempt = 0; theState->mainState() != QLatin1String("CommitView"); ++attempt) {
        if (attempt == 10)
            fail("no commit view");
        if (item(QStringLiteral("workflowCombo"))) {
            key(Qt::Key_Escape);
            waitUntil([] { return item(QStringLiteral("workflowCombo")) == nullptr; },
                      "the workflow chooser stayed");
        }
        click(QStringLiteral("overviewCommitButton"));
        waitUntil([] {
            return theState->mainState() == QLatin1String("CommitView")
                   || item(QStringLiteral("workflowCombo")) != nullptr;
        }, "no commit view", 30000);
    }
    waitUntil([] { return theDiffModel->completed() && shownInWindow(QStringLiteral("changesDisplay")); },
              "the changes were not read");
}

} // namespace BenchWindow
