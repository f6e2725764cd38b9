#include "parser.h"

#include "characterwidth.h"
#include "colorpalette.h"
#include "cursor.h"
#include "screen.h"
#include "vtlogging.h"

#include <QTextCodec>

namespace {

// Bounds that keep hostile input from costing memory or time: parameters beyond these are
// dropped, values saturate, an over-long OSC text is cut.
constexpr int MaxParameters = 32;
constexpr int MaxParameterValue = 1000000;
constexpr int MaxOscLength = 4096;
constexpr size_t MaxTextRun = 4096;

QTextCodec* codecNamed(const char* name)
{
    QTextCodec* codec = QTextCodec::codecForName(name);
    if (!codec) {
        qCWarning(lcParser) << "Failed to find codec for" << name << ". Returning utf-8";
        codec = QTextCodec::codecForName("utf-8");
    }
    return codec;
}

} // namespace

Parser::Parser(Screen* screen)
    : myScreen(screen)
    , myCursor(screen->currentCursor())
{
    for (QTextCodec*& codec : myCharacterSets)
        codec = QTextCodec::codecForName("utf-8");
    myText.reserve(4096);
}

// The stream is text with controls and sequences in between, for example
//   "\x1b]0;~/src\x07" "\x1b[1;32m" "main" "\x1b[m" "$ " "\x1b[K" "\r\n"
// (ESC ] OSC text BEL, ESC [ parameters final byte, UTF-8 text, C0 controls). Text runs are
// collected and written at the next control or at the end of the chunk.
void Parser::addData(const QByteArray& data)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.constData());
    const int size = data.size();
    for (int i = 0; i < size; ++i) {
        const unsigned char byte = bytes[i];
        switch (myState) {
        case PlainText:
            if (byte >= 0x20 && byte < 0x7f && myUtf8Expected == 0) {
                // The common case: plain ASCII text.
                myText.push_back(byte);
                // A huge chunk of text goes to the screen in pieces, not all at once.
                if (myText.size() >= MaxTextRun)
                    flushText();
            } else if (byte >= 0x80 || (byte >= 0x20 && byte != 0x7f)) {
                decodeUtf8(byte);
            } else {
                if (myUtf8Expected) {
                    qCDebug(lcParser) << "Utf8Decoder: invalid decoder character";
                    myUtf8Expected = 0;
                    appendCodePoint(0xfffd);
                }
                if (byte == 0x7f)
                    break;
                flushText();
                myState = DecodeC0;
                decodeC0(byte);
            }
            break;
        case DecodeC0:
            decodeC0(byte);
            break;
        case DecodeC1_7bit:
            decodeC1_7bit(byte);
            break;
        case DecodeCSI:
            decodeCSI(byte);
            break;
        case DecodeOSC:
            decodeOSC(byte);
            break;
        case DecodeCharacterSet:
            decodeCharacterSet(byte);
            break;
        case DecodeFontSize:
            decodeFontSize(byte);
            break;
        case DecodeEscapeIntermediate:
            decodeEscapeIntermediate(byte);
            break;
        }
    }
    flushText();
}

void Parser::appendCodePoint(char32_t codePoint)
{
    if (codePoint >= 0x80 && codePoint < 0xa0) {
        // C1 controls in UTF-8 have no glyph; nothing here acts on them.
        qCDebug(lcParser) << "Ignoring C1 control character" << uint(codePoint);
        return;
    }
    myText.push_back(codePoint);
    if (myText.size() >= MaxTextRun)
        flushText();
}

