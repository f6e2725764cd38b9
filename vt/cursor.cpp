/*
 * Implements the cursor's operations on whichever buffer the Screen currently shows: data() asks
 * the Screen on every call, so each operation works on the active buffer. Movement clamps to the
 * screen or the scrolling region; scrolling goes through ScreenData and is reported with
 * contentScrolled(). Printed text passes through write(), which applies the national character
 * map, joins combining marks, keeps wide characters whole and carries the deferred wrap of the
 * last column in myWrapPending. Restoring a saved state re-derives the national map from the saved
 * codec.
 */
#include "cursor.h"

#include "block.h"
#include "characterwidth.h"
#include "nrccodec.h"
#include "screen.h"
#include "screendata.h"
#include "vtlogging.h"

#include <QTextCodec>

#include <algorithm>

// Starts in UTF-8 and sizes to the screen with the cursor home; since myTabWidth starts at 0, this
// also adds the default stops on every eighth column.
Cursor::Cursor(Screen* screen)
    : QObject(screen)
    , myScreen(screen)
    , myCodec(QTextCodec::codecForName("utf-8"))
{
    setScreenSize(screen->width(), screen->height(), 0, 0);
}

ScreenData* Cursor::data() const
{
    return myScreen->currentScreenData();
}

int Cursor::width() const
{
    return data()->width();
}

int Cursor::height() const
{
    return data()->height();
}

int Cursor::bottomMargin() const
{
    // Clamped to the current height, so a region set on a taller screen never reaches past the
    // last row.
    return myScrollOn ? qMin(myScrollBottom, height() - 1) : height() - 1;
}

Cursor::SavedState Cursor::saveState() const
{
    SavedState state;
    state.x = myX;
    state.y = myY;
    state.wrapPending = myWrapPending;
    state.originAtMargin = myOriginAtMargin;
    state.wrapAround = myWrapAround;
    state.style = myStyle;
    state.codec = myCodec;
    return state;
}

void Cursor::restoreState(const SavedState& state)
{
    // The position is clamped to the present size, and a pending wrap survives only if the cursor
    // is still on the last column.
    myX = qBound(0, state.x, width() - 1);
    myY = qBound(0, state.y, height() - 1);
    myWrapPending = state.wrapPending && myX == width() - 1;
    myOriginAtMargin = state.originAtMargin;
    myWrapAround = state.wrapAround;
    myStyle = state.style;
    // A null codec, as in a default SavedState, falls back to UTF-8.
    setTextCodec(state.codec ? state.codec : QTextCodec::codecForName("utf-8"));
}

void Cursor::resetState()
{
    // A default SavedState gives the home position, plain style, wrap-around on and origin mode
    // off.
    restoreState(SavedState());
    myScrollOn = false;
    myInsertMode = Replace;
}

void Cursor::softReset()
{
    // resetState() homes the cursor, so the position is kept aside and put back afterwards.
    const int x = myX;
    const int y = myY;
    resetState();
    resetScrollArea();
    myX = x;
    myY = y;
    myVisible = true;
}

void Cursor::setScreenSize(int width, int height, int cursorX, int cursorY)
{
    myX = qBound(0, cursorX, width - 1);
    myY = qBound(0, cursorY, height - 1);
    myWrapPending = false;
    myScrollOn = false;
    myScrollTop = 0;
    myScrollBottom = height - 1;
    // A wider screen gets the default stops on its new columns.
    for (int column = (myTabWidth + 7) / 8 * 8; column < width; column += 8) {
        if (column > 0 && !myTabStops.contains(column))
            myTabStops.append(column);
    }
    // Sorting keeps the upper_bound and lower_bound lookups of the tab moves valid.
    std::sort(myTabStops.begin(), myTabStops.end());
    myTabWidth = width;
}

void Cursor::moveUp(int lines)
{
    // The top margin stops the cursor only when it starts inside the region.
    const int limit = myY >= topMargin() ? topMargin() : 0;
    // Counts below 1 move one line.
    myY = qMax(limit, myY - qMax(1, lines));
    myWrapPending = false;
}

void Cursor::moveDown(int lines)
{
    // Below the region the limit is the screen bottom; bounding the count by the height keeps myY
    // + lines from overflowing.
    const int limit = myY <= bottomMargin() ? bottomMargin() : height() - 1;
    myY = qMin(limit, myY + qBound(1, lines, height()));
    myWrapPending = false;
}

