#include "filedifftext.h"

#include "git.h"

#include <QString>
#include <QtDebug>

#include <cstring>

const char* const diffLineColors[6] = {"", "#aaaaff", "#80ff80", "#ff8080", "#bfbfbf", "#ff80ff"};

bool unquote_filename(const QByteArray& text, QByteArray* out, int* end)
{
    int quotes = 0;
    int closing = -1;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\') {
            if (i + 1 >= text.size()) {
                qCritical("Error: can not unquote: %s", text.constData());
                return false;
            }
            ++i;
            continue;
        }
        if (c != '"')
            continue;
        ++quotes;
        if (quotes == 2) {
            closing = i;
            if (end)
                *end = i;
        } else if (quotes == 3) {
            if (end)
                *end = i;
            break;
        }
    }
    if (closing < 0 || text.at(0) != '"')
        return false;
    return Git::unquote(text.left(closing + 1), out);
}

namespace {

void appendEscaped(QByteArray* out, const char* begin, const char* end)
{
    for (const char* p = begin; p < end; ++p) {
        switch (*p) {
        case '<':
            out->append("&lt;", 4);
            break;
        case '>':
            out->append("&gt;", 4);
            break;
        case '&':
            out->append("&amp;", 5);
            break;
        case '"':
            out->append("&quot;", 6);
            break;
        default:
            out->append(*p);
        }
    }
}

} // namespace

// Appends the escaped line to `out`; the common case of plain ASCII never leaves the bytes.
static void appendHtmlEscaped(QByteArray* out, const char* line, int length)
{
    const void* nul = std::memchr(line, '\0', size_t(length));
    if (nul)
        length = int(static_cast<const char*>(nul) - line);
    const char* end = line + length;
    const char* plain = line;
    for (const char* p = line; p < end; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) {
            // Not ASCII: read it as UTF-8 so that invalid bytes come out as valid UTF-8.
            out->append(plain, int(p - plain));
            const QByteArray rest = QString::fromUtf8(p, int(end - p)).toUtf8();
            appendEscaped(out, rest.constData(), rest.constData() + rest.size());
            return;
        }
        if (c == '<' || c == '>' || c == '&' || c == '"') {
            out->append(plain, int(p - plain));
            appendEscaped(out, p, p + 1);
            plain = p + 1;
        }
    }
    out->append(plain, int(end - plain));
}

QByteArray htmlEscape(const QByteArray& line)
{
    QByteArray result;
    result.reserve(line.size());
    appendHtmlEscaped(&result, line.constData(), line.size());
    return result;
}

void htmlEscapeAppend(QByteArray* out, const char* line, int length)
{
    appendHtmlEscaped(out, line, length);
}

int indexOfLineStartsWith(const QByteArray& text, const char* prefix, int from)
{
    const size_t prefixLength = std::strlen(prefix);
    const char* data = text.constData();
    const int size = text.size();
    return indexOfLineStart(text, from, [=](int lineStart) {
        return size_t(size - lineStart) >= prefixLength
               && std::memcmp(data + lineStart, prefix, prefixLength) == 0;
    });
}

namespace {

// The bytes of the UTF-8 sequence at `position`; 1 for a byte that starts no valid one.
int sequenceLength(const QByteArray& text, int position)
{
    const uchar lead = uchar(text.at(position));
    const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                     : (lead & 0xF8) == 0xF0 ? 4 : 1;
    for (int i = 1; i < length; ++i) {
        if (position + i >= text.size() || (uchar(text.at(position + i)) & 0xC0) != 0x80)
            return 1;
    }
    return length;
}

} // namespace

int characterCount(const QByteArray& text, int end)
{
    int characters = 0;
    int position = 0;
    while (position < end && position < text.size()) {
        const int length = sequenceLength(text, position);
        characters += length == 4 ? 2 : 1;
        position += length;
    }
    return characters;
}