void Parser::decodeUtf8(unsigned char byte)
{
    if (byte < 0x80) {
        // An ASCII byte in the middle of a multi-byte character ends it unfinished.
        qCDebug(lcParser) << "Utf8Decoder: invalid decoder character";
        myUtf8Expected = 0;
        appendCodePoint(0xfffd);
        appendCodePoint(byte);
        return;
    }
    if ((byte & 0xc0) == 0x80) {
        if (myUtf8Expected == 0) {
            qCDebug(lcParser) << "Utf8Decoder: invalid decoder character";
            appendCodePoint(0xfffd);
            return;
        }
        myUtf8CodePoint = (myUtf8CodePoint << 6) | (byte & 0x3f);
        ++myUtf8Seen;
        if (--myUtf8Expected > 0)
            return;
        // Overlong forms, surrogates and values past U+10FFFF cannot be shown (and the
        // five- and six-byte forms only ever encode those).
        static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
        const char32_t codePoint = myUtf8CodePoint;
        if (codePoint < minimum[myUtf8Seen] || codePoint > 0x10ffff
            || (codePoint >= 0xd800 && codePoint <= 0xdfff)) {
            qCDebug(lcParser) << "Utf8Decoder: invalid decoder character";
            appendCodePoint(0xfffd);
        } else {
            appendCodePoint(codePoint);
        }
        return;
    }
    if (myUtf8Expected) {
        qCDebug(lcParser) << "Utf8Decoder: invalid decoder character";
        myUtf8Expected = 0;
        appendCodePoint(0xfffd);
    }
    int continuation = 0;
    char32_t payload = 0;
    if ((byte & 0xe0) == 0xc0) {
        continuation = 1;
        payload = byte & 0x1f;
    } else if ((byte & 0xf0) == 0xe0) {
        continuation = 2;
        payload = byte & 0x0f;
    } else if ((byte & 0xf8) == 0xf0) {
        continuation = 3;
        payload = byte & 0x07;
    } else if ((byte & 0xfc) == 0xf8) {
        continuation = 4;
        payload = byte & 0x03;
    } else if ((byte & 0xfe) == 0xfc) {
        continuation = 5;
        payload = byte & 0x01;
    } else {
        qCDebug(lcParser) << "Utf8Decoder: invalid decoder character";
        appendCodePoint(0xfffd);
        return;
    }
    myUtf8Expected = continuation;
    myUtf8Seen = 0;
    myUtf8CodePoint = payload;
}

void Parser::flushText()
{
    if (myText.empty())
        return;
    myCursor->addAtCursor(myText.data(), int(myText.size()));
    // REP repeats the last character that took a cell, not a combining mark after it.
    for (auto it = myText.crbegin(); it != myText.crend(); ++it) {
        if (characterWidth(*it) > 0) {
            myLastCharacter = *it;
            break;
        }
    }
    myText.clear();
}

void Parser::tokenFinished()
{
    // Only text may come between a character and the REP that repeats it (ESC starts a
    // sequence here, which clears it when it ends).
    if (myState != DecodeC0)
        myLastCharacter = 0;
    myParameters.clear();
    myCurrentParameter = -1;
    myParameterPending = false;
    mySubParameters = 0;
    mySubParameterPending = false;
    myDecPrivate = false;
    mySecondary = false;
    myIntermediates = 0;
    myIntermediate = 0;
    myBadSequence = false;
    myPendingSetUnsupported = false;
    myState = PlainText;
}

void Parser::startEscape()
{
    tokenFinished();
    myState = DecodeC1_7bit;
}

void Parser::decodeC0(unsigned char byte)
{
    if (byte != 27)
        myLastCharacter = 0;
    switch (byte) {
    case 7:
        myScreen->scheduleFlash();
        break;
    case 8:
        myCursor->moveLeft(1);
        break;
    case 9:
        myCursor->moveToNextTab();
        break;
    case 10:
    case 11:
    case 12:
        if (myNewlineMode)
            myCursor->moveBeginningOfLine();
        myCursor->lineFeed();
        break;
    case 13:
        myCursor->moveBeginningOfLine();
        break;
    case 14:
        myActiveSlot = 1;
        myCursor->setTextCodec(myCharacterSets[1]);
        break;
    case 15:
        myActiveSlot = 0;
        myCursor->setTextCodec(myCharacterSets[0]);
        break;
    case 27:
        startEscape();
        return;
    default:
        qCDebug(lcParser) << "Unhandled" << byte;
        break;
    }
    if (myState == DecodeC0)
        tokenFinished();
}

bool Parser::controlInsideSequence(unsigned char byte)
{
    if (byte >= 0x20)
        return false;
    if (byte == 27) {
        startEscape();
    } else if (byte == 0x18 || byte == 0x1a) {
        // CAN and SUB cancel the sequence.
        tokenFinished();
    } else {
        const DecodeState state = myState;
        decodeC0(byte);
        myState = state;
    }
    return true;
}

