/*
 * Feeds bytes straight into a Screen through readData, with no shell attached, and checks the
 * grid, scrollback, cursor, tab stops, text segments and their colours, dispatch timing and
 * selection. Each test builds its own Screen. Segments are read after dispatchChanges brings them
 * up to date with what readData wrote, except in dispatchCoalescesBursts, which waits for the
 * dispatch that the Screen schedules itself. lines builds numbered rows joined by CR LF, and
 * trimmedTail drops the empty rows below the text, so the expected rows do not depend on the
 * screen height.
 */
#include "colorpalette.h"
#include "cursor.h"
#include "screen.h"
#include "screendata.h"
#include "selection.h"
#include "text.h"

#include <QtTest>

class TestScreen : public QObject
{
    Q_OBJECT

private slots:
    void rewrapOnWidthChange();
    void narrowingMovesRowsToScrollback();
    void heightChange();
    void scrollbackKeepsNewest500();
    void alternateBufferKeepsNormalScrollback();
    void sizeLimits();
    void tabStops_data();
    void tabStops();
    void wideningAddsTabStops();
    void textSegments();
    void segmentColours_data();
    void segmentColours();
    void viewIntoScrollback();
    void dispatchCoalescesBursts();
    void selectionText();
    void selectionKeptWhileItsContentStays();
    void selectionEndsWhenItsContentChanges();
    void doubleClickSelectsWord();
    void eraseScrollback();
    void markedAndWideCharactersThroughRewrapAndCopy();
};