int bytePosition(const QByteArray& text, int characters)
{
    int position = 0;
    while (characters > 0 && position < text.size()) {
        const int length = sequenceLength(text, position);
        characters -= length == 4 ? 2 : 1;
        position += length;
    }
    return position;
}

int findHunkHeader(const QByteArray& text, int from)
{
    if (from < 0)
        from = 0;
    const int before = text.lastIndexOf("\n@@", qMin(from, text.size() - 1));
    if (before >= 0)
        return before + 1;
    if (text.startsWith("@@"))
        return 0;
    const int after = text.indexOf("\n@@", from);
    return after >= 0 ? after + 1 : -1;
}

QByteArray getNextLine(const QByteArray& text, int from)
{
    if (from < 0 || from >= text.size())
        return QByteArray();
    const int lf = text.indexOf('\n', from);
    return text.mid(from, lf < 0 ? -1 : lf - from + 1);
}

bool splitField(const QByteArray& text, QByteArray* out, char separator, int index)
{
    if (index < 0)
        return false;
    int start = 0;
    for (int field = 0; field < index; ++field) {
        const int next = text.indexOf(separator, start);
        if (next < 0)
            return false;
        start = next + 1;
    }
    const int next = text.indexOf(separator, start);
    *out = text.mid(start, next < 0 ? -1 : next - start);
    return true;
}

namespace {

// The old start of "@@ -12,5 +12,6 @@" (12): before the first comma, after the first "-",
// before the first space.
bool hunkOldStart(const QByteArray& header, int* start)
{
    QByteArray beforeComma, afterMinus, number;
    if (!splitField(header, &beforeComma, ',', 0) || !splitField(beforeComma, &afterMinus, '-', 1)
        || !splitField(afterMinus, &number, ' ', 0))
        return false;
    bool ok = false;
    *start = number.trimmed().toInt(&ok);
    return ok && *start >= 0;
}

bool hunkNewStart(const QByteArray& header, int* start)
{
    QByteArray afterPlus, beforeComma;
    if (!splitField(header, &afterPlus, '+', 1) || !splitField(afterPlus, &beforeComma, ',', 0))
        return false;
    QByteArray number;
    splitField(beforeComma, &number, ' ', 0);
    bool ok = false;
    *start = number.toInt(&ok);
    return ok && *start >= 0;
}

// The rebuilt body of one hunk. Lines that turn into context may carry git's "\ No newline"
// marker: such a line ends the file, so when more lines follow it on the new side it has to be
// written as deleted and added again with a line feed.
class HunkBuilder
{
public:
    enum Destination { Dropped, Body, Held };

    void addToBody(const QByteArray& line, bool newSide)
    {
        if (newSide)
            terminateOpenLine();
        body += line;
        last = Body;
    }
    void hold(const QByteArray& line)
    {
        held += line;
        last = Held;
    }
    void drop() { last = Dropped; }
    void flushHeld()
    {
        if (held.isEmpty())
            return;
        if (heldOpenLine >= 0) {
            terminateOpenLine();
            openLine = body.size() + heldOpenLine;
            openLineEnd = body.size() + held.size();
            heldOpenLine = -1;
        }
        body += held;
        held.clear();
    }
    // "\ No newline at end of file" belongs to the line before it.
    void addMarker(const QByteArray& marker, bool previousWasConverted)
    {
        if (last == Dropped)
            return;
        if (last == Held) {
            if (previousWasConverted)
                heldOpenLine = held.lastIndexOf('\n', held.size() - 2) + 1;
            held += marker;
        } else {
            if (previousWasConverted) {
                openLine = body.lastIndexOf('\n', body.size() - 2) + 1;
                openLineEnd = body.size() + marker.size();
            }
            body += marker;
        }
    }
    bool hasChange() const { return changes > 0; }
    void countChange() { ++changes; }

