/*
 * Tests the controller's state stack, overlay, status line, progress, modal-activity count and
 * message-box queue, each on a fresh ControllerFixture built in init and deleted in cleanup. A
 * test calls AppState's invokables directly, then reads the window's box through the fixture's
 * property getters and answers it through the fixture's answer and answerText, the same way the
 * window does. Questions queue behind the open box, so most checks follow the order of showing,
 * answering and closing. The last test creates a real git repository and deletes its folder to
 * check how the standard state follows the repository selection.
 */
#include "controllerfixture.h"

#include <QJSEngine>
#include <QTemporaryDir>

class tst_AppState : public QObject
{
    Q_OBJECT
private slots:
    // A new fixture for each test function, so no box, stack entry or activity count carries over;
    // the fixture's destructor waits for running actions before it deletes the models.
    void init() { fixture = new ControllerFixture; }
    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
    }

    void chooserKeepsTheViewBelowIt();
    void overlayHidesTheStack();
    void stateNames_data();
    void stateNames();
    void errorTextHoldsTheStatusLine();
    void progressIsClamped_data();
    void progressIsClamped();
    void controlsComeBackAfterTheLastModalActivity();
    void oneBoxAtATime();
    void aQuestionClosedWithoutAnswerIsDropped();
    void textQuestion();
    void cancelledQuestions();
    void scriptAnswerMustBeCallable();
    void standardStateFollowsTheSelection();

private:
    ControllerFixture* fixture = nullptr;
};

void tst_AppState::chooserKeepsTheViewBelowIt()
{
    AppState* state = fixture->state;
    state->setMainState(AppState::MainStateCommitView);
    // The commit view's entry is kept as a target, in the way an action that started in that view
    // keeps it for its later state change.
    AppState::StateInfo* saved = state->currentStateRef();

    // Clicking the head line pushes a chooser entry showing GuideView, so the commit view entry
    // now lies beneath it and the stack holds two entries.
    state->onClickedHeadLine();
    QCOMPARE(state->chooserState(), QStringLiteral("open"));
    QCOMPARE(state->mainState(), QStringLiteral("GuideView"));
    QCOMPARE(state->stateStackSize(), 2);

    // An action that started in the commit view lands its change there, silently.
    QSignalSpy changed(state, &AppState::mainStateChanged);
    state->setMainState(AppState::MainStateOverview, saved);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(state->mainState(), QStringLiteral("GuideView"));

    // Clicking again pops the chooser entry; the entry below now shows Overview, which was written
    // while it was hidden, so exactly one change signal fires.
    state->onClickedHeadLine();
    QCOMPARE(state->chooserState(), QString());
    QCOMPARE(state->mainState(), QStringLiteral("Overview"));
    QCOMPARE(changed.count(), 1);

    // The stack never loses its last entry.
    state->popStateRef();
    QCOMPARE(state->stateStackSize(), 1);

    // An entry that is gone is no target any more.
    state->pushStateRef();
    // After the pop this pointer is only passed to isStateRefValid and setMainState, which must
    // both treat it as an entry that no longer exists.
    AppState::StateInfo* gone = state->currentStateRef();
    state->popStateRef();
    QVERIFY(!state->isStateRefValid(gone));
    state->setMainState(AppState::MainStateCommitView, gone);
    QCOMPARE(state->mainState(), QStringLiteral("Overview"));
}

// While an overlay is set, setMainState changes only the base state: mainState reports the overlay
// and emits nothing, and clearing the overlay with MainStateStateNone brings up the base and emits
// once.
void tst_AppState::overlayHidesTheStack()
{
    AppState* state = fixture->state;
    state->setMainOverlayState(AppState::MainStateScanning);
    QSignalSpy changed(state, &AppState::mainStateChanged);
    state->setMainState(AppState::MainStateCommitView);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(state->mainState(), QStringLiteral("Scanning"));
    QCOMPARE(state->mainStateBase(), QStringLiteral("CommitView"));
    state->setMainOverlayState(AppState::MainStateStateNone);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(state->mainState(), QStringLiteral("CommitView"));
}

// Index 1 names Overview and 11 names UnavailableRepository; 0, 12 and -1 all give an empty name,
// so any index outside the named states maps to nothing.
void tst_AppState::stateNames_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("name");
    QTest::newRow("none") << 0 << QString();
    QTest::newRow("overview") << 1 << "Overview";
    QTest::newRow("unavailable") << 11 << "UnavailableRepository";
    QTest::newRow("past the end") << 12 << QString();
    QTest::newRow("negative") << -1 << QString();
}

void tst_AppState::stateNames()
{
    QFETCH(int, state);
    QFETCH(QString, name);
    QCOMPARE(AppState::mainStateName(state), name);
}