void Parser::decodeC1_7bit(unsigned char byte)
{
    if (byte == 27) {
        qCDebug(lcParser) << "Normal keypad mode";
        tokenFinished();
        return;
    }
    if (controlInsideSequence(byte))
        return;
    switch (byte) {
    case '#':
        myState = DecodeFontSize;
        return;
    case '(':
    case ')':
    case '*':
    case '+':
        myPendingSlot = byte - '(';
        myState = DecodeCharacterSet;
        return;
    case '-':
    case '.':
    case '/':
        // The 96-character sets (ESC - A is Latin-1 into G1) are not implemented; the
        // designation is read whole so its final byte does not show as text.
        myPendingSlot = byte - ',';
        myPendingSetUnsupported = true;
        myState = DecodeCharacterSet;
        return;
    case '7':
        myScreen->saveCursor();
        break;
    case '8':
        myScreen->restoreCursor();
        break;
    case '=':
        qCDebug(lcParser) << "Application keypad";
        break;
    case '>':
        qCDebug(lcParser) << "Normal keypad mode";
        break;
    case 'D':
        // Index scrolls at the bottom margin, like a line feed.
        myCursor->lineFeed();
        break;
    case 'E':
        myCursor->moveBeginningOfLine();
        myCursor->lineFeed();
        break;
    case 'H':
        myCursor->setTabStop();
        break;
    case 'M':
        myCursor->reverseLineFeed();
        break;
    case 'c':
        fullReset();
        break;
    case 'n':
    case 'o':
        // LS2, LS3: G2 or G3 for the text that follows, like SO does for G1.
        myActiveSlot = byte == 'n' ? 2 : 3;
        myCursor->setTextCodec(myCharacterSets[myActiveSlot]);
        break;
    case '[':
        myState = DecodeCSI;
        return;
    case ']':
        myState = DecodeOSC;
        myOscText.clear();
        myOscNumber = -1;
        myOscNumberDone = false;
        myOscEscape = false;
        myOscKind = OscOther;
        return;
    case 'P':
    case 'X':
    case '^':
    case '_':
        // Device control and other strings: their text must not be printed.
        qCDebug(lcParser) << "Ignoring string sequence" << char(byte);
        myState = DecodeOSC;
        myOscText.clear();
        myOscNumberDone = true;
        myOscEscape = false;
        myOscKind = IgnoredString;
        return;
    default:
        if (byte >= 0x20 && byte <= 0x2f) {
            myIntermediate = byte;
            myState = DecodeEscapeIntermediate;
            return;
        }
        qCDebug(lcParser) << "Unhandled escape sequence ESC" << char(byte);
        break;
    }
    tokenFinished();
}

void Parser::decodeEscapeIntermediate(unsigned char byte)
{
    if (controlInsideSequence(byte))
        return;
    if (byte >= 0x20 && byte <= 0x2f)
        return;
    // ESC % G (UTF-8), ESC SP F (7-bit controls), ESC $ B (a multi-byte set) and the like:
    // this terminal always reads UTF-8 and sends 7-bit controls, so none of them changes a
    // thing; what matters is that the final byte is not printed.
    qCDebug(lcParser) << "Ignoring escape sequence ESC" << char(myIntermediate) << char(byte);
    tokenFinished();
}

void Parser::closeParameter()
{
    if (myParameters.size() < MaxParameters) {
        if (mySubParameterPending)
            mySubParameters |= quint64(1) << myParameters.size();
        myParameters.append(myCurrentParameter);
    } else {
        qCDebug(lcParser) << "Too many parameters, ignoring the rest";
    }
    myCurrentParameter = -1;
}

bool Parser::isSubParameter(int index) const
{
    return index >= 0 && index < myParameters.size() && (mySubParameters >> index & 1);
}

int Parser::parameter(int index, int defaultValue) const
{
    if (index < myParameters.size() && myParameters.at(index) >= 0)
        return myParameters.at(index);
    return defaultValue;
}

