/*
 * Runs a real bash login shell on a pseudo-terminal behind a Screen and checks what the shell sees
 * and what comes back: the start folder, the environment, the window size, replies to terminal
 * queries, exit, the bytes each key sends, and how logged output clears half-typed input. Most
 * tests start their own shell. The key rows share one shell, started in initTestCase and switched
 * to raw mode running cat -vT, so every byte a key sends comes back as visible text. Each test
 * waits for the shell to echo before going on and returns early if it never does; output is polled
 * through screenText with QTRY macros because the shell answers asynchronously.
 */
#include "cursor.h"
#include "screen.h"
#include "terminalscreen.h"

#include <QtTest>

#include <algorithm>

// A real bash on a real pseudo-terminal, in a temporary folder of the sandboxed HOME.
class TestPty : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void shellRunsInFolder();
    void missingFolderStillStartsShell();
    void resizeReachesShell();
    void deviceAttributesAnswered();
    void shellExitReported();
    void keys_data();
    void keys();
    void logClearsTypedInput();

private:
    // QStringList::contains matches only a whole row, so checks that look for part of a row join
    // all rows into one string first.
    static QString text(const Screen& screen) { return screen.screenText().join('\n'); }
    static void type(Screen& screen, const QString& line);
    static void waitForPrompt(Screen& screen);

    QTemporaryDir myDir;
    Screen* myKeyScreen = nullptr;
};

// Each character goes as plain text with key code 0, and the line ends with a Return key that
// carries a carriage return, so the shell runs it.
void TestPty::type(Screen& screen, const QString& line)
{
    for (const QChar c : line)
        screen.sendKey(QString(c), 0, Qt::NoModifier);
    screen.sendKey(QStringLiteral("\r"), Qt::Key_Return, Qt::NoModifier);
}

void TestPty::waitForPrompt(Screen& screen)
{
    // The login shell has started once it echoes what we type.
    type(screen, QStringLiteral("echo rea''dy"));
    // The quotes split the word in the typed command, so only the shell's output forms a row that
    // is exactly "ready", never the echoed command. The 15 second limit allows for a slow first
    // start.
    QTRY_VERIFY_WITH_TIMEOUT(screen.screenText().contains(QStringLiteral("ready")), 15000);
}

void TestPty::initTestCase()
{
    QVERIFY(myDir.isValid());
    myKeyScreen = new Screen(this);
    myKeyScreen->start(myDir.path());
    waitForPrompt(*myKeyScreen);
    // Skips the raw-mode setup when the shell never answered.
    if (QTest::currentTestFailed())
        return;
    // From here every byte the keys send comes back as cat -v shows it.
    type(*myKeyScreen, QStringLiteral("stty raw -echo; cat -vT"));
    // The pause lets stty and cat take over the terminal before the first key row writes to it.
    QTest::qWait(300);
}

void TestPty::cleanupTestCase()
{
    delete myKeyScreen;
}

void TestPty::shellRunsInFolder()
{
    Screen screen;
    screen.start(myDir.path());
    waitForPrompt(screen);
    if (QTest::currentTestFailed())
        return;
    // The folder and the three variables are printed on one row, so a single whole-row match
    // checks them all.
    type(screen, QStringLiteral("echo \"where:$(pwd) term:$TERM $COLORTERM $COLORFGBG\""));
    const QString expected = QStringLiteral("where:%1 term:xterm-color xterm 15;0")
                                 .arg(QDir(myDir.path()).canonicalPath());
    QTRY_VERIFY_WITH_TIMEOUT(screen.screenText().contains(expected), 10000);
}

void TestPty::missingFolderStillStartsShell()
{
    Screen screen;
    // The folder lies under the temporary one but is never created, and the shell must still come
    // up.
    screen.start(myDir.filePath(QStringLiteral("no/such/folder")));
    waitForPrompt(screen);
    if (QTest::currentTestFailed())
        return;
    type(screen, QStringLiteral("echo $((6*7))"));
    // Only the shell's arithmetic produces a row that is exactly 42.
    QTRY_VERIFY_WITH_TIMEOUT(screen.screenText().contains(QStringLiteral("42")), 10000);
}

