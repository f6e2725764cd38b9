#include "block.h"

#include <algorithm>

Block::Block(int width)
    : myCells(size_t(qMax(0, width)))
{
}

Cell Block::blankCell(const TextStyle& style)
{
    // Erasing keeps only the background, like xterm's "background colour erase".
    Cell cell;
    cell.style.background = style.background;
    return cell;
}

void Block::resize(int width, const TextStyle& blank)
{
    myCells.resize(size_t(qMax(0, width)), blankCell(blank));
    touch();
}

void Block::clear(const TextStyle& blank)
{
    std::fill(myCells.begin(), myCells.end(), blankCell(blank));
    myWrapped = false;
    touch();
}

void Block::clearRange(int from, int to, const TextStyle& blank)
{
    from = qBound(0, from, width());
    to = qBound(from, to, width());
    std::fill(myCells.begin() + from, myCells.begin() + to, blankCell(blank));
    touch();
}

void Block::insertBlanks(int at, int count, const TextStyle& blank)
{
    if (at < 0 || at >= width() || count <= 0)
        return;
    count = qMin(count, width() - at);
    std::move_backward(myCells.begin() + at, myCells.end() - count, myCells.end());
    std::fill(myCells.begin() + at, myCells.begin() + at + count, blankCell(blank));
    touch();
}

void Block::deleteCharacters(int at, int count, const TextStyle& blank)
{
    if (at < 0 || at >= width() || count <= 0)
        return;
    count = qMin(count, width() - at);
    std::move(myCells.begin() + at + count, myCells.end(), myCells.begin() + at);
    std::fill(myCells.end() - count, myCells.end(), blankCell(blank));
    touch();
}

int Block::contentLength() const
{
    const TextStyle plain;
    for (int i = width() - 1; i >= 0; --i) {
        const Cell& cell = myCells[size_t(i)];
        if (cell.character != U' ' || cell.style.background != plain.background
            || (cell.style.style & (TextStyle::Inverse | TextStyle::Underlined)))
            return i + 1;
    }
    return 0;
}

QString Block::text() const
{
    return text(0, width());
}

bool Block::isWide(char32_t c)
{
    // The wide and full-width blocks of Unicode's East Asian Width, as terminals count them.
    return (c >= 0x1100 && c <= 0x115f) || c == 0x2329 || c == 0x232a
        || (c >= 0x2e80 && c <= 0xa4cf && c != 0x303f) || (c >= 0xac00 && c <= 0xd7a3)
        || (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe10 && c <= 0xfe19)
        || (c >= 0xfe30 && c <= 0xfe6f) || (c >= 0xff00 && c <= 0xff60)
        || (c >= 0xffe0 && c <= 0xffe6) || (c >= 0x1f300 && c <= 0x1f64f)
        || (c >= 0x1f900 && c <= 0x1f9ff) || (c >= 0x20000 && c <= 0x2fffd)
        || (c >= 0x30000 && c <= 0x3fffd);
}

QString Block::text(int from, int to) const
{
    from = qBound(0, from, width());
    to = qBound(from, to, width());
    std::u32string characters;
    characters.reserve(size_t(to - from));
    for (int i = from; i < to; ++i) {
        const char32_t c = myCells[size_t(i)].character;
        if (c != WideTail)
            characters.push_back(c);
        else if (i == 0 || !isWide(myCells[size_t(i - 1)].character))
            // Half a wide character left by an erase or a re-wrap shows as a blank.
            characters.push_back(U' ');
    }
    return QString::fromUcs4(characters.data(), int(characters.size()));
}
