/*
 * Drives a Screen with byte streams and checks what it ends up showing: the row text and cursor
 * position, the style of the last printed cell, the window title, mode flags and signals, and
 * whether abusive input leaves it usable. The helper feed builds a Screen of a given size, passes
 * it the input through readData, and returns the rows and cursor. Each data function lists cases
 * that its test slot runs. screenContents and styles try every chunk size, title tries about
 * forty, and modes drives one Screen through toggles whose order each check depends on. Expected
 * rows are written without trailing blanks or trailing empty rows, and padded before comparing.
 */
#include "block.h"
#include "colorpalette.h"
#include "cursor.h"
#include "screen.h"
#include "screendata.h"

#include <QtTest>

// Every case is fed whole and then in chunks of every size, so that a sequence or a UTF-8
// character split anywhere must give the same screen.
class TestParser : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives input bytes, the expected rows without trailing blanks and the expected
    // 0-based cursor column and row on a 20 by 5 screen.
    void screenContents_data();
    void screenContents();
    void styles_data();
    // Checks the flags and colours stored in the cell just left of the cursor, which each input
    // makes the final 'X'.
    void styles();
    void title_data();
    // Checks Screen::title() after OSC strings and that none of their text reaches the screen.
    void title();
    // Not data-driven: one Screen is toggled in sequence, so each check depends on the ones before
    // it.
    void modes();
    void hostileInput_data();
    // Feeds one abusive input whole, then checks that the parser recovers and the cursor stays on
    // the screen.
    void hostileInput();

private:
    // Result of one feed() run: the text of every screen row plus the cursor column and row, all
    // 0-based.
    struct Fed
    {
        QStringList lines;
        int x;
        int y;
    };
    // A chunkSize of 0 or less delivers the input in a single readData call. A positive size
    // splits it into pieces of that many bytes, with a shorter last piece.
    static Fed feed(const QByteArray& input, int chunkSize, int width = 20, int height = 5);
};

namespace {

// Takes the list by value and appends empty strings until it has `height` rows, so data rows can
// leave out the blank rows at the bottom. A list already that long is returned unchanged.
QStringList padded(QStringList lines, int height)
{
    while (lines.size() < height)
        lines.append(QString());
    return lines;
}

// Builds "1\r\n2\r\n…" up to `count` with no CR LF after the last number. For 5 this fills a 5-row
// screen exactly and leaves the cursor on row 4, column 1, without scrolling.
QByteArray numberedLines(int count)
{
    QByteArray result;
    for (int i = 1; i <= count; ++i)
        result += QByteArray::number(i) + (i < count ? "\r\n" : "");
    return result;
}

} // namespace

TestParser::Fed TestParser::feed(const QByteArray& input, int chunkSize, int width, int height)
{
    Screen screen;
    screen.setWidth(width);
    screen.setHeight(height);
    // Zero is the whole-input case. screenContents starts its chunk loop at 0 for this reason.
    if (chunkSize <= 0) {
        screen.readData(input);
    } else {
        // Chunks of 1 deliver byte by byte, which splits every escape sequence and every
        // multi-byte UTF-8 character at every position.
        for (int i = 0; i < input.size(); i += chunkSize)
            screen.readData(input.mid(i, chunkSize));
    }
    // The cursor is read after all chunks, so any pending wrap shows up as the cursor still
    // sitting on the last column.
    return {screen.screenText(), screen.currentCursor()->x(), screen.currentCursor()->y()};
}

