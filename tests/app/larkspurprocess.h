#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <csignal>

// One run of a Larkspur executable, offscreen, in the test's sandbox (HOME and XDG folders
// come from the test process), with what it writes on standard error collected as it comes.
class LarkspurProcess
{
public:
    explicit LarkspurProcess(const QString& executable = QStringLiteral(LARKSPUR_EXECUTABLE))
        : executable(executable)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("QT_LOGGING_RULES"));
        env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
        process.setProcessEnvironment(env);
    }

    ~LarkspurProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }

    void setWorkingDirectory(const QString& folder) { process.setWorkingDirectory(folder); }
    QProcessEnvironment environment() const { return process.processEnvironment(); }
    void setEnvironment(const QProcessEnvironment& env) { process.setProcessEnvironment(env); }

    bool start(const QStringList& arguments = QStringList())
    {
        process.start(executable, arguments);
        return process.waitForStarted(30000);
    }

    // Waits until standard error holds a line that matches `pattern` (or the process ends).
    bool waitForLine(const QString& pattern, int timeoutMs = 60000)
    {
        const QRegularExpression expression(pattern, QRegularExpression::MultilineOption);
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            errors += QString::fromLocal8Bit(process.readAllStandardError());
            if (expression.match(errors).hasMatch())
                return true;
            if (process.state() == QProcess::NotRunning || timer.elapsed() > timeoutMs)
                return false;
            process.waitForReadyRead(200);
        }
    }

    bool waitForWindow() { return waitForLine(QStringLiteral("Main window shown")); }

    // Ends it as a desktop session does and waits; true when it ended by itself with 0.
    bool terminate()
    {
        if (process.state() == QProcess::NotRunning)
            return finishedCleanly();
        ::kill(pid_t(process.processId()), SIGTERM);
        return finish();
    }

    // Waits for the end; true when it ended by itself with 0.
    bool finish(int timeoutMs = 60000) { return waitForExit(timeoutMs) && exitCode() == 0; }

    // Waits for the end; true when it ended by itself (with any code), not killed or crashed.
    bool waitForExit(int timeoutMs = 60000)
    {
        if (!process.waitForFinished(timeoutMs)) {
            process.kill();
            process.waitForFinished(10000);
            return false;
        }
        return process.exitStatus() == QProcess::NormalExit;
    }

    void crash()
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(10000);
    }

    bool finishedCleanly() const
    {
        return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }

    int exitCode() const { return process.exitCode(); }
    QString standardOutput()
    {
        output += QString::fromLocal8Bit(process.readAllStandardOutput());
        return output;
    }
    QString standardError()
    {
        errors += QString::fromLocal8Bit(process.readAllStandardError());
        return errors;
    }

private:
    QString executable;
    QProcess process;
    QString output;
    QString errors;
};
