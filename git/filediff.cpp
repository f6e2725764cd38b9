#include "filediff.h"

#include "filedifftext.h"
#include "git.h"

#include <QtDebug>

#include <cstring>

namespace {

bool startsWith(const char* line, int length, const char* prefix)
{
    const int prefixLength = int(std::strlen(prefix));
    return length >= prefixLength && std::memcmp(line, prefix, size_t(prefixLength)) == 0;
}

// A path as git writes it after "rename to ": C-quoted when unusual, and followed by a tab when
// it holds a space (a hint for patch(1)). Empty when the quoting is broken.
QByteArray pathFromText(QByteArray path)
{
    if (path.startsWith('"')) {
        QByteArray unquoted;
        if (unquote_filename(path, &unquoted, nullptr))
            return unquoted;
        return QByteArray();
    }
    if (path.endsWith('\t'))
        path.chop(1);
    return path;
}

// The name after "--- " or "+++ ": "a/name", "\"a/name\"" when quoted, or /dev/null for the
// missing side. Empty unless it carries `side` ("a/" or "b/").
QByteArray pathFromFileLine(const char* line, int length, const char* side)
{
    // "+++ b/name"; a line cut off after its sign (a git ended mid-diff) names nothing.
    if (length <= 4)
        return QByteArray();
    const QByteArray path = pathFromText(QByteArray(line + 4, length - 4));
    if (!path.startsWith(side))
        return QByteArray();
    return path.mid(2);
}

} // namespace

// One file's piece of `git diff` output:
//   diff --git a/name b/name
//   index 1234567..89abcde 100644
//   --- a/name
//   +++ b/name
//   @@ -1,3 +1,4 @@
//    context
//   -deleted
//   +inserted
// A file whose type changed (a file replaced by a symbolic link, or back) comes as the deletion
// of the old one followed by a second section, with its own "diff" line, creating the new one.
// The second section is kept whole in the raw text, so that header and raw text still make
// the patch git wrote; its header lines count neither as inserted nor as deleted.
FileDiff::FileDiff(const QByteArray& piece, QObject* parent)
    : FileDiffInterface(parent)
{
    raw.reserve(piece.size());

    const char* data = piece.constData();
    const int size = piece.size();
    int rawLine = 0;
    bool inHunks = false;     // past the section's first "@@": "---" and "+++" are now lines
    bool laterSection = false; // past a second "diff" line
    int start = 0;
    while (start < size) {
        const void* lf = std::memchr(data + start, '\n', size_t(size - start));
        const int end = lf ? int(static_cast<const char*>(lf) - data) : size;
        const char* line = data + start;
        const int length = end - start;
        start = end + 1;

        // Hunk lines start with a blank, "+", "-", "@" or "\\": a "diff" line is a new section.
        bool sectionHeader = false;
        if (startsWith(line, length, "diff") && (!header.isEmpty() || inHunks || !raw.isEmpty())) {
            laterSection = true;
            inHunks = false;
            sectionHeader = true;
        } else if (!inHunks) {
            if (startsWith(line, length, "diff")) {
                header.append(line, length).append('\n');
                parseFilenameHeader(QByteArray::fromRawData(line, length));
                continue;
            }
            if (startsWith(line, length, "index")) {
                // "index 1234567..89abcde 160000": the mode of a submodule entry.
                const QList<QByteArray> parts =
                    length > 6 ? QByteArray(line + 6, length - 6).split(' ') : QList<QByteArray>();
                if (parts.size() == 2 && parts.at(1) == "160000")
                    submodule = true;
                continue;
            }
            if (startsWith(line, length, "+++")) {
                const QByteArray path = pathFromFileLine(line, length, "b/");
                if (!path.isEmpty())
                    name = path;
                if (!laterSection) {
                    header.append(line, length).append('\n');
                    continue;
                }
                sectionHeader = true;
            } else if (startsWith(line, length, "---")) {
                const QByteArray path = pathFromFileLine(line, length, "a/");
                if (!path.isEmpty())
                    name = path;
                if (!laterSection) {
                    header.append(line, length).append('\n');
                    continue;
                }
                sectionHeader = true;
            }
            // A submodule added or removed has no mode on its "index" line.
            if (startsWith(line, length, "new file mode 160000")
                || startsWith(line, length, "deleted file mode 160000"))
                submodule = true;
            // A pure rename or copy has no "---"/"+++" lines and two different names on the
            // first.
            if (startsWith(line, length, "rename to "))
                name = pathFromText(QByteArray(line + 10, length - 10));
            else if (startsWith(line, length, "copy to "))
                name = pathFromText(QByteArray(line + 8, length - 8));
        }
        if (!lf && length == 0)
            break; // the empty rest after the final line feed

        // Combined diffs of a merge start their hunks with "@@@".
        if (startsWith(line, length, "@@"))
            inHunks = true;
        if (sectionHeader) {
            // "---" and "+++" of a later section look like hunk lines but are none.
            if (length > 0 && (line[0] == '+' || line[0] == '-'))
                headerLines.append(rawLine);
        } else if (length > 0 && line[0] == '+') {
            ++insertionCount;
        } else if (length > 0 && line[0] == '-') {
            ++deletionCount;
        }
        raw.append(line, length).append('\n');
        ++rawLine;
    }
}

