#pragma once

#include "commit.h"
#include "gitoutputreader.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVector>

#include <initializer_list>

// Turns the output of `git log --pretty=raw -z` into commits. Each record is parsed as soon as
// its terminating NUL arrives, so a long history is read while git still writes it.
class ReadLog : public GitOutputReader
{
    Q_OBJECT
public:
    explicit ReadLog(QObject* parent = nullptr);

    // Negative counts are left out; extra arguments are taken up to their first NUL.
    static QStringList doReadLogArgs(const QList<QByteArray>& arguments, int maxCount = -1,
                                     int skip = -1);

    int count() const { return myCommits.size(); }
    bool commit(int index, Commit* out) const;
    QByteArray errorOutput() const { return myErrors; }

    static bool parsePrefixedLine(const QByteArray& line, const char* prefix, QByteArray* out);
    static bool parseNameDate(const QByteArray& value, QByteArray* name, QDateTime* date);
    // The same on the bytes of a line; a name equal to one of `known` shares its copy.
    static bool parseNameDate(const char* value, int length, QByteArray* name, QDateTime* date,
                              std::initializer_list<const QByteArray*> known);

signals:
    void finished();

public slots:
    void readOutput() override;
    void readError() override;
    void finished(int exitCode, QProcess::ExitStatus status) override;

private:
    // Parses one record; false (and the error text set) when it is not a commit git could print.
    bool parseCommit(const QByteArray& record);
    static QByteArray sharedCopy(const char* text, int length,
                                 std::initializer_list<const QByteArray*> known);
    // The same as QDateTime::fromSecsSinceEpoch() in local time, at a lower cost.
    static QDateTime localDateTime(qint64 seconds);

    QByteArray myErrors;
    QByteArray myPending;
    QVector<Commit> myCommits;
};
