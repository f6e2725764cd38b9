#pragma once

#include "gitoutputreader.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

// Turns the output of `git status --porcelain -z -u` into one record per file, chunk by chunk
// as git writes it.
class ReadStatus : public GitOutputReader
{
    Q_OBJECT
public:
    // The status letters of one side (index or work tree).
    enum StatusCode {
        StatusUnknown = 0,
        StatusUnmodified = 1,
        StatusModified = 2,
        StatusAdded = 3,
        StatusDeleted = 4,
        StatusRenamed = 5,
        StatusCopied = 6,
        StatusUnmerged = 7,
        StatusUntracked = 8,
        StatusIgnored = 9,
    };
    Q_ENUM(StatusCode)

    struct FileStatus
    {
        QByteArray path;    // relative to the work tree, bytes as git prints them
        QByteArray oldPath; // the path before a rename or copy, empty otherwise
        qint32 indexStatus = StatusUnknown;
        qint32 workTreeStatus = StatusUnknown;
    };

    explicit ReadStatus(QObject* parent = nullptr);

    static QStringList doReadStatusArgs(const QStringList& files = QStringList());
    static StatusCode statusCode(char letter);

    QList<FileStatus> statuses() const { return myStatuses; }
    QByteArray errorOutput() const { return myErrors; }

    void resetParsingStatus();

signals:
    void finished();

public slots:
    void readOutput() override;
    void readError() override;
    void finished(int exitCode, QProcess::ExitStatus status) override;

private:
    enum State { ExpectIndexLetter, ExpectWorkTreeLetter, ExpectSpace, ReadPath, ReadOldPath };

    void parse(const QByteArray& buffer);

    State myState = ExpectIndexLetter;
    QByteArray myErrors;
    QList<FileStatus> myStatuses;
    FileStatus myCurrent;
    QByteArray myPending;
    bool myFailed = false; // output that is not git's format: the rest of the run is ignored
};

Q_DECLARE_TYPEINFO(ReadStatus::FileStatus, Q_MOVABLE_TYPE);
