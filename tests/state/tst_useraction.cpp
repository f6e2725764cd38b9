/*
 * Tests how the app state runs user actions: only one action is active at a time, and posted steps
 * are queued and run after it finishes. It also covers cancel, refused actions, waiting screens
 * that open only after a delay, progress from terminal output, and a LambdaWrapper that answers
 * once. ManualAction's abort does nothing, so each test decides itself when and how an action
 * finishes by calling finish. Every test gets a fresh ControllerFixture.
 */
#include "controllerfixture.h"

#include "lambdawrapper.h"
#include "useraction.h"
#include "waitingscreen.h"

#include <QTemporaryDir>

namespace {

// An action the test finishes by hand.
class ManualAction : public UserAction
{
public:
    using UserAction::UserAction;
    // Doing nothing here means a cancel never ends the action, which
    // cancelShowsReadyAndDropsTheQueue relies on.
    void abort() override {}
};

} // namespace

class tst_UserAction : public QObject
{
    Q_OBJECT
private slots:
    void init() { fixture = new ControllerFixture; }
    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
    }

    void queuedStepsFollowTheActiveOne_data();
    void queuedStepsFollowTheActiveOne();
    void anActionFinishesOnce();
    void cancelShowsReadyAndDropsTheQueue();
    void aSecondActionIsRefused();
    void refusedDiscardRunsNoGit();
    void busyOverlayOnlyAfterItsDelay();
    void terminalOutputMovesTheProgress();
    void aWrapperAnswersOnce();

private:
    ControllerFixture* fixture = nullptr;
};

void tst_UserAction::queuedStepsFollowTheActiveOne_data()
{
    QTest::addColumn<int>("activeStatus");
    QTest::addColumn<int>("failingStep"); // -1: none
    QTest::addColumn<QString>("expectedRun");

    // All three steps succeed, so the run is "123".
    QTest::newRow("all succeed") << int(UserAction::StatusSuccess) << -1 << "123";
    // Step 2 fails, so step 3 never runs and the run is "12".
    QTest::newRow("second fails") << int(UserAction::StatusSuccess) << 2 << "12";
    // When the active action fails or is cancelled, none of the queued steps runs.
    QTest::newRow("active fails") << int(UserAction::StatusFailed) << -1 << "";
    QTest::newRow("active cancelled") << int(UserAction::StatusCanceled) << -1 << "";
}

void tst_UserAction::queuedStepsFollowTheActiveOne()
{
    QFETCH(int, activeStatus);
    QFETCH(int, failingStep);
    QFETCH(QString, expectedRun);

    AppState* state = fixture->state;
    auto active = new ManualAction(state);
    QVERIFY(state->startActiveAction(active));
    QVERIFY(state->hasActiveAction());

    QString run;
    for (int step = 1; step <= 3; ++step) {
        // Each step appends its number and returns failure when it is the failing step.
        state->postActiveAction([&run, step, failingStep] {
            run += QString::number(step);
            return step == failingStep ? UserAction::StatusFailed : UserAction::StatusSuccess;
        });
    }
    QCOMPARE(state->queuedActionCount(), 3);
    // Posted steps wait while an action is active.
    QVERIFY(run.isEmpty());

    QSignalSpy activeChanged(state, &AppState::hasActiveActionChanged);
    // Finishing runs the queued steps at once, in order, stopping at the first failure. The queue
    // is empty afterwards in every case.
    active->finish(UserAction::Status(activeStatus));
    QCOMPARE(run, expectedRun);
    QVERIFY(!state->hasActiveAction());
    QCOMPARE(state->queuedActionCount(), 0);
    // At least once, since the number of signals is not fixed here.
    QVERIFY(activeChanged.count() >= 1);
}

void tst_UserAction::anActionFinishesOnce()
{
    AppState* state = fixture->state;
    auto active = new ManualAction(state);
    QSignalSpy finished(active, &UserAction::finished);
    QVERIFY(state->startActiveAction(active));
    int laterSteps = 0;
    state->postActiveAction([&laterSteps] {
        ++laterSteps;
        return UserAction::StatusSuccess;
    });
    // The second finish is ignored: one signal, the first status kept, and the queued step run
    // once.
    active->finish(UserAction::StatusSuccess);
    active->finish(UserAction::StatusFailed);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(active->status(), UserAction::StatusSuccess);
    QCOMPARE(laterSteps, 1);
}

void tst_UserAction::cancelShowsReadyAndDropsTheQueue()
{
    AppState* state = fixture->state;
    auto active = new ManualAction(state);
    QVERIFY(state->startActiveAction(active));
    bool ran = false;
    state->postActiveAction([&ran] {
        ran = true;
        return UserAction::StatusSuccess;
    });
    state->setStatusLine(QStringLiteral("Working..."));
    // A cancel drops the queued step and replaces "Working..." with "Ready.".
    active->finish(UserAction::StatusCanceled);
    QVERIFY(!ran);
    QCOMPARE(state->statusLine(), QStringLiteral("Ready."));

    // The user's cancel does not stop what runs: the action ends on its own.
    auto second = new ManualAction(state);
    QVERIFY(state->startActiveAction(second));
    state->onCancelActiveAction();
    QVERIFY(state->hasActiveAction());
    second->finish(UserAction::StatusSuccess);
    QVERIFY(!state->hasActiveAction());
}

