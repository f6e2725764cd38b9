#pragma once

#include "textstyle.h"

#include <QString>

#include <string>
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
    // A character with combining marks (e + U+0301, an emoji with a variation selector) stays
    // one cell; the cell holds a number from here up that stands for the whole sequence.
    static constexpr char32_t FirstCluster = 0x110000;
    static bool isCluster(char32_t cell) { return cell >= FirstCluster; }
    // The cell value for `cell` with `mark` joined to it; `cell` itself when no more marks fit.
    static char32_t joinCombining(char32_t cell, char32_t mark);
    // The first character of a cell, which decides its width.
    static char32_t baseCharacter(char32_t cell);
    static void appendCharacters(std::u32string& text, char32_t cell);
    // Cells taken by a cell value: 2 for a wide character, else 1.
    static int cellWidth(char32_t cell);
    static bool isWide(char32_t cell) { return cell >= 0x1100 && cellWidth(cell) == 2; }

private:
    // One counter for all blocks, so a version also tells blocks apart.
    static inline quint64 ourVersionCounter = 0;
    std::vector<Cell> myCells;
    quint64 myVersion = 0;
    bool myWrapped = false;
};
