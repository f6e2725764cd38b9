#pragma once

#include <QByteArray>
#include <QRgb>
#include <QVector>

#include <string>

class Cursor;
class QTextCodec;
class Screen;

// Turns the bytes a program writes to the terminal into operations on its Screen: an explicit
// state machine over the states below, with a UTF-8 decoder in front of the text runs. State
// carries over between chunks, so a sequence or a character may be split anywhere.
class Parser
{
public:
    enum DecodeState {
        PlainText,
        DecodeC0,
        DecodeC1_7bit,
        DecodeCSI,
        DecodeOSC,
        DecodeCharacterSet,
        DecodeFontSize,
        // ESC followed by intermediate bytes (ESC % G, ESC SP F): read up to the final byte.
        DecodeEscapeIntermediate
    };

    explicit Parser(Screen* screen);

    void addData(const QByteArray& data);
    DecodeState state() const { return myState; }
    bool newlineMode() const { return myNewlineMode; }

private:
    enum OscKind { OscTitleAndIcon, OscIcon, OscTitle, OscDirectory, OscOther, IgnoredString };

    void appendCodePoint(char32_t codePoint);
    void decodeUtf8(unsigned char byte);
    void flushText();
    void tokenFinished();
    void startEscape();

    void decodeC0(unsigned char byte);
    void decodeC1_7bit(unsigned char byte);
    void decodeCSI(unsigned char byte);
    void decodeOSC(unsigned char byte);
    void decodeCharacterSet(unsigned char byte);
    void decodeFontSize(unsigned char byte);
    void decodeEscapeIntermediate(unsigned char byte);
    // Bytes below 0x20 inside a sequence: run them, or abort or restart the sequence.
    bool controlInsideSequence(unsigned char byte);

    void closeParameter();
    int parameter(int index, int defaultValue) const;
    bool isSubParameter(int index) const;
    void handleCSI(unsigned char finalByte);
    void handleCSIWithIntermediate(unsigned char intermediate, unsigned char finalByte);
    bool readSgrColor(int* index, QRgb* color);
    void handleSGR();
    void repeatLastCharacter(int count);
    void fullReset();
    void handleModes(bool set);
    void setDecMode(int mode, bool set);
    void finishOSC();
    void designate(int slot, QTextCodec* codec);

    Screen* myScreen;
    Cursor* myCursor;
    DecodeState myState = PlainText;

    std::u32string myText;

    QVector<int> myParameters;
    int myCurrentParameter = -1;
    bool myParameterPending = false;
    // Parameters that followed a ":" (sub-parameters, as in SGR 4:3 or 38:2::r:g:b), by index.
    quint64 mySubParameters = 0;
    bool mySubParameterPending = false;
    bool myDecPrivate = false;
    bool mySecondary = false;
    int myIntermediates = 0;
    unsigned char myIntermediate = 0;
    bool myBadSequence = false;
    // The last printed character, for REP; 0 once anything but text came after it.
    char32_t myLastCharacter = 0;

    QByteArray myOscText;
    int myOscNumber = -1;
    bool myOscNumberDone = false;
    bool myOscEscape = false;
    OscKind myOscKind = OscOther;

    QTextCodec* myCharacterSets[4];
    int myActiveSlot = 0;
    int myPendingSlot = 0;
    // A designation with an intermediate byte (ESC ( % 5) or of a 96-character set (ESC - A).
    bool myPendingSetUnsupported = false;
    bool myNewlineMode = false;

    int myUtf8Expected = 0;
    int myUtf8Seen = 0;
    char32_t myUtf8CodePoint = 0;
};
