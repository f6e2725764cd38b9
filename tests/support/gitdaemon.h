#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>

class QProcess;

// A real `git daemon` serving the bare repositories below a folder over git:// on 127.0.0.1,
// with pushing allowed, on a port that was free when it started. Stopped when the object
// goes; stop() also ends the connections it serves, which stands in for a network failure.
class GitDaemon
{
public:
    GitDaemon();
    ~GitDaemon();
    GitDaemon(const GitDaemon&) = delete;
    GitDaemon& operator=(const GitDaemon&) = delete;

    // `environment` is added to the daemon's (and so to the upload-pack and receive-pack it runs).
    bool start(const QString& root, const QProcessEnvironment& environment = QProcessEnvironment());
    void stop();
    bool running() const;
    quint16 port() const { return myPort; }
    QString errorString() const { return myError; }
    // "git://127.0.0.1:<port>/<path below the root>".
    QString url(const QString& relativePath) const;

    // The processes below `pid` (children, grandchildren, ...), read from /proc.
    static QList<int> descendants(int pid);

private:
    QProcess* myProcess = nullptr;
    quint16 myPort = 0;
    QString myError;
};
