#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;
class QWindow;

// One running Larkspur for each settings store, so that the repository list is never written
// by two processes. The first start takes a lock (a file in the user's runtime folder, held
// with flock until the process ends) and listens on a local socket beside it; a later start
// hands its paths over that socket, waits for the answer and ends.
//
// The lock outlives the socket: the running instance stops listening when its event loop
// ends, writes the settings and only then lets go, so a start during its shutdown waits and
// reads what it wrote.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum Claim {
        Claimed, // this process is the one instance and listens for others
        HandedOver, // another instance took the paths
        NoAnswer // another instance holds the lock but did not take the paths in time
    };

    // Instances of the same name exclude one another.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The name for the instances that share the settings file `settingsFile`.
    static QString nameForSettings(const QString& settingsFile);

    // `startupId` is the launch the desktop is showing feedback for (DESKTOP_STARTUP_ID, read
    // before the application object takes it); the running instance ends that feedback.
    Claim claim(const QStringList& paths, const QByteArray& startupId = QByteArray(),
                int timeoutMs = 20000);
    // Takes no more paths; the lock stays until release().
    void stopListening();
    void release();

    QString socketPath() const { return serverPath; }

    // Brings `window` to the front for another start. On X11 the window manager gives the
    // focus only for a recent user action, so the time of that start's launch (from its
    // startup id) goes with the request, and the launch's feedback is ended.
    static void activate(QWindow* window, const QByteArray& startupId);

signals:
    // Paths (absolute) another start handed over; empty when it only asked to be shown.
    void pathsReceived(const QStringList& paths, const QByteArray& startupId);

private:
    enum LockResult { Locked, Busy, NoLockFile };
    LockResult tryLock();
    void listen();
    bool handOver(const QStringList& paths, const QByteArray& startupId, int timeoutMs);
    void readRequest(QLocalSocket* socket);

    QString lockPath;
    QString serverPath;
    int lockFd = -1;
    QLocalServer* server = nullptr;
};
