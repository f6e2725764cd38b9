#pragma once

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>

class QQuickItem;
class QQuickWindow;
class QTimer;

// Tells when the window first drew the overview with the selected repository's tasks: the
// overview in its place in the main area, and everything it shows read. What the start-up and
// window benchmarks time. The moment is taken when the frame that shows it has been swapped, as
// nanoseconds on the monotonic clock (the clock of clock_gettime(CLOCK_MONOTONIC), which another
// process can compare with its own).
class OverviewProbe : public QObject
{
public:
    using Report = std::function<void(qint64 monotonicNs)>;

    // `shown` is called once, on the thread that swaps the window's frames.
    OverviewProbe(QQuickWindow* window, Report shown, QObject* parent = nullptr);

    bool reported() const { return myReported.load(); }

    // With LARKSPUR_REPORT_STARTUP set in the environment the program writes, on standard error,
    // "larkspur-startup: window <ns>" for its first frame and "larkspur-startup: overview <ns>"
    // for the overview's.
    static void reportStartupIfAsked(QQuickWindow* window);

    static qint64 monotonicNs();

private:
    bool overviewDrawable() const;

    QPointer<QQuickWindow> myWindow;
    mutable QPointer<QQuickItem> mySlot;
    Report myShown;
    QTimer* myPoll = nullptr;
    std::atomic<bool> myArmed{false};  // the state to show is there; the next sync takes it
    std::atomic<bool> mySynced{false}; // a frame with that state is on its way
    std::atomic<bool> myReported{false};
};
