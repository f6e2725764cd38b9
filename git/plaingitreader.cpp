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
    allOutput += chunk;
    emit newAllOutput(chunk);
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
    emit finished(status == QProcess::CrashExit ? -1 : exitCode);
}