void TestParser::screenContents_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    // Exactly as long as the screen width, so printing it fills row 0 to its last column.
    const QString twenty = QStringLiteral("abcdefghijklmnopqrst");
    QTest::newRow("plain text") << QByteArray("hello") << QStringList{"hello"} << 5 << 0;
    QTest::newRow("CR LF") << QByteArray("ab\r\ncd") << QStringList{"ab", "cd"} << 2 << 1;
    // A bare LF only moves down: "cd" starts at column 2, where "ab" left the cursor.
    QTest::newRow("LF keeps the column") << QByteArray("ab\ncd") << QStringList{"ab", "  cd"}
                                         << 4 << 1;
    QTest::newRow("VT and FF feed lines") << QByteArray("a\x0b" "b\x0c" "c")
                                          << QStringList{"a", " b", "  c"} << 3 << 2;
    QTest::newRow("wraps at the width")
        << (twenty + "uvw").toUtf8() << QStringList{twenty, "uvw"} << 3 << 1;
    // After the 20th character the cursor stays at column 19 and does not move to row 1 until
    // another character is printed.
    QTest::newRow("last column leaves the wrap pending")
        << twenty.toUtf8() << QStringList{twenty} << 19 << 0;
    QTest::newRow("CR cancels the pending wrap")
        << (twenty + "\rZ").toUtf8() << QStringList{"Zbcdefghijklmnopqrst"} << 1 << 0;
    // BS leaves the pending wrap and steps back from column 19 to 18, so X overwrites 's' and the
    // cursor ends at 19.
    QTest::newRow("BS from the pending wrap goes to the column before the last")
        << (twenty + "\bX").toUtf8() << QStringList{"abcdefghijklmnopqrXt"} << 19 << 0;
    // With autowrap off, X lands on column 19 and Y then overwrites it there instead of wrapping.
    QTest::newRow("ESC [?7l overwrites the last column")
        << ("\x1b[?7l" + twenty + "XY").toUtf8() << QStringList{"abcdefghijklmnopqrsY"} << 19
        << 0;
    QTest::newRow("BS") << QByteArray("abc\bX") << QStringList{"abX"} << 3 << 0;
    QTest::newRow("BS at column 0") << QByteArray("\bX") << QStringList{"X"} << 1 << 0;
    QTest::newRow("HT") << QByteArray("a\tb") << QStringList{"a       b"} << 9 << 0;
    // Default stops are every 8 columns: the tabs go to 8, then 16, then stop at the last column
    // 19.
    QTest::newRow("HT past the last stop") << QByteArray("\t\t\tX")
                                           << QStringList{"                   X"} << 19 << 0;
    QTest::newRow("ESC [3g clears all stops") << QByteArray("\x1b[3g\tX")
                                              << QStringList{"                   X"} << 19 << 0;
    // Clears all stops, moves to column 4, sets a stop there with ESC H, returns with CR, and the
    // tab now reaches column 4.
    QTest::newRow("ESC H sets a stop") << QByteArray("\x1b[3g\x1b[1;5H\x1bH\r\tX")
                                       << QStringList{"    X"} << 5 << 0;
    // Removes the stop at column 8, so the tab from column 0 skips to 16.
    QTest::newRow("ESC [g removes one stop") << QByteArray("\x1b[1;9H\x1b[g\r\tX")
                                             << QStringList{"                X"} << 17 << 0;
    QTest::newRow("ESC [3;5H") << QByteArray("\x1b[3;5HX") << QStringList{"", "", "    X"} << 5
                               << 2;
    // Parameters are 1-based row and column; the screen uses 0-based ones: 5;10 becomes row 4,
    // column 9.
    QTest::newRow("ESC [5;10H is line 4, column 9")
        << QByteArray("\x1b[5;10HX") << QStringList{"", "", "", "", "         X"} << 10 << 4;
    QTest::newRow("ESC [3H") << QByteArray("abc\x1b[3HX") << QStringList{"abc", "", "X"} << 1
                             << 2;
    QTest::newRow("ESC [H homes") << QByteArray("abc\r\nd\x1b[HX") << QStringList{"Xbc", "d"}
                                  << 1 << 0;
    QTest::newRow("ESC [;2f") << QByteArray("abc\x1b[;2fX") << QStringList{"aXc"} << 2 << 0;
    // Both coordinates past the screen clamp to the last row 4 and last column 19.
    QTest::newRow("CUP clamps") << QByteArray("\x1b[99;99HX")
                                << QStringList{"", "", "", "", "                   X"} << 19
                                << 4;
    // From (3,3): up 2 to row 1, right 3 to column 6, down 1 to row 2, left 2 to column 4. X lands
    // there and leaves the cursor at 5.
    QTest::newRow("CUU CUF CUD CUB") << QByteArray("\x1b[4;4H\x1b[2A\x1b[3C\x1b[B\x1b[2DX")
                                     << QStringList{"", "", "    X"} << 5 << 2;
    QTest::newRow("CUB 0 counts as 1") << QByteArray("abc\x1b[0DX") << QStringList{"abX"} << 3
                                       << 0;
    QTest::newRow("CUU stops at the top") << QByteArray("\x1b[2;1H\x1b[9AX") << QStringList{"X"}
                                          << 1 << 0;
    QTest::newRow("CHA") << QByteArray("abc\x1b[2GX") << QStringList{"aXc"} << 2 << 0;
    QTest::newRow("VPA") << QByteArray("ab\x1b[4dX") << QStringList{"ab", "", "", "  X"} << 3
                         << 3;
    // VPA with no parameter goes to row 0 and keeps column 2.
    QTest::newRow("VPA without parameter") << QByteArray("\r\nab\x1b[dX") << QStringList{"  X", "ab"}
                                           << 3 << 0;

    // Three filled rows, with the cursor then placed on row 1, column 2, for the erase cases
    // below.
    const QByteArray block = "1111\r\n2222\r\n3333\x1b[2;3H";
    QTest::newRow("ESC [J") << block + "\x1b[J" << QStringList{"1111", "22"} << 2 << 1;
    QTest::newRow("ESC [0J") << block + "\x1b[0J" << QStringList{"1111", "22"} << 2 << 1;
    // Mode 1 erases from the start of the screen through the cursor cell, so row 1 keeps only its
    // 4th character.
    QTest::newRow("ESC [1J") << block + "\x1b[1J" << QStringList{"", "   2", "3333"} << 2 << 1;
    QTest::newRow("ESC [2J") << block + "\x1b[2J" << QStringList{} << 2 << 1;
    QTest::newRow("ESC [9J is ignored") << block + "\x1b[9J"
                                        << QStringList{"1111", "2222", "3333"} << 2 << 1;
    QTest::newRow("ESC [K") << block + "\x1b[K" << QStringList{"1111", "22", "3333"} << 2 << 1;
    QTest::newRow("ESC [1K") << block + "\x1b[1K" << QStringList{"1111", "   2", "3333"} << 2
                             << 1;
    QTest::newRow("ESC [2K") << block + "\x1b[2K" << QStringList{"1111", "", "3333"} << 2 << 1;
    QTest::newRow("ICH") << QByteArray("abcdef\x1b[1;3H\x1b[2@") << QStringList{"ab  cdef"} << 2
                         << 0;
    // Inserting 3 blanks on a full row pushes the last three characters, "rst", past the right
    // edge.
    QTest::newRow("ICH pushes off the edge")
        << (twenty + "\x1b[1;1H\x1b[3@").toUtf8() << QStringList{"   abcdefghijklmnopq"} << 0
        << 0;
    QTest::newRow("DCH") << QByteArray("abcdef\x1b[1;2H\x1b[2P") << QStringList{"adef"} << 1
                         << 0;
    // Inserting a line also moves the cursor to column 0 of the same row, as the expected x of 0
    // shows.
    QTest::newRow("IL at the cursor row")
        << numberedLines(5) + "\x1b[2;3H\x1b[L" << QStringList{"1", "", "2", "3", "4"} << 0 << 1;
    QTest::newRow("DL at the cursor row")
        << numberedLines(5) + "\x1b[2;3H\x1b[2M" << QStringList{"1", "4", "5"} << 0 << 1;
    // The region is rows 1 to 3. The inserted blank row pushes "4" out of the region, while "5"
    // below it stays.
    QTest::newRow("IL inside a region")
        << numberedLines(5) + "\x1b[2;4r\x1b[3;1H\x1b[L" << QStringList{"1", "2", "", "3", "5"}
        << 0 << 2;
    // The cursor on row 4 is below the region that ends on row 2, so IL does nothing.
    QTest::newRow("IL outside the region does nothing")
        << numberedLines(5) + "\x1b[2;3r\x1b[5;1H\x1b[L" << QStringList{"1", "2", "3", "4", "5"}
        << 0 << 4;
    // LF on the region bottom scrolls only rows 1 to 3: "2" is lost, and rows 0 and 4 stay.
    QTest::newRow("LF scrolls the region")
        << numberedLines(5) + "\x1b[2;4r\x1b[4;1H\nX" << QStringList{"1", "3", "4", "X", "5"}
        << 1 << 3;
    // Below a region, LF moves down to the last screen row and then stops without scrolling
    // anything.
    QTest::newRow("LF below the region moves to the bottom")
        << QByteArray("\x1b[1;2r\x1b[4;1H\n\n\nX") << QStringList{"", "", "", "", "X"} << 1 << 4;
    // LF keeps column 1, so X lands at " X" once the whole screen has scrolled up by one row.
    QTest::newRow("LF at the bottom scrolls the screen")
        << numberedLines(5) + "\nX" << QStringList{"2", "3", "4", "5", " X"} << 2 << 4;
    QTest::newRow("IND scrolls at the bottom")
        << numberedLines(5) + "\x1b" "DX" << QStringList{"2", "3", "4", "5", " X"} << 2 << 4;
    QTest::newRow("NEL") << QByteArray("ab\x1b" "EX") << QStringList{"ab", "X"} << 1 << 1;
    // Reverse index on row 0 scrolls down and inserts a blank row above "1". The later rows stay
    // in the five-row result.
    QTest::newRow("RI at the top scrolls down")
        << numberedLines(3) + "\x1b[H\x1bMX" << QStringList{"X", "1", "2", "3"} << 1 << 0;
    QTest::newRow("RI inside the region")
        << numberedLines(5) + "\x1b[2;4r\x1b[2;1H\x1bMX"
        << QStringList{"1", "X", "2", "3", "5"} << 1 << 1;
    // Setting a region puts the cursor home at (0,0) and does not change the text.
    QTest::newRow("DECSTBM homes the cursor") << QByteArray("abc\x1b[2;4r") << QStringList{"abc"}
                                              << 0 << 0;
    // The region 4;2 is refused, so LF on the bottom row scrolls the whole screen.
    QTest::newRow("DECSTBM with top below bottom changes nothing")
        << numberedLines(5) + "\x1b[4;2r\x1b[5;1H\nX" << QStringList{"2", "3", "4", "5", "X"}
        << 1 << 4;
    // With origin mode on, row 1 means the region top, screen row 1. Row 9 clamps to the region
    // bottom, screen row 3.
    QTest::newRow("DECOM counts from the region")
        << QByteArray("\x1b[2;4r\x1b[?6h\x1b[1;1HX\x1b[9;1HY")
        << QStringList{"", "X", "", "Y"} << 1 << 3;
    QTest::newRow("DECSC and DECRC") << QByteArray("ab\x1b" "7\x1b[3;3Hxy\x1b" "8Z")
                                     << QStringList{"abZ", "", "  xy"} << 3 << 0;
    // Restoring without a save goes to the home position, so Z overwrites 'a'.
    QTest::newRow("DECRC without DECSC homes")
        << QByteArray("abc\x1b" "8Z") << QStringList{"Zbc"} << 1 << 0;
    QTest::newRow("1048 saves and restores")
        << QByteArray("ab\x1b[?1048h\x1b[3;3H\x1b[?1048lZ") << QStringList{"abZ"} << 3 << 0;
    // The alternate buffer starts blank, but the cursor keeps column 6 from the normal buffer.
    QTest::newRow("1049 shows the alternate buffer")
        << QByteArray("normal\x1b[?1049hALT") << QStringList{"      ALT"} << 9 << 0;
    QTest::newRow("1049 reset brings the normal buffer back")
        << QByteArray("normal\x1b[?1049hALT\x1b[?1049l") << QStringList{"normal"} << 6 << 0;
    // Mode 47 swaps buffers without restoring the cursor: A was written at column 6, so x stays 7
    // after the normal text returns.
    QTest::newRow("47 keeps the cursor")
        << QByteArray("normal\x1b[?47hA\x1b[?47l") << QStringList{"normal"} << 7 << 0;
    // DECALN fills all five rows with 'E' and homes the cursor. The region and cursor set before
    // it make no difference.
    QTest::newRow("DECALN") << QByteArray("\x1b[2;3r\x1b[3;3H\x1b#8")
                            << QStringList(QVector<QString>(5, QString(20, QLatin1Char('E'))).toList()) << 0 << 0;
    QTest::newRow("DECCOLM clears and homes") << QByteArray("abc\x1b[?3h") << QStringList{} << 0
                                              << 0;
    // In insert mode X and Y push "abc" right. After insert mode ends, Z overwrites 'a' at column
    // 2.
    QTest::newRow("insert mode") << QByteArray("abc\r\x1b[4hXY\x1b[4lZ") << QStringList{"XYZbc"}
                                 << 3 << 0;
    // While newline mode is on, LF also returns to column 0. After it is reset, "ef" starts at
    // column 2.
    QTest::newRow("newline mode") << QByteArray("\x1b[20hab\ncd\x1b[20l\nef")
                                  << QStringList{"ab", "cd", "  ef"} << 4 << 2;
    QTest::newRow("DEC special graphics") << QByteArray("\x1b(0lqk\x1b(Bq")
                                          << QStringList{"┌─┐q"} << 4 << 0;
    // ESC ) 0 puts the graphics set in G1. SO selects G1 for "qx" and SI goes back to G0.
    QTest::newRow("SO and SI switch G1 and G0")
        << QByteArray("\x1b)0a\x0eqx\x0fq") << QStringList{"a─│q"} << 4 << 0;
    QTest::newRow("German set") << QByteArray("\x1b(K[\\]{|}~@") << QStringList{"ÄÖÜäöüß§"}
                                << 8 << 0;
    QTest::newRow("British set") << QByteArray("\x1b(A#\x1b(B#") << QStringList{"£#"} << 2 << 0;
    QTest::newRow("unsupported set keeps the current one")
        << QByteArray("\x1b(%5q") << QStringList{"q"} << 1 << 0;
    // A 96-character designation consumes its final byte 'A', so neither it nor anything else
    // shows up as text.
    QTest::newRow("96-character set is read whole") << QByteArray("a\x1b-Ab")
                                                   << QStringList{"ab"} << 2 << 0;
    // ESC n and ESC o lock G2 and G3 in as the current set until SI selects G0 again.
    QTest::newRow("LS2 uses G2") << QByteArray("\x1b*0\x1bnq\x0fq") << QStringList{"─q"} << 2
                                 << 0;
    QTest::newRow("LS3 uses G3") << QByteArray("\x1b+0\x1boxq\x0fx")
                                 << QStringList{"│─x"} << 3 << 0;

    QTest::newRow("UTF-8") << QByteArray("h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80!")
                           << QStringList{QString::fromUtf8("hé € \xf0\x9f\x98\x80!")} << 8 << 0;
    QTest::newRow("wide characters take two cells")
        << QByteArray("a\xe4\xb8\xad\xe6\x96\x87" "b") << QStringList{"a中文b"} << 6 << 0;
    // Only column 19 is left, which cannot hold a two-cell character. The character goes to row 1,
    // columns 0 and 1, and row 0 keeps 19 digits.
    QTest::newRow("wide character at the last column moves to the next row")
        << QByteArray("1234567890123456789\xe4\xb8\xad")
        << QStringList{"1234567890123456789", "中"} << 2 << 1;
    // The wide character fills columns 18 and 19 and leaves a pending wrap, so X starts row 1.
    QTest::newRow("wide character filling the last two columns")
        << QByteArray("123456789012345678\xe4\xb8\xadX")
        << QStringList{"123456789012345678中", "X"} << 1 << 1;
    // BS steps back from column 4 onto the second half of the second wide character. x replaces
    // it, and its orphaned first half becomes a blank.
    QTest::newRow("narrow character over the second half")
        << QByteArray("\xe4\xb8\xad\xe6\x96\x87\x08x") << QStringList{"中 x"} << 4 << 0;
    QTest::newRow("narrow character over the first half")
        << QByteArray("\xe4\xb8\xad\rx") << QStringList{"x"} << 1 << 0;
    // Deleting the first half of a wide character leaves a blank in place of the second half, and
    // "ab" shifts left behind it.
    QTest::newRow("deleting half a wide character")
        << QByteArray("\xe4\xb8\xad" "ab\r\x1b[P") << QStringList{" ab"} << 0 << 0;
    // Each malformed UTF-8 sequence here becomes one U+FFFD replacement character that takes a
    // single cell.
    QTest::newRow("invalid lead byte") << QByteArray("a\xff" "b")
                                       << QStringList{QString::fromUtf8("a\xef\xbf\xbd" "b")}
                                       << 3 << 0;
    QTest::newRow("lone continuation byte")
        << QByteArray("a\x80" "b") << QStringList{QString::fromUtf8("a\xef\xbf\xbd" "b")} << 3
        << 0;
    QTest::newRow("truncated character before ASCII")
        << QByteArray("a\xe2\x82" "b") << QStringList{QString::fromUtf8("a\xef\xbf\xbd" "b")}
        << 3 << 0;
    // The truncated character becomes a replacement, and CR LF is then still executed as controls.
    QTest::newRow("truncated character before a control")
        << QByteArray("a\xe2\r\nb") << QStringList{QString::fromUtf8("a\xef\xbf\xbd"), "b"} << 1
        << 1;
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf")
                                    << QStringList{QString::fromUtf8("\xef\xbf\xbd")} << 1 << 0;
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80")
                                       << QStringList{QString::fromUtf8("\xef\xbf\xbd")} << 1
                                       << 0;
    // All six bytes of the form give a single replacement, not one per byte.
    QTest::newRow("six-byte form") << QByteArray("\xfc\x84\x80\x80\x80\x80" "a")
                                   << QStringList{QString::fromUtf8("\xef\xbf\xbd" "a")} << 2
                                   << 0;
    // A C1 control encoded in UTF-8 is neither shown nor acted on: no line break follows "a".
    QTest::newRow("UTF-8 C1 control is not shown") << QByteArray("a\xc2\x85" "b")
                                                   << QStringList{"ab"} << 2 << 0;
    QTest::newRow("DEL is not shown") << QByteArray("a\x7f" "b") << QStringList{"ab"} << 2 << 0;

    QTest::newRow("unhandled CSI is skipped") << QByteArray("a\x1b[5;3tb") << QStringList{"ab"}
                                              << 2 << 0;
    QTest::newRow("unhandled private mode") << QByteArray("a\x1b[?2004hb") << QStringList{"ab"}
                                            << 2 << 0;
    QTest::newRow("CSI with intermediate") << QByteArray("a\x1b[2 qb") << QStringList{"ab"} << 2
                                           << 0;
    // The intermediate '!' makes this a different sequence, so nothing is erased and "d" follows
    // "abc".
    QTest::newRow("CSI with intermediate is not the plain sequence")
        << QByteArray("abc\x1b[2!Jd") << QStringList{"abcd"} << 4 << 0;
    QTest::newRow("CAN cancels a sequence") << QByteArray("a\x1b[12\x18" "b")
                                            << QStringList{"ab"} << 2 << 0;
    // The second ESC drops the unfinished CSI and starts a new one, which moves right by 2.
    QTest::newRow("ESC restarts a sequence") << QByteArray("a\x1b[1\x1b[2Cb")
                                             << QStringList{"a  b"} << 4 << 0;
    // BS inside the CSI still runs, moving column 2 to 1, and the finished CSI then moves right to
    // column 2.
    QTest::newRow("C0 inside CSI runs") << QByteArray("ab\x1b[\b1Cx") << QStringList{"abx"} << 3
                                        << 0;
    QTest::newRow("OSC ended by BEL") << QByteArray("a\x1b]0;title\x07" "b")
                                      << QStringList{"ab"} << 2 << 0;
    QTest::newRow("OSC ended by ST") << QByteArray("a\x1b]2;title\x1b\\b") << QStringList{"ab"}
                                     << 2 << 0;
    // ESC ends the OSC, and the CSI that follows still runs, moving to column 2.
    QTest::newRow("OSC cut by another sequence")
        << QByteArray("a\x1b]2;title\x1b[3Gb") << QStringList{"a b"} << 3 << 0;
    QTest::newRow("DCS string is skipped") << QByteArray("a\x1bP1$qm\x1b\\b") << QStringList{"ab"}
                                           << 2 << 0;
    QTest::newRow("unknown ESC final") << QByteArray("a\x1b" "Vb") << QStringList{"ab"} << 2
                                       << 0;
    QTest::newRow("keypad modes") << QByteArray("a\x1b=\x1b>b") << QStringList{"ab"} << 2 << 0;
    QTest::newRow("unknown font size") << QByteArray("a\x1b#3b") << QStringList{"ab"} << 2 << 0;
    QTest::newRow("unhandled C0") << QByteArray("a\x01\x02\x1c" "b") << QStringList{"ab"} << 2
                                  << 0;
    QTest::newRow("ESC [6n is ignored") << QByteArray("a\x1b[6nb") << QStringList{"ab"} << 2
                                        << 0;

    // Sequences with a private marker that is not theirs change nothing.
    QTest::newRow("CSI ? u does not restore the cursor")
        << QByteArray("ab\x1b[s\x1b[3;3H\x1b[?uX") << QStringList{"ab", "", "  X"} << 3 << 2;
    // Private markers make these sequences do nothing: X is printed where the cursor already was.
    QTest::newRow("CSI > H does not move") << QByteArray("ab\x1b[>2;2HX") << QStringList{"abX"}
                                           << 3 << 0;
    QTest::newRow("CSI > c is answered, not printed")
        << QByteArray("ab\x1b[>cX\x1b[=cY") << QStringList{"abXY"} << 4 << 0;
    // Unlike the cases above, ED and EL with '?' still erase, as the row names say.
    QTest::newRow("CSI ? J erases like ED") << block + "\x1b[?J" << QStringList{"1111", "22"}
                                            << 2 << 1;
    QTest::newRow("CSI ? 2 K erases like EL") << block + "\x1b[?2K"
                                              << QStringList{"1111", "", "3333"} << 2 << 1;

    // Escape sequences with intermediate bytes are read to their final byte.
    QTest::newRow("ESC % G") << QByteArray("a\x1b%Gb") << QStringList{"ab"} << 2 << 0;
    QTest::newRow("ESC SP F") << QByteArray("a\x1b Fb") << QStringList{"ab"} << 2 << 0;
    QTest::newRow("ESC $ B") << QByteArray("a\x1b$Bb") << QStringList{"ab"} << 2 << 0;
    QTest::newRow("ESC $ ( C") << QByteArray("a\x1b$(Cb") << QStringList{"ab"} << 2 << 0;
    // CAN in the middle of ESC % ends the sequence, so "b" is printed as text.
    QTest::newRow("ESC with intermediate cut by CAN")
        << QByteArray("a\x1b%\x18" "b") << QStringList{"ab"} << 2 << 0;

    // Character widths.
    QTest::newRow("combining mark joins the character before")
        << QByteArray("e\xcc\x81x") << QStringList{QString::fromUtf8("e\xcc\x81x")} << 2 << 0;
    QTest::newRow("two combining marks")
        << QByteArray("a\xcc\x81\xcc\xa7|") << QStringList{QString::fromUtf8("a\xcc\x81\xcc\xa7|")}
        << 2 << 0;
    QTest::newRow("combining mark after a wide character")
        << QByteArray("\xe4\xb8\xad\xcc\x81x") << QStringList{QString::fromUtf8("中\xcc\x81x")}
        << 3 << 0;
    // The base character sits on column 19. The mark joins it without starting the pending wrap,
    // so Z is the character that wraps.
    QTest::newRow("combining mark on the last column keeps the wrap pending")
        << QByteArray("abcdefghijklmnopqrse\xcc\x81Z")
        << QStringList{QString::fromUtf8("abcdefghijklmnopqrse\xcc\x81"), "Z"} << 1 << 1;
    QTest::newRow("combining mark at the line start is dropped")
        << QByteArray("\xcc\x81x") << QStringList{"x"} << 1 << 0;
    // The mark joins 'x' and does not take a cell of its own, so "abc" is shifted only once, by
    // the 'x'.
    QTest::newRow("combining mark in insert mode shifts nothing")
        << QByteArray("abc\r\x1b[4hx\xcc\x81\x1b[4l")
        << QStringList{QString::fromUtf8("x\xcc\x81" "abc")} << 1 << 0;
    QTest::newRow("zero-width space joins too")
        << QByteArray("a\xe2\x80\x8b" "b") << QStringList{QString::fromUtf8("a\xe2\x80\x8b" "b")}
        << 2 << 0;
    QTest::newRow("emoji take two cells")
        << QByteArray("\xf0\x9f\x9a\x80\xe2\x9c\x85\xe2\x9c\xa8\xf0\x9f\x91\x8dx")
        << QStringList{QString::fromUtf8("\xf0\x9f\x9a\x80\xe2\x9c\x85\xe2\x9c\xa8\xf0\x9f\x91\x8dx")}
        << 9 << 0;
    QTest::newRow("variation selector keeps the width of its character")
        << QByteArray("\xe2\x9c\x94\xef\xb8\x8fx")
        << QStringList{QString::fromUtf8("\xe2\x9c\x94\xef\xb8\x8fx")} << 2 << 0;
    // wcwidth() counts the parts of a joined emoji one by one, and so do programs laying out
    // their text; tmux 3.3 draws the sequence in two cells, xterm as here.
    QTest::newRow("joined emoji count as their parts")
        << QByteArray("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x")
        << QStringList{QString::fromUtf8("\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9x")} << 5
        << 0;
    // Each full-width form takes two cells, so x ends at 2 + 2 + 1 = 5.
    QTest::newRow("full-width forms") << QByteArray("\xef\xbc\xa1\xef\xbd\x81x")
                                      << QStringList{QString::fromUtf8("Ａａx")}
                                      << 5 << 0;

    // HT does not end the pending wrap, so X still wraps to row 1.
    QTest::newRow("HT keeps the pending wrap")
        << (twenty + "\tX").toUtf8() << QStringList{twenty, "X"} << 1 << 1;

    // Scrolling regions.
    QTest::newRow("DECSTBM with the top only")
        << numberedLines(5) + "\x1b[2r\x1b[5;1H\nX" << QStringList{"1", "3", "4", "5", "X"}
        << 1 << 4;
    // A bottom past the screen is cut to row 5, so the region is rows 2 to 5 and LF on row 5
    // scrolls only those rows.
    QTest::newRow("DECSTBM with the bottom past the screen cuts it")
        << numberedLines(5) + "\x1b[2;99r\x1b[5;1H\nX" << QStringList{"1", "3", "4", "5", "X"}
        << 1 << 4;
    // An empty CSI r resets the region to the whole screen, so "1" scrolls away.
    QTest::newRow("DECSTBM without parameters resets")
        << numberedLines(5) + "\x1b[2;3r\x1b[r\x1b[5;1H\nX"
        << QStringList{"2", "3", "4", "5", "X"} << 1 << 4;
    // A refused region does not home the cursor: X and Y follow "abc" on row 0.
    QTest::newRow("refused DECSTBM leaves the cursor")
        << QByteArray("abc\x1b[4;2rX\x1b[3;3rY") << QStringList{"abcXY"} << 5 << 0;
    // The refused 5;5 keeps the earlier rows 2 to 4, so LF on row 3 scrolls only those rows.
    QTest::newRow("refused DECSTBM keeps the region")
        << numberedLines(5) + "\x1b[2;4r\x1b[4;1H\x1b[5;5r\nX"
        << QStringList{"1", "3", "4", "X", "5"} << 1 << 3;

    // xterm's cursor and editing sequences.
    QTest::newRow("ECH") << QByteArray("abcdef\x1b[1;2H\x1b[3X") << QStringList{"a   ef"} << 1
                         << 0;
    QTest::newRow("ECH erases one by default") << QByteArray("abc\x1b[1;2H\x1b[X")
                                               << QStringList{"a c"} << 1 << 0;
    // Erasing 99 characters from column 1 stops at the end of row 0 and leaves "def" alone.
    QTest::newRow("ECH stops at the line end")
        << QByteArray("abc\r\ndef\x1b[1;2H\x1b[99X") << QStringList{"a", "def"} << 1 << 0;
    // The content scrolls up by 2, and the cursor stays at (1,4), where numberedLines left it.
    QTest::newRow("SU") << numberedLines(5) + "\x1b[2S" << QStringList{"3", "4", "5"} << 1 << 4;
    QTest::newRow("SD") << numberedLines(5) + "\x1b[2T" << QStringList{"", "", "1", "2", "3"}
                        << 1 << 4;
    // The cursor is at (0,0) because DECSTBM homed it, and SU moves only the region rows 1 to 3.
    QTest::newRow("SU inside a region")
        << numberedLines(5) + "\x1b[2;4r\x1b[S" << QStringList{"1", "3", "4", "", "5"} << 0 << 0;
    QTest::newRow("SD inside a region")
        << numberedLines(5) + "\x1b[2;4r\x1b[T" << QStringList{"1", "", "2", "3", "5"} << 0 << 0;
    // With five parameters this CSI T does nothing: the text and cursor are unchanged.
    QTest::newRow("CSI T with five parameters is not SD")
        << numberedLines(5) + "\x1b[1;1;1;1;1T" << QStringList{"1", "2", "3", "4", "5"} << 1 << 4;
    QTest::newRow("HPA") << QByteArray("abc\x1b[2`X") << QStringList{"aXc"} << 2 << 0;
    QTest::newRow("HPR") << QByteArray("abc\x1b[1G\x1b[2aX") << QStringList{"abX"} << 3 << 0;
    QTest::newRow("VPR") << QByteArray("a\x1b[2eX") << QStringList{"a", "", " X"} << 2 << 2;
    QTest::newRow("CNL") << QByteArray("ab\x1b[2EX") << QStringList{"ab", "", "X"} << 1 << 2;
    // From row 2, column 4, moves up two rows to row 0 and returns to column 0.
    QTest::newRow("CPL") << QByteArray("\x1b[3;5H\x1b[2FX") << QStringList{"X"} << 1 << 0;
    QTest::newRow("CHT") << QByteArray("\x1b[2IX") << QStringList{"                X"} << 17
                         << 0;
    QTest::newRow("CHT from the pending wrap") << (twenty + "\x1b[IX").toUtf8()
                                               << QStringList{twenty, "X"} << 1 << 1;
    QTest::newRow("CBT") << QByteArray("\x1b[1;12H\x1b[ZX") << QStringList{"        X"} << 9
                         << 0;
    // Two stops back from column 19: first 16, then 8.
    QTest::newRow("CBT 2") << QByteArray("\x1b[1;20H\x1b[2ZX") << QStringList{"        X"} << 9
                           << 0;
    // No stop lies before column 4, so CBT goes to column 0.
    QTest::newRow("CBT before the first stop") << QByteArray("\x1b[1;5H\x1b[ZX")
                                               << QStringList{"X"} << 1 << 0;
    QTest::newRow("REP") << QByteArray("ab\x1b[3bc") << QStringList{"abbbbc"} << 6 << 0;
    // 'a' plus 21 'b's fill row 0 (a and 19 b) and leave "bb" on row 1, with the cursor at column
    // 2.
    QTest::newRow("REP wraps") << QByteArray("ab\x1b[20b")
                               << QStringList{"a" + QString(19, QLatin1Char('b')), "bb"} << 2
                               << 1;
    QTest::newRow("REP of a wide character")
        << QByteArray("\xe4\xb8\xad\x1b[2b") << QStringList{"中中中"} << 6 << 0;
    // REP repeats only a character printed just before it. After CR or another sequence it adds
    // nothing.
    QTest::newRow("REP after a control repeats nothing") << QByteArray("a\r\x1b[3b")
                                                         << QStringList{"a"} << 0 << 0;
    QTest::newRow("REP after a sequence repeats nothing")
        << QByteArray("a\x1b[m\x1b[3b") << QStringList{"a"} << 1 << 0;
    // 'a' plus 1001 'b's make 1002 characters, 50 full rows and 2 more, so after scrolling the
    // screen shows four full rows of 'b' and "bb".
    QTest::newRow("REP of a screenful and more")
        << QByteArray("ab\x1b[1000b")
        << QStringList(QVector<QString>(4, QString(20, QLatin1Char('b'))).toList()) + QStringList{"bb"}
        << 2 << 4;
    QTest::newRow("CSI s and CSI u") << QByteArray("ab\x1b[s\x1b[3;3Hxy\x1b[uZ")
                                     << QStringList{"abZ", "", "  xy"} << 3 << 0;
    // After all stops are cleared, DECST8C restores stops every 8 columns, so the tab reaches 8.
    QTest::newRow("DECST8C") << QByteArray("\x1b[3g\x1b[?5W\tX") << QStringList{"        X"}
                             << 9 << 0;
    // RIS clears the text and the region and ends insert mode. It also restores the tab stops
    // cleared before it, so the tab lands on 8.
    QTest::newRow("RIS") << QByteArray("\x1b[2;3r\x1b[4h\x1b[3gab\r\n\x1b" "c\tX")
                         << QStringList{"        X"} << 9 << 0;
    QTest::newRow("RIS leaves the alternate buffer and resets the sets")
        << QByteArray("normal\x1b[?1049h\x1b(0ALT\x1b" "cq") << QStringList{"q"} << 1 << 0;
    // After RIS, six lines on five rows scroll the whole screen, which shows the old region is
    // gone.
    QTest::newRow("RIS resets the region")
        << numberedLines(5) + "\x1b[2;4r\x1b" "c" + numberedLines(6)
        << QStringList{"2", "3", "4", "5", "6"} << 1 << 4;
    // DECSTR keeps "1"–"5" on screen but drops the region, so LF on row 4 scrolls all five rows.
    QTest::newRow("DECSTR resets the region and insert mode but keeps the text")
        << numberedLines(5) + "\x1b[2;3r\x1b[4h\x1b[!p\x1b[5;1H\nX"
        << QStringList{"2", "3", "4", "5", "X"} << 1 << 4;
}

