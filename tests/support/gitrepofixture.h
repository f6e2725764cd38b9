#pragma once

#include "testsandbox.h"

#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

// Small helpers for tests that build repositories with the real git.
namespace RepoFixture {

inline QByteArray runGit(const QString& dir, const QString& commandLine)
{
    return TestSandbox::run(dir, commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// For commands that are expected to stop with a conflict: returns git's exit code.
inline int gitMayFail(const QString& dir, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("git"), arguments);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        return -1;
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

inline int gitMayFail(const QString& dir, const QString& commandLine)
{
    return gitMayFail(dir, commandLine.split(QLatin1Char(' '), Qt::SkipEmptyParts));
}

// Writes `file` and commits it; returns the new commit's id.
inline QByteArray commitFile(const QString& dir, const QString& file, const QByteArray& contents,
                             const QString& message)
{
    TestSandbox::writeFile(dir + QLatin1Char('/') + file, contents);
    TestSandbox::run(dir, {QStringLiteral("add"), QStringLiteral("--"), file});
    TestSandbox::run(dir, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
    return TestSandbox::run(dir, {QStringLiteral("rev-parse"), QStringLiteral("HEAD")}).trimmed();
}

inline QByteArray revParse(const QString& dir, const QString& revision)
{
    return TestSandbox::run(dir, {QStringLiteral("rev-parse"), revision}).trimmed();
}

} // namespace RepoFixture