namespace {

// Joins the rows from..to with CR LF and puts none after the last, so the cursor ends on the last
// row. For example, lines(1, 3) gives "1\r\n2\r\n3".
QByteArray lines(int from, int to)
{
    QByteArray result;
    for (int i = from; i <= to; ++i)
        result += QByteArray::number(i) + (i < to ? "\r\n" : "");
    return result;
}

// Removes empty rows only from the end, stopping at the first row with text; an all-empty list
// comes back empty.
QStringList trimmedTail(QStringList lines)
{
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

void TestScreen::rewrapOnWidthChange()
{
    Screen screen;
    screen.setWidth(10);
    screen.setHeight(5);
    // Fifteen characters at width 10 fill one row and wrap the last five onto the next row, which
    // stays part of the same line.
    screen.readData("0123456789abcde\r\nxy");
    QCOMPARE(trimmedTail(screen.screenText()), (QStringList{"0123456789", "abcde", "xy"}));

    // At width 5 the fifteen characters take three rows and xy moves down to row 3, with the
    // cursor still just after it at x 2.
    screen.setWidth(5);
    QCOMPARE(trimmedTail(screen.screenText()), (QStringList{"01234", "56789", "abcde", "xy"}));
    QCOMPARE(screen.currentCursor()->x(), 2);
    QCOMPARE(screen.currentCursor()->y(), 3);

    // At width 20 the wrapped line joins into one row, so xy and the cursor move up to row 1.
    screen.setWidth(20);
    QCOMPARE(trimmedTail(screen.screenText()), (QStringList{"0123456789abcde", "xy"}));
    QCOMPARE(screen.currentCursor()->x(), 2);
    QCOMPARE(screen.currentCursor()->y(), 1);

    // Text typed after the re-wrap continues where the cursor is.
    screen.readData("z");
    QCOMPARE(screen.screenText().at(1), QStringLiteral("xyz"));
}

void TestScreen::narrowingMovesRowsToScrollback()
{
    Screen screen;
    screen.setWidth(10);
    screen.setHeight(3);
    const QByteArray text = "abcdefghijklmnopqrstuvwxy";
    // 25 characters at width 10 make two full rows and then uvwxy, with the cursor at x 5 on the
    // last row.
    screen.readData(text);
    QCOMPARE(screen.screenText(), (QStringList{"abcdefghij", "klmnopqrst", "uvwxy"}));

    // At width 5 the same text fills exactly five rows and the cursor moves to a sixth. With 3
    // rows on screen, the first three rows, abcde to klmno, go to the scrollback, giving a content
    // height of 6.
    screen.setWidth(5);
    const ScreenData* data = screen.currentScreenData();
    // The cursor stays just past the text, on a row of its own.
    QCOMPARE(data->scrollback().size(), 3);
    QCOMPARE(screen.contentHeight(), 6);
    QCOMPARE(data->scrollback().at(0).text(), QStringLiteral("abcde"));
    QCOMPARE(screen.screenText(), (QStringList{"pqrst", "uvwxy", ""}));
    QCOMPARE(screen.currentCursor()->y(), 2);

    // Widening takes the rows back: no text is lost.
    screen.setWidth(30);
    QCOMPARE(data->scrollback().size(), 0);
    QCOMPARE(screen.screenText().first(), QString::fromLatin1(text));
    // All 25 characters fit on one row at width 30, so the cursor ends at x 25.
    QCOMPARE(screen.currentCursor()->x(), 25);
}

void TestScreen::heightChange()
{
    Screen screen;
    screen.setWidth(10);
    screen.setHeight(10);
    // The cursor ends on row 1, and rows 2 to 9 are empty.
    screen.readData("a\r\nb");
    // Empty rows below the cursor go first: nothing reaches the scrollback.
    screen.setHeight(3);
    QCOMPARE(screen.currentScreenData()->scrollback().size(), 0);
    QCOMPARE(screen.screenText(), (QStringList{"a", "b", ""}));

    // Two more lines on a 3-row screen scroll a into the scrollback.
    screen.readData("\r\nc\r\nd");
    QCOMPARE(screen.screenText(), (QStringList{"b", "c", "d"}));
    QCOMPARE(screen.currentScreenData()->scrollback().size(), 1);

    // Growing takes lines back from the scrollback before adding empty ones.
    screen.setHeight(6);
    QCOMPARE(screen.screenText(), (QStringList{"a", "b", "c", "d", "", ""}));
    // The cursor stays on d, which is now row 3 because a and b sit above it again.
    QCOMPARE(screen.currentCursor()->y(), 3);
    QCOMPARE(screen.currentScreenData()->scrollback().size(), 0);
}

void TestScreen::scrollbackKeepsNewest500()
{
    Screen screen;
    screen.setHeight(25);
    screen.readData(lines(1, 600));
    const ScreenData* data = screen.currentScreenData();
    QCOMPARE(data->scrollback().size(), 500);
    QCOMPARE(screen.contentHeight(), 525);
    QCOMPARE(data->contentLine(0).text().trimmed(), QStringLiteral("76"));
    QCOMPARE(data->contentLine(499).text().trimmed(), QStringLiteral("575"));
    QCOMPARE(screen.screenText().first(), QStringLiteral("576"));
    QCOMPARE(screen.screenText().last(), QStringLiteral("600"));
}

void TestScreen::alternateBufferKeepsNormalScrollback()
{
    Screen screen;
    screen.setHeight(5);
    // Eight rows on five lines put rows 1 to 3 in the scrollback.
    screen.readData(lines(1, 8));
    const QStringList normal = screen.screenText();
    QCOMPARE(screen.contentHeight(), 8);

    QSignalSpy heightChanged(&screen, &Screen::contentHeightChanged);
    // This switches to the alternate buffer, clears it and writes 22 rows, far more than its five
    // lines hold.
    screen.readData("\x1b[?1049h\x1b[H\x1b[2Jfull screen\r\n" + lines(20, 40));
    QVERIFY(screen.isAlternateScreenBuffer());
    QVERIFY(heightChanged.count() >= 1);
    // The alternate buffer keeps no history.
    QCOMPARE(screen.contentHeight(), 5);
    QCOMPARE(screen.screenText().last(), QStringLiteral("40"));

    // Leaving the alternate buffer brings back the normal rows and their three scrollback lines
    // unchanged.
    screen.readData("\x1b[?1049l");
    QVERIFY(!screen.isAlternateScreenBuffer());
    QCOMPARE(screen.screenText(), normal);
    QCOMPARE(screen.contentHeight(), 8);
    QCOMPARE(screen.currentScreenData()->contentLine(0).text().trimmed(), QStringLiteral("1"));

    // A second switch starts from a clean alternate buffer.
    screen.readData("\x1b[?1049h");
    QCOMPARE(trimmedTail(screen.screenText()), QStringList());
}

void TestScreen::sizeLimits()
{
    Screen screen;
    QCOMPARE(screen.width(), 80);
    QCOMPARE(screen.height(), 25);
    QSignalSpy aboutToChange(&screen, &Screen::widthAboutToChange);
    QSignalSpy widthChanged(&screen, &Screen::widthChanged);
    // The width is clamped to at least 1, and widthAboutToChange carries the clamped value.
    screen.setWidth(0);
    QCOMPARE(screen.width(), 1);
    QCOMPARE(aboutToChange.count(), 1);
    QCOMPARE(aboutToChange.first().first().toInt(), 1);
    QCOMPARE(widthChanged.count(), 1);
    // -3 clamps to 1, which is already the width, so widthChanged does not fire again.
    screen.setWidth(-3);
    QCOMPARE(widthChanged.count(), 1);
    screen.setHeight(0);
    QCOMPARE(screen.height(), 1);
    screen.setWidth(100000000);
    QCOMPARE(screen.width(), 2000);
    screen.setWidth(1);

    // On a single cell every write lands on the same spot. The position 5;5 is clamped to that
    // cell, X is all that stays, and the cursor remains on column 0.
    screen.readData("abc\r\nd\x1b[5;5HX");
    QCOMPARE(screen.screenText(), QStringList{"X"});
    QCOMPARE(screen.currentCursor()->x(), 0);
}

void TestScreen::tabStops_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("x");

    // Stops stand every 8 columns by default; each row gives the column where the cursor ends.
    QTest::newRow("tab at column 0") << 80 << QByteArray("\t") << 8;
    // abc leaves the cursor at 3, and the two tabs move it to 8 and then to 16.
    QTest::newRow("two tabs") << 80 << QByteArray("abc\t\t") << 16;
    // ESC [9G puts the cursor on column 8, which is itself a stop, and the tab still moves on to
    // 16.
    QTest::newRow("tab at column 8") << 80 << QByteArray("\x1b[9G\t") << 16;
    // With every stop cleared, or past the last stop at 72, a tab goes to the last column, 79.
    QTest::newRow("all stops cleared") << 80 << QByteArray("\x1b[3g\t") << 79;
    QTest::newRow("beyond the last stop") << 80 << QByteArray("\x1b[75G\t") << 79;
}

void TestScreen::tabStops()
{
    QFETCH(int, width);
    QFETCH(QByteArray, input);
    QFETCH(int, x);
    Screen screen;
    screen.setWidth(width);
    screen.readData(input);
    QCOMPARE(screen.currentCursor()->x(), x);
}

void TestScreen::wideningAddsTabStops()
{
    // Growing the screen adds the default stops on the new columns only.
    Screen narrow;
    narrow.setWidth(20);
    // This clears all stops, sets one at column 4 with ESC H, and returns to column 0.
    narrow.readData("\x1b[3g\x1b[5G\x1bH\r");
    narrow.setWidth(40);
    narrow.readData("\t");
    // The stop at 4 is kept and the old defaults are not restored. The next tab therefore skips
    // columns 8 and 16 and lands on 24, the first default stop among the new columns 20 to 39.
    QCOMPARE(narrow.currentCursor()->x(), 4);
    narrow.readData("\t");
    QCOMPARE(narrow.currentCursor()->x(), 24);
}

void TestScreen::textSegments()
{
    Screen screen;
    screen.setWidth(20);
    screen.setHeight(3);
    QSignalSpy created(&screen, &Screen::textCreated);
    QSignalSpy cursorCreated(&screen, &Screen::cursorCreated);
    // ab is in the default colour, cd in red, then three plain blanks and two blanks on a blue
    // background.
    screen.readData("ab\x1b[31mcd\x1b[m   \x1b[44m  \x1b[m");
    screen.dispatchChanges();
    QCOMPARE(cursorCreated.count(), 1);

    QVector<Text*> visible = screen.visibleTextSegments();
    QCOMPARE(visible.size(), 3);
    QCOMPARE(visible[0]->text(), QStringLiteral("ab"));
    // index is the starting column: cd starts at 2, and the blue blanks start at 7, after cd and
    // three spaces.
    QCOMPARE(visible[0]->index(), 0);
    QCOMPARE(visible[1]->text(), QStringLiteral("cd"));
    QCOMPARE(visible[1]->index(), 2);
    QCOMPARE(visible[1]->foregroundColor(), QColor(194, 54, 33));
    // Blank cells draw nothing unless they carry a background.
    QCOMPARE(visible[2]->text(), QStringLiteral("  "));
    QCOMPARE(visible[2]->index(), 7);
    QCOMPARE(visible[2]->backgroundColor(), QColor(63, 84, 255));
    QCOMPARE(created.count(), 3);

    // Runs that vanish hand their segments back; new runs reuse them.
    screen.readData("\r\x1b[2Kxyz");
    screen.dispatchChanges();
    visible = screen.visibleTextSegments();
    QCOMPARE(visible.size(), 1);
    QCOMPARE(visible[0]->text(), QStringLiteral("xyz"));
    QCOMPARE(created.count(), 3);

    // Scrolling moves the segments to the new content lines.
    screen.readData("\r\n\r\n\r\nlast");
    screen.dispatchChanges();
    visible = screen.visibleTextSegments();
    QCOMPARE(visible.size(), 1);
    QCOMPARE(visible[0]->text(), QStringLiteral("last"));
    QCOMPARE(visible[0]->line(), screen.contentHeight() - 1);
    QCOMPARE(screen.currentCursor()->y(), 2);
}

void TestScreen::segmentColours_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QColor>("foreground");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");

