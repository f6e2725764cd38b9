#include "readsubmodulelist.h"

#include "gitexecutorinterface.h"

#include <QtDebug>

#include <cstring>

ReadSubmoduleList::ReadSubmoduleList(QObject* parent)
    : GitOutputReader(parent)
{
}

QStringList ReadSubmoduleList::doReadSubmoduleListArgs()
{
    return {QStringLiteral("ls-files"), QStringLiteral("-z"), QStringLiteral("--stage")};
}

// One NUL-terminated entry per index entry: <mode> <id> <stage>\t<path>\0
// 160000 a0b1...c2d3 0\tlib/sub\0
// Only gitlinks are copied: the index of a big repository lists tens of thousands of files.
void ReadSubmoduleList::readOutput()
{
    static const char gitlink[] = "160000 ";
    const int gitlinkSize = int(sizeof gitlink) - 1;
    pending += executor->readStandardOutput();
    int start = 0;
    int end;
    while ((end = pending.indexOf('\0', start)) >= 0) {
        if (end - start > gitlinkSize
            && std::memcmp(pending.constData() + start, gitlink, gitlinkSize) == 0)
            handleEntry(pending.mid(start, end - start));
        start = end + 1;
    }
    pending.remove(0, start);
}

void ReadSubmoduleList::handleEntry(const QByteArray& entry)
{
    const int tab = entry.indexOf('\t');
    if (tab < 0 || !entry.startsWith("160000 "))
        return;
    paths.append(QString::fromUtf8(entry.mid(tab + 1)));
}

void ReadSubmoduleList::readError()
{
    errors += executor->readStandardError();
}

void ReadSubmoduleList::finished(int, QProcess::ExitStatus)
{
    if (!pending.isEmpty())
        qWarning("ReadSubmoduleList::finished(): incomplete entry '%s' dropped", pending.constData());
}