void Parser::decodeCSI(unsigned char byte)
{
    if (controlInsideSequence(byte))
        return;
    if (byte >= '0' && byte <= '9') {
        myCurrentParameter = qMin(MaxParameterValue,
                                  qMax(0, myCurrentParameter) * 10 + (byte - '0'));
        myParameterPending = true;
        return;
    }
    switch (byte) {
    case ';':
        closeParameter();
        mySubParameterPending = false;
        myParameterPending = true;
        return;
    case ':':
        closeParameter();
        mySubParameterPending = true;
        myParameterPending = true;
        return;
    case '<':
    case '=':
        qCDebug(lcParser) << "Encountered undefined parameter byte";
        myBadSequence = true;
        return;
    case '?':
    case '>':
        if (myParameterPending || !myParameters.isEmpty() || myDecPrivate || mySecondary) {
            qCDebug(lcParser) << "Private marker after the parameters" << char(byte);
            myBadSequence = true;
        } else if (byte == '?') {
            myDecPrivate = true;
        } else {
            mySecondary = true;
        }
        return;
    default:
        break;
    }
    if (byte >= 0x20 && byte <= 0x2f) {
        if (++myIntermediates > 1)
            qCDebug(lcParser) << "double intermediate bytes found in CSI";
        myIntermediate = byte;
        return;
    }
    if (byte >= 0x40 && byte <= 0x7e) {
        if (myParameterPending)
            closeParameter();
        if (myBadSequence || myIntermediates > 1)
            qCDebug(lcParser) << "Unhandled CSI with odd bytes, final" << char(byte);
        else if (myIntermediates == 1)
            handleCSIWithIntermediate(myIntermediate, byte);
        else
            handleCSI(byte);
        tokenFinished();
        return;
    }
    // DEL and bytes with the high bit set have no place in a control sequence.
    qCDebug(lcParser) << "Unexpected byte in CSI" << byte;
    myBadSequence = true;
}

