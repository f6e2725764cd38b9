/*
 * Builds an OpenSSH server of its own in a temporary folder: host and client keys,
 * authorized_keys, a client ssh_config and a known_hosts file, then runs sshd in the foreground
 * under a shell that kills it once the shell's input closes. start() finds sshd, makes the keys
 * once per object, then probes a free port and starts sshd on it, retrying only when the log shows
 * the port was taken. Readiness is read from sshd's log on stderr, where -e sends it.
 * trustHostKey() and forgetHostKey() rewrite known_hosts so a test chooses whether the client
 * already knows the server.
 */
#include "sshserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Output and errors are merged so a failure message shows both; not starting within 30 s, not
// finishing within 60 s, a crash or a non-zero exit writes "<program> failed: <error> <output>" to
// `*error`, which must not be null.
bool runQuietly(const QString& program, const QStringList& arguments, QString* error)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000)
        || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2 %3")
                     .arg(program, process.errorString(),
                          QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// Replaces the file; true only when it opened and every byte was written.
bool writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(text) == text.size();
}

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

SshServer::SshServer(const QByteArray& clientPassphrase)
    : myPassphrase(clientPassphrase)
{
    // The name comes from the password database for the effective user; with no entry it stays
    // empty and makeKeys() fails.
    if (const passwd* entry = ::getpwuid(::geteuid()))
        myUser = QString::fromLocal8Bit(entry->pw_name);
}

SshServer::~SshServer()
{
    stop();
}