void tst_UserAction::aSecondActionIsRefused()
{
    AppState* state = fixture->state;
    auto first = new ManualAction(state);
    QVERIFY(state->startActiveAction(first));
    // QPointer becomes null when the refused action is deleted.
    QPointer<ManualAction> second = new ManualAction(state);
    QVERIFY(!state->startActiveAction(second));
    QCOMPARE(state->activeAction(), first);
    // Retried, since the deletion may happen later.
    QTRY_VERIFY(second.isNull()); // dropped, never registered
    first->finish(UserAction::StatusSuccess);
    QVERIFY(!state->hasActiveAction());
}

// A discard confirmed while another action runs must not run git beside it.
void tst_UserAction::refusedDiscardRunsNoGit()
{
    QTemporaryDir dir;
    const QString repo = dir.path() + QStringLiteral("/repo");
    QDir().mkpath(repo);
    RepoFixture::runGit(repo, QStringLiteral("init -q"));
    RepoFixture::commitFile(repo, QStringLiteral("a.txt"), "one\n", QStringLiteral("first"));
    QVERIFY(fixture->open(repo));
    TestSandbox::writeFile(repo + QStringLiteral("/a.txt"), "changed\n");
    QVERIFY(fixture->readAllModels());

    AppState* state = fixture->state;
    state->discardChangesSafe(QStringLiteral("a.txt"));
    // The confirmation box is open; another action starts before it is answered.
    QVERIFY(fixture->waitForBox());
    auto blocker = new ManualAction(state);
    QVERIFY(state->startActiveAction(blocker));
    fixture->answer(true);
    // 200 ms gives any wrongly started git run time to change the file.
    QTest::qWait(200);
    QCOMPARE(TestSandbox::readFile(repo + QStringLiteral("/a.txt")), QByteArray("changed\n"));
    QCOMPARE(state->activeAction(), blocker);
    blocker->finish(UserAction::StatusSuccess);
}

void tst_UserAction::busyOverlayOnlyAfterItsDelay()
{
    AppState* state = fixture->state;
    {
        // Deleted before its delay: the overlay never shows.
        WaitingScreen quick(nullptr, WaitingScreen::defaultDelayMs, QStringLiteral("Quick..."));
        QSignalSpy opened(&quick, &WaitingScreen::open);
        QCoreApplication::processEvents();
        QCOMPARE(opened.count(), 0);
    }
    QCOMPARE(state->mainState(), QStringLiteral("GuideView"));

    auto slow = new WaitingScreen(nullptr, WaitingScreen::defaultDelayMs, QStringLiteral("Slow..."));
    QSignalSpy opened(slow, &WaitingScreen::open);
    QSignalSpy stateChanged(state, &AppState::mainStateChanged);
    QVERIFY(!slow->opened());
    // Waits up to 5 s for the delay to run out.
    QVERIFY(opened.wait(5000));
    // While open, the main state is Scanning with the previous state kept as its base, and the
    // screen's text is shown as progress and status.
    QCOMPARE(state->mainState(), QStringLiteral("Scanning"));
    QCOMPARE(state->mainStateBase(), QStringLiteral("GuideView"));
    QCOMPARE(state->progressName(), QStringLiteral("Slow..."));
    QCOMPARE(state->statusLine(), QStringLiteral("Slow..."));
    delete slow;
    QCOMPARE(state->mainState(), QStringLiteral("GuideView"));
    QCOMPARE(state->statusLine(), QStringLiteral("Ready."));
    // Two changes: into Scanning and back.
    QCOMPARE(stateChanged.count(), 2);

    // The operation's result, shown before its screen goes, stays in the status line.
    auto finished = new WaitingScreen(nullptr, WaitingScreen::defaultDelayMs, QStringLiteral("Fetching ..."));
    QSignalSpy finishedOpened(finished, &WaitingScreen::open);
    QVERIFY(finishedOpened.wait(5000));
    // A text set while the screen is open stays after it closes, instead of "Ready.".
    state->setStatusLine(QStringLiteral("Fetch aborted."));
    delete finished;
    QCOMPARE(state->mainState(), QStringLiteral("GuideView"));
    QCOMPARE(state->statusLine(), QStringLiteral("Fetch aborted."));
}

void tst_UserAction::terminalOutputMovesTheProgress()
{
    AppState* state = fixture->state;
    QSignalSpy progress(state, &AppState::progressChanged);
    // Three lines give three progress signals.
    state->terminalOut(QStringLiteral("one\ntwo\nthree\n"));
    QCOMPARE(progress.count(), 3);
    state->terminalOutFinish(); // no terminal: nothing to finish, nothing breaks
}

void tst_UserAction::aWrapperAnswersOnce()
{
    int calls = 0;
    bool last = false;
    LambdaWrapper wrapper(
        [&](LambdaWrapper*, bool value) {
            ++calls;
            last = value;
        },
        nullptr);
    // A text is not the callback's bool argument, so the callback is not called.
    wrapper.exec(QStringLiteral("text is not its kind"));
    QCOMPARE(calls, 0);
    wrapper.exec(true);
    // Only the first bool reaches the callback, so last stays true.
    wrapper.exec(false);
    QCOMPARE(calls, 1);
    QVERIFY(last);
}

QTEST_MAIN(tst_UserAction)
#include "tst_useraction.moc"