void Parser::handleCSI(unsigned char finalByte)
{
    // A private marker makes a different sequence of the same final byte (CSI > 4 ; 2 m sets
    // xterm's key modifiers, CSI ? 4 m asks for them): only the marked sequences known here
    // may act, every other one must change nothing.
    if (myDecPrivate || mySecondary) {
        const bool known = myDecPrivate
            ? (finalByte == 'h' || finalByte == 'l' || finalByte == 'J' || finalByte == 'K'
               || finalByte == 'W')
            : finalByte == 'c';
        if (!known) {
            qCDebug(lcParser) << "Unhandled CSI with private marker"
                              << (myDecPrivate ? '?' : '>') << char(finalByte);
            return;
        }
    }
    const int n = parameter(0, 1);
    switch (finalByte) {
    case '@':
        myCursor->insertBlanks(n);
        break;
    case 'A':
        myCursor->moveUp(n);
        break;
    case 'B':
    case 'e':
        myCursor->moveDown(n);
        break;
    case 'C':
    case 'a':
        myCursor->moveRight(n);
        break;
    case 'D':
        myCursor->moveLeft(qMax(1, n));
        break;
    case 'E':
        myCursor->moveDown(n);
        myCursor->moveBeginningOfLine();
        break;
    case 'F':
        myCursor->moveUp(n);
        myCursor->moveBeginningOfLine();
        break;
    case 'G':
    case '`':
        myCursor->moveToCharacter(n - 1);
        break;
    case 'H':
    case 'f':
        if (myParameters.size() >= 2)
            myCursor->move(parameter(1, 1) - 1, parameter(0, 1) - 1);
        else if (myParameters.size() == 1)
            myCursor->move(0, parameter(0, 1) - 1);
        else
            myCursor->moveOrigin();
        break;
    case 'I':
        myCursor->moveToNextTab(n);
        break;
    case 'J':
        // With "?" (DECSED) only unprotected cells are erased; no cell is protected here.
        switch (parameter(0, 0)) {
        case 0:
            myCursor->clearToEndOfScreen();
            break;
        case 1:
            myCursor->clearToBeginningOfScreen();
            break;
        case 2:
            myScreen->clearScreen();
            break;
        case 3:
            // What "clear" sends to drop the scrollback as well.
            if (!myDecPrivate)
                myScreen->clearScrollback();
            break;
        default:
            qCDebug(lcParser) << "Invalid parameter value for FinalBytesNoIntermediate::ED";
            break;
        }
        break;
    case 'K':
        switch (parameter(0, 0)) {
        case 0:
            myCursor->clearToEndOfLine();
            break;
        case 1:
            myCursor->clearToBeginningOfLine();
            break;
        case 2:
            myCursor->clearLine();
            break;
        default:
            qCDebug(lcParser) << "Fault when processing FinalBytesNoIntermediate::EL";
            break;
        }
        break;
    case 'L':
        myCursor->insertLines(n);
        break;
    case 'M':
        myCursor->deleteLines(n);
        break;
    case 'P':
        myCursor->deleteCharacters(n);
        break;
    case 'S':
        myCursor->scrollUp(qMax(1, n));
        break;
    case 'T':
        // With more parameters this is xterm's mouse highlight tracking, not SD.
        if (myParameters.size() <= 1)
            myCursor->scrollDown(qMax(1, n));
        else
            qCDebug(lcParser) << "unhandled CSI T with" << myParameters.size() << "parameters";
        break;
    case 'W':
        // DECST8C: a stop every eight columns again.
        if (myDecPrivate && parameter(0, 0) == 5)
            myCursor->resetTabStops();
        else
            qCDebug(lcParser) << "unhandled CSI W" << parameter(0, 0);
        break;
    case 'X':
        myCursor->eraseCharacters(qMax(1, n));
        break;
    case 'Z':
        myCursor->moveToPreviousTab(n);
        break;
    case 'b':
        repeatLastCharacter(qMax(1, n));
        break;
    case 'c':
        if (mySecondary)
            myScreen->sendSecondaryDA();
        else
            myScreen->sendPrimaryDA();
        break;
    case 'd':
        myCursor->moveToLine(parameter(0, 1) - 1);
        break;
    case 'g':
        switch (parameter(0, 0)) {
        case 0:
            myCursor->removeTabStop();
            break;
        case 3:
            myCursor->clearTabStops();
            break;
        default:
            qCDebug(lcParser) << "Unhandled tab clear" << parameter(0, 0);
            break;
        }
        break;
    case 'h':
        handleModes(true);
        break;
    case 'l':
        handleModes(false);
        break;
    case 'm':
        handleSGR();
        break;
    case 'n':
        qCDebug(lcParser) << "report" << parameter(0, 0);
        break;
    case 'r': {
        // Absent parameters mean the first and the last line; a bottom past the screen is cut
        // to it (as xterm and tmux do). A region of less than two lines is refused and leaves
        // region and cursor as they were.
        const int top = qMax(1, parameter(0, 1));
        int bottom = parameter(1, myScreen->height());
        if (bottom == 0 || bottom > myScreen->height())
            bottom = myScreen->height();
        if (top >= bottom) {
            qCDebug(lcParser) << "Unknown value for scrollRegion" << top << bottom;
            break;
        }
        if (top == 1 && bottom == myScreen->height())
            myCursor->resetScrollArea();
        else
            myCursor->setScrollArea(top - 1, bottom - 1);
        myCursor->moveOrigin();
        break;
    }
    case 's':
        // SCOSC, the same as DECSC (left and right margins, its other meaning, are not kept).
        myScreen->saveCursor();
        break;
    case 'u':
        myScreen->restoreCursor();
        break;
    default:
        qCDebug(lcParser) << "unhandled CSI" << char(finalByte);
        break;
    }
}

void Parser::handleCSIWithIntermediate(unsigned char intermediate, unsigned char finalByte)
{
    if (intermediate == '!' && finalByte == 'p' && !myDecPrivate && !mySecondary) {
        // DECSTR, the soft reset that "reset" and "tput init" send: modes and the cursor's
        // style back to their defaults; the screen's text stays.
        myCursor->softReset();
        myScreen->colorPalette()->setInverseDefaultColors(false);
        myScreen->setApplicationCursorKeysMode(false);
        for (QTextCodec*& codec : myCharacterSets)
            codec = QTextCodec::codecForName("utf-8");
        myActiveSlot = 0;
        myCursor->setTextCodec(myCharacterSets[0]);
        return;
    }
    qCDebug(lcParser) << "Unhandled CSI with intermediate" << char(intermediate)
                      << char(finalByte);
}

