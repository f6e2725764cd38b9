/*
 * Gathers both channels of a git process into the public buffers, passing standard output through
 * the credential filter before it reaches allOutput or newAllOutput(), while output keeps it raw.
 * At exit, what the filter still holds is flushed before finished() is emitted, so listeners get
 * all shown output first.
 */
#include "plaingitreader.h"

#include "gitexecutorinterface.h"

PlainGitReader::PlainGitReader(QObject* parent)
    : GitOutputReader(parent)
{
}

void PlainGitReader::readOutput()
{
    const QByteArray chunk = executor->readStandardOutput();
    if (chunk.isEmpty())
        return;
    output += chunk;
    // The output as data stays as git wrote it; what is shown of it loses any password.
    const QByteArray shown = myOutputFilter.add(chunk);
    // The filter may give back nothing for a chunk; what it keeps comes out of finish() at exit.
    if (shown.isEmpty())
        return;
    allOutput += shown;
    emit newAllOutput(shown);
}

void PlainGitReader::readError()
{
    const QByteArray chunk = executor->readStandardError();
    if (chunk.isEmpty())
        return;
    error += chunk;
    allOutput += chunk;
    emit newAllOutput(chunk);
}

void PlainGitReader::finished(int exitCode, QProcess::ExitStatus status)
{
    const QByteArray rest = myOutputFilter.finish();
    if (!rest.isEmpty()) {
        allOutput += rest;
        emit newAllOutput(rest);
    }
    emit finished(status == QProcess::CrashExit ? -1 : exitCode);
}