void Cursor::moveLeft(int columns)
{
    myX = qMax(0, myX - qMax(1, columns));
    myWrapPending = false;
}

void Cursor::moveRight(int columns)
{
    // Bounding the count by the width keeps myX + columns from overflowing.
    myX = qMin(width() - 1, myX + qBound(1, columns, width()));
    myWrapPending = false;
}

void Cursor::move(int column, int line)
{
    myX = qBound(0, column, width() - 1);
    if (myOriginAtMargin)
        myY = qBound(topMargin(), topMargin() + qMax(0, line), bottomMargin());
    else
        myY = qBound(0, line, height() - 1);
    myWrapPending = false;
}

void Cursor::moveToLine(int line)
{
    move(myX, line);
}

void Cursor::moveToCharacter(int column)
{
    myX = qBound(0, column, width() - 1);
    myWrapPending = false;
}

void Cursor::moveOrigin()
{
    move(0, 0);
}

void Cursor::moveBeginningOfLine()
{
    myX = 0;
    myWrapPending = false;
}

void Cursor::moveToNextTab(int count)
{
    // At the last column a tab has nowhere to go, and the wrap it is waiting for stays.
    if (myWrapPending)
        return;
    // Each step goes to the first stop right of the cursor, or to the last column when there is
    // none; stops past the width are clamped.
    for (int i = 0; i < qMax(1, count) && myX < width() - 1; ++i) {
        const auto next = std::upper_bound(myTabStops.cbegin(), myTabStops.cend(), myX);
        myX = next == myTabStops.cend() ? width() - 1 : qMin(*next, width() - 1);
    }
}

void Cursor::moveToPreviousTab(int count)
{
    for (int i = 0; i < qMax(1, count) && myX > 0; ++i) {
        // lower_bound gives the first stop at or right of the cursor, so the one before it lies
        // strictly left; with none, the cursor goes to column 0.
        const auto previous = std::lower_bound(myTabStops.cbegin(), myTabStops.cend(), myX);
        myX = previous == myTabStops.cbegin() ? 0 : qMin(*std::prev(previous), width() - 1);
    }
    myWrapPending = false;
}

void Cursor::setTabStop()
{
    // Inserting at the lower bound keeps the list sorted and free of duplicates.
    const auto at = std::lower_bound(myTabStops.begin(), myTabStops.end(), myX);
    if (at == myTabStops.end() || *at != myX)
        myTabStops.insert(at, myX);
}

void Cursor::removeTabStop()
{
    myTabStops.removeAll(myX);
}

void Cursor::clearTabStops()
{
    myTabStops.clear();
}

void Cursor::resetTabStops()
{
    myTabStops.clear();
    for (int column = 8; column < width(); column += 8)
        myTabStops.append(column);
}

void Cursor::lineFeed()
{
    // At the region bottom the region scrolls; below the region the cursor moves down until the
    // last row and then stays put.
    if (myY == bottomMargin())
        scrollUp(1);
    else if (myY < height() - 1)
        ++myY;
    myWrapPending = false;
}

void Cursor::reverseLineFeed()
{
    // At the region top the region scrolls down; above the region the cursor moves up until row 0.
    if (myY == topMargin())
        scrollDown(1);
    else if (myY > 0)
        --myY;
    myWrapPending = false;
}

void Cursor::scrollUp(int lines)
{
    // The count ScreenData returns is passed on to the Screen; scrolling down always reports 0.
    const int dropped = data()->scrollUp(topMargin(), bottomMargin(), lines, myStyle);
    myScreen->contentScrolled(topMargin(), bottomMargin(), dropped);
}

void Cursor::scrollDown(int lines)
{
    data()->scrollDown(topMargin(), bottomMargin(), lines, myStyle);
    myScreen->contentScrolled(topMargin(), bottomMargin(), 0);
}

void Cursor::insertLines(int count)
{
    // Outside the region the operation does nothing.
    if (myY < topMargin() || myY > bottomMargin())
        return;
    data()->scrollDown(myY, bottomMargin(), qMax(1, count), myStyle);
    myScreen->contentScrolled(myY, bottomMargin(), 0);
    moveBeginningOfLine();
}