void Parser::repeatLastCharacter(int count)
{
    if (!myLastCharacter) {
        qCDebug(lcParser) << "REP without a character before it";
        return;
    }
    // Past a screenful more of the same character only scrolls by whole lines.
    const int width = myScreen->width();
    const int screenful = width * myScreen->height();
    if (count > screenful)
        count = screenful + (count - screenful) % width;
    std::u32string text(size_t(qMin(count, int(MaxTextRun))), myLastCharacter);
    while (count > 0) {
        const int part = qMin(count, int(text.size()));
        myCursor->addAtCursor(text.data(), part);
        count -= part;
    }
}

void Parser::fullReset()
{
    for (QTextCodec*& codec : myCharacterSets)
        codec = QTextCodec::codecForName("utf-8");
    myActiveSlot = 0;
    myNewlineMode = false;
    myScreen->fullReset();
    myCursor->setTextCodec(myCharacterSets[0]);
}

void Parser::handleModes(bool set)
{
    if (myParameters.isEmpty()) {
        qCDebug(lcParser) << (set ? "setMode" : "resetMode") << "called without parameter";
        return;
    }
    for (int mode : qAsConst(myParameters)) {
        if (myDecPrivate) {
            setDecMode(mode, set);
        } else if (mode == 4) {
            myCursor->setInsertMode(set ? Cursor::Insert : Cursor::Replace);
        } else if (mode == 20) {
            myNewlineMode = set;
        } else {
            qCDebug(lcParser) << (set ? "Unhandled setMode" : "Unhandled resetMode") << mode;
        }
    }
}

void Parser::setDecMode(int mode, bool set)
{
    switch (mode) {
    case 1:
        myScreen->setApplicationCursorKeysMode(set);
        break;
    case 3:
        myCursor->resetScrollArea();
        myScreen->clearScreen();
        myCursor->moveOrigin();
        break;
    case 4:
        myScreen->setFastScroll(!set);
        break;
    case 5:
        myScreen->colorPalette()->setInverseDefaultColors(set);
        break;
    case 6:
        myCursor->setOriginAtMargin(set);
        break;
    case 7:
        myCursor->setWrapAround(set);
        break;
    case 12:
        myCursor->setBlinking(set);
        break;
    case 25:
        myCursor->setVisible(set);
        break;
    case 47:
    case 1047:
        if (set)
            myScreen->useAlternateScreenBuffer();
        else
            myScreen->useNormalScreenBuffer();
        break;
    case 1048:
        if (set)
            myScreen->saveCursor();
        else
            myScreen->restoreCursor();
        break;
    case 1049:
        if (set) {
            myScreen->saveCursor();
            myScreen->useAlternateScreenBuffer();
        } else {
            myScreen->restoreCursor();
            myScreen->useNormalScreenBuffer();
        }
        break;
    default:
        qCDebug(lcParser) << (set ? "Unhandled setDecMode" : "Unhandled resetDecMode") << mode;
        break;
    }
}

// Reads the colour of SGR 38, 48 or 58 at `*index`, in either form: "38;5;n" and
// "38;2;r;g;b" take the parameters that follow, "38:5:n", "38:2::r:g:b" (with the colour space
// left out or given) and "38:2:r:g:b" their own sub-parameters. Leaves `*index` on the last
// parameter read.
bool Parser::readSgrColor(int* index, QRgb* color)
{
    const int i = *index;
    int last = i;
    while (isSubParameter(last + 1))
        ++last;
    const bool colon = last > i;
    const int kind = parameter(i + 1, -1);
    if (colon)
        *index = last;
    if (kind == 5) {
        if ((colon ? last : myParameters.size() - 1) < i + 2 || parameter(i + 2, -1) > 255) {
            qCDebug(lcParser) << "8-bit color bytes unexpected";
            return false;
        }
        *color = ColorPalette::xtermColor(parameter(i + 2, 0));
        if (!colon)
            *index = i + 2;
        return true;
    }
    if (kind == 2) {
        // With sub-parameters, five of them carry a colour space before the three values.
        const int first = colon && last - i >= 5 ? i + 3 : i + 2;
        if ((colon ? last : myParameters.size() - 1) < first + 2) {
            qCDebug(lcParser) << "24-bit color bytes unexpected";
            return false;
        }
        *color = qRgb(qMin(255, parameter(first, 0)), qMin(255, parameter(first + 1, 0)),
                      qMin(255, parameter(first + 2, 0)));
        if (!colon)
            *index = first + 2;
        return true;
    }
    qCDebug(lcParser) << "Unknown SGR colour kind" << kind;
    return false;
}

