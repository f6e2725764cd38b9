#pragma once

#include <QByteArray>
#include <QString>

// Takes user names and passwords out of text before it is shown or logged. git prints a remote's
// address as it was configured, so a `.gitmodules` or a remote that names
// "https://bob:secret@host/x.git" puts the password into git's messages ("Submodule 'x'
// (https://bob:secret@host/x.git) registered ..."); here that becomes "https://host/x.git". The
// value of an "Authorization:" header (in git's HTTP traces) goes as well. An address in the
// short form "user@host:path" keeps its user, which names an account, not a secret.
//
// Used where git's output enters the program (its error channel, the echo of its output and of
// its command lines) and where the log leaves it.
class CredentialFilter
{
public:
    static QByteArray redact(const QByteArray& text);
    static QString redact(const QString& text);

    // For a stream cut into arbitrary chunks: the complete lines (ended by "\n" or "\r") of what
    // arrived so far, cleaned; an unfinished last line waits for its end, or for finish().
    QByteArray add(const QByteArray& chunk);
    QByteArray finish();

private:
    QByteArray myPending;
};
