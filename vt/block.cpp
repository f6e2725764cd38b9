/*
 * Keeps one row of terminal cells and edits it in place: each edit clamps its range to the row,
 * fills the cells it empties with a blank that keeps only the given background, and calls touch().
 * A cell whose character carries combining marks holds a number from FirstCluster upward instead
 * of the character. That number indexes a table that every block shares, guarded by a mutex, and
 * text(), baseCharacter() and cellWidth() read the sequence back from it. The second half of a
 * wide character is a WideTail cell, which text() skips when it follows its wide character.
 */
#include "block.h"

#include "characterwidth.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

// Characters with combining marks, shared by all screens: each distinct sequence is kept once
// and never freed, so both the sequences and their length are bounded against hostile output.
constexpr size_t MaxClusters = 16384;
constexpr size_t MaxClusterLength = 16;

struct Clusters
{
    std::mutex mutex;
    std::vector<std::u32string> sequences;
    // Maps each stored sequence back to its number, so the same character with the same marks
    // always gets the same number.
    std::unordered_map<std::u32string, char32_t> numbers;
};

Clusters& clusters()
{
    static Clusters instance;
    return instance;
}

} // namespace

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
    // Bounding the end by the start turns a reversed range into an empty one.
    to = qBound(from, to, width());
    std::fill(myCells.begin() + from, myCells.begin() + to, blankCell(blank));
    touch();
}

void Block::insertBlanks(int at, int count, const TextStyle& blank)
{
    if (at < 0 || at >= width() || count <= 0)
        return;
    count = qMin(count, width() - at);
    // With width 10, at 3 and count 2, cells 3 to 7 move to 5 to 9, the old cells 8 and 9 are
    // dropped, and cells 3 and 4 are blanked.
    std::move_backward(myCells.begin() + at, myCells.end() - count, myCells.end());
    std::fill(myCells.begin() + at, myCells.begin() + at + count, blankCell(blank));
    touch();
}

void Block::deleteCharacters(int at, int count, const TextStyle& blank)
{
    if (at < 0 || at >= width() || count <= 0)
        return;
    count = qMin(count, width() - at);
    // With width 10, at 3 and count 2, cells 5 to 9 move to 3 to 7, and cells 8 and 9 are blanked.
    std::move(myCells.begin() + at + count, myCells.end(), myCells.begin() + at);
    std::fill(myCells.end() - count, myCells.end(), blankCell(blank));
    touch();
}

int Block::contentLength() const
{
    const TextStyle plain;
    for (int i = width() - 1; i >= 0; --i) {
        const Cell& cell = myCells[size_t(i)];
        // A space still counts as content when it has a non-default background or is inverse or
        // underlined, since those show; a row of plain spaces gives 0.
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

char32_t Block::joinCombining(char32_t cell, char32_t mark)
{
    Clusters& all = clusters();
    const std::lock_guard<std::mutex> lock(all.mutex);
    std::u32string sequence;
    if (isCluster(cell))
        sequence = all.sequences[cell - FirstCluster];
    else
        sequence.assign(1, cell);
    // At the length limit, or later with a full table, the mark is dropped and the cell is
    // returned unchanged.
    if (sequence.size() >= MaxClusterLength)
        return cell;
    sequence.push_back(mark);
    const auto found = all.numbers.find(sequence);
    if (found != all.numbers.end())
        return found->second;
    if (all.sequences.size() >= MaxClusters)
        return cell;
    // Numbers are handed out in order: the first new sequence, say e followed by U+0301, gets
    // FirstCluster, and the next new one gets FirstCluster + 1.
    const char32_t number = FirstCluster + char32_t(all.sequences.size());
    all.sequences.push_back(sequence);
    all.numbers.emplace(std::move(sequence), number);
    return number;
}

char32_t Block::baseCharacter(char32_t cell)
{
    if (!isCluster(cell))
        return cell;
    Clusters& all = clusters();
    const std::lock_guard<std::mutex> lock(all.mutex);
    return all.sequences[cell - FirstCluster].front();
}

void Block::appendCharacters(std::u32string& text, char32_t cell)
{
    if (!isCluster(cell)) {
        text.push_back(cell);
        return;
    }
    Clusters& all = clusters();
    const std::lock_guard<std::mutex> lock(all.mutex);
    text += all.sequences[cell - FirstCluster];
}

int Block::cellWidth(char32_t cell)
{
    // A cluster takes the width of its first character, so combining marks never widen a cell.
    return characterWidth(baseCharacter(cell)) == 2 ? 2 : 1;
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
            appendCharacters(characters, c);
        else if (i == 0 || !isWide(myCells[size_t(i - 1)].character))
            // Half a wide character left by an erase or a re-wrap shows as a blank.
            characters.push_back(U' ');
    }
    return QString::fromUcs4(characters.data(), int(characters.size()));
}
