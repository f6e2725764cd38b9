#include "gitexecutor.h"

#include "gitenvironment.h"
#include "gitprocess.h"
#include "gitoutputreader.h"

#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QtDebug>

namespace {
QMutex gitPathMutex;
QString gitPath;
} // namespace

// The path is searched once per run; a failed search is repeated by the next executor, so a git
// installed while the program runs is found.
QString GitExecutor::findGit()
{
    QMutexLocker lock(&gitPathMutex);
    if (gitPath.isEmpty())
        gitPath = QStandardPaths::findExecutable(QStringLiteral("git"));
    return gitPath;
}

GitExecutor::GitExecutor(const GitEnvironment* environment, QStringList arguments,
                         GitOutputReader* reader, QObject* parent)
    : QObject(parent)
    , process(new GitProcess(this))
    , arguments(std::move(arguments))
    , program(findGit())
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LANG"), QStringLiteral("C"));
    // Our readers take output in chunks; git's default on a pipe, one write per record, costs a
    // system call and a wake-up of this process for every commit of a long history.
    env.insert(QStringLiteral("GIT_FLUSH"), QStringLiteral("0"));
    // Our pathspecs say themselves whether they are literal names or patterns (":(literal)",
    // ":(glob)"); these would change that behind their back, or make git refuse them.
    for (const char* variable : {"GIT_LITERAL_PATHSPECS", "GIT_GLOB_PATHSPECS",
                                 "GIT_NOGLOB_PATHSPECS", "GIT_ICASE_PATHSPECS"})
        env.remove(QString::fromLatin1(variable));
    if (environment) {
        const QMap<QString, QString>& extra = environment->variables();
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            env.insert(it.key(), it.value());
    }
    process->setEnvironment(env.toStringList());

    if (!reader)
        return;
    reader->setExecutor(this);
    connect(process, &GitProcess::readyReadStandardOutput, reader, &GitOutputReader::readOutput);
    connect(process, &GitProcess::readyReadStandardError, reader, &GitOutputReader::readError);
    connect(process, &GitProcess::finished, reader,
            qOverload<int, QProcess::ExitStatus>(&GitOutputReader::finished));
    connect(process, &GitProcess::finished, this, [this](int, QProcess::ExitStatus status) {
        if (status != QProcess::CrashExit)
            return;
        if (!process->startFailed()) {
            qCritical("GitExecutor::errorOccurred(%i)", int(QProcess::Crashed));
            return;
        }
        qCritical("GitExecutor::errorOccurred(%i)", int(QProcess::FailedToStart));
        qInfo("GitExecutor::start(): cannot start git: %s", qUtf8Printable(process->errorString()));
    });
}

void GitExecutor::setBackground()
{
    process->setLowPriority(true);
    process->setQueued(true);
}

bool GitExecutor::start(const QString& workingDirectory)
{
    if (program.isEmpty()) {
        qCritical("Error: GitExecutor::start() failed, git exe not found!");
        return false;
    }
    if (!process->start(program, arguments, workingDirectory)) {
        qCritical("GitExecutor::errorOccurred(%i)", int(QProcess::FailedToStart));
        qInfo("GitExecutor::start(): cannot start git in '%s': %s",
              qUtf8Printable(workingDirectory), qUtf8Printable(process->errorString()));
        return false;
    }
    return true;
}

bool GitExecutor::waitForFinished(int* exitCode)
{
    const bool ended = process->waitForFinished(timeoutMs);
    if (!ended || process->exitStatus() == QProcess::CrashExit) {
        if (exitCode)
            *exitCode = 0;
        return false;
    }
    if (exitCode)
        *exitCode = process->exitCode();
    return process->exitCode() == 0;
}

bool GitExecutor::writeAndClose(const QByteArray& data)
{
    process->write(data);
    process->closeWriteChannel();
    return true;
}

void GitExecutor::abort()
{
    process->terminate();
}

QByteArray GitExecutor::readStandardOutput()
{
    return process->readAllStandardOutput();
}

QByteArray GitExecutor::readStandardError()
{
    return process->readAllStandardError();
}
