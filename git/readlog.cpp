#include "readlog.h"

#include "gitexecutorinterface.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QtDebug>

#include <cstring>
#include <ctime>

namespace {

const char parseErrorText[] = "Error parsing commit from log (See logfile for details).";

bool startsWith(const char* line, int length, const char* prefix, int prefixLength)
{
    return length >= prefixLength && std::memcmp(line, prefix, size_t(prefixLength)) == 0;
}

// Headers the log does not show (a change id, say) are common in some projects: one line in
// the log file names each such header once, for all readers of the program's lifetime.
void noteUnknownHeader(const char* line, int length)
{
    const auto blank = static_cast<const char*>(std::memchr(line, ' ', size_t(length)));
    const QByteArray name(line, blank ? int(blank - line) : length);
    static QMutex mutex;
    static QSet<QByteArray> noted;
    {
        const QMutexLocker lock(&mutex);
        if (noted.contains(name))
            return;
        noted.insert(name);
    }
    qInfo("ReadLog: commits carry a header '%s' that is not shown (noted once)", name.constData());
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
            // The record is parsed in place; every value taken from it is copied out.
            parseCommit(QByteArray::fromRawData(data + start, end - start));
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
    return parseNameDate(value.constData(), value.size(), name, date, {});
}

bool ReadLog::parseNameDate(const char* value, int length, QByteArray* name, QDateTime* date,
                            std::initializer_list<const QByteArray*> known)
{
    const auto lastBlank = [value](int end) {
        for (int i = end - 1; i >= 0; --i) {
            if (value[i] == ' ')
                return i;
        }
        return -1;
    };
    const int offsetBlank = lastBlank(length);
    if (offsetBlank <= 0)
        return false;
    const int secondsBlank = lastBlank(offsetBlank);
    if (secondsBlank < 0)
        return false;
    const char* offset = value + offsetBlank + 1;
    if (length - offsetBlank - 1 != 5 || (offset[0] != '+' && offset[0] != '-'))
        return false;
    for (int i = 1; i < 5; ++i) {
        if (offset[i] < '0' || offset[i] > '9')
            return false;
    }
    const char* digits = value + secondsBlank + 1;
    int digitCount = offsetBlank - secondsBlank - 1;
    const bool negative = digitCount > 0 && digits[0] == '-';
    if (digitCount > 0 && (digits[0] == '-' || digits[0] == '+')) {
        ++digits;
        --digitCount;
    }
    if (digitCount <= 0 || digitCount > 18)
        return false;
    qint64 seconds = 0;
    for (int i = 0; i < digitCount; ++i) {
        if (digits[i] < '0' || digits[i] > '9')
            return false;
        seconds = seconds * 10 + (digits[i] - '0');
    }
    if (negative)
        seconds = -seconds;

    *name = sharedCopy(value, secondsBlank, known);
    // A local date costs a look at the system's time zone each time; author and committer
    // dates are mostly the same.
    thread_local qint64 lastSeconds = 0;
    thread_local QDateTime lastDate;
    if (seconds != lastSeconds || !lastDate.isValid()) {
        lastSeconds = seconds;
        lastDate = localDateTime(seconds);
    }
    *date = lastDate;
    return true;
}

// QDateTime::fromSecsSinceEpoch() in local time asks the C library twice, from the instant to
// the local time and back; building it from the local time asks once (mktime), and the local
// time itself is cheap. That way gives the same date unless the local time occurs twice (the
// hour repeated when clocks go back): with the same offset a day before and after, no change
// of the offset is near enough for that.
QDateTime ReadLog::localDateTime(qint64 seconds)
{
    constexpr qint64 margin = 25 * 3600; // more than any offset change ever went back
    // Outside 1970 to 2037 Qt does not take the C library's local time as it stands.
    if (seconds < margin || seconds >= 0x7fffffffLL - margin)
        return QDateTime::fromSecsSinceEpoch(seconds);
    const time_t instant = time_t(seconds);
    const time_t before = time_t(seconds - margin);
    const time_t after = time_t(seconds + margin);
    struct tm local = {};
    struct tm earlier = {};
    struct tm later = {};
    if (localtime_r(&instant, &local) && localtime_r(&before, &earlier)
        && localtime_r(&after, &later) && earlier.tm_gmtoff == local.tm_gmtoff
        && later.tm_gmtoff == local.tm_gmtoff) {
        const QDate date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        const QTime time(local.tm_hour, local.tm_min, local.tm_sec);
        if (date.isValid() && time.isValid())
            return QDateTime(date, time, Qt::LocalTime);
    }
    return QDateTime::fromSecsSinceEpoch(seconds);
}

// A long history repeats the same few names, and the parent of one commit is usually the next
// record: a text equal to one already kept shares its copy instead of taking one more.
QByteArray ReadLog::sharedCopy(const char* text, int length,
                               std::initializer_list<const QByteArray*> known)
{
    for (const QByteArray* candidate : known) {
        if (candidate && candidate->size() == length
            && std::memcmp(candidate->constData(), text, size_t(length)) == 0)
            return *candidate;
    }
    return QByteArray(text, length);
}

// One record of `git log --pretty=raw -z`:
//   commit <id>
//   tree <id>
//   parent <id>                       (none for a root commit, several for a merge)
//   author Name <address> 1700000000 +0200
//   committer Name <address> 1700000000 +0200
//   gpgsig -----BEGIN PGP SIGNATURE-----     (signed commits)
//    ...
//   mergetag object <id>              (a merge of a signed tag: the tag's whole text)
//    type commit
//    ...
//   <empty line>
//       message lines, indented by four blanks
// A header's continuation lines start with one blank followed by the header's own text, which
// may itself start with blanks (an indented tag message): up to the empty line, a blank-led
// line always belongs to the header before it.
bool ReadLog::parseCommit(const QByteArray& record)
{
    enum State { None, CommitLine, TreeLine, ParentLine, AuthorLine, CommitterLine, Signature,
                 SkippedHeader, Message };

    Commit commit;
    const Commit* previous = myCommits.isEmpty() ? nullptr : &myCommits.constLast();
    State state = None;
    bool inHeaders = true;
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

        if (length == 0) {
            inHeaders = false;
            state = Message;
            continue;
        }
        State header = state;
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
            else if (startsWith(line, length, "mergetag ", 9)) {
                state = SkippedHeader; // the merged tag, shown by nothing that reads the log
                continue;
            } else
                header = None;
        } else if (!inHeaders) {
            if (length >= 4 && std::memcmp(line, "    ", 4) == 0) {
                state = Message;
                // The rest of the record is an upper bound of the message: one allocation.
                if (commit.message.isEmpty())
                    commit.message.reserve(size - (start - length - 1));
                commit.message.append(line + 4, length - 4).append('\n');
                continue;
            }
            header = CommitLine; // a message line without git's indent
        } else if (state == Signature) {
            commit.gpgsig.append(line + 1, length - 1).append('\n');
            continue;
        } else if (state == SkippedHeader) {
            continue;
        }

