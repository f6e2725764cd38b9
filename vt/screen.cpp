/*
 * Holds the terminal screen: a normal buffer with 500 lines of scrollback and an alternate one
 * without. myCurrentData points at whichever is in use, and a Parser turns bytes from the
 * pseudo-terminal into changes on it. Output and resizes only mark the screen as changed; a 1 ms
 * timer lets bursts settle, then dispatchChanges rebuilds the visible Text items, runs cursor
 * events and emits the content signals. Text items are built per shown row from runs of equal
 * style and reused through a pool, and myRowShown records which line version each row shows, so
 * rows that did not change are skipped. Keys are turned into the byte sequences the program
 * expects and written to the pseudo-terminal.
 */
#include "screen.h"

#include "colorpalette.h"
#include "nrccodec.h"
#include "parser.h"
#include "screendata.h"
#include "selection.h"
#include "text.h"
#include "vtlogging.h"
#include "vtpty.h"

#include <QGuiApplication>

namespace {

// Lines kept above the screen in the normal buffer; the alternate buffer is given 0.
constexpr int NormalScrollbackLimit = 500;
// Depth of the save stack; past it the oldest entry is dropped.
constexpr int SavedCursorLimit = 32;
// The pseudo-terminal hears of the window in pixels too; cells count as 10 pixels each.
constexpr int PixelsPerCell = 10;
// Every cell of every line costs memory in both buffers and the scrollback; a bogus size from
// the view must not take all of it.
constexpr int MaxCells = 2000;

// True when cells from..to-1 would draw nothing: the first cell's style must have the default
// background and no inverse or underline, since those paint even spaces, and every character must
// be a space. Only the style of from is checked, which holds for a run of one style.
bool isBlankRun(const Cell* cells, int from, int to)
{
    const TextStyle& style = cells[from].style;
    if (style.background != TextStyle::DefaultBackgroundIndex
        || (style.style & (TextStyle::Inverse | TextStyle::Underlined
                           | TextStyle::DoubleUnderlined)))
        return false;
    for (int i = from; i < to; ++i) {
        if (cells[i].character != U' ')
            return false;
    }
    return true;
}

} // namespace

Screen::Screen(QObject* parent)
    : QObject(parent)
    , myPalette(new ColorPalette(this))
    , mySelection(new Selection(this))
    , myNormalData(new ScreenData(NormalScrollbackLimit, 80, 25))
    , myAlternateData(new ScreenData(0, 80, 25))
    , myCurrentData(myNormalData.get())
{
    NrcCodec::registerCodecs();
    myCursor = new Cursor(this);
    myParser = new Parser(this);
    // Fires every 1 ms; dispatchTimerFired decides on each tick whether a burst is over.
    myDispatchTimer.setInterval(1);
    connect(&myDispatchTimer, &QTimer::timeout, this, &Screen::dispatchTimerFired);
    // A palette change alters every row's colors without changing any line version, so this flag
    // forces all rows to be rebuilt.
    connect(myPalette, &ColorPalette::changed, this, [this]() {
        myPaletteChanged = true;
        scheduleEventDispatch();
    });
    connect(myPalette, &ColorPalette::defaultBackgroundColorChanged, this,
            &Screen::defaultBackgroundColorChanged);
}

Screen::~Screen()
{
    // Parser is not a QObject and has no parent, so it is deleted here.
    delete myParser;
}

void Screen::setWidth(int width)
{
    // Clamped to 1..MaxCells; example: 5000 becomes 2000. widthAboutToChange goes out with the new
    // width before the resize, the other signals after it.
    width = qBound(1, width, MaxCells);
    if (width == myWidth)
        return;
    emit widthAboutToChange(width);
    resize(width, myHeight);
    emit widthChanged();
    emit dataWidthChanged();
    if (myPty)
        myPty->setWidth(width, width * PixelsPerCell);
    scheduleEventDispatch();
}

void Screen::setHeight(int height)
{
    height = qBound(1, height, MaxCells);
    if (height == myHeight)
        return;
    resize(myWidth, height);
    emit heightChanged();
    emit dataHeightChanged();
    if (myPty)
        myPty->setHeight(height, height * PixelsPerCell);
    scheduleEventDispatch();
}