    // Plain text takes the default colours, which the other rows are compared against.
    QTest::newRow("default") << QByteArray("X") << QColor(178, 178, 178) << QColor(0, 0, 0)
                             << false << false;
    QTest::newRow("bold uses the light colour")
        << QByteArray("\x1b[1;31mX") << QColor(252, 57, 31) << QColor(0, 0, 0) << true << false;
    // Inverse makes green the background and the default background the foreground.
    QTest::newRow("inverse swaps") << QByteArray("\x1b[7;32mX") << QColor(0, 0, 0)
                                   << QColor(37, 188, 36) << false << false;
    // 38;2 sets the foreground from red, green and blue values, 48;5;231 sets the background from
    // the 256-colour table, and 4 turns on underline.
    QTest::newRow("direct colours") << QByteArray("\x1b[38;2;10;20;30;48;5;231;4mX")
                                    << QColor(10, 20, 30) << QColor(255, 255, 255) << false
                                    << true;
    // Screen-wide reverse video swaps the default foreground and background.
    QTest::newRow("DECSCNM swaps the defaults") << QByteArray("\x1b[?5hX")
                                                << QColor(0, 0, 0) << QColor(178, 178, 178)
                                                << false << false;
}

void TestScreen::segmentColours()
{
    QFETCH(QByteArray, input);
    QFETCH(QColor, foreground);
    QFETCH(QColor, background);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    Screen screen;
    screen.readData(input);
    screen.dispatchChanges();
    const QVector<Text*> visible = screen.visibleTextSegments();
    QCOMPARE(visible.size(), 1);
    QCOMPARE(visible[0]->text(), QStringLiteral("X"));
    QCOMPARE(visible[0]->foregroundColor(), foreground);
    QCOMPARE(visible[0]->backgroundColor(), background);
    QCOMPARE(visible[0]->bold(), bold);
    QCOMPARE(visible[0]->underline(), underline);
}

