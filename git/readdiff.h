#pragma once

#include "filediffinterface.h"
#include "gitoutputreader.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QStringList>

// Cuts the output of `git diff` into one piece per file while git runs and announces the
// pieces in batches; they are parsed into FileDiffs only when the consumer asks for them.
class ReadDiff : public GitOutputReader
{
    Q_OBJECT
public:
    explicit ReadDiff(QObject* parent = nullptr);

    static QStringList doReadDiffArgs(const QStringList& arguments);

    // Parses the pieces announced so far; indices of newDiffReady() are positions in this list.
    QList<QSharedPointer<FileDiffInterface>> diffs();
    QByteArray errorOutput() const { return errors; }

signals:
    void newDiffReady(ReadDiff* reader, QList<int> indices);
    void finished();

public slots:
    void readOutput() override;
    void readError() override;
    void finished(int exitCode, QProcess::ExitStatus status) override;

private:
    enum Continuation { Separate, Continues, Undecided };

    int nextPieceStart(int from) const;
    // Whether the piece starting at `next` is the second half of the current one.
    Continuation continuesPiece(int next, bool atEnd) const;
    // Finishes every piece whose end has arrived; `atEnd` when no more output will come.
    void cutPieces(bool atEnd, QList<int>* indices);
    // Ends the current piece at `end`; appends its index to `indices` when it is kept.
    void finishPiece(int end, QList<int>* indices);

    QList<QSharedPointer<FileDiffInterface>> parsed;
    QList<QByteArray> pendingPieces;
    QByteArray errors;
    QByteArray buffer;
    int pieceStart = 0; // the current piece is buffer from here on
    int scanFrom = 1;   // no piece starts between pieceStart and here
    qint64 totalSize = 0;
};
