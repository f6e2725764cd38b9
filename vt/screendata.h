#pragma once

#include "block.h"
#include "scrollback.h"

#include <QStringList>

#include <vector>

// One buffer of the terminal (normal or alternate): the rows on screen and the scrollback above
// them. Content lines count from the oldest scrollback row; screen row y is content line
// scrollback().size() + y.
class ScreenData
{
public:
    ScreenData(int scrollbackLimit, int width, int height);

    int width() const { return myWidth; }
    int height() const { return myHeight; }
    Block& row(int y) { return myRows[size_t(y)]; }
    const Block& row(int y) const { return myRows[size_t(y)]; }
    const Scrollback& scrollback() const { return myScrollback; }
    int contentHeight() const { return myScrollback.size() + myHeight; }
    const Block& contentLine(int line) const;

    // Moves rows top..bottom up by `count`; rows leaving the top of the whole screen go into
    // the scrollback. Returns how many old rows the scrollback dropped (content lines shift by
    // that much).
    int scrollUp(int top, int bottom, int count, const TextStyle& blank);
    void scrollDown(int top, int bottom, int count, const TextStyle& blank);
    void clear(const TextStyle& blank);
    void clearScrollback() { myScrollback.clear(); }

    // Re-wraps every logical line at the new width and fits the result to the new height,
    // moving whole rows between screen and scrollback; the cursor follows its character.
    // Returns the change in the number of scrollback rows.
    int setSize(int width, int height, int* cursorX, int* cursorY);

    // The rows on screen as text with trailing blanks cut (for logs and tests).
    QStringList screenText() const;

private:
    std::vector<Block> myRows;
    Scrollback myScrollback;
    int myWidth;
    int myHeight;
};