void Parser::handleSGR()
{
    if (myParameters.isEmpty())
        myParameters.append(0);
    for (int i = 0; i < myParameters.size(); ++i) {
        const int value = parameter(i, 0);
        // A parameter's own sub-parameters (4:3 is a curly underline) must not be read as
        // parameters of their own.
        int subEnd = i;
        while (isSubParameter(subEnd + 1))
            ++subEnd;
        switch (value) {
        case 0:
            myCursor->resetStyle();
            break;
        case 1:
            myCursor->setTextStyle(TextStyle::Bold, true);
            break;
        case 3:
            myCursor->setTextStyle(TextStyle::Italic, true);
            break;
        case 4:
            // 4:0 is "not underlined"; 4:1 to 4:5 are kinds of underline, all shown alike.
            if (subEnd > i && parameter(i + 1, 0) == 0) {
                myCursor->setTextStyle(TextStyle::Underlined, false);
                myCursor->setTextStyle(TextStyle::DoubleUnderlined, false);
            } else {
                myCursor->setTextStyle(TextStyle::Underlined, true);
            }
            break;
        case 5:
            myCursor->setTextStyle(TextStyle::Blinking, true);
            break;
        case 6:
            myCursor->setTextStyle(TextStyle::FastBlinking, true);
            break;
        case 7:
            myCursor->setTextStyle(TextStyle::Inverse, true);
            break;
        case 8:
            qCDebug(lcParser) << "SGR: Hidden text not supported";
            break;
        case 21:
            myCursor->setTextStyle(TextStyle::DoubleUnderlined, true);
            break;
        case 22:
            myCursor->setTextStyle(TextStyle::Bold, false);
            break;
        case 23:
            myCursor->setTextStyle(TextStyle::Italic, false);
            break;
        case 24:
            myCursor->setTextStyle(TextStyle::Underlined, false);
            myCursor->setTextStyle(TextStyle::DoubleUnderlined, false);
            break;
        case 25:
            myCursor->setTextStyle(TextStyle::Blinking, false);
            myCursor->setTextStyle(TextStyle::FastBlinking, false);
            break;
        case 27:
            myCursor->setTextStyle(TextStyle::Inverse, false);
            break;
        case 28:
            qCDebug(lcParser) << "SGR: Visible text is always on";
            break;
        case 39:
            myCursor->setTextForegroundColorIndex(ColorPalette::DefaultForeground);
            break;
        case 49:
            myCursor->setTextBackgroundColorIndex(ColorPalette::DefaultBackground);
            break;
        case 53:
            myCursor->setTextStyle(TextStyle::Overlined, true);
            break;
        case 55:
            myCursor->setTextStyle(TextStyle::Overlined, false);
            break;
        case 38:
        case 48:
        case 58: {
            // 58 is the underline colour, read only so that its values are not taken as
            // parameters of their own.
            QRgb color = 0;
            if (!readSgrColor(&i, &color))
                return;
            if (value == 38)
                myCursor->setTextForegroundColor(color);
            else if (value == 48)
                myCursor->setTextBackgroundColor(color);
            subEnd = i;
            break;
        }
        default:
            if (value >= 30 && value <= 37)
                myCursor->setTextForegroundColorIndex(value - 30);
            else if (value >= 40 && value <= 47)
                myCursor->setTextBackgroundColorIndex(value - 40);
            else if (value >= 90 && value <= 97)
                // The bright colours, entries 8 to 15 of the 256-colour table (what terminfo's
                // setaf sends for them under xterm-256color).
                myCursor->setTextForegroundColor(ColorPalette::xtermColor(value - 90 + 8));
            else if (value >= 100 && value <= 107)
                myCursor->setTextBackgroundColor(ColorPalette::xtermColor(value - 100 + 8));
            else
                qCDebug(lcParser) << "Unknown SGR" << value;
            break;
        }
        i = qMax(i, subEnd);
    }
}

