#pragma once

#include "textstyle.h"

#include <QString>

#include <vector>

// One screen row of cells. A logical line longer than the screen spans several rows, each but
// the last marked `wrapped`; keeping rows as the unit keeps every cursor operation local to the
// row it touches (as on a real VT100), and a width change re-wraps whole logical lines by
// following the `wrapped` chain.
class Block
{
public:
    explicit Block(int width = 0);

    int width() const { return int(myCells.size()); }
    Cell* cells() { return myCells.data(); }
    const Cell* cells() const { return myCells.data(); }
    const Cell& at(int column) const { return myCells[size_t(column)]; }

    bool wrapped() const { return myWrapped; }
    void setWrapped(bool wrapped) { myWrapped = wrapped; }

    // Every change counts up the version; the dispatch compares it to what it last showed.
    quint64 version() const { return myVersion; }
    void touch() { myVersion = ++ourVersionCounter; }

    // Makes the row `width` cells wide, cutting or padding with blanks.
    void resize(int width, const TextStyle& blank = TextStyle());
    void clear(const TextStyle& blank);
    // Blanks the columns from..to-1 (clipped to the row).
    void clearRange(int from, int to, const TextStyle& blank);
    void insertBlanks(int at, int count, const TextStyle& blank);
    void deleteCharacters(int at, int count, const TextStyle& blank);

    // Number of cells up to the last one that shows something (a character or a colour).
    int contentLength() const;
    QString text() const;
    QString text(int from, int to) const;

    static Cell blankCell(const TextStyle& style);

    // A wide (East Asian) character fills two cells; the second holds this marker, which the
    // text of a row leaves out.
    static constexpr char32_t WideTail = 0;
    static bool isWide(char32_t character);

private:
    // One counter for all blocks, so a version also tells blocks apart.
    static inline quint64 ourVersionCounter = 0;
    std::vector<Cell> myCells;
    quint64 myVersion = 0;
    bool myWrapped = false;
};