void TestScreen::viewIntoScrollback()
{
    Screen screen;
    screen.setWidth(10);
    screen.setHeight(5);
    screen.readData(lines(1, 40));
    // Each entry is a content line number, a colon and the text, taken after a dispatch.
    auto shownLines = [&]() {
        screen.dispatchChanges();
        QStringList shown;
        for (Text* text : screen.visibleTextSegments())
            shown.append(QStringLiteral("%1:%2").arg(text->line()).arg(text->text()));
        return shown;
    };
    QCOMPARE(shownLines(), (QStringList{"35:36", "36:37", "37:38", "38:39", "39:40"}));

    // Scrolled back, the view stays where it is while output arrives.
    screen.ensureVisiblePages(10);
    QCOMPARE(shownLines(), (QStringList{"10:11", "11:12", "12:13", "13:14", "14:15"}));
    // New output adds a content line, but the view does not move.
    screen.readData("\r\n41");
    QCOMPARE(shownLines(), (QStringList{"10:11", "11:12", "12:13", "13:14", "14:15"}));

    // Back at the end it follows the output again.
    screen.ensureVisiblePages(screen.contentHeight());
    screen.readData("\r\n42");
    QCOMPARE(shownLines(), (QStringList{"37:38", "38:39", "39:40", "40:41", "41:42"}));
}