// A line set with the flag true stays in place after its 20 ms time-out and blocks a later line
// set with false.
void tst_AppState::errorTextHoldsTheStatusLine()
{
    AppState* state = fixture->state;
    QSignalSpy changed(state, &AppState::statusLineChanged);
    state->setStatusLineTimeout(QStringLiteral("Failed!"), true, 20);
    state->setStatusLineTimeout(QStringLiteral("Other"), false, 20);
    QCOMPARE(state->statusLine(), QStringLiteral("Failed!"));
    QTest::qWait(100); // both time-outs pass
    QCOMPARE(state->statusLine(), QStringLiteral("Failed!"));

    // Only after resetActiveAction can a plain line replace the held one; once its time-out runs
    // out, the line falls back to "Ready.".
    state->resetActiveAction();
    state->setStatusLineTimeout(QStringLiteral("Done"), false, 20);
    QCOMPARE(state->statusLine(), QStringLiteral("Done"));
    QTRY_COMPARE(state->statusLine(), QStringLiteral("Ready."));
}

// Progress is clamped to 0..100: 250 gives 100, -5 gives 0, and 42 is kept as it is.
void tst_AppState::progressIsClamped_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("expected");
    QTest::newRow("above") << 250 << 100;
    QTest::newRow("below") << -5 << 0;
    QTest::newRow("inside") << 42 << 42;
}

void tst_AppState::progressIsClamped()
{
    QFETCH(int, value);
    QFETCH(int, expected);
    fixture->state->setProgress(value);
    QCOMPARE(fixture->state->progress(), expected);
}

// Every determinedActionStarted needs a matching finish. With two starts, the repository and head
// line controls come back only after the second finish.
void tst_AppState::controlsComeBackAfterTheLastModalActivity()
{
    AppState* state = fixture->state;
    state->determinedActionStarted();
    state->determinedActionStarted();
    QVERIFY(!state->repositoryEnabled());
    state->determinedActionFinished();
    QVERIFY(!state->repositoryEnabled());
    QVERIFY(!state->headLineEnabled());
    state->determinedActionFinished();
    QVERIFY(state->repositoryEnabled());
    QVERIFY(!state->commitEnabled()); // no repository is selected
    // An unmatched finish does not disturb the count.
    state->determinedActionFinished();
    // If the extra finish had taken the count to -1, this start would only bring it back to 0 and
    // the controls would stay enabled; a disabled repository here shows that the count stayed at
    // 0.
    state->determinedActionStarted();
    QVERIFY(!state->repositoryEnabled());
    state->determinedActionFinished();
    QVERIFY(state->repositoryEnabled());
}

void tst_AppState::oneBoxAtATime()
{
    AppState* state = fixture->state;
    QStringList answers;
    state->questionBox(QStringLiteral("First?"), [&](bool yes) { answers << (yes ? "1y" : "1n"); });
    state->messageBox(QStringLiteral("Something failed"));
    state->questionBox(QStringLiteral("Second?"), [&](bool yes) { answers << (yes ? "2y" : "2n"); });

    QVERIFY(fixture->boxOpen());
    QCOMPARE(fixture->boxText(), QStringLiteral("First?"));
    QCOMPARE(fixture->boxTitle(), QStringLiteral("Sure?"));
    // pendingBoxCount counts only the requests waiting behind the shown box: three requests, one
    // shown, two pending.
    QCOMPARE(state->pendingBoxCount(), 2);
    QVERIFY(!state->repositoryEnabled()); // a box is a modal activity

    // Answering closes the box, and the queued error message comes up next; closeBox alone is
    // enough to dismiss a box that asks nothing.
    fixture->answer(true);
    QCOMPARE(fixture->nextBoxText(), QStringLiteral("Something failed"));
    QCOMPARE(fixture->boxKind(), QStringLiteral("error"));
    fixture->closeBox();
    QCOMPARE(fixture->nextBoxText(), QStringLiteral("Second?"));
    fixture->answer(false);
    QTRY_VERIFY(!fixture->boxOpen());
    // Only the two questions' answer functions run, each once, in the order the questions were
    // queued.
    QCOMPARE(answers, QStringList({"1y", "2n"}));
    QTRY_VERIFY(state->repositoryEnabled());
}

// A question that is closed unanswered must never act on a later answer of the box.
void tst_AppState::aQuestionClosedWithoutAnswerIsDropped()
{
    AppState* state = fixture->state;
    bool firstRan = false;
    bool secondRan = false;
    state->questionBoxGuide(QStringLiteral("Delete merged branches?"), QStringLiteral("a, b"), true,
                            false, [&](bool) { firstRan = true; });
    QVERIFY(fixture->boxOpen());
    QCOMPARE(fixture->boxKind(), QStringLiteral("guide"));
    // The short wait lets any deferred handling of the close run before the next question opens
    // the same box.
    fixture->closeBox();
    QTest::qWait(50);

    // This question reuses the same box, so if an answer were still bound to the first question,
    // firstRan would become true when this one is answered.
    state->questionBox(QStringLiteral("Clear the stash?"), [&](bool yes) { secondRan = yes; });
    QCOMPARE(fixture->nextBoxText(), QStringLiteral("Clear the stash?"));
    fixture->answer(true);
    QTRY_VERIFY(secondRan);
    QVERIFY(!firstRan);
}

