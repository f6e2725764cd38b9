#include "readrefs.h"

#include "gitexecutorinterface.h"

ReadRefs::ReadRefs(QList<Ref>* refs, QObject* parent)
    : GitOutputReader(parent)
    , refs(refs)
{
}

QStringList ReadRefs::doReadRefsArgs()
{
    return {QStringLiteral("for-each-ref"),
            QStringLiteral("--format=%(objectname) %(taggerdate:iso8601)%(committerdate:iso8601) "
                           "%(objecttype) %(refname)")};
}

QDateTime ReadRefs::parseDate(const QByteArray& text)
{
    // yyyy-MM-dd HH:mm:ss +hhmm
    const QList<QByteArray> parts = text.split(' ');
    if (parts.size() != 3 || parts.at(2).size() != 5)
        return QDateTime();
    const QDateTime local = QDateTime::fromString(
        QString::fromLatin1(parts.at(0) + ' ' + parts.at(1)), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QByteArray& zone = parts.at(2);
    bool hoursOk = false;
    bool minutesOk = false;
    const int hours = zone.mid(1, 2).toInt(&hoursOk);
    const int minutes = zone.mid(3, 2).toInt(&minutesOk);
    if (!local.isValid() || !hoursOk || !minutesOk || (zone.at(0) != '+' && zone.at(0) != '-'))
        return QDateTime();
    const int offset = (zone.at(0) == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
    return QDateTime(local.date(), local.time(), Qt::OffsetFromUTC, offset);
}

// One line per reference:
// <id> <date><type> <full name>\n  e.g.
// 0123...cdef 2024-01-02 03:04:05 +0000 commit refs/heads/feature/x
// The date is the tagger's or the committer's, and empty for a tag object without a tagger
// (old tags, tags written by import tools) and for a reference to a tree or a blob:
// 0123...cdef  tag refs/tags/v0.1
void ReadRefs::readOutput()
{
    const QByteArray chunk = executor->readStandardOutput();
    for (const char c : chunk) {
        if (c == '\n') {
            finishRef();
            continue;
        }
        switch (state) {
        case ObjectName:
            if (c == ' ')
                state = Date;
            else
                current.id.append(c);
            break;
        case Date:
            // A date holds two blanks of its own; the next one ends it. A blank straight away
            // ends an empty date.
            if (c != ' ') {
                date.append(c);
            } else if (date.isEmpty() || blanks == 2) {
                state = ObjectType;
            } else {
                ++blanks;
                date.append(c);
            }
            break;
        case ObjectType:
            if (c == ' ')
                state = RefName;
            else
                objectType.append(c);
            break;
        case RefName:
            current.fullName.append(c);
            break;
        }
    }
}

void ReadRefs::finishRef()
{
    if (state == RefName) {
        current.date = parseDate(date);
        if (objectType == "commit" && current.fullName.startsWith("refs/heads/")) {
            current.type = LocalBranch;
            current.name = current.fullName.mid(11);
        } else if (objectType == "commit" && current.fullName.startsWith("refs/remotes/")) {
            current.type = RemoteBranch;
            current.name = current.fullName.mid(13);
        } else if (objectType == "tag" && current.fullName.startsWith("refs/tags/")) {
            current.type = Tag;
            current.name = current.fullName.mid(10);
        }
    }
    // A line cut short still becomes a record, of unknown type; an empty one is nothing.
    if (state != ObjectName || !current.id.isEmpty())
        refs->append(current);
    current = Ref();
    date.clear();
    objectType.clear();
    state = ObjectName;
    blanks = 0;
}

void ReadRefs::readError()
{
    errors += executor->readStandardError();
}

void ReadRefs::finished(int, QProcess::ExitStatus)
{
    emit finished();
}