void TestPty::resizeReachesShell()
{
    Screen screen;
    // The size is set before start, so it is the size the shell has from its first command.
    screen.setWidth(57);
    screen.setHeight(19);
    screen.start(myDir.path());
    waitForPrompt(screen);
    if (QTest::currentTestFailed())
        return;
    // tput asks the terminal for its size, so the row reads size:57x19 only if the size reached
    // the pseudo-terminal.
    type(screen, QStringLiteral("echo \"size:$(tput cols)x$(tput lines)\""));
    QTRY_VERIFY_WITH_TIMEOUT(screen.screenText().contains(QStringLiteral("size:57x19")), 10000);

    // A change of size on a running screen must reach the shell too.
    screen.setWidth(91);
    screen.setHeight(30);
    type(screen, QStringLiteral("echo \"size:$(tput cols)x$(tput lines)\""));
    QTRY_VERIFY_WITH_TIMEOUT(screen.screenText().contains(QStringLiteral("size:91x30")), 10000);
}

void TestPty::deviceAttributesAnswered()
{
    Screen screen;
    screen.start(myDir.path());
    waitForPrompt(screen);
    if (QTest::currentTestFailed())
        return;
    // The answer to ESC [c comes back to the shell as input; ESC [6n gets none. An answer that
    // arrives before `read -s` has turned the echo off is echoed in front of the line.
    const auto lineEndsWith = [&screen](const QString& end) {
        const QStringList lines = screen.screenText();
        return std::any_of(lines.cbegin(), lines.cend(),
                           [&end](const QString& line) { return line.endsWith(end); });
    };
    // read -d c stops at the final c of the reply, and -s hides it. ${a:1} drops the leading
    // escape, so a reply of ESC [?6c gives a row ending in da:[?6. The 5 second limit keeps read
    // from waiting forever.
    type(screen, QStringLiteral("printf '\\033[c'; read -r -s -t 5 -d c a; echo \"da:${a:1}\""));
    QTRY_VERIFY_WITH_TIMEOUT(lineEndsWith(QStringLiteral("da:[?6")), 10000);
    type(screen, QStringLiteral("printf '\\033[>c'; read -r -s -t 5 -d c a; echo \"da2:${a:1}\""));
    QTRY_VERIFY2_WITH_TIMEOUT(lineEndsWith(QStringLiteral("da2:[>1;95;0")),
                              qPrintable(screen.screenText().join(QLatin1Char('\n'))), 10000);
    // When no reply comes, read gives up after 1 second with a empty, so ${#a} prints 0.
    type(screen, QStringLiteral("printf '\\033[6n'; read -r -s -t 1 -d R a; echo \"dsr:${#a}\""));
    QTRY_VERIFY_WITH_TIMEOUT(lineEndsWith(QStringLiteral("dsr:0")), 10000);
}

void TestPty::shellExitReported()
{
    Screen screen;
    // The spy is attached before start so that no hangup can be missed.
    QSignalSpy hangup(&screen, &Screen::hangup);
    screen.start(myDir.path());
    waitForPrompt(screen);
    if (QTest::currentTestFailed())
        return;
    type(screen, QStringLiteral("exit 3"));
    QVERIFY(hangup.wait(10000));
    // The contents stay, and keys after the end go nowhere without harm.
    QVERIFY(screen.screenText().contains(QStringLiteral("ready")));
    // A key sent after the child has gone logs this critical message. Declaring it keeps the
    // message out of the output, and QtTest also fails the test if the message never appears.
    QTest::ignoreMessage(QtCriticalMsg, "PTYHost: failed to write to child, fd < 0");
    screen.sendKey(QStringLiteral("x"), Qt::Key_X, Qt::NoModifier);
    // The stray key must not raise a second hangup.
    QCOMPARE(hangup.count(), 1);
}