// The rendering is made when a view first asks for it: most diffs of a big change are never
// shown, and their colours would cost as much time and memory as the diffs themselves.
QByteArray FileDiff::coloredHTMLText() const
{
    if (!html.isEmpty())
        return html;
    html.reserve(raw.size() + raw.size() / 8 + 64);
    html += "<pre>";
    const char* data = raw.constData();
    const int size = raw.size();
    int previousKind = 0;
    int rawLine = 0;
    int start = 0;
    while (start < size) {
        const void* lf = std::memchr(data + start, '\n', size_t(size - start));
        const int end = lf ? int(static_cast<const char*>(lf) - data) : size;
        const char* line = data + start;
        const int length = end - start;
        start = end + 1;
        int kind = DiffLineOther;
        if (headerLines.contains(rawLine))
            kind = DiffLineOther;
        else if (startsWith(line, length, "@@ "))
            kind = DiffLineHunkHeader;
        else if (length > 0 && line[0] == ' ')
            kind = DiffLineContext;
        else if (length > 0 && line[0] == '+')
            kind = DiffLineInserted;
        else if (length > 0 && line[0] == '-')
            kind = DiffLineDeleted;
        ++rawLine;
        if (kind != previousKind) {
            if (previousKind != 0)
                html += "</font>";
            html += "<font color=\"";
            html += diffLineColors[kind];
            html += "\">";
            previousKind = kind;
        }
        htmlEscapeAppend(&html, line, length);
        html += '\n';
    }
    if (previousKind != 0)
        html += "</font>";
    html += "</pre>";
    return html;
}

// Index of the quote that closes the C-quoted text starting at `text`'s first byte, or -1.
static int closingQuote(const QByteArray& text)
{
    for (int i = 1; i < text.size(); ++i) {
        if (text.at(i) == '\\')
            ++i;
        else if (text.at(i) == '"')
            return i;
    }
    return -1;
}

// "diff --git a/name b/name", where git C-quotes each of the two names that it finds unusual
// (a byte that is not printable ASCII, a quote, a backslash), so either may be quoted on its
// own. The combined diff of a conflicted file names it once: "diff --cc name".
void FileDiff::parseFilenameHeader(const QByteArray& line)
{
    if (line.startsWith("diff --cc ") || line.startsWith("diff --combined ")) {
        name = pathFromText(line.mid(line.indexOf(' ', 5) + 1));
        return;
    }
    static const char prefix[] = "diff --git ";
    if (!line.startsWith(prefix))
        return;
    const QByteArray rest = line.mid(int(sizeof(prefix)) - 1);
    QByteArray first;
    QByteArray second;
    if (rest.startsWith('"')) {
        const int closing = closingQuote(rest);
        if (closing < 0 || !Git::unquote(rest.left(closing + 1), &first))
            return;
        if (rest.size() < closing + 3 || rest.at(closing + 1) != ' ')
            return;
        second = pathFromText(rest.mid(closing + 2));
    } else {
        // An unquoted name holds no quote: one here opens the quoted second name.
        const int quote = rest.indexOf('"');
        if (quote < 0) {
            // Equal names make the line "a/" name " b/" name.
            const int n = rest.size();
            if (n < 6)
                return;
            const QByteArray a = rest.mid(2, n / 2 - 2);
            const QByteArray b = rest.mid(n / 2 + 3);
            if (a == b)
                name = a;
            return;
        }
        if (quote == 0 || rest.at(quote - 1) != ' ')
            return;
        first = rest.left(quote - 1);
        second = pathFromText(rest.mid(quote));
    }
    if (!first.isEmpty() && first.mid(2) == second.mid(2))
        name = first.mid(2);
}

FileDiffInterface* FileDiff::clone() const
{
    auto copy = new FileDiff;
    copy->header = header;
    copy->raw = raw;
    copy->html = html;
    copy->headerLines = headerLines;
    copy->name = name;
    copy->insertionCount = insertionCount;
    copy->deletionCount = deletionCount;
    copy->conflictFlag = conflictFlag;
    copy->submodule = submodule;
    return copy;
}