void TestScreen::dispatchCoalescesBursts()
{
    Screen screen;
    // dispatchChanges is not called here, so the dispatch must come on its own after readData.
    QSignalSpy dispatched(&screen, &Screen::dispatchTextSegmentChanges);
    screen.readData("one");
    QVERIFY(dispatched.wait(1000));
    QCOMPARE(dispatched.count(), 1);
    QCOMPARE(screen.visibleTextSegments().value(0)->text(), QStringLiteral("one"));

    // A steady stream every 2 ms: drawn during the burst, but far less often than written.
    dispatched.clear();
    QElapsedTimer burst;
    burst.start();
    qint64 lastDispatch = -1;
    connect(&screen, &Screen::dispatchTextSegmentChanges, this,
            [&burst, &lastDispatch] { lastDispatch = burst.nsecsElapsed(); });
    int writes = 0;
    qint64 lastWrite = 0;
    // This makes about 100 one-character writes, 2 ms apart, over 200 ms.
    while (burst.elapsed() < 200) {
        screen.readData("x");
        lastWrite = burst.nsecsElapsed();
        ++writes;
        QTest::qWait(2);
    }
    const int duringBurst = dispatched.count();
    // The end of the burst is drawn as well (by a dispatch after the last write, which on a
    // loaded machine may already have come).
    QTRY_VERIFY(lastDispatch > lastWrite);
    // At least two dispatches during the burst shows that drawing does not wait for output to
    // stop; fewer than half the writes shows that bursts are merged.
    QVERIFY2(duringBurst >= 2, qPrintable(QString::number(duringBurst)));
    QVERIFY2(duringBurst < writes / 2,
             qPrintable(QStringLiteral("%1 of %2").arg(duringBurst).arg(writes)));
}

void TestScreen::selectionText()
{
    Screen screen;
    screen.setWidth(10);
    screen.setHeight(4);
    // Row 2 holds 0123456789, and abc wraps onto row 3.
    screen.readData("first line\r\nsecond\r\n0123456789abc");
    Selection* selection = screen.selection();
    QVERIFY(selection->text().isEmpty());

    // The arguments are start column and row, then end column and row, with both ends included.
    // Columns 6 to 9 of row 0 give line, and columns 0 to 2 of row 1 give sec.
    selection->set(6, 0, 2, 1);
    QCOMPARE(selection->text(), QStringLiteral("line\nsec"));
    // Ends given backwards are the same selection.
    selection->set(2, 1, 6, 0);
    QCOMPARE(selection->text(), QStringLiteral("line\nsec"));
    // A wrapped line is copied as one line.
    selection->set(0, 2, 9, 3);
    // End column 9 lies past abc; the copy stops where the text ends.
    QCOMPARE(selection->text(), QStringLiteral("0123456789abc"));
}

void TestScreen::selectionKeptWhileItsContentStays()
{
    Screen screen;
    screen.setWidth(10);
    screen.setHeight(3);
    screen.readData("aaa\r\nbbb\r\nccc");
    Selection* selection = screen.selection();
    // This selects bbb, columns 0 to 2 of row 1.
    selection->set(0, 1, 2, 1);
    screen.dispatchChanges();
    // The spy is attached after the first dispatch, so it counts only later changes.
    QSignalSpy enableChanged(selection, &Selection::enableChanged);

    // A change on another line keeps it.
    screen.readData("\x1b[3;1Hzzz");
    screen.dispatchChanges();
    // Output that scrolls the selected line up the screen and then into the scrollback keeps
    // it too.
    screen.readData("\r\nddd");
    screen.dispatchChanges();
    QVERIFY(selection->enable());
    screen.readData("\r\neee");
    screen.dispatchChanges();
    QCOMPARE(screen.currentScreenData()->scrollback().size(), 2);
    // Clearing the screen leaves the scrollback, and the selection with it.
    screen.readData("\x1b[2J\x1b[HX");
    screen.dispatchChanges();

    QVERIFY(selection->enable());
    QCOMPARE(selection->text(), QStringLiteral("bbb"));
    // The selection never switched off, not even briefly.
    QCOMPARE(enableChanged.count(), 0);
}

void TestScreen::selectionEndsWhenItsContentChanges()
{
    Screen screen;
    screen.setWidth(10);
    screen.setHeight(4);
    screen.readData("aaa\r\nbbb\r\nccc");
    Selection* selection = screen.selection();
    selection->set(0, 1, 2, 1);
    screen.dispatchChanges();
    QSignalSpy enableChanged(selection, &Selection::enableChanged);
    // ESC [2;2H moves to column 1 of the selected row 1, and X replaces its middle b.
    screen.readData("\x1b[2;2HX");
    screen.dispatchChanges();
    QVERIFY(!selection->enable());
    QCOMPARE(enableChanged.count(), 1);
}

