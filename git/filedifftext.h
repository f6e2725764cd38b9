#pragma once

#include <QByteArray>

#include <cstring>

// Text helpers for git's diff output and the patches built from it.

// Line colours of the diff rendering, indexed by line kind (0 is unused).
enum DiffLineKind {
    DiffLineHunkHeader = 1,
    DiffLineInserted = 2,
    DiffLineDeleted = 3,
    DiffLineContext = 4,
    DiffLineOther = 5,
};
extern const char* const diffLineColors[6];

// Unquotes the first of one or two C-quoted names ("a/x\ty" "b/x\ty"); `end` receives the
// position of the second name's opening quote, or of the first name's closing quote.
bool unquote_filename(const QByteArray& text, QByteArray* out, int* end);

// The line up to its first NUL, with <, >, & and " escaped for HTML.
QByteArray htmlEscape(const QByteArray& line);
// The same, appended to `out`.
void htmlEscapeAppend(QByteArray* out, const char* line, int length);

// Position of the first line (at or after `from`) that starts with `prefix`, or -1.
int indexOfLineStartsWith(const QByteArray& text, const char* prefix, int from = 0);

// Position of the first line start at or after `from` for which `accepts(position)` holds, or
// -1. Only line starts with at least one byte after them are offered.
template <typename Accepts>
int indexOfLineStart(const QByteArray& text, int from, Accepts accepts)
{
    const char* data = text.constData();
    const int size = text.size();
    if (from <= 0) {
        if (size > 0 && accepts(0))
            return 0;
        from = 0;
    }
    // A line feed at from - 1 makes `from` itself a line start.
    int i = from > 0 ? from - 1 : 0;
    while (i < size) {
        const void* lf = std::memchr(data + i, '\n', size_t(size - i));
        if (!lf)
            return -1;
        const int lineStart = int(static_cast<const char*>(lf) - data) + 1;
        if (lineStart >= size)
            return -1;
        if (accepts(lineStart))
            return lineStart;
        i = lineStart;
    }
    return -1;
}

// The interface counts positions in diff text in QString characters, git's text is UTF-8 bytes.
// Both directions count alike: a four-byte sequence is two characters (a surrogate pair), a byte
// that starts no valid sequence is one.
// The number of characters the bytes `text[0, end)` decode to.
int characterCount(const QByteArray& text, int end);
// The byte position of the character at `characters`.
int bytePosition(const QByteArray& text, int characters);

// Start of the hunk header ("@@" at a line start) at or before `from`, else the first one after
// it, else -1.
int findHunkHeader(const QByteArray& text, int from);

// From `from` up to and including the next line feed, or to the end.
QByteArray getNextLine(const QByteArray& text, int from);

// The field `index` of `text` split at `separator`; false and `out` untouched when missing.
bool splitField(const QByteArray& text, QByteArray* out, char separator, int index);

// Hunks for the lines of `diff` (a file's raw hunks) between byte positions `start` and `end`,
// to be put behind the file's header and applied to the index. `reverse` builds the patch for
// unstaging lines of the staged diff. Empty when no hunk can be built.
QByteArray createPatchFromRange(const QByteArray& diff, int start, int end, bool reverse);
