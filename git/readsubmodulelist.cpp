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
void ReadSubmoduleList::readOutput()
{
    pending += executor->readStandardOutput();
    int start = 0;
    int end;
    while ((end = pending.indexOf('\0', start)) >= 0) {
        handleEntry(pending.constData() + start, end - start);
        start = end + 1;
    }
    pending.remove(0, start);
}

// Read in place, and only a gitlink's path is copied: the index of a big repository lists tens
// of thousands of files.
void ReadSubmoduleList::handleEntry(const char* entry, int size)
{
    static const char gitlink[] = "160000 ";
    const int gitlinkSize = int(sizeof gitlink) - 1;
    if (size <= gitlinkSize || std::memcmp(entry, gitlink, gitlinkSize) != 0)
        return;
    const auto* tab = static_cast<const char*>(std::memchr(entry, '\t', size_t(size)));
    if (!tab)
        return;
    const char* path = tab + 1;
    paths.append(QString::fromUtf8(path, int(entry + size - path)));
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
