/*
 * Parses the output of `git status --porcelain -z -u` into FileStatus records, chunk by chunk as
 * it arrives. readOutput joins the unfinished tail of the earlier chunks with the new bytes and
 * hands them to parse, a state machine over the two status letters, the space and one or two
 * NUL-ended paths. Each completed record is appended to myStatuses, and the bytes of an unfinished
 * one are kept in myPending and parsed again from their start next time. A malformed record sets
 * myFailed, which drops all later output; finished reports a record left open and then emits
 * finished().
 */
#include "readstatus.h"

#include "gitexecutorinterface.h"

#include <QtDebug>

#include <cstring>

ReadStatus::ReadStatus(QObject* parent)
    : GitOutputReader(parent)
{
}

QStringList ReadStatus::doReadStatusArgs(const QStringList& files)
{
    // -u lists every untracked file; `--` keeps a file name that looks like an option from being
    // read as one.
    QStringList arguments{QStringLiteral("status"), QStringLiteral("--porcelain"),
                          QStringLiteral("-z"), QStringLiteral("-u")};
    if (!files.isEmpty())
        arguments << QStringLiteral("--") << files;
    return arguments;
}

// Letters not listed here map to StatusUnknown rather than failing the parse.
ReadStatus::StatusCode ReadStatus::statusCode(char letter)
{
    switch (letter) {
    case ' ':
        return StatusUnmodified;
    case 'M':
        return StatusModified;
    case 'A':
        return StatusAdded;
    case 'D':
        return StatusDeleted;
    case 'R':
        return StatusRenamed;
    case 'C':
        return StatusCopied;
    case 'U':
        return StatusUnmerged;
    case '?':
        return StatusUntracked;
    case '!':
        return StatusIgnored;
    default:
        return StatusUnknown;
    }
}

void ReadStatus::resetParsingStatus()
{
    myState = ExpectIndexLetter;
    myCurrent = FileStatus();
}

void ReadStatus::readOutput()
{
    // The record in progress is parsed again from its first byte, which starts `myPending`.
    resetParsingStatus();
    // Example: chunk one " M a\0A  ba" completes " M a" and keeps "A  ba" in myPending; chunk two
    // "r\0" then gives the buffer "A  bar\0", parsed from the index letter again.
    QByteArray buffer = myPending + executor->readStandardOutput();
    myPending.clear();
    // Once myFailed is set, every later chunk is read and thrown away.
    if (buffer.isEmpty() || myFailed)
        return;
    parse(buffer);
}

// Porcelain v1 with -z: records "XY PATH\0", and for a rename or copy "XY PATH\0ORIG_PATH\0".
// Paths are not quoted.
void ReadStatus::parse(const QByteArray& buffer)
{
    const char* data = buffer.constData();
    const int size = buffer.size();
    int recordStart = 0; // first byte after the last completed record

    int i = 0;
    while (i < size) {
        switch (myState) {
        case ExpectIndexLetter:
            myCurrent.indexStatus = statusCode(data[i++]);
            myState = ExpectWorkTreeLetter;
            break;
        case ExpectWorkTreeLetter:
            myCurrent.workTreeStatus = statusCode(data[i++]);
            myState = ExpectSpace;
            break;
        case ExpectSpace:
            // Any other byte means the output is not in this format; the chunk is logged with each
            // NUL shown as \0, and myPending stays empty.
            if (data[i] != ' ') {
                myErrors += "Failed to parse 'git status' output.\n";
                QByteArray shown = buffer;
                shown.replace('\0', QByteArray("\\0"));
                qCritical("ReadStatus::readOutput(): expected space ' ' got '%c' @%i. While "
                          "parsing chunk:\n%s",
                          data[i], i, shown.constData());
                myFailed = true;
                resetParsingStatus();
                return;
            }
            ++i;
            myState = ReadPath;
            break;
        case ReadPath:
        case ReadOldPath: {
            // Without a NUL the path goes on in the next chunk; what is appended here is discarded
            // by the reset in readOutput and read again from myPending.
            const void* nul = std::memchr(data + i, '\0', size_t(size - i));
            const int end = nul ? int(static_cast<const char*>(nul) - data) : size;
            QByteArray& target = myState == ReadPath ? myCurrent.path : myCurrent.oldPath;
            target.append(data + i, end - i);
            i = end;
            if (!nul)
                break;
            ++i; // the NUL
            // Copies carry their source path like renames (status.renames=copies).
            const bool hasOldPath = myCurrent.indexStatus == StatusRenamed
                                    || myCurrent.workTreeStatus == StatusRenamed
                                    || myCurrent.indexStatus == StatusCopied
                                    || myCurrent.workTreeStatus == StatusCopied;
            if (myState == ReadPath && hasOldPath) {
                myState = ReadOldPath;
                break;
            }
            myStatuses.append(myCurrent);
            resetParsingStatus();
            recordStart = i;
            break;
        }
        }
    }
    // A buffer that ends right after a record leaves nothing pending.
    if (recordStart < size)
        myPending = buffer.mid(recordStart);
}

void ReadStatus::readError()
{
    myErrors += executor->readStandardError();
}

void ReadStatus::finished(int, QProcess::ExitStatus)
{
    // Output that ends inside a record: the record is lost, and the consumer should know.
    if (myState != ExpectIndexLetter) {
        // When parsing has failed, the state was reset already, so no second error is added here.
        qCritical("ReadStatus::finished(): with some file data open");
        myErrors += "Failed to parse 'git status' output.\n";
        resetParsingStatus();
        myPending.clear();
    }
    emit finished();
}