        // The values of the header lines, after their prefix.
        const char* value = line;
        int valueLength = 0;
        const auto hasValue = [&](int prefixLength) {
            value = line + prefixLength;
            valueLength = length - prefixLength;
            return valueLength > 0;
        };
        switch (header) {
        case None:
            noteUnknownHeader(line, length);
            // An unknown header's own continuation lines belong to it.
            state = line[0] == ' ' ? None : SkippedHeader;
            break;
        case CommitLine:
            if (!startsWith(line, length, "commit ", 7) || !hasValue(7)) {
                failure = "ReadLog::parseCommit(): Error parsing commit line: '%s'\nCommit message "
                          "text: '%s'";
                break;
            }
            commit.id = QByteArray();
            if (previous) {
                for (const QByteArray& parent : previous->parents) {
                    if (parent.size() == valueLength
                        && std::memcmp(parent.constData(), value, size_t(valueLength)) == 0) {
                        commit.id = parent;
                        break;
                    }
                }
            }
            if (commit.id.isEmpty())
                commit.id = QByteArray(value, valueLength);
            break;
        case TreeLine:
            if (!startsWith(line, length, "tree ", 5) || !hasValue(5))
                failure = "ReadLog::parseCommit(): Error parsing tree line: '%s'\nCommit message "
                          "text: '%s'";
            seenTree = true;
            break;
        case ParentLine:
            if (!startsWith(line, length, "parent ", 7) || !hasValue(7))
                failure = "ReadLog::parseCommit(): Error parsing parent line: '%s'\nCommit message "
                          "text: '%s'";
            else
                commit.parents.append(QByteArray(value, valueLength));
            break;
        case AuthorLine:
            if (!startsWith(line, length, "author ", 7))
                failure = "ReadLog::parseCommit(): Error parsing author line: '%s'\nCommit message "
                          "text: '%s'";
            else if (!parseNameDate(line + 7, length - 7, &commit.author, &commit.authorDate,
                                    {previous ? &previous->author : nullptr,
                                     previous ? &previous->committer : nullptr}))
                failure = "ReadLog::parseCommit(): Error parsing author name/date line: "
                          "'%s'\nCommit message text: '%s'";
            break;
        case CommitterLine:
            if (!startsWith(line, length, "committer ", 10))
                failure = "ReadLog::parseCommit(): Error parsing committer line: '%s'\nCommit "
                          "message text: '%s'";
            else if (!parseNameDate(line + 10, length - 10, &commit.committer, &commit.committerDate,
                                    {&commit.author, previous ? &previous->committer : nullptr,
                                     previous ? &previous->author : nullptr}))
                failure = "ReadLog::parseCommit(): Error parsing committer name/date line: "
                          "'%s'\nCommit message text: '%s'";
            break;
        case Signature:
            if (!startsWith(line, length, "gpgsig ", 7))
                failure = "ReadLog::parseCommit(): Error parsing gpgsig: '%s'\nCommit message "
                          "text: '%s'";
            else
                commit.gpgsig.append(line + 7, length - 7).append('\n');
            break;
        case SkippedHeader:
        case Message:
            break;
        }
        if (header != None)
            state = header;
        if (failure)
            failedLine = QByteArray(line, length);
    }

    if (!failure && (commit.id.isEmpty() || !seenTree || commit.author.isEmpty()
                     || commit.committer.isEmpty())) {
        if (record.trimmed().isEmpty())
            return true; // nothing between two NULs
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
    myCommits.append(std::move(commit));
    return true;
}