    QByteArray body;
    QByteArray held;

private:
    // Rewrites " text\n\ No newline..." as "-text\n\ No newline...\n+text\n".
    void terminateOpenLine()
    {
        if (openLine < 0)
            return;
        const QByteArray line = getNextLine(body, openLine);
        const QByteArray marker = body.mid(openLine + line.size(), openLineEnd - openLine
                                                                       - line.size());
        QByteArray rewritten = '-' + line.mid(1) + marker + '+' + line.mid(1);
        body.replace(openLine, openLineEnd - openLine, rewritten);
        openLine = -1;
        ++changes;
    }

    Destination last = Dropped;
    int openLine = -1;    // start in body of a context line without a final line feed
    int openLineEnd = -1; // end of its marker
    int heldOpenLine = -1;
    int changes = 0;
};

} // namespace

QByteArray createPatchFromRange(const QByteArray& diff, int start, int end, bool reverse)
{
    const int size = diff.size();
    if (size == 0)
        return QByteArray();
    start = qBound(0, start, size - 1);
    end = qBound(0, end, size - 1);
    if (start > end)
        std::swap(start, end);

    // Whole lines: from the start of the first line to the line feed of the last one.
    const int selectionStart = start == 0 ? 0 : diff.lastIndexOf('\n', start - 1) + 1;
    const int lastLineFeed = diff.indexOf('\n', end);
    const int selectionEnd = lastLineFeed < 0 ? size - 1 : lastLineFeed;

    // Unselected lines of this sign stay as they are on the side the patch applies to.
    const char toContext = reverse ? '+' : '-';

    QByteArray result;
    int hunk = findHunkHeader(diff, selectionStart);
    while (true) {
        if (hunk < 0)
            return QByteArray();
        const QByteArray header = getNextLine(diff, hunk);
        int oldStart = 0;
        if (!hunkOldStart(header, &oldStart))
            return QByteArray();
        int newStart = oldStart;
        if (reverse && !hunkNewStart(header, &newStart))
            newStart = oldStart;

        HunkBuilder builder;
        int oldCount = 0;
        int newCount = 0;
        bool previousConverted = false;
        int position = hunk + header.size();
        while (position < size && !(diff.at(position) == '@' && position + 1 < size
                                     && diff.at(position + 1) == '@')) {
            QByteArray line = getNextLine(diff, position);
            const bool selected = position >= selectionStart && position <= selectionEnd;
            position += line.size();
            if (!line.endsWith('\n'))
                line += '\n';
            const char sign = line.at(0);

            if (sign == '\\') {
                builder.addMarker(line, previousConverted);
                previousConverted = false; // a second marker belongs to no line
                continue;
            }
            previousConverted = false;
            if (sign != '+' && sign != '-') {
                builder.flushHeld();
                builder.addToBody(line, true);
                ++oldCount;
                ++newCount;
            } else if (selected) {
                builder.countChange();
                if (sign == '-') {
                    ++oldCount;
                    builder.flushHeld();
                    builder.addToBody(line, false);
                } else {
                    ++newCount;
                    builder.addToBody(line, true);
                }
            } else if (sign == toContext) {
                line[0] = ' ';
                ++oldCount;
                ++newCount;
                previousConverted = true;
                if (sign == '-')
                    builder.hold(line);
                else
                    builder.addToBody(line, true);
            } else {
                builder.flushHeld();
                builder.drop();
            }
        }
        builder.flushHeld();

        // A hunk without a selected change would only restate context.
        if (builder.hasChange()) {
            const int shownOld = oldCount > 0 && oldStart == 0 ? 1 : oldStart;
            const int shownNew = newCount > 0 && newStart == 0 ? 1 : newStart;
            result += "@@ -" + QByteArray::number(shownOld) + ',' + QByteArray::number(oldCount)
                      + " +" + QByteArray::number(shownNew) + ',' + QByteArray::number(newCount)
                      + " @@\n" + builder.body;
        }

        if (position >= size || position > selectionEnd)
            break;
        hunk = position;
    }
    return result;
}