void tst_AppState::textQuestion()
{
    AppState* state = fixture->state;
    QString received;
    // The trailing true is what the box's password property reports below; the answer function
    // receives the text unchanged, non-ASCII letters included.
    state->questionBox(QStringLiteral("Password"), QStringLiteral("For the key:"),
                       [&](QString text) { received = text; }, true);
    QVERIFY(fixture->boxOpen());
    QCOMPARE(fixture->boxKind(), QStringLiteral("text"));
    QVERIFY(fixture->box()->property("password").toBool());
    fixture->answerText(QStringLiteral("sécret"));
    QCOMPARE(received, QStringLiteral("sécret"));
}

// A question whose asker has gone (a prompt whose connection closed) is taken back: whether it
// shows or waits, its answer function never runs and the others go on.
void tst_AppState::cancelledQuestions()
{
    AppState* state = fixture->state;
    QStringList ran;
    const int shown = state->questionBox(QStringLiteral("Password"), QStringLiteral("First"),
                                         [&](QString) { ran << "first"; }, true);
    const int waiting = state->questionBox(QStringLiteral("Password"), QStringLiteral("Second"),
                                           [&](QString) { ran << "second"; }, true);
    state->questionBox(QStringLiteral("Third?"), [&](bool) { ran << "third"; });
    // Each questionBox call returns a non-zero id, and the id is different for every box, whether
    // it is shown or only queued.
    QVERIFY(shown && waiting && shown != waiting);
    QCOMPARE(state->pendingBoxCount(), 2);

    // Taking back the waiting question removes it from the queue: two pending become one, and only
    // "Third?" is left.
    state->cancelBox(waiting);
    QCOMPARE(state->pendingBoxCount(), 1);
    // Taking back the shown question replaces it with the next; the late answerText that follows
    // must not reach the first question's function.
    state->cancelBox(shown);
    QMetaObject::invokeMethod(fixture->box(), "answerText", Q_ARG(QString, QStringLiteral("late")));
    QCOMPARE(fixture->nextBoxText(), QStringLiteral("Third?"));
    fixture->answer(true);
    QCOMPARE(ran, QStringList{"third"});
    state->cancelBox(shown); // taking back twice changes nothing
    QTRY_VERIFY(!fixture->boxOpen());
}

void tst_AppState::scriptAnswerMustBeCallable()
{
    AppState* state = fixture->state;
    // QTest also fails the test if this exact critical message is never emitted, so the rejection
    // of a value that cannot be called is checked as well.
    QTest::ignoreMessage(QtCriticalMsg, "AppState::questionBox(string, js): answer not callable");
    state->questionBox(QStringLiteral("Sure?"), QJSValue(42));
    QVERIFY(!fixture->boxOpen());

    // answered is assigned without a declaration, so it becomes a global of the engine, and the
    // test reads it back from the global object.
    QJSValue function = theEngine->evaluate(QStringLiteral("(function(yes) { answered = yes })"));
    QVERIFY(function.isCallable());
    state->questionBox(QStringLiteral("Really?"), function);
    QVERIFY(fixture->boxOpen());
    fixture->answer(true);
    QCOMPARE(theEngine->globalObject().property(QStringLiteral("answered")).toBool(), true);
}

void tst_AppState::standardStateFollowsTheSelection()
{
    AppState* state = fixture->state;
    // With no repository open, the standard state is GuideView with the chooser closed.
    state->setStandardState();
    QCOMPARE(state->mainState(), QStringLiteral("GuideView"));
    QCOMPARE(state->chooserState(), QString());

    QTemporaryDir dir;
    const QString repo = dir.path() + QStringLiteral("/work");
    QDir().mkpath(repo);
    // An empty repository made with git init is enough for open to find it loaded and selected.
    RepoFixture::runGit(repo, QStringLiteral("init -q"));
    QVERIFY(fixture->open(repo));
    QCOMPARE(state->mainState(), QStringLiteral("Overview"));

    // The folder goes away under the program: the entry stays, the view says so.
    QVERIFY(QDir(repo).removeRecursively());
    // After the folder is deleted, the repository stays in the model (one root), the view switches
    // to UnavailableRepository and the chooser opens.
    state->setStandardState();
    QCOMPARE(state->mainState(), QStringLiteral("UnavailableRepository"));
    QCOMPARE(state->chooserState(), QStringLiteral("open"));
    QCOMPARE(theRepositoryModel->rootCount(), 1);
}

// QTEST_MAIN creates the application and runs each private slot as a test; including the moc file
// is needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(tst_AppState)
#include "tst_appstate.moc"
