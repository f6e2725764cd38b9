// The main-state stack, the status line, progress and which controls are enabled.

#include "appstate.h"

#include "repository.h"
#include "repositorymodel.h"

#include <QTimer>
#include <QtDebug>

#include <algorithm>
#include <cstdlib>

namespace {
// Each name's position in this table is the state value it names, because mainStateName indexes it
// directly with that value.
const char* const mainStateNames[] = {
    "",           "Overview",          "GuideView",          "UpdateView",
    "CommitView", "PushView",          "MergeView",          "BranchView",
    "NewRepositoryView", "CloneRepositoryView", "Scanning", "UnavailableRepository",
};
} // namespace

QString AppState::mainStateName(int state)
{
    // Negative values and values past the last name give an empty string instead of reading
    // outside the table. The count comes from sizeof, so a name added to the table widens the
    // accepted range.
    if (state < 0 || state >= int(sizeof(mainStateNames) / sizeof(mainStateNames[0])))
        return QString();
    return QString::fromLatin1(mainStateNames[state]);
}

QString AppState::mainStateString(bool respectOverlay) const
{
    // An overlay state, when set, takes the place of the stack's top for callers that respect it.
    // Otherwise the top entry names the state. This relies on the stack having an entry, and
    // popStateRef never removes the last one.
    if (respectOverlay && myOverlayState != MainStateStateNone)
        return mainStateName(myOverlayState);
    return mainStateName(myStateStack.back()->state);
}

QString AppState::chooserState() const
{
    // Only the open chooser has a name; every other chooser state yields an empty string.
    return myChooserState == ChooserStateOpen ? QStringLiteral("open") : QString();
}

// A change made through a lower entry is silent: it shows when that entry is on top again.
void AppState::setMainState(MainStates state, StateInfo* ref)
{
    // A null ref means the top of the stack. A non-null ref must still be on the stack, or the
    // change is dropped.
    StateInfo* entry = ref ? ref : myStateStack.back();
    if (ref && !isStateRefValid(ref))
        return; // the entry was popped while its action ran
    const bool isTop = entry == myStateStack.back();
    const MainStates old = entry->state;
    entry->state = state;
    // The signal fires only when the visible state really changed: the entry is on top, no overlay
    // masks it, and the value differs from the old one.
    if (isTop && myOverlayState == MainStateStateNone && state != old)
        emit mainStateChanged();
}

AppState::MainStates AppState::getMainState(StateInfo* ref) const
{
    // A ref that is no longer on the stack falls back to the top entry, so a popped and deleted
    // entry is never read.
    if (ref && isStateRefValid(ref))
        return ref->state;
    return myStateStack.back()->state;
}

bool AppState::isStateRefValid(const StateInfo* ref) const
{
    // Validity is pointer identity against the live entries, found by a linear search.
    return std::find(myStateStack.begin(), myStateStack.end(), ref) != myStateStack.end();
}

void AppState::pushStateRef()
{
    // The new entry starts with the current top's state, so pushing changes nothing visible and
    // needs no signal. Entries are heap objects, and popStateRef deletes them.
    myStateStack.push_back(new StateInfo{myStateStack.back()->state});
}

void AppState::popStateRef()
{
    // The bottom entry is never popped, which keeps back() valid for every other method here.
    if (myStateStack.size() < 2)
        return;
    StateInfo* top = myStateStack.back();
    myStateStack.pop_back();
    // The popped state is compared with the newly revealed one before the entry is freed. The
    // signal fires only when they differ and no overlay hides the change.
    const bool changed = top->state != myStateStack.back()->state;
    delete top;
    if (changed && myOverlayState == MainStateStateNone)
        emit mainStateChanged();
}

void AppState::setMainOverlayState(MainStates state)
{
    // Setting the overlay back to none shows the stack's top again, so it also emits
    // mainStateChanged.
    if (state == myOverlayState)
        return;
    myOverlayState = state;
    emit mainStateChanged();
}

void AppState::setChooserState(ChooserStates state)
{
    if (state == myChooserState)
        return;
    myChooserState = state;
    emit chooserStateChanged();
}

void AppState::onClickedHeadLine()
{
    // The head line toggles the chooser. Opening pushes an entry and shows the guide view on it,
    // and closing pops that entry, so the view from before the chooser returns.
    if (myChooserState == ChooserStateNone) {
        pushStateRef();
        setMainState(MainStateGuideView);
        setChooserState(ChooserStateOpen);
    } else {
        setChooserState(ChooserStateNone);
        popStateRef();
    }
}

