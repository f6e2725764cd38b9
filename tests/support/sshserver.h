#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class QProcess;

// An OpenSSH server of the test's own on 127.0.0.1: its own host key, configuration and
// authorised client key, in a temporary folder; it serves any repository by its absolute path
// to the user who runs the test. The client side is an ssh configuration file (the key, the
// known hosts, ask before trusting an unknown host) that git uses through `sshCommand()`.
// The server stops when the object goes, or with the test process.
class SshServer
{
public:
    // The client key is protected by `clientPassphrase` (none when empty).
    explicit SshServer(const QByteArray& clientPassphrase = QByteArray());
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    // Finds sshd; empty when it is not installed.
    static QString sshdPath();

    bool start();
    void stop();
    quint16 port() const { return myPort; }
    QString errorString() const { return myError; }

    // "ssh://<user>@127.0.0.1:<port><absolute path>".
    QString url(const QString& absolutePath) const;
    // The command for git's core.sshCommand or GIT_SSH_COMMAND.
    QString sshCommand() const;
    QString knownHostsPath() const;
    // The client knows the server's host key, or knows no host at all (ssh then asks).
    void trustHostKey();
    void forgetHostKey();

private:
    bool makeKeys();
    bool startOnPort(quint16 port, bool* portTaken);
    QString path(const QString& name) const { return myDir.filePath(name); }

    QTemporaryDir myDir;
    QByteArray myPassphrase;
    QString myUser;
    QProcess* myProcess = nullptr;
    quint16 myPort = 0;
    QString myError;
    bool myKeysMade = false;
};
