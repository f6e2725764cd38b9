#include "readlog.h"

#include "gitexecutorinterface.h"

#include <QtDebug>

#include <cstring>

namespace {

const char parseErrorText[] = "Error parsing commit from log (See logfile for details).";

bool startsWith(const char* line, int length, const char* prefix, int prefixLength)
{
    return length >= prefixLength && std::memcmp(line, prefix, size_t(prefixLength)) == 0;
}

} // namespace

ReadLog::ReadLog(QObject* parent)
    : GitOutputReader(parent)
{
}

QStringList ReadLog::doReadLogArgs(const QList<QByteArray>& arguments, int maxCount, int skip)
{
    QStringList result{QStringLiteral("log"), QStringLiteral("--pretty=raw"), QStringLiteral("-z"),
                       QStringLiteral("--no-color")};
    if (maxCount >= 0)
        result << QStringLiteral("--max-count=%1").arg(maxCount);
    if (skip >= 0)
        result << QStringLiteral("--skip=%1").arg(skip);
    for (const QByteArray& argument : arguments)
        result << QString::fromLatin1(argument.constData(), int(qstrnlen(argument.constData(),
                                                                          uint(argument.size()))));
    result << QStringLiteral("--");
    qDebug("git %s", qUtf8Printable(result.join(QLatin1Char(' '))));
    return result;
}

bool ReadLog::commit(int index, Commit* out) const
{
    if (index < 0 || index >= myCommits.size())
        return false;
    *out = myCommits.at(index);
    return true;
}

void ReadLog::readOutput()
{
    const QByteArray chunk = executor->readStandardOutput();
    const char* data = chunk.constData();
    const int size = chunk.size();
    int start = 0;
    while (start < size) {
        const void* nul = std::memchr(data + start, '\0', size_t(size - start));
        if (!nul)
            break;
        const int end = int(static_cast<const char*>(nul) - data);
        if (myPending.isEmpty()) {
            parseCommit(QByteArray(data + start, end - start));
        } else {
            myPending.append(data + start, end - start);
            parseCommit(myPending);
            myPending.clear();
        }
        start = end + 1;
    }
    if (start < size)
        myPending.append(data + start, size - start);
}

void ReadLog::readError()
{
    myErrors += executor->readStandardError();
}

void ReadLog::finished(int, QProcess::ExitStatus)
{
    if (!myPending.isEmpty()) {
        parseCommit(myPending);
        myPending.clear();
    }
    emit finished();
}

bool ReadLog::parsePrefixedLine(const QByteArray& line, const char* prefix, QByteArray* out)
{
    if (!line.startsWith(prefix))
        return false;
    *out = line.mid(int(std::strlen(prefix)));
    return true;
}

// "Name <address> 1700000000 +0200": the offset is checked but dates are kept in local time.
bool ReadLog::parseNameDate(const QByteArray& value, QByteArray* name, QDateTime* date)
{
    const int offsetBlank = value.lastIndexOf(' ');
    if (offsetBlank <= 0)
        return false;
    const int secondsBlank = value.lastIndexOf(' ', offsetBlank - 1);
    if (secondsBlank < 0)
        return false;
    bool ok = false;
    const qint64 seconds = value.mid(secondsBlank + 1, offsetBlank - secondsBlank - 1).toLongLong(&ok);
    const QByteArray offset = value.mid(offsetBlank + 1);
    if (!ok || offset.size() != 5 || (offset.at(0) != '+' && offset.at(0) != '-'))
        return false;
    for (int i = 1; i < 5; ++i) {
        if (offset.at(i) < '0' || offset.at(i) > '9')
            return false;
    }
    *name = value.left(secondsBlank);
    // A local date costs a look at the system's time zone each time; author and committer
    // dates are mostly the same.
    thread_local qint64 lastSeconds = 0;
    thread_local QDateTime lastDate;
    if (seconds != lastSeconds || !lastDate.isValid()) {
        lastSeconds = seconds;
        lastDate = QDateTime::fromSecsSinceEpoch(seconds);
    }
    *date = lastDate;
    return true;
}

// A long history repeats the same few names, and the parent of one commit is usually the next
// record: equal texts share one copy.
void ReadLog::shareRepeatedText(Commit* commit) const
{
    if (commit->committer == commit->author)
        commit->committer = commit->author;
    if (myCommits.isEmpty())
        return;
    const Commit& previous = myCommits.constLast();
    for (const QByteArray& parent : previous.parents) {
        if (parent == commit->id) {
            commit->id = parent;
            break;
        }
    }
    if (commit->author == previous.author)
        commit->author = previous.author;
    if (commit->committer == previous.committer)
        commit->committer = previous.committer;
}

