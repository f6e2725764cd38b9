#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QProcess;

// A local HTTP server with basic authentication in front of `git http-backend`, serving the
// bare repositories below a folder (githttpserver.py beside this file). It listens on 127.0.0.1
// on a port the system picks and is stopped when the object goes, or with the test process.
class HttpGitServer
{
public:
    HttpGitServer();
    ~HttpGitServer();
    HttpGitServer(const HttpGitServer&) = delete;
    HttpGitServer& operator=(const HttpGitServer&) = delete;

    bool start(const QString& root, const QString& user, const QString& password);
    void stop();
    quint16 port() const { return myPort; }
    QString errorString() const { return myError; }
    // "http://127.0.0.1:<port>/<path below the root>".
    QString url(const QString& relativePath) const;
    // One line per request served so far: "<method> <path> <status> <user>".
    QStringList requests();

private:
    QProcess* myProcess = nullptr;
    quint16 myPort = 0;
    QString myError;
    QStringList myRequests;
    QByteArray myPending;
};