void TestParser::screenContents()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, expected);
    QFETCH(int, x);
    QFETCH(int, y);
    // feed() returns one string per screen row, so the expected list is padded to the screen
    // height of 5.
    expected = padded(expected, 5);

    // Runs from 0, the whole input, up to the full length, so byte-by-byte delivery, chunk 1, is
    // tested too.
    for (int chunk = 0; chunk <= input.size(); ++chunk) {
        const Fed fed = feed(input, chunk);
        // The warning names the chunk size before QCOMPARE reports the mismatch and ends the test.
        if (fed.lines != expected || fed.x != x || fed.y != y) {
            qWarning() << "chunk size" << chunk << "gave" << fed.lines << fed.x << fed.y;
            QCOMPARE(fed.lines, expected);
            QCOMPARE(fed.x, x);
            QCOMPARE(fed.y, y);
        }
    }
}

void TestParser::styles_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("flags");
    QTest::addColumn<uint>("foreground");
    QTest::addColumn<uint>("background");

    // Colours set by SGR 30–37 and 40–47 are stored as palette indices. Defaults use these two
    // special indices.
    const uint fg = TextStyle::DefaultForegroundIndex;
    const uint bg = TextStyle::DefaultBackgroundIndex;
    // 256-colour, truecolour and bright SGR values are stored as direct RGB. Even 38;5;1 becomes
    // the RGB of palette red, not index 1.
    auto direct = [](QRgb rgb) { return uint(TextStyle::directColor(rgb)); };
    QTest::newRow("plain") << QByteArray("X") << 0 << fg << bg;
    QTest::newRow("ESC [1;4;5;7m")
        << QByteArray("\x1b[1;4;5;7mX")
        << int(TextStyle::Bold | TextStyle::Underlined | TextStyle::Blinking | TextStyle::Inverse)
        << fg << bg;
    QTest::newRow("22 24 25 27 clear")
        << QByteArray("\x1b[1;4;5;7m\x1b[22;24;25;27mX") << 0 << fg << bg;
    // SGR 2 sets no flag of its own here, so only Bold remains.
    QTest::newRow("ESC [1;2m") << QByteArray("\x1b[1;2mX") << int(TextStyle::Bold) << fg << bg;
    QTest::newRow("ESC [31;42m") << QByteArray("\x1b[31;42mX") << 0 << 1u << 2u;
    QTest::newRow("ESC [37;40m") << QByteArray("\x1b[37;40mX") << 0 << 7u << 0u;
    QTest::newRow("39 and 49 restore the defaults")
        << QByteArray("\x1b[31;42m\x1b[39;49mX") << 0 << fg << bg;
    QTest::newRow("ESC [m resets") << QByteArray("\x1b[1;31;42m\x1b[mX") << 0 << fg << bg;
    // The 0 in the middle resets Bold and the red set before it. Only the 32 after it counts.
    QTest::newRow("0 in the middle") << QByteArray("\x1b[1;31;0;32mX") << 0 << 2u << bg;
    QTest::newRow("ESC [38;5;196m") << QByteArray("\x1b[38;5;196mX") << 0 << direct(0xff0000)
                                    << bg;
    QTest::newRow("ESC [48;5;232m") << QByteArray("\x1b[48;5;232mX") << 0 << fg
                                    << direct(0x080808);
    QTest::newRow("ESC [38;5;1m is palette red")
        << QByteArray("\x1b[38;5;1mX") << 0 << direct(qRgb(194, 54, 33)) << bg;
    QTest::newRow("ESC [38;5;21m") << QByteArray("\x1b[38;5;21mX") << 0 << direct(0x0000ff)
                                   << bg;
    QTest::newRow("ESC [38;2;1;2;3m") << QByteArray("\x1b[38;2;1;2;3mX") << 0
                                      << direct(0x010203) << bg;
    QTest::newRow("colon form") << QByteArray("\x1b[38:5:196mX") << 0 << direct(0xff0000)
                                << bg;
    // An extended colour with missing values is dropped whole and keeps the red set before it.
    QTest::newRow("ESC [38;5m changes nothing") << QByteArray("\x1b[31m\x1b[38;5mX") << 0 << 1u
                                                << bg;
    QTest::newRow("ESC [48;2;1;2m changes nothing")
        << QByteArray("\x1b[41m\x1b[48;2;1;2mX") << 0 << fg << 1u;
    QTest::newRow("index past 255 changes nothing")
        << QByteArray("\x1b[31m\x1b[38;5;300mX") << 0 << 1u << bg;
    QTest::newRow("bright colours") << QByteArray("\x1b[91;102mX") << 0
                                    << direct(ColorPalette::xtermColor(9))
                                    << direct(ColorPalette::xtermColor(10));
    QTest::newRow("CSI > 4 ; 2 m is not SGR") << QByteArray("\x1b[>4;2mX") << 0 << fg << bg;
    QTest::newRow("CSI ? 4 m is not SGR") << QByteArray("\x1b[?4mX") << 0 << fg << bg;
    QTest::newRow("CSI < 1 m and CSI = 5 m are not SGR") << QByteArray("\x1b[<1m\x1b[=5mX") << 0
                                                         << fg << bg;
    QTest::newRow("4:0 ends the underline") << QByteArray("\x1b[4m\x1b[4:0mX") << 0 << fg << bg;
    QTest::newRow("4:3 is an underline, not italic")
        << QByteArray("\x1b[4:3mX") << int(TextStyle::Underlined) << fg << bg;
    // SGR 58 consumes its colour values even though no flag results, so only the trailing 1 takes
    // effect as Bold.
    QTest::newRow("underline colour takes its values")
        << QByteArray("\x1b[58;5;4m\x1b[58;2;1;4;7;1mX") << int(TextStyle::Bold) << fg << bg;
    QTest::newRow("underline colour with sub-parameters")
        << QByteArray("\x1b[58:2::1:4:7;1mX") << int(TextStyle::Bold) << fg << bg;
    QTest::newRow("direct colour with a colour space")
        << QByteArray("\x1b[38:2::1:2:3mX") << 0 << direct(0x010203) << bg;
    QTest::newRow("italic") << QByteArray("\x1b[3mX") << int(TextStyle::Italic) << fg << bg;
    QTest::newRow("RIS resets the style") << QByteArray("\x1b[1;31m\x1b" "cX") << 0 << fg << bg;
    QTest::newRow("DECSTR resets the style") << QByteArray("\x1b[1;31m\x1b[!pX") << 0 << fg
                                             << bg;
    QTest::newRow("hidden is not supported") << QByteArray("\x1b[8mX") << 0 << fg << bg;
    QTest::newRow("style survives a line feed")
        << QByteArray("\x1b[4;33m\r\nX") << int(TextStyle::Underlined) << 3u << bg;
    QTest::newRow("DECSC saves the style")
        << QByteArray("\x1b[32m\x1b" "7\x1b[m\x1b" "8X") << 0 << 2u << bg;
}

