#pragma once

#include "gitrepofixture.h"
#include "testsandbox.h"

#include <QDir>
#include <QString>
#include <QUrl>

// Repositories for the repository-list tests, made with the real git.
namespace RepoList {

inline QByteArray url(const QString& path)
{
    return QUrl::fromLocalFile(path).toString().toUtf8();
}

// A repository with one commit, dated `date` (committer date, which orders by activity).
inline QString makeRepo(const QString& path, const QByteArray& date = "2024-01-02T03:04:05Z")
{
    QDir().mkpath(path);
    RepoFixture::runGit(path, QStringLiteral("init -q"));
    const QByteArray saved = qgetenv("GIT_COMMITTER_DATE");
    qputenv("GIT_COMMITTER_DATE", date);
    RepoFixture::commitFile(path, QStringLiteral("README"), "readme\n", QStringLiteral("first"));
    qputenv("GIT_COMMITTER_DATE", saved);
    return path;
}

inline void addSubmodule(const QString& repo, const QString& source, const QString& name)
{
    TestSandbox::run(repo, {QStringLiteral("submodule"), QStringLiteral("add"), QStringLiteral("-q"),
                            source, name});
    TestSandbox::run(repo, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                            QStringLiteral("add ") + name});
}

// top/sub-a/sub-b/sub-c: three levels of submodules, all checked out. Returns top's path.
inline QString makeNested(const QString& base)
{
    const QString c = makeRepo(base + QStringLiteral("/src/c"));
    const QString b = makeRepo(base + QStringLiteral("/src/b"));
    addSubmodule(b, c, QStringLiteral("sub-c"));
    const QString a = makeRepo(base + QStringLiteral("/src/a"));
    addSubmodule(a, b, QStringLiteral("sub-b"));
    const QString top = makeRepo(base + QStringLiteral("/top"));
    addSubmodule(top, a, QStringLiteral("sub-a"));
    TestSandbox::run(top, {QStringLiteral("submodule"), QStringLiteral("update"), QStringLiteral("-q"),
                           QStringLiteral("--init"), QStringLiteral("--recursive")});
    return top;
}

} // namespace RepoList