void Cursor::deleteLines(int count)
{
    if (myY < topMargin() || myY > bottomMargin())
        return;
    // Rows deleted inside the screen never go to the scrollback.
    const int bottom = bottomMargin();
    if (myY == 0 && bottom == height() - 1) {
        // scrollUp() would keep a whole-screen scroll as history; deleting is not scrolling.
        for (int i = 0; i < qMin(qMax(1, count), bottom + 1); ++i) {
            // Each pass rotates the rows up by one through swaps, carrying the top row to the
            // bottom, where it is blanked; at most bottom + 1 passes, which blank the whole
            // screen.
            for (int y = 0; y < bottom; ++y)
                std::swap(data()->row(y), data()->row(y + 1));
            data()->row(bottom).clear(myStyle);
        }
    } else {
        data()->scrollUp(myY, bottom, qMax(1, count), myStyle);
    }
    myScreen->contentScrolled(myY, bottom, 0);
    moveBeginningOfLine();
}

void Cursor::setScrollArea(int top, int bottom)
{
    const int last = height() - 1;
    top = qBound(0, top, last);
    bottom = qBound(0, bottom, last);
    // A region needs at least two rows; a rejected one leaves the old region in place.
    if (top >= bottom) {
        qCDebug(lcCursor) << "Cursor::setScrollArea(): ignoring region" << top << bottom;
        return;
    }
    myScrollTop = top;
    myScrollBottom = bottom;
    myScrollOn = true;
}

void Cursor::resetScrollArea()
{
    myScrollOn = false;
    myScrollTop = 0;
    myScrollBottom = height() - 1;
}

void Cursor::setOriginAtMargin(bool atMargin)
{
    myOriginAtMargin = atMargin;
    // Switching origin mode homes the cursor, to the region top when the mode is on.
    moveOrigin();
}

void Cursor::setWrapAround(bool wrap)
{
    myWrapAround = wrap;
}

void Cursor::setInsertMode(InsertMode mode)
{
    myInsertMode = mode;
}

void Cursor::setTextCodec(QTextCodec* codec)
{
    myCodec = codec;
    // The national map follows from the codec; when fromCodec gives null, write() maps nothing.
    myNrc = NrcCodec::fromCodec(codec);
}

void Cursor::resetStyle()
{
    myStyle = TextStyle();
}

void Cursor::setTextStyle(TextStyle::Style flag, bool on)
{
    if (on)
        myStyle.style |= flag;
    else
        myStyle.style &= ~flag;
}

void Cursor::setTextForegroundColor(QRgb color)
{
    myStyle.foreground = TextStyle::directColor(color);
}

void Cursor::setTextBackgroundColor(QRgb color)
{
    myStyle.background = TextStyle::directColor(color);
}

void Cursor::setTextForegroundColorIndex(int paletteIndex)
{
    // Palette indices are clamped to 0..9; direct colours go through TextStyle::directColor
    // instead.
    myStyle.foreground = quint32(qBound(0, paletteIndex, 9));
}

void Cursor::setTextBackgroundColorIndex(int paletteIndex)
{
    myStyle.background = quint32(qBound(0, paletteIndex, 9));
}

void Cursor::clearToEndOfLine()
{
    Block& row = data()->row(myY);
    row.clearRange(myX, width(), myStyle);
    // Erasing to the end breaks the row's link to the next one, so the two are no longer one
    // logical line.
    row.setWrapped(false);
    myWrapPending = false;
}

void Cursor::clearToBeginningOfLine()
{
    // The cursor cell is included, hence myX + 1.
    data()->row(myY).clearRange(0, myX + 1, myStyle);
}

void Cursor::clearLine()
{
    data()->row(myY).clear(myStyle);
    myWrapPending = false;
}

void Cursor::clearToEndOfScreen()
{
    // Clearing the cursor row first also drops its wrapped flag and any pending wrap.
    clearToEndOfLine();
    for (int y = myY + 1; y < height(); ++y)
        data()->row(y).clear(myStyle);
}

void Cursor::clearToBeginningOfScreen()
{
    for (int y = 0; y < myY; ++y)
        data()->row(y).clear(myStyle);
    clearToBeginningOfLine();
}

void Cursor::deleteCharacters(int count)
{
    data()->row(myY).deleteCharacters(myX, qMax(1, count), myStyle);
    myWrapPending = false;
}

void Cursor::eraseCharacters(int count)
{
    // Capping count at the width keeps myX + count from overflowing; the row clips the end.
    data()->row(myY).clearRange(myX, myX + qMin(count, width()), myStyle);
    myWrapPending = false;
}

void Cursor::insertBlanks(int count)
{
    data()->row(myY).insertBlanks(myX, qMax(1, count), myStyle);
    myWrapPending = false;
}