void TestParser::styles()
{
    QFETCH(QByteArray, input);
    QFETCH(int, flags);
    QFETCH(uint, foreground);
    QFETCH(uint, background);

    for (int chunk = 0; chunk <= input.size(); ++chunk) {
        Screen screen;
        // With chunk 0 the step is the whole length, so the input goes in one readData call.
        // Inputs are never empty.
        for (int i = 0; i < input.size(); i += chunk ? chunk : input.size())
            screen.readData(input.mid(i, chunk ? chunk : input.size()));
        const Cursor* cursor = screen.currentCursor();
        // x - 1 is the column of the X just printed. The default screen is wide enough that X
        // never waits on a pending wrap.
        const Cell& cell = screen.currentScreenData()->row(cursor->y()).at(cursor->x() - 1);
        QCOMPARE(cell.character, U'X');
        QCOMPARE(int(cell.style.style), flags);
        QCOMPARE(uint(cell.style.foreground), foreground);
        QCOMPARE(uint(cell.style.background), background);
    }
}

void TestParser::title_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("title");

    QTest::newRow("OSC 0") << QByteArray("\x1b]0;text\x07") << "text";
    QTest::newRow("OSC 2") << QByteArray("\x1b]2;my title\x07") << "my title";
    QTest::newRow("OSC 2 ended by ST") << QByteArray("\x1b]2;st\x1b\\") << "st";
    QTest::newRow("OSC 2 in UTF-8") << QByteArray("\x1b]2;caf\xc3\xa9\x07") << "café";
    QTest::newRow("OSC 1 is ignored") << QByteArray("\x1b]1;icon\x07") << "";
    QTest::newRow("OSC 7") << QByteArray("\x1b]7;file://host/home/me/project\x07") << "project";
    QTest::newRow("OSC 7 with blanks") << QByteArray("\x1b]7;file:///tmp/a/my  dir \x07")
                                       << "my dir";
    QTest::newRow("OSC 7 without a file URL") << QByteArray("\x1b]7;http://x/y\x07") << "";
    QTest::newRow("unknown OSC") << QByteArray("\x1b]52;c;aGVsbG8=\x07") << "";
    QTest::newRow("last one wins") << QByteArray("\x1b]2;one\x07\x1b]2;two\x07") << "two";
    QTest::newRow("long title is cut")
        << QByteArray("\x1b]2;") + QByteArray(10000, 'x') + "\x07" << QString(4096, 'x');
}

