#pragma once

#include "chunkedexecutor.h"
#include "gitrepofixture.h"
#include "readrefs.h"
#include "testsandbox.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Histories of any length made in one git run, and the references of a repository as the
// loading of a repository reads them.
namespace HistoryFixture {

struct Repo
{
    Repo() { RepoFixture::runGit(path, QStringLiteral("init -q")); }

    QByteArray git(const QString& commandLine) const { return RepoFixture::runGit(path, commandLine); }
    QByteArray id(const QString& revision) const { return RepoFixture::revParse(path, revision); }

    QTemporaryDir dir;
    QString path = dir.path();
    QByteArray pathBytes = path.toUtf8();
};

// Appends `count` commits to `branch` (starting at `from` when given, else at the branch's tip
// or as a new root), each one rewriting the file `file` and dated one second after the one
// before, so that the log shows them newest first. Returns the tip.
inline QByteArray addCommits(const Repo& repo, const QByteArray& branch, int count,
                             const QByteArray& from = QByteArray(), const QByteArray& file = "file",
                             const QByteArray& title = "Commit")
{
    static int clock = 1700000000;
    QByteArray start = from;
    if (start.isEmpty()) {
        const int missing = RepoFixture::gitMayFail(
            repo.path, {QStringLiteral("rev-parse"), QStringLiteral("-q"), QStringLiteral("--verify"),
                        QStringLiteral("refs/heads/") + QString::fromUtf8(branch)});
        if (missing == 0)
            start = repo.id(QStringLiteral("refs/heads/") + QString::fromUtf8(branch));
    }
    QByteArray stream;
    for (int i = 1; i <= count; ++i) {
        const QByteArray message = title + ' ' + QByteArray::number(i) + "\n\nBody of " + title + ' '
                                   + QByteArray::number(i) + "\n";
        const QByteArray contents = title + ' ' + QByteArray::number(i) + "\n";
        ++clock;
        stream += "commit refs/heads/" + branch + "\n";
        stream += "author Test User <test@example.org> " + QByteArray::number(clock) + " +0000\n";
        stream += "committer Test User <test@example.org> " + QByteArray::number(clock) + " +0000\n";
        stream += "data " + QByteArray::number(message.size()) + "\n" + message;
        if (i == 1 && !start.isEmpty())
            stream += "from " + start + "\n";
        stream += "M 644 inline " + file + "\ndata " + QByteArray::number(contents.size()) + "\n"
                  + contents + "\n";
    }
    TestSandbox::run(repo.path, {QStringLiteral("fast-import"), QStringLiteral("--quiet")}, stream);
    return repo.id(QStringLiteral("refs/heads/") + QString::fromUtf8(branch));
}

inline QList<ReadRefs::Ref> readRefs(const Repo& repo)
{
    QList<ReadRefs::Ref> refs;
    ReadRefs reader(&refs);
    ChunkedExecutor(TestSandbox::run(repo.path, ReadRefs::doReadRefsArgs()), 0).feed(&reader);
    return refs;
}

// Deletes what was handed to deleteLater(), as the event loop of the program would.
inline void flushDeferredDeletes()
{
    for (int i = 0; i < 3; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace HistoryFixture
