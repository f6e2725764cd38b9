/*
 * Finds a code point's cell width by binary search in two tables of inclusive ranges; the
 * double-width table is checked first, so it wins where both match.
 */
#include "characterwidth.h"

#include <algorithm>
#include <iterator>

namespace {

struct CodePointRange
{
    char32_t first;
    char32_t last;
};

#include "characterwidth_table.inc"

template<size_t N>
bool contains(const CodePointRange (&ranges)[N], char32_t character)
{
    if (character < ranges[0].first || character > ranges[N - 1].last)
        return false;
    const CodePointRange* end = ranges + N;
    // The tables must be sorted by first and not overlap: only the range before the first one
    // starting past the character can hold it.
    const CodePointRange* at = std::upper_bound(
        ranges, end, character,
        [](char32_t c, const CodePointRange& range) { return c < range.first; });
    return at != ranges && character <= std::prev(at)->last;
}

} // namespace

int characterWidthOutsideLatin(char32_t character)
{
    if (contains(DoubleWidth, character))
        return 2;
    if (contains(ZeroWidth, character))
        return 0;
    return 1;
}
