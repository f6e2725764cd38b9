/*
 * Runs a Python HTTP server script as a child process and learns its port from the first line it
 * prints, "PORT <n>". Later stdout lines of the form "REQUEST ..." are collected only when
 * requests() is called, which drains whatever output has arrived. stop() closes the child's input
 * so it can end on its own, killing it only if it hangs, and is also called by start() and the
 * destructor.
 */
#include "httpgitserver.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

QString python()
{
    // Debian's own interpreter first: the script needs nothing beyond its standard library.
    if (QFileInfo(QStringLiteral("/usr/bin/python3")).isExecutable())
        return QStringLiteral("/usr/bin/python3");
    // Searches PATH; an empty result makes start() fail with "python3 not found".
    return QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace

HttpGitServer::HttpGitServer() = default;

HttpGitServer::~HttpGitServer()
{
    stop();
}

bool HttpGitServer::start(const QString& root, const QString& user, const QString& password)
{
    stop();
    const QString interpreter = python();
    if (interpreter.isEmpty()) {
        myError = QStringLiteral("python3 not found");
        return false;
    }
    myProcess = new QProcess;
    myProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    myProcess->start(interpreter,
                     {QStringLiteral(LARKSPUR_SOURCE_DIR "/tests/support/githttpserver.py"),
                      QStringLiteral("--root"), root, QStringLiteral("--user"), user,
                      QStringLiteral("--password"), password});
    if (!myProcess->waitForStarted(30000)) {
        myError = myProcess->errorString();
        stop();
        return false;
    }
    // Waits for one whole line within 30 s in total, giving up early if the script exits.
    QDeadlineTimer deadline(30000);
    while (!myProcess->canReadLine() && !deadline.hasExpired()
           && myProcess->state() == QProcess::Running)
        myProcess->waitForReadyRead(int(deadline.remainingTime()));
    const QByteArray line = myProcess->readLine().trimmed();
    // On a timeout the line is empty; otherwise whatever the script printed instead is kept in the
    // error.
    if (!line.startsWith("PORT ")) {
        myError = QStringLiteral("the HTTP server did not start: %1").arg(QString::fromUtf8(line));
        stop();
        return false;
    }
    // "PORT 8080" yields 8080; a part that is not a number yields 0, and start() then reports
    // failure.
    myPort = quint16(line.mid(5).toUInt());
    return myPort != 0;
}

void HttpGitServer::stop()
{
    if (!myProcess)
        return;
    // The server ends when its input closes; a hung one is killed.
    myProcess->closeWriteChannel();
    // Gives the server 10 s to end after its input closes before killing it.
    if (!myProcess->waitForFinished(10000)) {
        myProcess->kill();
        myProcess->waitForFinished(10000);
    }
    delete myProcess;
    myProcess = nullptr;
    myPort = 0;
}

QString HttpGitServer::url(const QString& relativePath) const
{
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(myPort).arg(relativePath);
}

QStringList HttpGitServer::requests()
{
    if (myProcess) {
        myPending += myProcess->readAllStandardOutput();
        int end;
        // A line still missing its newline stays in myPending until a later call completes it;
        // lines not starting with "REQUEST " are dropped.
        while ((end = myPending.indexOf('\n')) >= 0) {
            const QByteArray line = myPending.left(end);
            myPending.remove(0, end + 1);
            // "REQUEST GET /a.git/info/refs 200 user" is kept as "GET /a.git/info/refs 200 user";
            // the list grows across calls and survives stop().
            if (line.startsWith("REQUEST "))
                myRequests.append(QString::fromUtf8(line.mid(8)));
        }
    }
    return myRequests;
}