// One record of `git log --pretty=raw -z`:
//   commit <id>
//   tree <id>
//   parent <id>                       (none for a root commit, several for a merge)
//   author Name <address> 1700000000 +0200
//   committer Name <address> 1700000000 +0200
//   gpgsig -----BEGIN PGP SIGNATURE-----     (signed commits; continuation lines start with " ")
//    ...
//   <empty line>
//       message lines, indented by four blanks
bool ReadLog::parseCommit(const QByteArray& record)
{
    enum State { None, CommitLine, TreeLine, ParentLine, AuthorLine, CommitterLine, Signature,
                 Message };

    Commit commit;
    State state = None;
    bool seenTree = false;
    const char* failure = nullptr;
    QByteArray failedLine;

    const char* data = record.constData();
    const int size = record.size();
    int start = 0;
    while (!failure && start < size) {
        const void* lf = std::memchr(data + start, '\n', size_t(size - start));
        if (!lf)
            break; // git ends every line with a line feed; a rest without one is not a line
        const int end = int(static_cast<const char*>(lf) - data);
        const char* line = data + start;
        const int length = end - start;
        start = end + 1;

        // A blank-led line continues the header before it; only a signature has such lines.
        State header = state;
        if (length >= 4 && std::memcmp(line, "    ", 4) == 0) {
            state = Message;
            commit.message.append(line + 4, length - 4).append('\n');
            continue;
        }
        if (length == 0) {
            state = Message;
            continue;
        }
        if (line[0] != ' ') {
            if (startsWith(line, length, "commit ", 7))
                header = CommitLine;
            else if (startsWith(line, length, "tree ", 5))
                header = TreeLine;
            else if (startsWith(line, length, "parent ", 7))
                header = ParentLine;
            else if (startsWith(line, length, "author ", 7))
                header = AuthorLine;
            else if (startsWith(line, length, "committer ", 10))
                header = CommitterLine;
            else if (startsWith(line, length, "gpgsig ", 7))
                header = Signature;
            else
                header = None;
        } else if (state == Signature) {
            commit.gpgsig.append(line + 1, length - 1).append('\n');
            continue;
        } else if (state == Message) {
            header = CommitLine; // a message line without git's indent
        }

        const QByteArray text = QByteArray::fromRawData(line, length);
        QByteArray value;
        switch (header) {
        case None:
            qInfo("ReadLog::parseCommit(): found unknown prefix: '%s'\nCommit message text: '%s'",
                  QByteArray(line, length).constData(), QByteArray(record.constData(), record.size()).constData());
            state = None;
            break;
        case CommitLine:
            if (!parsePrefixedLine(text, "commit ", &value) || value.isEmpty())
                failure = "ReadLog::parseCommit(): Error parsing commit line: '%s'\nCommit message "
                          "text: '%s'";
            commit.id = value;
            break;
        case TreeLine:
            if (!parsePrefixedLine(text, "tree ", &value) || value.isEmpty())
                failure = "ReadLog::parseCommit(): Error parsing tree line: '%s'\nCommit message "
                          "text: '%s'";
            seenTree = true;
            break;
        case ParentLine:
            if (!parsePrefixedLine(text, "parent ", &value) || value.isEmpty())
                failure = "ReadLog::parseCommit(): Error parsing parent line: '%s'\nCommit message "
                          "text: '%s'";
            commit.parents.append(value);
            break;
        case AuthorLine:
            if (!parsePrefixedLine(text, "author ", &value))
                failure = "ReadLog::parseCommit(): Error parsing author line: '%s'\nCommit message "
                          "text: '%s'";
            else if (!parseNameDate(value, &commit.author, &commit.authorDate))
                failure = "ReadLog::parseCommit(): Error parsing author name/date line: "
                          "'%s'\nCommit message text: '%s'";
            break;
        case CommitterLine:
            if (!parsePrefixedLine(text, "committer ", &value))
                failure = "ReadLog::parseCommit(): Error parsing committer line: '%s'\nCommit "
                          "message text: '%s'";
            else if (!parseNameDate(value, &commit.committer, &commit.committerDate))
                failure = "ReadLog::parseCommit(): Error parsing committer name/date line: "
                          "'%s'\nCommit message text: '%s'";
            break;
        case Signature:
            if (!parsePrefixedLine(text, "gpgsig ", &value))
                failure = "ReadLog::parseCommit(): Error parsing gpgsig: '%s'\nCommit message "
                          "text: '%s'";
            else
                commit.gpgsig.append(value).append('\n');
            break;
        case Message:
            break;
        }
        if (header != None)
            state = header;
        if (failure)
            failedLine = QByteArray(line, length);
    }

    if (!failure && record.trimmed().isEmpty())
        return true; // nothing between two NULs
    if (!failure && (commit.id.isEmpty() || !seenTree || commit.author.isEmpty()
                     || commit.committer.isEmpty())) {
        // Git prints all of these for every commit: this is garbage or a record cut short.
        failure = "ReadLog::parseCommit(): Error parsing incomplete commit: '%s'\nCommit message "
                  "text: '%s'";
        failedLine = commit.id;
    }
    if (failure) {
        qCritical(failure, failedLine.constData(), QByteArray(record.constData(), record.size()).constData());
        myErrors = parseErrorText;
        return false;
    }
    shareRepeatedText(&commit);
    myCommits.append(std::move(commit));
    return true;
}
