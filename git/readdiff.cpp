#include "readdiff.h"

#include "filediff.h"
#include "filedifftext.h"
#include "gitexecutorinterface.h"
#include "logger.h"

#include <QtDebug>

#include <cstring>

namespace {

// File diffs belong to the interface thread's event loop; views may still hold one.
void deleteLaterDeleter(FileDiffInterface* diff)
{
    diff->deleteLater();
}

} // namespace

ReadDiff::ReadDiff(QObject* parent)
    : GitOutputReader(parent)
{
}

QStringList ReadDiff::doReadDiffArgs(const QStringList& arguments)
{
    // The user's diff settings must not change what the reader and the partial patches rely
    // on: "a/" and "b/" in front of the names (diff.noprefix, diff.mnemonicPrefix) and git's
    // own patch format (diff.external).
    return QStringList{QStringLiteral("diff"), QStringLiteral("--no-color"),
                       QStringLiteral("--no-ext-diff"), QStringLiteral("--src-prefix=a/"),
                       QStringLiteral("--dst-prefix=b/")}
           + arguments;
}

QList<QSharedPointer<FileDiffInterface>> ReadDiff::diffs()
{
    for (const QByteArray& piece : qAsConst(pendingPieces))
        parsed.append(QSharedPointer<FileDiffInterface>(new FileDiff(piece), deleteLaterDeleter));
    pendingPieces.clear();
    return parsed;
}

// A piece starts at a line beginning with "diff" (a file) or "*" (git's notices such as
// "* Unmerged path x"), whichever comes first. One pass over the lines: a separate search for
// each kind would, with no notice in the output, run to the end of the buffer for every piece.
int ReadDiff::nextPieceStart(int from) const
{
    const char* data = buffer.constData();
    const int size = buffer.size();
    return indexOfLineStart(buffer, from, [data, size](int lineStart) {
        return data[lineStart] == '*'
               || (size - lineStart >= 4 && std::memcmp(data + lineStart, "diff", 4) == 0);
    });
}

void ReadDiff::finishPiece(int end, QList<int>* indices)
{
    // Only pieces of files are kept; notices and anything before the first file are dropped.
    if (buffer.size() - pieceStart >= 4
        && std::memcmp(buffer.constData() + pieceStart, "diff", 4) == 0) {
        pendingPieces.append(buffer.mid(pieceStart, end - pieceStart));
        indices->append(parsed.size() + pendingPieces.size() - 1);
    }
    pieceStart = end;
}

// A type change comes as two sections with the same "diff" line, the deletion of the old file
// followed by the creation of the new one:
//   diff --git a/name b/name
//   deleted file mode 100644
//   ...
//   diff --git a/name b/name
//   new file mode 120000
// Both are one file, to be staged and unstaged as a whole. Unknown while the start of the second
// section has not arrived yet.
ReadDiff::Continuation ReadDiff::continuesPiece(int next, bool atEnd) const
{
    static const char diffGit[] = "diff --git ";
    static const char deleted[] = "deleted file mode ";
    static const char created[] = "new file mode ";
    const char* data = buffer.constData();
    const int size = buffer.size();
    const auto lineEnd = [data](int from, int to) {
        const void* lf = std::memchr(data + from, '\n', size_t(to - from));
        return lf ? int(static_cast<const char*>(lf) - data) : -1;
    };
    const auto has = [data](int at, int end, const char* prefix, int length) {
        return end - at >= length && std::memcmp(data + at, prefix, size_t(length)) == 0;
    };

    const int firstEnd = lineEnd(pieceStart, next);
    if (firstEnd < 0 || !has(pieceStart, firstEnd, diffGit, int(sizeof(diffGit)) - 1)
        || !has(firstEnd + 1, next, deleted, int(sizeof(deleted)) - 1))
        return Separate;
    // Only the second section joins the first: a piece is one deletion and one creation.
    if (indexOfLineStartsWith(buffer, "diff", firstEnd + 1) != next)
        return Separate;
    const int firstLength = firstEnd - pieceStart + 1;
    const int needed = firstLength + int(sizeof(created)) - 1;
    if (size - next < needed)
        return atEnd ? Separate : Undecided;
    if (std::memcmp(data + pieceStart, data + next, size_t(firstLength)) != 0)
        return Separate;
    return has(next + firstLength, size, created, int(sizeof(created)) - 1) ? Continues : Separate;
}

void ReadDiff::cutPieces(bool atEnd, QList<int>* indices)
{
    int next;
    while ((next = nextPieceStart(qMax(scanFrom, pieceStart + 1))) >= 0) {
        const Continuation continuation = continuesPiece(next, atEnd);
        if (continuation == Undecided) {
            scanFrom = next; // looked at again when more output has come
            return;
        }
        if (continuation == Separate)
            finishPiece(next, indices);
        scanFrom = next + 1;
    }
    // A later piece start needs bytes not seen yet: its line feed may be among the last few.
    scanFrom = qMax(pieceStart + 1, buffer.size() - 4);
}

void ReadDiff::readOutput()
{
    const QByteArray chunk = executor->readStandardOutput();
    if (chunk.isEmpty())
        return;
    buffer += chunk;
    totalSize += chunk.size();

    QList<int> indices;
    cutPieces(false, &indices);
    if (pieceStart > 0) {
        buffer.remove(0, pieceStart);
        scanFrom -= pieceStart;
        pieceStart = 0;
    }
    if (!indices.isEmpty())
        emit newDiffReady(this, indices);
}

void ReadDiff::readError()
{
    errors += executor->readStandardError();
}

void ReadDiff::finished(int, QProcess::ExitStatus)
{
    if (!buffer.isEmpty()) {
        QList<int> indices;
        cutPieces(true, &indices);
        finishPiece(buffer.size(), &indices);
        buffer.clear();
        pieceStart = 0;
        scanFrom = 1;
        emit newDiffReady(this, indices);
    }
    qCInfo(Logger::diff, "Diff read size: %lld", totalSize);
    emit finished();
}