void Screen::resize(int width, int height)
{
    int x = myCursor->x();
    int y = myCursor->y();
    // The cursor position goes in and comes back through pointers, and what comes back is what the
    // cursor is set to.
    myCurrentData->setSize(width, height, &x, &y);
    ScreenData* other = isAlternateScreenBuffer() ? myNormalData.get() : myAlternateData.get();
    int otherX = 0;
    int otherY = 0;
    // While the alternate buffer is active, the newest saved cursor is adjusted along with the
    // normal buffer.
    if (isAlternateScreenBuffer() && !mySavedCursors.empty()) {
        otherX = mySavedCursors.back().x;
        otherY = mySavedCursors.back().y;
    }
    other->setSize(width, height, &otherX, &otherY);
    if (isAlternateScreenBuffer() && !mySavedCursors.empty()) {
        mySavedCursors.back().x = otherX;
        mySavedCursors.back().y = otherY;
    }
    myWidth = width;
    myHeight = height;
    myCursor->setScreenSize(width, height, x, y);
    // Cleared so every row is rebuilt against the new size at the next dispatch.
    myRowShown.clear();
}

int Screen::contentHeight() const
{
    return myCurrentData->contentHeight();
}

void Screen::setTitle(const QString& title)
{
    if (title == myTitle)
        return;
    myTitle = title;
    emit screenTitleChanged();
}

QColor Screen::defaultBackgroundColor() const
{
    return myPalette->defaultBackground();
}

QString Screen::platformName() const
{
    // Empty under a plain QCoreApplication, which has no GUI platform.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::platformName();
    return QString();
}

bool Screen::isAlternateScreenBuffer() const
{
    return myCurrentData == myAlternateData.get();
}

QStringList Screen::screenText() const
{
    return myCurrentData->screenText();
}

QVector<Text*> Screen::visibleTextSegments() const
{
    // Only items currently attached to a row are looked at; pooled ones are not in myRowTexts.
    QVector<Text*> result;
    for (const QVector<Text*>& row : myRowTexts) {
        for (Text* text : row) {
            if (text->visible())
                result.append(text);
        }
    }
    return result;
}

void Screen::start(const QString& workingDirectory)
{
    // Only the first call starts a pseudo-terminal; it is told the current size with 10 pixels per
    // cell.
    if (myPty)
        return;
    myPty = new VtPty(workingDirectory, this);
    myPty->setWidth(myWidth, myWidth * PixelsPerCell);
    myPty->setHeight(myHeight, myHeight * PixelsPerCell);
    connect(myPty, &VtPty::readyRead, this, &Screen::readData);
    connect(myPty, &VtPty::hangupReceived, this, &Screen::hangup);
}

void Screen::readData(const QByteArray& data)
{
    // Drawing is only scheduled here; the update itself comes from the dispatch timer.
    myParser->addData(data);
    scheduleEventDispatch();
}

void Screen::doubleClicked(int character, int line)
{
    if (line < 0 || line >= myCurrentData->contentHeight())
        return;
    const Block& block = myCurrentData->contentLine(line);
    if (character < 0 || character >= block.width())
        return;
    // Selects the word under a cell by growing left and right while cells are not separators; a
    // click on a separator selects nothing. Characters above 0xffff always count as word
    // characters. Example: clicking the o of foo(bar) selects foo.
    static const QString separators = QStringLiteral(" \t'\"`()[]{}<>|;,&");
    auto isWordCell = [&](int column) {
        const char32_t c = block.at(column).character;
        return c > 0xffff || !separators.contains(QChar(ushort(c)));
    };
    if (!isWordCell(character))
        return;
    int start = character;
    int end = character;
    while (start > 0 && isWordCell(start - 1))
        --start;
    while (end + 1 < block.width() && isWordCell(end + 1))
        ++end;
    mySelection->set(start, line, end, line);
    mySelection->sendToSelection();
}

void Screen::printScreen() const
{
    for (const QString& line : screenText())
        qCDebug(lcCursor).noquote() << line;
}