void TestPty::keys_data()
{
    // Each row gives the text, key code and modifiers that go to sendKey, whether cursor keys are
    // in application mode, and how cat -vT prints the bytes that were sent.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("applicationCursorKeys");
    QTest::addColumn<QString>("expected");

    const int none = Qt::NoModifier;
    QTest::newRow("letter") << "a" << int(Qt::Key_A) << none << false << "a";
    // With key code 0 only the text is sent, and its two UTF-8 bytes come back as two M-
    // sequences.
    QTest::newRow("UTF-8 text") << "é" << 0 << none << false << "M-CM-)";
    QTest::newRow("Up") << "" << int(Qt::Key_Up) << none << false << "^[[A";
    QTest::newRow("Left, application keys") << "" << int(Qt::Key_Left) << none << true
                                            << "^[OD";
    // The second parameter is one plus the sum of Shift 1, Alt 2 and Control 4. Shift+Right gives
    // 2, Control+Down gives 5, and Shift+Alt on Page Down gives 4.
    QTest::newRow("Shift+Right") << "" << int(Qt::Key_Right) << int(Qt::ShiftModifier) << false
                                 << "^[[1;2C";
    QTest::newRow("Control+Down") << "" << int(Qt::Key_Down) << int(Qt::ControlModifier)
                                  << false << "^[[1;5B";
    QTest::newRow("Home") << "" << int(Qt::Key_Home) << none << false << "^[[1~";
    QTest::newRow("Delete") << "" << int(Qt::Key_Delete) << none << false << "^[[3~";
    QTest::newRow("Page Down with Shift+Alt")
        << "" << int(Qt::Key_PageDown) << int(Qt::ShiftModifier | Qt::AltModifier) << false
        << "^[[6;4~";
    QTest::newRow("F5") << "" << int(Qt::Key_F5) << none << false << "^[[15~";
    QTest::newRow("Return") << "\r" << int(Qt::Key_Return) << none << false << "^M";
    QTest::newRow("Tab") << "\t" << int(Qt::Key_Tab) << none << false << "^I";
    QTest::newRow("Space") << " " << int(Qt::Key_Space) << none << false << "< >";
    // Backspace sends DEL, which cat -v shows as ^?.
    QTest::newRow("Backspace") << "" << int(Qt::Key_Backspace) << none << false << "^?";
    QTest::newRow("Control+A") << "a" << int(Qt::Key_A) << int(Qt::ControlModifier) << false
                               << "^A";
    QTest::newRow("Control+C as ^C text") << "^C" << int(Qt::Key_C) << int(Qt::ControlModifier)
                                          << false << "^C";
    QTest::newRow("Control+D") << "\x04" << int(Qt::Key_D) << int(Qt::ControlModifier) << false
                               << "^D";
    // Alt sends ESC before the character.
    QTest::newRow("Alt+x") << "x" << int(Qt::Key_X) << int(Qt::AltModifier) << false << "^[x";
    QTest::newRow("Escape") << "\x1b" << int(Qt::Key_Escape) << none << false << "^[";
}

void TestPty::keys()
{
    QFETCH(QString, text);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, applicationCursorKeys);
    QFETCH(QString, expected);

    Screen& screen = *myKeyScreen;
    // The DECCKM sequence goes to the emulator as if the shell had sent it, which switches the
    // cursor key mode without involving the shell.
    screen.readData(applicationCursorKeys ? "\x1b[?1h" : "\x1b[?1l");
    QSignalSpy received(&screen, &Screen::userInputReceived);
    QSignalSpy cleared(&screen, &Screen::userInputClear);
    // Each key between markers, then a newline so the row ends.
    screen.writeToPty("<");
    screen.sendKey(text, key, modifiers);
    screen.writeToPty(">\n");
    // Expected text that already starts with the marker is used as the whole row; any other is
    // framed, so the letter a looks for <a>.
    const QString line = expected.startsWith('<') ? expected : '<' + expected + '>';
    QTRY_VERIFY_WITH_TIMEOUT(
        [&]() {
            for (const QString& shown : screen.screenText()) {
                if (shown.trimmed() == line)
                    return true;
            }
            return false;
        }(),
        5000);
    // Return must report one clear of the typed input and no received input, and every other key
    // the reverse.
    const bool isReturn = key == Qt::Key_Return;
    QCOMPARE(cleared.count(), isReturn ? 1 : 0);
    QCOMPARE(received.count(), isReturn ? 0 : 1);
    // The screen is cleared inside the emulator, not by the shell, so the next row cannot match
    // text that this row left behind.
    screen.readData("\x1b[H\x1b[2J");
}