void AppState::setStandardState()
{
    // Three outcomes: an available selected repository gives the overview with the chooser closed.
    // A selected but unavailable one gives the unavailable view with the chooser open. With no
    // selection, the guide view shows, and the chooser opens only when the model has at least one
    // root.
    const bool selected = myRepositoryModel && myRepositoryModel->selectionNode();
    if (selected && myRepositoryModel->repository()->available()) {
        setChooserState(ChooserStateNone);
        setMainState(MainStateOverview);
    } else if (selected) {
        setChooserState(ChooserStateOpen);
        setMainState(MainStateUnavailableRepository);
    } else {
        const bool haveRepositories = myRepositoryModel && myRepositoryModel->rootCount() > 0;
        setChooserState(haveRepositories ? ChooserStateOpen : ChooserStateNone);
        setMainState(MainStateGuideView);
    }
}

void AppState::onStartCommit(bool cleanup)
{
    // With cleanup, the running action is reset before the commit view is shown.
    if (cleanup)
        resetActiveAction();
    setMainState(MainStateCommitView);
}

void AppState::showStatusText(const QString& text)
{
    // While an error text holds the line, ordinary status texts are discarded.
    if (myStatusLineLocked)
        return;
    myStatusLine = text;
    emit statusLineChanged();
}

// An error text holds the line until the user starts a view or cancels (resetActiveAction).
void AppState::setStatusLineTimeout(const QString& string, bool error, int timeout)
{
    // When the line is already locked, the new text is not shown, so the first error stays
    // visible. A timer is still scheduled for every call.
    if (!myStatusLineLocked) {
        if (error)
            myStatusLineLocked = true;
        myStatusLine = string;
        emit statusLineChanged();
    }
    // When the timer fires, the line returns to "Ready." only if it is unlocked. An error shown
    // with a 3000 ms timeout therefore stays after 3 s until something clears the lock.
    QTimer::singleShot(timeout, this, [this] {
        if (myStatusLineLocked)
            return;
        myStatusLine = QStringLiteral("Ready.");
        emit statusLineChanged();
    });
}

void AppState::setProgress(int value)
{
    // Values outside 0..100 are pinned to the nearest end: 130 becomes 100 and -5 becomes 0.
    myProgress = std::clamp(value, 0, 100);
    emit progressChanged();
}

void AppState::setProgressName(const QString& name)
{
    myProgressName = name;
    emit progressNameChanged();
}

// The bar creeps while git writes: the controller has no way to know how far an operation is.
void AppState::progressIncrement()
{
    // Each call adds 0, 1 or 2. Passing 100 wraps to 0, so 99 + 2 = 101 restarts the bar, while
    // 100 + 0 stays at 100.
    int value = myProgress + std::rand() % 3;
    if (value > 100)
        value = 0;
    setProgress(value);
}

void AppState::enableMainButtons(bool enabled)
{
    // Each flag is paired with its change signal, so one loop can update every main button and
    // notify only for the flags whose value changes.
    const struct
    {
        bool* flag;
        void (AppState::*signal)();
    } buttons[] = {
        {&myUpdateEnabled, &AppState::updateEnabledChanged},
        {&myCommitEnabled, &AppState::commitEnabledChanged},
        {&myPushEnabled, &AppState::pushEnabledChanged},
        {&myMergeEnabled, &AppState::mergeEnabledChanged},
        {&myBranchEnabled, &AppState::branchEnabledChanged},
    };
    for (const auto& button : buttons) {
        if (*button.flag == enabled)
            continue;
        *button.flag = enabled;
        // The stored pointer-to-member is called on this object to emit that button's own signal.
        emit(this->*button.signal)();
    }
}

void AppState::enableRepositoryChooser(bool enabled)
{
    if (myRepositoryEnabled == enabled)
        return;
    myRepositoryEnabled = enabled;
    emit repositoryEnabledChanged();
}

void AppState::enableHeadLine(bool enabled)
{
    if (myHeadLineEnabled == enabled)
        return;
    myHeadLineEnabled = enabled;
    emit headLineEnabledChanged();
}

void AppState::determinedActionStarted()
{
    enableMainButtons(false);
    enableRepositoryChooser(false);
    enableHeadLine(false);
    // The counter nests modal activities. Every start must be matched by one
    // determinedActionFinished, because the controls come back only when it reaches zero.
    ++myDeterminedActions;
}

void AppState::determinedActionFinished()
{
    // An unmatched finish is logged and ignored, so the counter never goes below zero.
    if (myDeterminedActions <= 0) {
        qCritical("AppState::determinedActionFinished(): no modal activity is running");
        return;
    }
    // The controls follow the selected repository again: a box about a missing folder must
    // not leave its buttons enabled.
    if (--myDeterminedActions == 0)
        updateMainButtonState();
}

void AppState::updateMainButtonState()
{
    // While any modal activity runs, nothing is re-enabled. Otherwise the main buttons and head
    // line follow the repository's availability, and the chooser is always enabled.
    if (myDeterminedActions > 0)
        return;
    const bool available = currentRepositoryAvailable();
    enableMainButtons(available);
    enableHeadLine(available);
    enableRepositoryChooser(true);
}
