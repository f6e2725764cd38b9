/*
 * Measures when the repository overview first reaches the screen, and on request when the window's
 * first frame does. A 5 ms timer on the object's thread checks whether the overview can be drawn.
 * Once it can, it arms the probe and asks for a frame. The window's beforeSynchronizing then marks
 * that frame as synced, and the following frameSwapped reports the monotonic time. Atomic flags
 * carry this hand-off between the object's thread and the thread that emits the window's signals,
 * and exchanging myReported limits the report to one.
 */
#include "overviewprobe.h"

#include "appstate.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <ctime>

namespace {

QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    // Depth-first search in child order; the first item with the name wins.
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

OverviewProbe::OverviewProbe(QQuickWindow* window, Report shown, QObject* parent)
    : QObject(parent)
    , myWindow(window)
    , myShown(std::move(shown))
{
    // Whether the overview can be drawn is looked at between frames; once it can, the window is
    // asked for one more frame, and the moment that frame is on the screen is the one reported.
    myPoll = new QTimer(this);
    myPoll->setInterval(5);
    connect(myPoll, &QTimer::timeout, this, [this] {
        // The timer stops once the probe is armed, so this early return only covers a tick that
        // was already pending.
        if (myArmed.load() || !overviewDrawable())
            return;
        myArmed = true;
        myPoll->stop();
        if (myWindow)
            myWindow->update();
    });
    myPoll->start();
    // The scene is taken over while the window's thread waits: what is armed then is drawn.
    connect(
        window, &QQuickWindow::beforeSynchronizing, this,
        [this] {
            if (myArmed.load())
                mySynced = true;
        },
        Qt::DirectConnection);
    connect(
        window, &QQuickWindow::frameSwapped, this,
        [this] {
            // The exchange makes the report happen once, however many frames follow.
            if (!mySynced.load() || myReported.exchange(true))
                return;
            myShown(monotonicNs());
        },
        Qt::DirectConnection);
}

bool OverviewProbe::overviewDrawable() const
{
    // Nothing can be drawn until the state is in the "Overview" main state and overviewRead is
    // true.
    if (!myWindow || !theState || theState->mainState() != QLatin1String("Overview")
        || !theState->overviewRead())
        return false;
    // The slot found is cached in mySlot, which this const method changes; the lookup repeats only
    // while it has not been found.
    if (!mySlot)
        mySlot = findItem(myWindow->contentItem(), QStringLiteral("overviewSlot"));
    QQuickItem* slot = mySlot;
    // Only a visible slot at x position 0 counts.
    if (!slot || !slot->isVisible() || slot->x() != 0)
        return false;
    const auto overview = slot->property("item").value<QQuickItem*>();
    return overview && overview->isVisible();
}

qint64 OverviewProbe::monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds and nanoseconds combine into nanoseconds, e.g. 2 s and 5 ns give 2000000005.
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void OverviewProbe::reportStartupIfAsked(QQuickWindow* window)
{
    if (!qEnvironmentVariableIsSet("LARKSPUR_REPORT_STARTUP"))
        return;
    // The lambda holds the shared flag, so only the first swapped frame prints a line.
    auto firstFrame = std::make_shared<std::atomic<bool>>(false);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [firstFrame] {
            if (!firstFrame->exchange(true))
                std::fprintf(stderr, "larkspur-startup: window %lld\n", monotonicNs());
        },
        Qt::DirectConnection);
    // The probe is parented to the window and is deleted with it.
    new OverviewProbe(
        window,
        [](qint64 ns) {
            std::fprintf(stderr, "larkspur-startup: overview %lld\n", ns);
            // Flushed so the line is out as soon as it is reported, even if the program then
            // stops.
            std::fflush(stderr);
        },
        window);
}
