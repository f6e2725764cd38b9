/*
 * Keeps one buffer's screen rows and the scrollback above them, and moves rows between the two as
 * the screen scrolls or resizes. scrollUp hands rows leaving the top of the whole screen to the
 * scrollback and reuses a row the scrollback dropped as the fresh bottom row; scrollDown only
 * rotates rows inside the region. setSize flattens scrollback and screen into one list, rewraps
 * logical lines when the width changes, then splits the list again so the cursor stays on screen.
 * Content line numbers run from the oldest scrollback row through the screen rows, and contentLine
 * resolves them.
 */
#include "screendata.h"

#include <algorithm>

// Width and height are raised to at least 1, so every later qBound against myHeight - 1 or myWidth
// - 1 has a non-empty range.
ScreenData::ScreenData(int scrollbackLimit, int width, int height)
    : myScrollback(scrollbackLimit)
    , myWidth(qMax(1, width))
    , myHeight(qMax(1, height))
{
    myRows.reserve(size_t(myHeight));
    for (int i = 0; i < myHeight; ++i)
        myRows.emplace_back(myWidth);
}

const Block& ScreenData::contentLine(int line) const
{
    if (line < myScrollback.size())
        return myScrollback.at(line);
    return myRows[size_t(line - myScrollback.size())];
}

int ScreenData::scrollUp(int top, int bottom, int count, const TextStyle& blank)
{
    top = qBound(0, top, myHeight - 1);
    bottom = qBound(top, bottom, myHeight - 1);
    // The count is capped at the region height: scrolling a 5-row region by 9 just clears all 5
    // rows.
    count = qBound(0, count, bottom - top + 1);
    // Only a scroll of the whole screen feeds the scrollback; a region that scrolls under a
    // fixed status line is not history.
    const bool keep = top == 0 && bottom == myHeight - 1 && myScrollback.limit() > 0;
    int dropped = 0;
    for (int i = 0; i < count; ++i) {
        // Each pass takes the top row out, shifts the rest up by one and puts a blank row at the
        // bottom.
        Block leaving = std::move(myRows[size_t(top)]);
        std::move(myRows.begin() + top + 1, myRows.begin() + bottom + 1, myRows.begin() + top);
        Block fresh;
        if (keep) {
            // If the scrollback dropped its oldest row, fresh receives it so its memory serves the
            // new bottom row; otherwise fresh stays a default Block and is replaced below unless
            // its width already matches.
            dropped += myScrollback.push(std::move(leaving), &fresh);
            // A row handed back by the scrollback can have another width, so it is swapped for a
            // blank row of the current width.
            if (fresh.width() != myWidth)
                fresh = Block(myWidth);
        } else {
            // Inside a region the row leaving the top is reused as the new bottom row and its text
            // is lost.
            fresh = std::move(leaving);
        }
        fresh.clear(blank);
        myRows[size_t(bottom)] = std::move(fresh);
    }
    // Moved rows keep their versions: their text did not change, only its place.
    return dropped;
}

void ScreenData::scrollDown(int top, int bottom, int count, const TextStyle& blank)
{
    top = qBound(0, top, myHeight - 1);
    bottom = qBound(top, bottom, myHeight - 1);
    count = qBound(0, count, bottom - top + 1);
    for (int i = 0; i < count; ++i) {
        Block leaving = std::move(myRows[size_t(bottom)]);
        std::move_backward(myRows.begin() + top, myRows.begin() + bottom,
                           myRows.begin() + bottom + 1);
        leaving.clear(blank);
        myRows[size_t(top)] = std::move(leaving);
    }
    // The row above the region no longer continues into the row below it, because that row moved
    // down.
    if (top > 0)
        myRows[size_t(top - 1)].setWrapped(false);
}

void ScreenData::clear(const TextStyle& blank)
{
    for (Block& block : myRows)
        block.clear(blank);
}