void TestParser::title()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, title);
    // Steps by a fortieth of the input, so the 10000-byte title is tried with about 40 chunk sizes
    // instead of thousands.
    for (int chunk = 1; chunk <= input.size(); chunk += qMax(1, input.size() / 40)) {
        Screen screen;
        for (int i = 0; i < input.size(); i += chunk)
            screen.readData(input.mid(i, chunk));
        QCOMPARE(screen.title(), title);
        // Joining every row must give an empty string: no OSC text may be printed.
        QCOMPARE(screen.screenText().join(QString()), QString());
    }
}

void TestParser::modes()
{
    Screen screen;
    QVERIFY(!screen.applicationCursorKeys());
    screen.readData("\x1b[?1h");
    QVERIFY(screen.applicationCursorKeys());
    screen.readData("\x1b[?1l");
    QVERIFY(!screen.applicationCursorKeys());

    // Fast scroll starts on, and DECSET 4 (smooth scroll) turns it off.
    QVERIFY(screen.fastScroll());
    screen.readData("\x1b[?4h");
    QVERIFY(!screen.fastScroll());

    QVERIFY(screen.currentCursor()->visible());
    screen.readData("\x1b[?25l");
    QVERIFY(!screen.currentCursor()->visible());
    // Mode 12 is set before 25 in the same read, so the cursor becomes both visible and blinking.
    screen.readData("\x1b[?12h\x1b[?25h");
    QVERIFY(screen.currentCursor()->visible());
    QVERIFY(screen.currentCursor()->blinking());

    QSignalSpy paletteChanged(screen.colorPalette(), &ColorPalette::changed);
    // Reverse video changes the palette's default background and emits changed exactly once.
    screen.readData("\x1b[?5h");
    QCOMPARE(paletteChanged.count(), 1);
    QCOMPARE(screen.colorPalette()->color(ColorPalette::DefaultBackground), QColor(178, 178, 178));
    screen.readData("\x1b[?5l");
    QCOMPARE(screen.defaultBackgroundColor(), QColor(0, 0, 0));

    // Several modes in one sequence.
    screen.readData("\x1b[?1;25l");
    QVERIFY(!screen.applicationCursorKeys());
    QVERIFY(!screen.currentCursor()->visible());

    QSignalSpy flash(&screen, &Screen::flash);
    screen.readData("\x07");
    // dispatchChanges() is called before counting, so the test also accepts a flash that is held
    // until changes are dispatched.
    screen.dispatchChanges();
    QCOMPARE(flash.count(), 1);
}

