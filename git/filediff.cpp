#include "filediff.h"

#include "filedifftext.h"

#include <QtDebug>

#include <cstring>

namespace {

bool startsWith(const char* line, int length, const char* prefix)
{
    const int prefixLength = int(std::strlen(prefix));
    return length >= prefixLength && std::memcmp(line, prefix, size_t(prefixLength)) == 0;
}

// A path as git writes it after "rename to " or "--- a/": C-quoted when unusual, and followed by
// a tab when it holds a space (a hint for patch(1)).
QByteArray pathFromLine(const char* begin, int length, int prefixLength)
{
    QByteArray path(begin + prefixLength, length - prefixLength);
    if (path.startsWith('"')) {
        QByteArray unquoted;
        int end = 0;
        if (unquote_filename(path, &unquoted, &end))
            return unquoted;
        return QByteArray();
    }
    if (path.endsWith('\t'))
        path.chop(1);
    return path;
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
FileDiff::FileDiff(const QByteArray& piece, QObject* parent)
    : FileDiffInterface(parent)
{
    html.reserve(piece.size() + piece.size() / 8 + 64);
    raw.reserve(piece.size());
    html += "<pre>";

    const char* data = piece.constData();
    const int size = piece.size();
    int previousKind = 0;
    bool inHunks = false; // past the first "@@": "---" and "+++" are now deleted or added lines
    int start = 0;
    while (start < size) {
        const void* lf = std::memchr(data + start, '\n', size_t(size - start));
        const int end = lf ? int(static_cast<const char*>(lf) - data) : size;
        const char* line = data + start;
        const int length = end - start;
        start = end + 1;

        if (!inHunks) {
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
                header.append(line, length).append('\n');
                if (startsWith(line, length, "+++ b/"))
                    name = pathFromLine(line, length, 6);
                continue;
            }
            if (startsWith(line, length, "---")) {
                header.append(line, length).append('\n');
                if (startsWith(line, length, "--- a/"))
                    name = pathFromLine(line, length, 6);
                continue;
            }
            // A submodule added or removed has no mode on its "index" line.
            if (startsWith(line, length, "new file mode 160000")
                || startsWith(line, length, "deleted file mode 160000"))
                submodule = true;
            // A pure rename has no "---"/"+++" lines and two different names on the first.
            if (startsWith(line, length, "rename to "))
                name = pathFromLine(line, length, 10);
        }
        if (!lf && length == 0)
            break; // the empty rest after the final line feed

        // Combined diffs of a merge start their hunks with "@@@".
        if (startsWith(line, length, "@@"))
            inHunks = true;
        int kind = DiffLineOther;
        if (startsWith(line, length, "@@ ")) {
            kind = DiffLineHunkHeader;
        } else if (length > 0 && line[0] == ' ') {
            kind = DiffLineContext;
        } else if (length > 0 && line[0] == '+') {
            kind = DiffLineInserted;
            ++insertionCount;
        } else if (length > 0 && line[0] == '-') {
            kind = DiffLineDeleted;
            ++deletionCount;
        }
        raw.append(line, length).append('\n');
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
}

// "diff --git a/name b/name", or with both names C-quoted when git finds them unusual.
void FileDiff::parseFilenameHeader(const QByteArray& line)
{
    static const char prefix[] = "diff --git ";
    if (!line.startsWith(prefix))
        return;
    const QByteArray rest = line.mid(int(sizeof(prefix)) - 1);
    if (!rest.startsWith('"')) {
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
    QByteArray first;
    int end = 0;
    if (!unquote_filename(rest, &first, &end))
        return;
    // `end` is the opening quote of the second name, which follows a blank.
    const QByteArray afterFirst = rest.mid(end);
    if (end == 0 || rest.at(end - 1) != ' ' || !afterFirst.startsWith('"')) {
        qCritical("FileDiff::parseFilenameHeader(): error unquoted b not implemented");
        return;
    }
    QByteArray second;
    if (!unquote_filename(afterFirst, &second, nullptr))
        return;
    if (first.mid(2) == second.mid(2))
        name = first.mid(2);
}
