#include "readconfig.h"

#include "gitexecutorinterface.h"

#include <QtDebug>

ReadConfig::ReadConfig(QObject* parent)
    : GitOutputReader(parent)
{
}

QStringList ReadConfig::doReadConfigArgs()
{
    return {QStringLiteral("config"), QStringLiteral("-z"), QStringLiteral("-l")};
}

// Each entry is the key, a line feed, the value and a NUL:
// remote.origin.url\n/srv/repo.git\0branch.main.remote\norigin\0
// A key given without a value ("[section] key") comes with no line feed: key\0
void ReadConfig::readOutput()
{
    const QByteArray chunk = executor->readStandardOutput();
    int start = 0;
    for (int i = 0; i < chunk.size(); ++i) {
        const char c = chunk.at(i);
        if (!inValue && c == '\n') {
            key.append(chunk.constData() + start, i - start);
            start = i + 1;
            inValue = true;
        } else if (c == '\0') {
            (inValue ? value : key).append(chunk.constData() + start, i - start);
            start = i + 1;
            finishOneEntry();
        }
    }
    (inValue ? value : key).append(chunk.constData() + start, chunk.size() - start);
}

void ReadConfig::finishOneEntry()
{
    const QList<QByteArray> parts = key.split('.');
    // Names with dots in them cannot be told apart from the key's own dots.
    if (parts.size() == 3) {
        if (parts.at(0) == "remote" && parts.at(2) == "url")
            emit newRemote(parts.at(1), value);
        else if (parts.at(0) == "branch" && parts.at(2) == "remote")
            emit newBranchRemote(parts.at(1), value);
    }
    key.clear();
    value.clear();
    inValue = false;
}

void ReadConfig::readError()
{
    errors += executor->readStandardError();
}

void ReadConfig::finished(int, QProcess::ExitStatus)
{
    if (!inValue && !key.isEmpty())
        qCritical("Error: ReadConfig::finished() with leftover bytes '%s' in current key",
                  key.constData());
    if (inValue)
        qCritical("Error: ReadConfig::finished() with leftover bytes '%s' in current value",
                  key.constData());
    emit finished();
}
