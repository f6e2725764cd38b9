#pragma once

#include "gitoutputreader.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QStringList>

// Reads `git for-each-ref` into one record per reference.
class ReadRefs : public GitOutputReader
{
    Q_OBJECT
public:
    enum Type {
        Unknown = 0,
        LocalBranch = 1,
        RemoteBranch = 2,
        Tag = 3,
    };

    struct Ref
    {
        Type type = Unknown;
        QByteArray fullName; // as git prints it, e.g. refs/heads/main
        QByteArray name;     // without refs/heads/, refs/remotes/ or refs/tags/; empty for Unknown
        QDateTime date;      // committer date of a commit, tagger date of an annotated tag
        QByteArray id;       // the object the reference names (the tag object for annotated tags)
    };

    ReadRefs(QList<Ref>* refs, QObject* parent = nullptr);

    static QStringList doReadRefsArgs();
    QByteArray errorOutput() const { return errors; }

    // "2024-01-02 03:04:05 +0100" as git prints iso8601 dates; invalid for anything else.
    static QDateTime parseDate(const QByteArray& text);

signals:
    void finished();

public slots:
    void readOutput() override;
    void readError() override;
    void finished(int exitCode, QProcess::ExitStatus status) override;

private:
    enum State { ObjectName, Date, ObjectType, RefName };

    void finishRef();

    QList<Ref>* refs;
    State state = ObjectName;
    int blanks = 0; // inside the date read so far
    Ref current;
    QByteArray date;
    QByteArray objectType;
    QByteArray errors;
};