void Parser::decodeOSC(unsigned char byte)
{
    if (myOscEscape) {
        myOscEscape = false;
        finishOSC();
        // ESC \ is the string terminator; any other byte starts a new escape sequence.
        if (byte != '\\') {
            myState = DecodeC1_7bit;
            decodeC1_7bit(byte);
        }
        return;
    }
    if (byte == 7) {
        finishOSC();
        return;
    }
    if (byte == 27) {
        myOscEscape = true;
        return;
    }
    if (byte == 0x18 || byte == 0x1a) {
        tokenFinished();
        return;
    }
    if (byte < 0x20)
        return;
    if (!myOscNumberDone) {
        if (byte >= '0' && byte <= '9') {
            myOscNumber = qMin(MaxParameterValue, qMax(0, myOscNumber) * 10 + (byte - '0'));
            return;
        }
        myOscNumberDone = true;
        switch (myOscNumber) {
        case 0: myOscKind = OscTitleAndIcon; break;
        case 1: myOscKind = OscIcon; break;
        case 2: myOscKind = OscTitle; break;
        case 7: myOscKind = OscDirectory; break;
        default: myOscKind = OscOther; break;
        }
        if (byte == ';')
            return;
        myOscKind = OscOther;
    }
    if (myOscText.size() < MaxOscLength)
        myOscText.append(char(byte));
}

void Parser::finishOSC()
{
    if (!myOscNumberDone) {
        myOscNumberDone = true;
        myOscKind = OscOther;
    }
    const QString text = QString::fromUtf8(myOscText);
    switch (myOscKind) {
    case OscTitleAndIcon:
    case OscTitle:
        myScreen->setTitle(text);
        break;
    case OscIcon:
    case IgnoredString:
        break;
    case OscDirectory:
        if (text.startsWith(QLatin1String("file:/")))
            myScreen->setTitle(text.mid(text.lastIndexOf(QLatin1Char('/')) + 1).simplified());
        else
            qCDebug(lcParser) << "Unexpected current directory" << text;
        break;
    case OscOther:
        qCDebug(lcParser) << "Unknown parameter state" << myOscNumber;
        break;
    }
    myOscText.clear();
    tokenFinished();
}

void Parser::decodeCharacterSet(unsigned char byte)
{
    if (controlInsideSequence(byte))
        return;
    if (byte >= 0x20 && byte <= 0x2f) {
        // Sets named by two bytes (ESC ( % 5 is DEC Supplemental): none is implemented.
        myPendingSetUnsupported = true;
        return;
    }
    const char* name = nullptr;
    switch (myPendingSetUnsupported ? 0 : byte) {
    case '0': name = "dec_special_graphics"; break;
    case 'A': name = "nrc_british"; break;
    case 'B': name = "utf-8"; break;
    case '4': name = "nrc_dutch"; break;
    case '5':
    case 'C': name = "nrc_finnish"; break;
    case '6':
    case 'E': name = "nrc_norwegian_danish"; break;
    case '7':
    case 'H': name = "nrc_swedish"; break;
    case '=': name = "nrc_swiss"; break;
    case 'K': name = "nrc_german"; break;
    case 'Q': name = "nrc_french_canadian"; break;
    case 'R': name = "nrc_french"; break;
    case 'Y': name = "nrc_italian"; break;
    case 'Z': name = "nrc_spanish"; break;
    default:
        qCDebug(lcParser) << "unsupported character set" << char(byte);
        break;
    }
    if (name)
        designate(myPendingSlot, codecNamed(name));
    tokenFinished();
}

void Parser::designate(int slot, QTextCodec* codec)
{
    myCharacterSets[slot] = codec;
    // A set designated into the slot in use applies to the very next character.
    if (slot == myActiveSlot)
        myCursor->setTextCodec(codec);
}

void Parser::decodeFontSize(unsigned char byte)
{
    if (controlInsideSequence(byte))
        return;
    if (byte == '8') {
        // DECALN: the screen full of "E", margins off, cursor home.
        myCursor->resetScrollArea();
        myScreen->fill(U'E');
        myCursor->moveOrigin();
    } else {
        qCDebug(lcParser) << "Failed to decode font size for" << char(byte);
    }
    tokenFinished();
}