void TestScreen::doubleClickSelectsWord()
{
    Screen screen;
    screen.setWidth(40);
    screen.readData("git log --oneline (origin/main)");
    // Column 10 falls inside --oneline, and the dashes count as part of the word.
    screen.doubleClicked(10, 0);
    QVERIFY(screen.selection()->enable());
    QCOMPARE(screen.selection()->text(), QStringLiteral("--oneline"));
    // Column 20 is inside origin/main: the slash is kept and the parentheses are not.
    screen.doubleClicked(20, 0);
    QCOMPARE(screen.selection()->text(), QStringLiteral("origin/main"));
}

void TestScreen::eraseScrollback()
{
    Screen screen;
    screen.setHeight(5);
    // Eight rows on five lines put three rows in the scrollback.
    screen.readData(lines(1, 8));
    QCOMPARE(screen.currentScreenData()->scrollback().size(), 3);
    screen.selection()->set(0, 0, 0, 0);
    // A full reset clears the screen and leaves the history.
    screen.readData("\x1b" "c");
    QCOMPARE(trimmedTail(screen.screenText()), QStringList());
    QCOMPARE(screen.currentScreenData()->scrollback().size(), 3);
    // The selection set before the reset stays on.
    QVERIFY(screen.selection()->enable());

    // What "clear" sends: home, erase the screen, erase the scrollback.
    screen.readData(lines(9, 10) + "\x1b[H\x1b[2J\x1b[3J");
    screen.dispatchChanges();
    // ESC [3J empties the scrollback, the content height falls back to the five screen rows, and
    // the selection ends with it.
    QCOMPARE(screen.currentScreenData()->scrollback().size(), 0);
    QCOMPARE(screen.contentHeight(), 5);
    QCOMPARE(trimmedTail(screen.screenText()), QStringList());
    QVERIFY(!screen.selection()->enable());
    // In the alternate buffer it leaves the normal buffer's history alone.
    screen.readData(lines(1, 8) + "\x1b[?1049h\x1b[3J\x1b[?1049l");
    // The normal buffer keeps rows 1 to 3 in its scrollback after the switch back.
    QCOMPARE(screen.currentScreenData()->scrollback().size(), 3);
}

void TestScreen::markedAndWideCharactersThroughRewrapAndCopy()
{
    Screen screen;
    screen.setWidth(10);
    screen.setHeight(4);
    // "café" with a combining acute, a rocket two cells wide: ten cells in all.
    const QString text = QString::fromUtf8("cafe\xcc\x81 \xf0\x9f\x9a\x80 ok");
    screen.readData(text.toUtf8());
    // The tenth cell is the last column, so the cursor stays at 9 instead of wrapping.
    QCOMPARE(screen.currentCursor()->x(), 9);
    screen.dispatchChanges();
    QCOMPARE(screen.visibleTextSegments().size(), 1);
    // The combining mark stays with its base character in the segment text.
    QCOMPARE(screen.visibleTextSegments().first()->text(), text);
    // The text holds characters outside Latin-1, so latin is false.
    QVERIFY(!screen.visibleTextSegments().first()->latin());
    screen.selection()->set(0, 0, 9, 0);
    // Copying all ten cells gives back the input unchanged, combining mark included.
    QCOMPARE(screen.selection()->text(), text);

    // At width 4 the ten cells rewrap into three rows, and the two-cell character stays whole on
    // the second row.
    screen.setWidth(4);
    QCOMPARE(trimmedTail(screen.screenText()),
             QStringList({QString::fromUtf8("cafe\xcc\x81"), QString::fromUtf8(" \xf0\x9f\x9a\x80"),
                          QStringLiteral("ok")}));
    // Selecting from the start of the first row to column 3 of the third copies the wrapped line
    // whole, without newlines.
    screen.selection()->set(0, 0, 3, 2);
    QCOMPARE(screen.selection()->text(), text);
    // Column 3 holds the accented letter, and double-clicking it takes the whole word with its
    // mark.
    screen.doubleClicked(3, 0);
    QCOMPARE(screen.selection()->text(), QString::fromUtf8("cafe\xcc\x81"));
}

QTEST_GUILESS_MAIN(TestScreen)
#include "tst_screen.moc"
