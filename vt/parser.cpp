#include "parser.h"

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
    myText.clear();
}

void Parser::tokenFinished()
{
    myParameters.clear();
    myCurrentParameter = -1;
    myParameterPending = false;
    myDecPrivate = false;
    mySecondary = false;
    myIntermediates = 0;
    myBadSequence = false;
    myState = PlainText;
}

void Parser::startEscape()
{
    tokenFinished();
    myState = DecodeC1_7bit;
}

void Parser::decodeC0(unsigned char byte)
{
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
        qCDebug(lcParser) << "Unhandled escape sequence ESC" << char(byte);
        break;
    }
    tokenFinished();
}

void Parser::closeParameter()
{
    if (myParameters.size() < MaxParameters)
        myParameters.append(myCurrentParameter);
    else
        qCDebug(lcParser) << "Too many parameters, ignoring the rest";
    myCurrentParameter = -1;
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
        myParameterPending = true;
        return;
    case ':':
        qCDebug(lcParser) << "Encountered special delimiter in parameterbyte";
        closeParameter();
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
        return;
    }
    if (byte >= 0x40 && byte <= 0x7e) {
        if (myParameterPending)
            closeParameter();
        if (myBadSequence || myIntermediates > 0)
            qCDebug(lcParser) << "Unhandled CSI with intermediate or odd bytes, final"
                              << char(byte);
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
    const int n = parameter(0, 1);
    switch (finalByte) {
    case '@':
        myCursor->insertBlanks(n);
        break;
    case 'A':
        myCursor->moveUp(n);
        break;
    case 'B':
        myCursor->moveDown(n);
        break;
    case 'C':
        myCursor->moveRight(n);
        break;
    case 'D':
        myCursor->moveLeft(qMax(1, n));
        break;
    case 'G':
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
    case 'J':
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
    case 'r':
        if (myParameters.size() == 2) {
            const int top = parameter(0, 1);
            if (top < 0) {
                qCDebug(lcParser) << "Unknown value for scrollRegion";
            } else {
                const int bottom = parameter(1, myScreen->height());
                myCursor->setScrollArea(qMax(1, top) - 1,
                                        qMin(bottom, myScreen->height()) - 1);
            }
        } else {
            myCursor->resetScrollArea();
        }
        myCursor->moveOrigin();
        break;
    default:
        qCDebug(lcParser) << "unhandled CSI" << char(finalByte);
        break;
    }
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

void Parser::handleSGR()
{
    if (myParameters.isEmpty())
        myParameters.append(0);
    for (int i = 0; i < myParameters.size(); ++i) {
        const int value = parameter(i, 0);
        switch (value) {
        case 0:
            myCursor->resetStyle();
            break;
        case 1:
            myCursor->setTextStyle(TextStyle::Bold, true);
            break;
        case 4:
            myCursor->setTextStyle(TextStyle::Underlined, true);
            break;
        case 5:
            myCursor->setTextStyle(TextStyle::Blinking, true);
            break;
        case 7:
            myCursor->setTextStyle(TextStyle::Inverse, true);
            break;
        case 8:
            qCDebug(lcParser) << "SGR: Hidden text not supported";
            break;
        case 22:
            myCursor->setTextStyle(TextStyle::Bold, false);
            break;
        case 24:
            myCursor->setTextStyle(TextStyle::Underlined, false);
            break;
        case 25:
            myCursor->setTextStyle(TextStyle::Blinking, false);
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
        case 38:
        case 48: {
            const bool foreground = value == 38;
            const int kind = parameter(i + 1, -1);
            QRgb color = 0;
            if (kind == 5) {
                if (i + 2 >= myParameters.size() || parameter(i + 2, -1) > 255) {
                    qCDebug(lcParser) << "8-bit color bytes unexpected";
                    return;
                }
                color = ColorPalette::xtermColor(parameter(i + 2, 0));
                i += 2;
            } else if (kind == 2) {
                if (i + 4 >= myParameters.size()) {
                    qCDebug(lcParser) << "24-bit color bytes unexpected";
                    return;
                }
                color = qRgb(qMin(255, parameter(i + 2, 0)), qMin(255, parameter(i + 3, 0)),
                             qMin(255, parameter(i + 4, 0)));
                i += 4;
            } else {
                qCDebug(lcParser) << "Unknown SGR colour kind" << kind;
                return;
            }
            if (foreground)
                myCursor->setTextForegroundColor(color);
            else
                myCursor->setTextBackgroundColor(color);
            break;
        }
        default:
            if (value >= 30 && value <= 37)
                myCursor->setTextForegroundColorIndex(value - 30);
            else if (value >= 40 && value <= 47)
                myCursor->setTextBackgroundColorIndex(value - 40);
            else
                qCDebug(lcParser) << "Unknown SGR" << value;
            break;
        }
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
    const char* name = nullptr;
    switch (byte) {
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
