#pragma once

#include "gitexecutorinterface.h"
#include "gitoutputreader.h"

#include <QByteArray>
#include <QProcess>

// Stands in for a git process: hands a reader a recorded output in chunks of a fixed size, the
// way the event loop would, then reports the end of the process. A reader must produce the
// same records whatever the chunk size.
class ChunkedExecutor : public GitExecutorInterface
{
public:
    ChunkedExecutor(const QByteArray& output, int chunkSize, const QByteArray& error = QByteArray())
        : myOutput(output)
        , myError(error)
        , myChunkSize(chunkSize > 0 ? chunkSize : int(output.size()) + 1)
    {
    }

    // Feeds all output, then the error text, then ends with `exitCode`.
    void feed(GitOutputReader* reader, int exitCode = 0,
              QProcess::ExitStatus status = QProcess::NormalExit)
    {
        reader->setExecutor(this);
        for (myPosition = 0; myPosition < myOutput.size(); myPosition += myChunkSize)
            reader->readOutput();
        if (!myError.isEmpty()) {
            myErrorPending = true;
            reader->readError();
        }
        reader->finished(exitCode, status);
    }

    QByteArray readStandardOutput() override { return myOutput.mid(myPosition, myChunkSize); }
    QByteArray readStandardError() override
    {
        if (!myErrorPending)
            return QByteArray();
        myErrorPending = false;
        return myError;
    }

private:
    QByteArray myOutput;
    QByteArray myError;
    int myChunkSize;
    int myPosition = 0;
    bool myErrorPending = false;
};