int ScreenData::setSize(int width, int height, int* cursorX, int* cursorY)
{
    width = qMax(1, width);
    height = qMax(1, height);
    const int oldScrollback = myScrollback.size();
    // cursorRow indexes the combined list built below, where the scrollback rows come first.
    const int cursorRow = oldScrollback + qBound(0, *cursorY, myHeight - 1);
    int cursorColumn = qBound(0, *cursorX, myWidth - 1);

    std::vector<Block> all;
    all.reserve(size_t(oldScrollback + myHeight));
    while (myScrollback.size() > 0)
        all.push_back(myScrollback.takeLast());
    std::reverse(all.begin(), all.end());
    for (Block& block : myRows)
        all.push_back(std::move(block));
    myRows.clear();

    int newCursorRow = cursorRow;
    if (width != myWidth) {
        std::vector<Block> rewrapped;
        rewrapped.reserve(all.size());
        std::vector<Cell> line;
        size_t first = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            // A wrapped row continues into the next one, so rows are gathered until a non-wrapped
            // row, or the last row, ends the logical line.
            if (all[i].wrapped() && i + 1 < all.size())
                continue;
            // Rows first..i are one logical line.
            line.clear();
            int cursorOffset = -1;
            for (size_t r = first; r <= i; ++r) {
                const Block& block = all[r];
                // Only the last row of a logical line is cut to its content; earlier rows count at
                // full width because they wrapped.
                const int length = r == i ? block.contentLength() : block.width();
                if (int(r) == cursorRow)
                    cursorOffset = int(line.size()) + cursorColumn;
                line.insert(line.end(), block.cells(), block.cells() + length);
            }
            int length = int(line.size());
            if (cursorOffset >= 0)
                length = qMax(length, cursorOffset + 1);
            // For example, 170 cells at width 80 give 169 / 80 + 1 = 3 rows, and an empty line
            // still takes one row.
            const int rows = qMax(length - 1, 0) / width + 1;
            if (cursorOffset >= 0) {
                // The cursor lands on the row that holds its offset; offset 165 at width 80 gives
                // row 2 of the line and column 5.
                newCursorRow = int(rewrapped.size()) + qMin(cursorOffset / width, rows - 1);
                cursorColumn = cursorOffset / width >= rows ? width - 1 : cursorOffset % width;
            }
            for (int r = 0; r < rows; ++r) {
                Block block(width);
                const int from = r * width;
                const int to = qMin(int(line.size()), from + width);
                if (from < to)
                    std::copy(line.begin() + from, line.begin() + to, block.cells());
                // Every row but the last of a logical line is marked wrapped, so a later resize
                // joins them again.
                block.setWrapped(r + 1 < rows);
                rewrapped.push_back(std::move(block));
            }
            first = i + 1;
        }
        all = std::move(rewrapped);
    }

    // Empty rows below the cursor go first; only then does the top move into the scrollback.
    while (int(all.size()) > newCursorRow + 1 && int(all.size()) > height
           && all.back().contentLength() == 0 && !all.back().wrapped())
        all.pop_back();
    // The bottom rows form the screen; with 30 rows left and height 25, rows 0 to 4 go to the
    // scrollback.
    const int screenStart = qMax(0, int(all.size()) - height);
    int start = screenStart;
    // The cursor must stay on screen even when non-empty rows lie far below it.
    if (newCursorRow < start)
        start = newCursorRow;
    // push can drop the oldest rows once the limit is passed, so the scrollback may grow by less
    // than start.
    for (int i = 0; i < start; ++i)
        myScrollback.push(std::move(all[size_t(i)]));
    // When the cursor forced start upward, the rows past the new screen height are not copied and
    // are discarded together with the list.
    for (int i = start; i < int(all.size()) && int(myRows.size()) < height; ++i)
        myRows.push_back(std::move(all[size_t(i)]));
    while (int(myRows.size()) < height)
        myRows.emplace_back(width);
    for (Block& block : myRows) {
        if (block.width() != width)
            block.resize(width);
        block.touch();
    }
    // The bottom row has no row below it to wrap into.
    if (!myRows.empty())
        myRows.back().setWrapped(false);

    myWidth = width;
    myHeight = height;
    *cursorY = qBound(0, newCursorRow - start, height - 1);
    *cursorX = qBound(0, cursorColumn, width - 1);
    // The result is negative when rows come back out of the scrollback, for example when the
    // screen gets taller.
    return myScrollback.size() - oldScrollback;
}

QStringList ScreenData::screenText() const
{
    QStringList lines;
    for (const Block& block : myRows) {
        QString text = block.text();
        int end = text.size();
        // Only trailing spaces are cut; blanks inside the row stay.
        while (end > 0 && text.at(end - 1) == QLatin1Char(' '))
            --end;
        text.truncate(end);
        lines.append(text);
    }
    return lines;
}