void Screen::sendKey(const QString& text, int key, int modifiers)
{
    if (!myPty)
        return;
    const Qt::KeyboardModifiers mods(modifiers);
    const bool shift = mods & Qt::ShiftModifier;
    const bool alt = mods & Qt::AltModifier;
    const bool control = mods & Qt::ControlModifier;
    // Shift adds 1, Alt 2 and Control 4 to a base of 1. Example: Control+Shift+Up gives 6 and
    // sends ESC [1;6A.
    const int modifierNumber = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (control ? 4 : 0);

    QByteArray bytes;
    char cursorLetter = 0;
    int tildeNumber = 0;
    switch (key) {
    case Qt::Key_Up: cursorLetter = 'A'; break;
    case Qt::Key_Down: cursorLetter = 'B'; break;
    case Qt::Key_Right: cursorLetter = 'C'; break;
    case Qt::Key_Left: cursorLetter = 'D'; break;
    case Qt::Key_Home: tildeNumber = 1; break;
    case Qt::Key_Insert: tildeNumber = 2; break;
    case Qt::Key_Delete: tildeNumber = 3; break;
    case Qt::Key_End: tildeNumber = 4; break;
    case Qt::Key_PageUp: tildeNumber = 5; break;
    case Qt::Key_PageDown: tildeNumber = 6; break;
    default: break;
    }
    // F1 to F12 map to 11–15, 17–21, 23 and 24, skipping 16 and 22 as xterm does; Control+F5 sends
    // ESC [15;5~.
    static const int functionKeyNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        tildeNumber = functionKeyNumbers[key - Qt::Key_F1];

    if (cursorLetter) {
        // Without modifiers the cursor keys follow application cursor mode: ESC O A instead of ESC
        // [ A.
        if (modifierNumber > 1)
            bytes = "\x1b[1;" + QByteArray::number(modifierNumber) + cursorLetter;
        else
            bytes = QByteArray(myApplicationCursorKeys ? "\x1bO" : "\x1b[") + cursorLetter;
    } else if (tildeNumber) {
        bytes = "\x1b[" + QByteArray::number(tildeNumber);
        if (modifierNumber > 1)
            bytes += ';' + QByteArray::number(modifierNumber);
        bytes += '~';
    } else if (control && !alt && (key == Qt::Key_C || key == Qt::Key_D)) {
        // The shell must see a plain interrupt or end of input, whatever the text says.
        bytes = QByteArray(1, key == Qt::Key_C ? '\x03' : '\x04');
    } else {
        if (text.trimmed().isEmpty()) {
            switch (key) {
            case Qt::Key_Space: bytes = " "; break;
            case Qt::Key_Return:
            case Qt::Key_Enter: bytes = "\r"; break;
            case Qt::Key_Tab: bytes = "\t"; break;
            case Qt::Key_Backspace: bytes = "\x7f"; break;
            default: bytes = text.toUtf8(); break;
            }
        } else {
            bytes = text.toUtf8();
        }
        if (control) {
            // Control keeps the low 5 bits of the first byte: a (0x61) becomes 0x01 and [ becomes
            // ESC. With no text, the letter key code gives it: Key_A yields 1.
            if (!bytes.isEmpty())
                bytes = QByteArray(1, char(bytes.at(0) & 0x1f));
            else if (key >= Qt::Key_A && key <= Qt::Key_Z)
                bytes = QByteArray(1, char((key - Qt::Key_A + 1) & 0x1f));
        }
        if (bytes.isEmpty() && key == Qt::Key_Escape)
            bytes = "\x1b";
        // Alt puts ESC in front, then Meta puts ESC @ s in front of that. Example: Alt+Meta+x
        // sends ESC @ s ESC x.
        if (!bytes.isEmpty() && alt)
            bytes.prepend('\x1b');
        if (!bytes.isEmpty() && (mods & Qt::MetaModifier))
            bytes.prepend("\x1b@s");
    }
    // A modifier pressed on its own sends nothing and is no input at the prompt.
    if (bytes.isEmpty())
        return;
    myPty->write(bytes);
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        emit userInputClear();
    else
        emit userInputReceived();
}

void Screen::ensureVisiblePages(int top_line)
{
    const int scrollback = myCurrentData->scrollback().size();
    myFollowOutput = top_line >= scrollback;
    myViewTop = qBound(0, top_line, scrollback);
    scheduleEventDispatch();
}

void Screen::writeToPty(const QByteArray& data)
{
    if (myPty && !data.isEmpty())
        myPty->write(data);
}

void Screen::clearScreen()
{
    // Blanks take the cursor's current style; clear below uses the default style and also drops
    // the scrollback.
    myCurrentData->clear(myCursor->currentTextStyle());
}

void Screen::clear()
{
    // The default style, unlike clearScreen, which uses the cursor's current style.
    myCurrentData->clear(TextStyle());
    myCurrentData->clearScrollback();
    myRowShown.clear();
}

void Screen::clearScrollback()
{
    if (myCurrentData->scrollback().size() == 0)
        return;
    myCurrentData->clearScrollback();
    // The selected lines are gone or numbered anew.
    mySelection->setEnable(false);
    myRowShown.clear();
}

void Screen::fullReset()
{
    // Back to the normal buffer first, so it is the normal screen that gets cleared.
    useNormalScreenBuffer();
    mySavedCursors.clear();
    myCursor->resetState();
    myCursor->resetTabStops();
    myCursor->setVisible(true);
    myCursor->setBlinking(false);
    myPalette->setInverseDefaultColors(false);
    myApplicationCursorKeys = false;
    clearScreen();
}

