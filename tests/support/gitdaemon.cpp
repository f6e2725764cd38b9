/*
 * Runs the git-daemon program directly (not through the `git daemon` wrapper) on a loopback port,
 * waits until it accepts connections, and on stop kills the daemon together with every process
 * below it. start() calls stop() first, and so does the destructor, so an object holds at most one
 * daemon at a time. The port is probed free and then released before the daemon binds it, which is
 * why start() retries up to five times. descendants() reads each process's parent once from /proc
 * into a table and then walks that table outward from the daemon.
 */
#include "gitdaemon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <sys/types.h>

namespace {

// The daemon program itself: `git daemon` would run it as a child of its own, which a stop
// could leave behind.
QString daemonProgram()
{
    // Waits at most 10 s; if git cannot run, the output is empty and the result is just
    // "/git-daemon", which start() then fails to launch.
    QProcess process;
    process.start(QStringLiteral("git"), {QStringLiteral("--exec-path")});
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed()
           + QStringLiteral("/git-daemon");
}

quint16 freePort()
{
    // Port 0 lets the system pick a free port; the server closes on return, so the port is only
    // known to be free at that moment, and 0 means no port could be had.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

int parentOf(int pid)
{
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = file.readAll();
    // pid (comm) state ppid ...; the name may hold blanks and parentheses.
    const int close = stat.lastIndexOf(')');
    // The name in parentheses may hold ") ", so the last ')' is taken: for "12 (a) b) S 7 ..."
    // skipping ") " leaves "S 7 ...", whose field 0 is the state and field 1 the parent 7; an
    // unreadable file or too few fields gives -1.
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : -1;
}

} // namespace

GitDaemon::GitDaemon() = default;

GitDaemon::~GitDaemon()
{
    stop();
}

QList<int> GitDaemon::descendants(int pid)
{
    QList<int> all;
    QList<int> parents{pid};
    // Non-numeric entries such as "self" fail toInt and are skipped, so the table holds only real
    // process ids with their parents.
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    QList<QPair<int, int>> table;
    for (const QString& entry : entries) {
        bool number = false;
        const int child = entry.toInt(&number);
        if (number)
            table.append({child, parentOf(child)});
    }
    // Breadth-first: each child found is queued so its own children follow; the result never
    // includes `pid` itself.
    while (!parents.isEmpty()) {
        const int parent = parents.takeFirst();
        for (const auto& row : qAsConst(table)) {
            if (row.second == parent) {
                all.append(row.first);
                parents.append(row.first);
            }
        }
    }
    return all;
}

bool GitDaemon::start(const QString& root, const QProcessEnvironment& environment)
{
    stop();
    for (int attempt = 0; attempt < 5; ++attempt) {
        myPort = freePort();
        myProcess = new QProcess;
        // The system environment with the caller's entries laid over it; a key present in both
        // takes the caller's value.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(environment);
        myProcess->setProcessEnvironment(env);
        myProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // --base-path makes URL paths relative to `root`, and the trailing `root` limits serving
        // to that folder.
        myProcess->start(daemonProgram(),
                         {QStringLiteral("--reuseaddr"), QStringLiteral("--export-all"),
                          QStringLiteral("--enable=receive-pack"),
                          QStringLiteral("--listen=127.0.0.1"),
                          QStringLiteral("--port=%1").arg(myPort),
                          QStringLiteral("--base-path=") + root, root});
        // A program that cannot start is not retried, since another port would not help.
        if (!myProcess->waitForStarted(10000)) {
            myError = myProcess->errorString();
            delete myProcess;
            myProcess = nullptr;
            return false;
        }
        // Ready once it accepts a connection; a daemon that lost the port race has ended.
        QElapsedTimer timer;
        timer.start();
        // Polls every 20 ms plus up to 200 ms per connect for at most 10 s, stopping early once
        // the daemon has exited.
        while (timer.elapsed() < 10000 && myProcess->state() == QProcess::Running) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, myPort);
            if (socket.waitForConnected(200)) {
                socket.abort();
                return true;
            }
            QThread::msleep(20);
        }
        myError = QStringLiteral("git daemon did not listen on port %1").arg(myPort);
        // Discards this daemon so the next attempt probes a new port; after five failures the last
        // message stays in myError.
        stop();
    }
    return false;
}

bool GitDaemon::running() const
{
    return myProcess && myProcess->state() == QProcess::Running;
}

void GitDaemon::stop()
{
    if (!myProcess)
        return;
    // The connections first (each a process of its own), so no transfer goes on without it.
    const int pid = int(myProcess->processId());
    if (pid > 0) {
        for (int child : descendants(pid))
            ::kill(child, SIGKILL);
    }
    myProcess->kill();
    myProcess->waitForFinished(10000);
    delete myProcess;
    myProcess = nullptr;
}

QString GitDaemon::url(const QString& relativePath) const
{
    return QStringLiteral("git://127.0.0.1:%1/%2").arg(myPort).arg(relativePath);
}
