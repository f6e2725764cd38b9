#pragma once

#include <QObject>
#include <QProcess>

class GitExecutorInterface;

// Base of every parser of git output. The executor connects its process to these slots, so a
// reader sees output chunk by chunk while git still runs.
class GitOutputReader : public QObject
{
    Q_OBJECT
public:
    explicit GitOutputReader(QObject* parent = nullptr);

    void setExecutor(GitExecutorInterface* executor) { this->executor = executor; }

public slots:
    virtual void readOutput() = 0;
    virtual void readError() = 0;
    virtual void finished(int exitCode, QProcess::ExitStatus status) = 0;

protected:
    GitExecutorInterface* executor = nullptr;
};
