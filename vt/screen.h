#pragma once

#include "cursor.h"

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <memory>
#include <vector>

class Block;
class ColorPalette;
class Parser;
class ScreenData;
class Selection;
class Text;
class VtPty;

// The terminal's model: two buffers, the cursor, the palette, the selection and the text
// segments the Qt Quick items draw. It needs no window; the parser changes it and the
// pseudo-terminal feeds it.
class Screen : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(int width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(int contentHeight READ contentHeight NOTIFY contentHeightChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY screenTitleChanged)
    Q_PROPERTY(Selection* selection READ selection CONSTANT)
    Q_PROPERTY(QColor defaultBackgroundColor READ defaultBackgroundColor NOTIFY
                   defaultBackgroundColorChanged)
    Q_PROPERTY(QString platformName READ platformName CONSTANT)
public:
    explicit Screen(QObject* parent = nullptr);
    ~Screen() override;

    int width() const { return myWidth; }
    int height() const { return myHeight; }
    void setWidth(int width);
    void setHeight(int height);
    int contentHeight() const;
    QString title() const { return myTitle; }
    void setTitle(const QString& title);
    Selection* selection() const { return mySelection; }
    QColor defaultBackgroundColor() const;
    QString platformName() const;

    ColorPalette* colorPalette() const { return myPalette; }
    Cursor* currentCursor() const { return myCursor; }
    ScreenData* currentScreenData() const { return myCurrentData; }
    bool isAlternateScreenBuffer() const;
    VtPty* pty() const { return myPty; }
    bool applicationCursorKeys() const { return myApplicationCursorKeys; }
    bool fastScroll() const { return myFastScroll; }

    // The rows on screen as text, trailing blanks cut.
    QStringList screenText() const;
    // Visible text segments, in line and column order (what the items draw).
    QVector<Text*> visibleTextSegments() const;

    Q_INVOKABLE void start(const QString& workingDirectory);
    Q_INVOKABLE void readData(const QByteArray& data);
    Q_INVOKABLE void doubleClicked(int character, int line);
    Q_INVOKABLE void printScreen() const;
    Q_INVOKABLE void sendKey(const QString& text, int key, int modifiers);
    Q_INVOKABLE void ensureVisiblePages(int top_line);

    void writeToPty(const QByteArray& data);

    // Operations of the parser.
    void clearScreen();
    void clear();
    // Drops the lines above the screen of the current buffer (ED 3).
    void clearScrollback();
    // RIS: the normal buffer, cleared, with the cursor, modes and tab stops as at start; the
    // scrollback and the title stay.
    void fullReset();
    void fill(char32_t character);
    void useAlternateScreenBuffer();
    void useNormalScreenBuffer();
    void saveCursor();
    void restoreCursor();
    void scheduleFlash();
    void setApplicationCursorKeysMode(bool on);
    void setFastScroll(bool fast);
    void sendPrimaryDA();
    void sendSecondaryDA();

    // Notifications of the cursor about the rows it moved.
    void contentScrolled(int top, int bottom, int droppedFromScrollback);

    void scheduleEventDispatch();
    // Sends every pending change to the items now (the timer does this for output).
    void dispatchChanges();

signals:
    void heightChanged();
    void widthChanged();
    void contentHeightChanged();
    void screenTitleChanged();
    void defaultBackgroundColorChanged();
    void reset();
    void flash();
    void dispatchLineChanges();
    void dispatchTextSegmentChanges();
    void textCreated(Text* text);
    void cursorCreated(Cursor* cursor);
    void requestHeightChange(int newHeight);
    void requestWidthChange(int newWidth);
    void contentModified(size_t lineModified, int lineDiff, int contentDiff);
    void dataHeightChanged();
    void widthAboutToChange(int newWidth);
    void dataWidthChanged();
    void hangup();
    void userInputReceived();
    void userInputClear();

private:
    void dispatchTimerFired();
    void resize(int width, int height);
    void updateTextSegments();
    Text* takeText();
    void setTextFromRun(Text* text, const Block& block, int from, int to, int line);
    QColor resolveColor(quint32 color, bool bold) const;

    ColorPalette* myPalette;
    Parser* myParser;
    VtPty* myPty = nullptr;
    Selection* mySelection;
    std::unique_ptr<ScreenData> myNormalData;
    std::unique_ptr<ScreenData> myAlternateData;
    ScreenData* myCurrentData;
    Cursor* myCursor;
    std::vector<Cursor::SavedState> mySavedCursors;
    int myWidth = 80;
    int myHeight = 25;
    QString myTitle;
    bool myFastScroll = true;
    bool myApplicationCursorKeys = false;
    bool myFlashPending = false;
    bool myCursorAnnounced = false;

    QTimer myDispatchTimer;
    QElapsedTimer myLastChange;
    QElapsedTimer myFirstPendingChange;

    // Content line shown at the top of the view; follows the output while at the bottom.
    int myViewTop = 0;
    bool myFollowOutput = true;
    int myNotifiedContentHeight = -1;
    int myScrolledLinesSinceDispatch = 0;
    int myFirstModifiedLine = -1;
    // The segments of each view row, and the spare ones.
    std::vector<QVector<Text*>> myRowTexts;
    std::vector<std::pair<quint64, int>> myRowShown;
    QVector<Text*> myTextPool;
    bool myPaletteChanged = true;
};