void TestPty::logClearsTypedInput()
{
    TerminalScreen terminal;
    Screen& screen = *terminal.screen();
    screen.setWidth(60);
    terminal.start(myDir.path());
    waitForPrompt(screen);
    if (QTest::currentTestFailed())
        return;
    // A fixed prompt lets prompt rows be found and counted.
    type(screen, QStringLiteral("PS1='prompt> '"));
    QTRY_VERIFY_WITH_TIMEOUT(text(screen).contains(QStringLiteral("prompt> ")), 10000);

    // A half-typed command, then two pieces of application output.
    for (const QChar c : QStringLiteral("echo half"))
        screen.sendKey(QString(c), 0, Qt::NoModifier);
    QTRY_VERIFY_WITH_TIMEOUT(text(screen).contains(QStringLiteral("prompt> echo half")), 10000);
    QVERIFY(terminal.userHasTyped());
    // Modifiers on their own are not typing.
    TerminalScreen idle;
    idle.start(myDir.path());
    idle.screen()->sendKey(QString(), Qt::Key_Control, Qt::ControlModifier);
    idle.screen()->sendKey(QString(), Qt::Key_Shift, Qt::ShiftModifier);
    QVERIFY(!idle.userHasTyped());
    // The first piece is logged while input is half typed. The check after it shows that the input
    // no longer counts as typed.
    terminal.log(QStringLiteral("git fetch origin\nFrom origin"), true);
    QVERIFY(!terminal.userHasTyped());
    terminal.log(QStringLiteral("\n * main"));
    terminal.logFinish();

    // filter keeps every row that contains prompt>: the PS1 command row, the prompt holding echo
    // half, and a fresh prompt after the output. Three or more rows means the fresh prompt has
    // appeared.
    QTRY_VERIFY2_WITH_TIMEOUT(screen.screenText().filter(QStringLiteral("prompt>")).size() >= 3,
                              qPrintable(text(screen)), 10000);
    // The short wait lets a late ^C echo arrive before the rows are read.
    QTest::qWait(300);
    const QStringList lines = screen.screenText();
    // The typed command never ran, one interrupt cleared it, and the output came out whole.
    QVERIFY2(!lines.contains(QStringLiteral("half")), qPrintable(lines.join('\n')));
    QCOMPARE(text(screen).count(QStringLiteral("^C")), 1);
    QVERIFY2(lines.contains(QStringLiteral("git fetch origin")), qPrintable(lines.join('\n')));
    QVERIFY(lines.contains(QStringLiteral("From origin")));
    // The shell echoes the interrupt when it gets it, which may be after the output is shown.
    const int output = lines.indexOf(QRegularExpression(QStringLiteral("^ \\* main(\\^C)?$")));
    QVERIFY2(output > 0, qPrintable(lines.join('\n')));
    // The fresh prompt comes after the output.
    bool promptAfter = false;
    // Any row below the output that starts with the prompt counts.
    for (int i = output + 1; i < lines.size(); ++i)
        promptAfter = promptAfter || lines.at(i).startsWith(QStringLiteral("prompt>"));
    QVERIFY2(promptAfter, qPrintable(lines.join('\n')));
}

QTEST_MAIN(TestPty)
#include "tst_pty.moc"