void Screen::fill(char32_t character)
{
    for (int y = 0; y < myHeight; ++y) {
        Block& row = myCurrentData->row(y);
        // Each row is blanked with the default style before every cell is given the character.
        row.clear(TextStyle());
        for (int x = 0; x < row.width(); ++x)
            row.cells()[x].character = character;
    }
}

void Screen::useAlternateScreenBuffer()
{
    if (isAlternateScreenBuffer())
        return;
    // The alternate buffer is always entered empty, without scrollback and at the current size;
    // the cursor position setSize returns is not used.
    int x = 0;
    int y = 0;
    myAlternateData->clearScrollback();
    myAlternateData->setSize(myWidth, myHeight, &x, &y);
    myAlternateData->clear(TextStyle());
    myCurrentData = myAlternateData.get();
    myRowShown.clear();
    emit contentHeightChanged();
}

void Screen::useNormalScreenBuffer()
{
    if (!isAlternateScreenBuffer())
        return;
    // The alternate contents stay until the next entry clears them.
    myCurrentData = myNormalData.get();
    myRowShown.clear();
    emit contentHeightChanged();
}

void Screen::saveCursor()
{
    // Programs that save without restoring must not grow the stack without end.
    if (int(mySavedCursors.size()) >= SavedCursorLimit)
        mySavedCursors.erase(mySavedCursors.begin());
    mySavedCursors.push_back(myCursor->saveState());
}

void Screen::restoreCursor()
{
    if (mySavedCursors.empty()) {
        // With nothing saved, a default SavedState is applied instead of doing nothing.
        myCursor->restoreState(Cursor::SavedState());
        return;
    }
    myCursor->restoreState(mySavedCursors.back());
    mySavedCursors.pop_back();
}

void Screen::scheduleFlash()
{
    // Only marked here; flash is emitted at the next dispatch.
    myFlashPending = true;
}

void Screen::setApplicationCursorKeysMode(bool on)
{
    myApplicationCursorKeys = on;
}

void Screen::setFastScroll(bool fast)
{
    myFastScroll = fast;
}

void Screen::sendPrimaryDA()
{
    writeToPty(QByteArrayLiteral("\x1b[?6c"));
}

void Screen::sendSecondaryDA()
{
    writeToPty(QByteArrayLiteral("\x1b[>1;95;0c"));
}

void Screen::contentScrolled(int top, int bottom, int droppedFromScrollback)
{
    Q_UNUSED(top)
    Q_UNUSED(bottom)
    if (droppedFromScrollback > 0) {
        mySelection->shiftUp(droppedFromScrollback);
        if (!myFollowOutput)
            myViewTop = qMax(0, myViewTop - droppedFromScrollback);
    }
    myScrolledLinesSinceDispatch += 1;
}

void Screen::scheduleEventDispatch()
{
    // The first change of a burst starts both the timer and the burst clock; every change restarts
    // the quiet clock.
    if (!myDispatchTimer.isActive()) {
        myFirstPendingChange.start();
        myDispatchTimer.start();
    }
    myLastChange.start();
}

void Screen::dispatchTimerFired()
{
    // Output in a burst is drawn at most every 25 ms, and at the latest 3 ms after it stops.
    if (myLastChange.elapsed() <= 3 && myFirstPendingChange.elapsed() <= 25)
        return;
    // Example: output every 2 ms keeps the quiet clock under 3 ms, so drawing waits until 25 ms
    // after the first change.
    myDispatchTimer.stop();
    dispatchChanges();
}

void Screen::dispatchChanges()
{
    myDispatchTimer.stop();
    // Announced at the first dispatch, when the items are connected.
    if (!myCursorAnnounced) {
        myCursorAnnounced = true;
        emit cursorCreated(myCursor);
    }
    // The selection is checked and rows are rebuilt before the signals, so receivers see the new
    // Text items and myFirstModifiedLine.
    mySelection->checkContent();
    updateTextSegments();
    myCursor->dispatchEvents();
    if (myFlashPending) {
        myFlashPending = false;
        emit flash();
    }
    const int height = contentHeight();
    // 0 on the first dispatch, when no height was announced yet; afterwards it is the change since
    // the last one, e.g. 525 then 530 gives 5.
    const int contentDiff = myNotifiedContentHeight < 0 ? 0 : height - myNotifiedContentHeight;
    if (height != myNotifiedContentHeight) {
        myNotifiedContentHeight = height;
        emit contentHeightChanged();
    }
    emit contentModified(size_t(qMax(0, myFirstModifiedLine)), myScrolledLinesSinceDispatch,
                         contentDiff);
    myScrolledLinesSinceDispatch = 0;
    myFirstModifiedLine = -1;
    emit dispatchLineChanges();
    emit dispatchTextSegmentChanges();
}

