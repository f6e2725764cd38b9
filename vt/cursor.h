#pragma once

#include "textstyle.h"

#include <QObject>
#include <QVector>

class Block;
class NrcCodec;
class QTextCodec;
class Screen;
class ScreenData;

// The text cursor of a Screen: position, pending wrap, text style, scrolling region, tab stops
// and the modes that decide how printed text lands. Every operation changes the model at once;
// the x/y/visible/blinking signals go out with the screen's next change dispatch.
class Cursor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int x READ x NOTIFY xChanged)
    Q_PROPERTY(int y READ y NOTIFY yChanged)
    Q_PROPERTY(bool visible READ visible NOTIFY visibleChanged)
    Q_PROPERTY(bool blinking READ blinking NOTIFY blinkingChanged)
public:
    enum InsertMode { Insert, Replace };
    Q_ENUM(InsertMode)

    // What DECSC saves and DECRC brings back.
    struct SavedState
    {
        int x = 0;
        int y = 0;
        bool wrapPending = false;
        bool originAtMargin = false;
        bool wrapAround = true;
        TextStyle style;
        QTextCodec* codec = nullptr;
    };

    explicit Cursor(Screen* screen);

    int x() const { return myX; }
    int y() const { return myY; }
    bool visible() const { return myVisible; }
    bool blinking() const { return myBlinking; }
    void setVisible(bool visible) { myVisible = visible; }
    void setBlinking(bool blinking) { myBlinking = blinking; }

    SavedState saveState() const;
    void restoreState(const SavedState& state);
    // Back to the power-on state (position home, plain style, no region); tab stops stay.
    void resetState();
    // DECSTR: modes, region and style back to their defaults; position and text stay.
    void softReset();

    // Screen size changes: the region resets and tab stops are added on new columns.
    void setScreenSize(int width, int height, int cursorX, int cursorY);

    const TextStyle& currentTextStyle() const { return myStyle; }
    int scrollAreaTop() const { return myScrollTop; }
    int scrollAreaBottom() const { return myScrollBottom; }
    bool scrollAreaOn() const { return myScrollOn; }
    InsertMode insertMode() const { return myInsertMode; }
    bool wrapAround() const { return myWrapAround; }
    bool originAtMargin() const { return myOriginAtMargin; }
    QTextCodec* textCodec() const { return myCodec; }
    const QVector<int>& tabStops() const { return myTabStops; }

    void moveUp(int lines = 1);
    void moveDown(int lines = 1);
    void moveLeft(int columns = 1);
    void moveRight(int columns = 1);
    // Zero-based; with origin-at-margin, `line` counts from the region's top.
    void move(int column, int line);
    void moveToLine(int line);
    void moveToCharacter(int column);
    void moveOrigin();
    void moveBeginningOfLine();
    // Tab stops forward or back; a pending wrap at the last column stays (as on a VT100).
    void moveToNextTab(int count = 1);
    void moveToPreviousTab(int count = 1);
    void setTabStop();
    void removeTabStop();
    void clearTabStops();
    // A stop on every eighth column, as at power-on.
    void resetTabStops();
    void lineFeed();
    void reverseLineFeed();
    void scrollUp(int lines);
    void scrollDown(int lines);
    // Insert and delete lines at the cursor row, within the scrolling region.
    void insertLines(int count);
    void deleteLines(int count);
    void setScrollArea(int top, int bottom);
    void resetScrollArea();
    void setOriginAtMargin(bool atMargin);
    void setWrapAround(bool wrap);
    void setInsertMode(InsertMode mode);
    void setTextCodec(QTextCodec* codec);

    void resetStyle();
    void setTextStyle(TextStyle::Style flag, bool on = true);
    void setTextForegroundColor(QRgb color);
    void setTextBackgroundColor(QRgb color);
    void setTextForegroundColorIndex(int paletteIndex);
    void setTextBackgroundColorIndex(int paletteIndex);

    void clearToEndOfLine();
    void clearToBeginningOfLine();
    void clearLine();
    void clearToEndOfScreen();
    void clearToBeginningOfScreen();
    void deleteCharacters(int count);
    // Blanks `count` cells from the cursor on without moving anything (ECH).
    void eraseCharacters(int count);
    void insertBlanks(int count);

    void insertAtCursor(const char32_t* text, int length);
    void replaceAtCursor(const char32_t* text, int length);
    void addAtCursor(const char32_t* text, int length);

    // Emits the property signals whose value differs from what was last announced.
    void dispatchEvents();

signals:
    void xChanged();
    void yChanged();
    void visibleChanged();
    void blinkingChanged();

private:
    ScreenData* data() const;
    int width() const;
    int height() const;
    int topMargin() const { return myScrollOn ? myScrollTop : 0; }
    int bottomMargin() const;
    void write(const char32_t* text, int length, bool insert);
    void joinToPreviousCell(Block* row, char32_t mark);

    Screen* myScreen;
    int myX = 0;
    int myY = 0;
    bool myWrapPending = false;
    int myScrollTop = 0;
    int myScrollBottom = 0;
    bool myScrollOn = false;
    bool myOriginAtMargin = false;
    bool myWrapAround = true;
    InsertMode myInsertMode = Replace;
    QTextCodec* myCodec = nullptr;
    const NrcCodec* myNrc = nullptr;
    TextStyle myStyle;
    QVector<int> myTabStops;
    int myTabWidth = 0;
    bool myVisible = true;
    bool myBlinking = false;

    int myNotifiedX = -1;
    int myNotifiedY = -1;
    bool myNotifiedVisible = true;
    bool myNotifiedBlinking = false;
};