void TestParser::hostileInput_data()
{
    QTest::addColumn<QByteArray>("input");

    QByteArray manyParameters = "\x1b[";
    // Builds 100000 "1;" pairs, 200000 bytes, inside a single SGR.
    for (int i = 0; i < 100000; ++i)
        manyParameters += "1;";
    manyParameters += "m";
    QTest::newRow("100000 parameters") << manyParameters;
    // Twenty-digit values are more than a 64-bit integer can hold. They go to cursor movement,
    // insert and delete sequences.
    QTest::newRow("huge values") << QByteArray("\x1b[99999999999999999999;99999999999999999H"
                                               "\x1b[99999999999@\x1b[99999999999L"
                                               "\x1b[99999999999M\x1b[99999999999P"
                                               "\x1b[99999999999A\x1b[99999999999B");
    QTest::newRow("huge region") << QByteArray("\x1b[99999999;999999999r\x1b[?6h\x1b[999;1H\n");
    QTest::newRow("huge OSC number") << QByteArray("\x1b]9999999999999999;x\x07");
    // 1 MiB of title text with no terminator. hostileInput ends it afterwards.
    QTest::newRow("endless OSC") << QByteArray("\x1b]2;") + QByteArray(1 << 20, 'y');
    // 200000 zero bytes, with each pair replaced by ESC 7: 100000 saves with no restore.
    QTest::newRow("many saved cursors") << QByteArray(100000 * 2, 0).replace(
        QByteArray(2, 0), "\x1b" "7");
    QTest::newRow("truncated sequences") << QByteArray("\x1b[\x1b]\x1b(\x1b#\x1b[?\x1b");
    QTest::newRow("huge REP") << QByteArray("x\x1b[99999999999b");
    // One 'e' followed by 100000 copies of the two-byte combining mark used above.
    QTest::newRow("endless combining marks") << "e" + QByteArray(100000, 'x').replace(
        "x", "\xcc\x81");
    // Each new character with a mark is kept for the whole program; past a bound, marks drop.
    QByteArray clusters;
    // 20000 consecutive code points, each followed by the mark, so every cluster has a different
    // base character.
    for (char32_t c = 0x4e00; c < 0x4e00 + 20000; ++c)
        clusters += QString::fromUcs4(&c, 1).toUtf8() + "\xcc\x81";
    QTest::newRow("many different marked characters") << clusters;
}

void TestParser::hostileInput()
{
    QFETCH(QByteArray, input);
    Screen screen;
    screen.readData(input);
    screen.readData("\x18\x1b\\\r\nok");
    // Whatever came before, the parser is back on plain text and the screen is usable.
    QVERIFY(screen.screenText().contains(QStringLiteral("ok")));
    QVERIFY(screen.currentCursor()->x() < screen.width());
    QVERIFY(screen.currentCursor()->y() < screen.height());
}

QTEST_GUILESS_MAIN(TestParser)
#include "tst_parser.moc"
