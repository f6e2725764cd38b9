#pragma once

#include <QObject>
#include <QProcess>

#include <functional>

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

// A reader that also tells how git ended: the readers' own end signals do not say whether git
// failed (the repository gone, the index locked), and a git that failed must not look like one
// that found nothing. `onEnd` gets true when git exited normally with code 0.
template<typename Reader>
class ReaderWithExit : public Reader
{
public:
    using Reader::Reader;
    using Reader::finished;

    void finished(int exitCode, QProcess::ExitStatus status) override
    {
        Reader::finished(exitCode, status);
        if (onEnd)
            onEnd(status == QProcess::NormalExit && exitCode == 0);
    }

    std::function<void(bool ok)> onEnd;
};
