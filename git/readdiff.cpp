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
    return QStringList{QStringLiteral("diff"), QStringLiteral("--no-color")} + arguments;
}

QList<QSharedPointer<FileDiffInterface>> ReadDiff::diffs()
{
    for (const QByteArray& piece : qAsConst(pendingPieces))
        parsed.append(QSharedPointer<FileDiffInterface>(new FileDiff(piece), deleteLaterDeleter));
    pendingPieces.clear();
    return parsed;
}

// A piece starts at a line beginning with "diff" (a file) or "*" (git's notices such as
// "* Unmerged path x"), whichever comes first.
int ReadDiff::nextPieceStart(int from) const
{
    const int diff = indexOfLineStartsWith(buffer, "diff", from);
    const int notice = indexOfLineStartsWith(buffer, "*", from);
    if (diff < 0)
        return notice;
    if (notice < 0)
        return diff;
    return qMin(diff, notice);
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

void ReadDiff::readOutput()
{
    const QByteArray chunk = executor->readStandardOutput();
    if (chunk.isEmpty())
        return;
    buffer += chunk;
    totalSize += chunk.size();

    QList<int> indices;
    int next;
    while ((next = nextPieceStart(qMax(scanFrom, pieceStart + 1))) >= 0) {
        finishPiece(next, &indices);
        scanFrom = next + 1;
    }
    // A later piece start needs bytes not seen yet: its line feed may be among the last few.
    scanFrom = qMax(pieceStart + 1, buffer.size() - 4);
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
        finishPiece(buffer.size(), &indices);
        buffer.clear();
        pieceStart = 0;
        scanFrom = 1;
        emit newDiffReady(this, indices);
    }
    qCInfo(Logger::diff, "Diff read size: %lld", totalSize);
    emit finished();
}