void Cursor::insertAtCursor(const char32_t* text, int length)
{
    write(text, length, true);
}

void Cursor::replaceAtCursor(const char32_t* text, int length)
{
    write(text, length, false);
}

void Cursor::addAtCursor(const char32_t* text, int length)
{
    write(text, length, myInsertMode == Insert);
}

void Cursor::write(const char32_t* text, int length, bool insert)
{
    if (length <= 0)
        return;
    ScreenData* buffer = data();
    const int lastColumn = buffer->width() - 1;
    Block* row = &buffer->row(myY);
    // Copied once, so every character of the run gets the same style.
    const TextStyle style = myStyle;
    // Marks the row as continued and records the change, then goes to column 0 of the next row,
    // scrolling at the region bottom; row is fetched again because the line feed may put a
    // different Block at myY.
    auto wrap = [&]() {
        row->setWrapped(true);
        row->touch();
        myX = 0;
        lineFeed();
        row = &buffer->row(myY);
    };
    for (int i = 0; i < length; ++i) {
        char32_t character = text[i];
        // The national map applies before the width is looked up.
        if (myNrc)
            character = myNrc->map(character);
        const int characterCells = characterWidth(character);
        // Zero-width characters join the previous cell and do not advance the cursor.
        if (characterCells == 0) {
            joinToPreviousCell(row, character);
            continue;
        }
        // On a one-column screen a wide character is written as a narrow one.
        const bool wide = characterCells == 2 && lastColumn > 0;
        // A wrap deferred by the previous character happens only when something is printed; with
        // wrap-around off, the cursor stays on the last column and overwrites it.
        if (myWrapPending) {
            myWrapPending = false;
            if (myWrapAround)
                wrap();
        }
        if (wide && myX == lastColumn) {
            // A wide character never straddles two rows: the last cell stays empty.
            if (myWrapAround) {
                row->clearRange(myX, myX + 1, style);
                wrap();
            } else {
                // Without wrap-around the wide character moves back to take the last two cells.
                myX = lastColumn - 1;
            }
        }
        const int cells = wide ? 2 : 1;
        // Insert mode shifts the rest of the row right first.
        if (insert)
            row->insertBlanks(myX, cells, style);
        Cell* at = row->cells() + myX;
        // Overwriting half of a wide character blanks its other half.
        if (at[0].character == Block::WideTail && myX > 0)
            at[-1].character = U' ';
        if (myX + cells <= lastColumn && at[cells].character == Block::WideTail)
            at[cells].character = U' ';
        at[0].character = character;
        at[0].style = style;
        if (wide) {
            at[1].character = Block::WideTail;
            at[1].style = style;
        }
        // Reaching past the last column parks the cursor there with a wrap pending: on width 80, a
        // narrow character at 79 or a wide one at 78 leaves myX at 79, pending.
        if (myX + cells > lastColumn) {
            myX = lastColumn;
            myWrapPending = true;
        } else {
            myX += cells;
        }
    }
    // One touch for the last row written; rows left behind were touched in wrap().
    row->touch();
}

void Cursor::joinToPreviousCell(Block* row, char32_t mark)
{
    // The character before the cursor, or under it while a wrap is pending.
    int column = myWrapPending ? myX : myX - 1;
    // Stepping back over a tail lands on the wide character's head.
    if (column > 0 && row->at(column).character == Block::WideTail)
        --column;
    if (column < 0 || row->at(column).character == Block::WideTail) {
        // Nothing to join at the start of a line.
        qCDebug(lcCursor) << "Dropping combining character" << uint(mark) << "at the line start";
        return;
    }
    Cell& cell = row->cells()[column];
    // joinCombining returns the cell unchanged when no more marks fit, so extra marks are dropped.
    cell.character = Block::joinCombining(cell.character, mark);
}

void Cursor::dispatchEvents()
{
    // myNotifiedX and myNotifiedY start at -1, so the first dispatch always announces the
    // position.
    if (myX != myNotifiedX) {
        myNotifiedX = myX;
        emit xChanged();
    }
    if (myY != myNotifiedY) {
        myNotifiedY = myY;
        emit yChanged();
    }
    if (myVisible != myNotifiedVisible) {
        myNotifiedVisible = myVisible;
        emit visibleChanged();
    }
    if (myBlinking != myNotifiedBlinking) {
        myNotifiedBlinking = myBlinking;
        emit blinkingChanged();
    }
}