QString SshServer::sshdPath()
{
    // sshd re-executes itself for every connection, so it must be started by its full path.
    return QStandardPaths::findExecutable(
        QStringLiteral("sshd"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/local/sbin"), QStringLiteral("/sbin")});
}

// Runs once per object: later calls return true at once because myKeysMade is set.
bool SshServer::makeKeys()
{
    if (myKeysMade)
        return true;
    if (!myDir.isValid() || myUser.isEmpty()) {
        myError = QStringLiteral("no temporary folder or user name");
        return false;
    }
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    if (keygen.isEmpty()) {
        myError = QStringLiteral("ssh-keygen not found");
        return false;
    }
    // Old keys are removed so ssh-keygen never finds an existing file to ask about.
    QFile::remove(path(QStringLiteral("host_key")));
    QFile::remove(path(QStringLiteral("client_key")));
    // -N with an empty string leaves the host key without a passphrase; the client key gets
    // myPassphrase, which also means none when empty; each call writes the key and its .pub file.
    if (!runQuietly(keygen,
                    {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                     QStringLiteral("-N"), QString(), QStringLiteral("-C"),
                     QStringLiteral("larkspur-test-host"), QStringLiteral("-f"),
                     path(QStringLiteral("host_key"))},
                    &myError)
        || !runQuietly(keygen,
                       {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                        QStringLiteral("-N"), QString::fromUtf8(myPassphrase),
                        QStringLiteral("-C"), QStringLiteral("larkspur-test-client"),
                        QStringLiteral("-f"), path(QStringLiteral("client_key"))},
                       &myError))
        return false;
    // QFile::copy does not overwrite, so the old file goes first; authorized_keys then holds only
    // the client's public key.
    QFile::remove(path(QStringLiteral("authorized_keys")));
    if (!QFile::copy(path(QStringLiteral("client_key.pub")), path(QStringLiteral("authorized_keys")))) {
        myError = QStringLiteral("cannot write authorized_keys");
        return false;
    }
    // Everything the client needs, and nothing from the user's own ~/.ssh (ssh takes its home
    // from the password database, not from HOME, so only -F keeps it out).
    const QByteArray config =
        "Host *\n"
        "  IdentityFile \"" + path(QStringLiteral("client_key")).toLocal8Bit() + "\"\n"
        "  IdentitiesOnly yes\n"
        "  IdentityAgent none\n"
        "  UserKnownHostsFile \"" + knownHostsPath().toLocal8Bit() + "\"\n"
        "  GlobalKnownHostsFile /dev/null\n"
        "  StrictHostKeyChecking ask\n"
        "  UpdateHostKeys no\n"
        "  PreferredAuthentications publickey\n"
        "  PasswordAuthentication no\n"
        "  KbdInteractiveAuthentication no\n"
        "  ConnectTimeout 30\n"
        "  LogLevel ERROR\n";
    // StrictHostKeyChecking ask makes ssh ask about any host missing from the test's known_hosts,
    // and publickey as the only method means the client key alone decides the login.
    if (!writeText(path(QStringLiteral("ssh_config")), config)) {
        myError = QStringLiteral("cannot write ssh_config");
        return false;
    }
    // The client starts out knowing no host, so the first connection asks until trustHostKey() is
    // called.
    forgetHostKey();
    myKeysMade = true;
    return true;
}

bool SshServer::start()
{
    stop();
    const QString sshd = sshdPath();
    if (sshd.isEmpty()) {
        myError = QStringLiteral("sshd not found (package openssh-server)");
        return false;
    }
    if (!makeKeys())
        return false;
    // Started by root, sshd separates privileges into a folder the package's service would
    // make at boot; without a running service it may not be there.
    if (::geteuid() == 0 && !QFileInfo::exists(QStringLiteral("/run/sshd"))) {
        // Only tried when running as root and the folder is missing; the results of mkpath and
        // chmod are not checked.
        QDir().mkpath(QStringLiteral("/run/sshd"));
        ::chmod("/run/sshd", 0755);
    }
    // Another process may take the free port before sshd binds it: try a few.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A port of 0 skips startOnPort, leaves portTaken false and so ends start() with false;
        // any failure other than a taken port also ends it at once.
        const quint16 port = freePort();
        bool portTaken = false;
        if (port && startOnPort(port, &portTaken))
            return true;
        if (!portTaken)
            return false;
    }
    return false;
}

bool SshServer::startOnPort(quint16 port, bool* portTaken)
{
    // PidFile none keeps sshd from writing a pid file, AllowUsers admits only the test's user, and
    // SetEnv makes each session's git ignore system and global configuration.
    const QByteArray config =
        "ListenAddress 127.0.0.1:" + QByteArray::number(port) + "\n"
        "HostKey \"" + path(QStringLiteral("host_key")).toLocal8Bit() + "\"\n"
        "PidFile none\n"
        "AuthorizedKeysFile \"" + path(QStringLiteral("authorized_keys")).toLocal8Bit() + "\"\n"
        // The temporary folder lies below the world-writable /tmp.
        "StrictModes no\n"
        "UsePAM no\n"
        "PubkeyAuthentication yes\n"
        "PasswordAuthentication no\n"
        "KbdInteractiveAuthentication no\n"
        "PermitRootLogin prohibit-password\n"
        "AllowUsers " + myUser.toLocal8Bit() + "\n"
        "AllowTcpForwarding no\n"
        "X11Forwarding no\n"
        "PermitTTY no\n"
        "AcceptEnv GIT_PROTOCOL\n"
        "SetEnv GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null\n"
        "LogLevel INFO\n";
    if (!writeText(path(QStringLiteral("sshd_config")), config)) {
        myError = QStringLiteral("cannot write sshd_config");
        return false;
    }

    // A shell keeps sshd on a leash: when our end of its input closes (stop(), or this test
    // process dying) it ends sshd, so no server outlives the test.
    myProcess = new QProcess;
    myProcess->setProcessChannelMode(QProcess::SeparateChannels);
    // In the script $0 is the sshd path and $1 its configuration; -D keeps sshd in the foreground
    // and -e logs to stderr; `cat` blocks until the input closes, then sshd is killed and waited
    // for.
    myProcess->start(QStringLiteral("/bin/sh"),
                     {QStringLiteral("-c"),
                      QStringLiteral("\"$0\" -D -e -f \"$1\" & pid=$!; cat >/dev/null; "
                                     "kill $pid 2>/dev/null; wait $pid"),
                      sshdPath(), path(QStringLiteral("sshd_config"))});
    if (!myProcess->waitForStarted(30000)) {
        myError = myProcess->errorString();
        stop();
        return false;
    }
    QByteArray log;
    QDeadlineTimer deadline(30000);
    // Reads stderr every 100 ms for at most 30 s, adding to one buffer since a message may arrive
    // split over reads.
    while (!deadline.hasExpired() && myProcess->state() == QProcess::Running) {
        myProcess->waitForReadyRead(100);
        log += myProcess->readAllStandardError();
        if (log.contains("Server listening on")) {
            myPort = port;
            return true;
        }
        // Any of these texts means sshd will not come up, so the wait ends early instead of
        // running out the 30 s.
        if (log.contains("Cannot bind any address") || log.contains("fatal:")
            || log.contains("Bad configuration") || log.contains("Missing privilege")
            || log.contains("terminating"))
            break;
    }
    *portTaken = log.contains("Address already in use");
    // portTaken is set just before this only when the log shows "Address already in use", which is
    // what lets start() try another port.
    myError = QStringLiteral("sshd did not start: %1").arg(QString::fromLocal8Bit(log));
    stop();
    return false;
}

void SshServer::stop()
{
    if (!myProcess)
        return;
    myProcess->closeWriteChannel();
    // Closing the input makes the shell kill sshd; if it has not ended within 10 s it is killed
    // outright.
    if (!myProcess->waitForFinished(10000)) {
        myProcess->kill();
        myProcess->waitForFinished(10000);
    }
    delete myProcess;
    myProcess = nullptr;
    myPort = 0;
}

QString SshServer::url(const QString& absolutePath) const
{
    return QStringLiteral("ssh://%1@127.0.0.1:%2%3").arg(myUser).arg(myPort).arg(absolutePath);
}

QString SshServer::sshCommand() const
{
    // The path is in single quotes so the shell that runs the command keeps it as one argument.
    return QStringLiteral("ssh -F '%1'").arg(myDir.filePath(QStringLiteral("ssh_config")));
}

QString SshServer::knownHostsPath() const
{
    return myDir.filePath(QStringLiteral("known_hosts"));
}

void SshServer::trustHostKey()
{
    // host_key.pub reads "<type> <key> <comment>"; the first two fields are kept.
    const QList<QByteArray> key =
        [this] {
            QFile file(path(QStringLiteral("host_key.pub")));
            return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split(' ')
                                                  : QList<QByteArray>();
        }();
    // An unreadable or malformed public key leaves known_hosts as it was.
    if (key.size() < 2)
        return;
    writeText(knownHostsPath(), "[127.0.0.1]:" + QByteArray::number(myPort) + ' ' + key.at(0)
                                    + ' ' + key.at(1) + '\n');
}

void SshServer::forgetHostKey()
{
    // An empty file means the client knows no host at all.
    writeText(knownHostsPath(), QByteArray());
}
