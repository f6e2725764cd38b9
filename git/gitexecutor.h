#pragma once

#include "gitexecutorinterface.h"

#include <QObject>
#include <QStringList>

class GitProcess;
class GitEnvironment;
class GitOutputReader;

// Owns one git child process, run once. A reader given at construction receives the output
// as it arrives and the end of the process.
class GitExecutor : public QObject, public GitExecutorInterface
{
public:
    GitExecutor(const GitEnvironment* environment, QStringList arguments,
                GitOutputReader* reader = nullptr, QObject* parent = nullptr);

    bool start(const QString& workingDirectory);
    // For reading in the background: git runs below the program's priority and waits its turn
    // among the program's git children (see GitProcess and GitProcessQueue). Its start may then
    // come later than start(); a start that fails then ends the run as a crash.
    void setBackground();
    // Waits up to 30 s; true exactly when git ended normally with exit code 0.
    bool waitForFinished(int* exitCode = nullptr);
    bool writeAndClose(const QByteArray& data);
    void abort();

    QByteArray readStandardOutput() override;
    QByteArray readStandardError() override;

    const QStringList& commandArguments() const { return arguments; }

    static constexpr int timeoutMs = 30000;

private:
    static QString findGit();

    GitProcess* process;
    QStringList arguments;
    QString program;
};