Text* Screen::takeText()
{
    // A hidden item from the pool is reused first; only new items are announced through
    // textCreated.
    if (!myTextPool.isEmpty())
        return myTextPool.takeLast();
    Text* text = new Text(this);
    emit textCreated(text);
    return text;
}

QColor Screen::resolveColor(quint32 color, bool bold) const
{
    // Direct colors carry RGB in the low 24 bits; indexed values above 9 are capped at 9 before
    // the palette lookup.
    if (TextStyle::isDirect(color))
        return QColor(QRgb(color & 0xffffffu));
    return myPalette->color(ColorPalette::Color(qMin(color, 9u)), bold);
}

void Screen::setTextFromRun(Text* text, const Block& block, int from, int to, int line)
{
    const TextStyle& style = block.at(from).style;
    const bool bold = style.style & TextStyle::Bold;
    QColor foreground = resolveColor(style.foreground, bold);
    QColor background = resolveColor(style.background, false);
    if (style.style & TextStyle::Inverse)
        std::swap(foreground, background);
    // latin stays true only if every character of the run is below 0x100.
    bool latin = true;
    for (int i = from; i < to && latin; ++i)
        latin = block.at(i).character < 0x100;
    text->setIndex(from);
    text->setLine(line);
    text->setText(block.text(from, to));
    text->setForegroundColor(foreground);
    text->setBackgroundColor(background);
    text->setBold(bold);
    text->setBlinking(style.style & (TextStyle::Blinking | TextStyle::FastBlinking));
    text->setUnderline(style.style & (TextStyle::Underlined | TextStyle::DoubleUnderlined));
    text->setLatin(latin);
    text->setVisible(true);
}

void Screen::updateTextSegments()
{
    const ScreenData* data = myCurrentData;
    const int scrollback = data->scrollback().size();
    myViewTop = myFollowOutput ? scrollback : qBound(0, myViewTop, scrollback);
    const size_t rows = size_t(myHeight);
    // Rows past a smaller height give their items back to the pool, hidden.
    while (myRowTexts.size() > rows) {
        for (Text* text : myRowTexts.back()) {
            text->setVisible(false);
            myTextPool.append(text);
        }
        myRowTexts.pop_back();
    }
    myRowTexts.resize(rows);
    // Setting every row to line -1 forces a full rebuild after a resize or a palette change.
    if (myRowShown.size() != rows || myPaletteChanged)
        myRowShown.assign(rows, {0, -1});
    myPaletteChanged = false;

    for (size_t slot = 0; slot < rows; ++slot) {
        const int line = myViewTop + int(slot);
        const Block& block = data->contentLine(line);
        // A row is rebuilt only when its line number or that line's version changed.
        const std::pair<quint64, int> shown(block.version(), line);
        if (myRowShown[slot] == shown)
            continue;
        myRowShown[slot] = shown;
        if (myFirstModifiedLine < 0 || line < myFirstModifiedLine)
            myFirstModifiedLine = line;

        QVector<Text*>& texts = myRowTexts[slot];
        int used = 0;
        const Cell* cells = block.cells();
        const int width = block.width();
        // Cells are split into runs of equal style, and each run that draws something becomes one
        // Text item.
        for (int x = 0; x < width;) {
            int end = x + 1;
            while (end < width && cells[end].style == cells[x].style)
                ++end;
            if (!isBlankRun(cells, x, end)) {
                // Trailing blanks that show nothing are not part of the segment.
                int shown = end;
                // Example: ls followed by two spaces in the default style is shown as ls. In a
                // painted style no cell counts as blank, so nothing is trimmed.
                if (isBlankRun(cells, x, x + 1) || cells[x].character != U' ') {
                    while (shown > x + 1 && isBlankRun(cells, shown - 1, shown))
                        --shown;
                }
                if (used == texts.size())
                    texts.append(takeText());
                setTextFromRun(texts[used++], block, x, shown, line);
            }
            x = end;
        }
        // Items left over when a row now has fewer runs go back to the pool, hidden.
        for (int i = used; i < texts.size(); ++i) {
            texts[i]->setVisible(false);
            myTextPool.append(texts[i]);
        }
        texts.resize(used);
    }
}
