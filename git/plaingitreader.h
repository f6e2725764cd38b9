#pragma once

#include "credentialfilter.h"
#include "gitoutputreader.h"

#include <QByteArray>

// Collects everything a git process writes. Its error channel arrives without passwords (see
// GitProcess); `allOutput` and newAllOutput(), which are shown, hold standard output cleaned the
// same way, while `output` keeps it as data, byte for byte.
class PlainGitReader : public GitOutputReader
{
    Q_OBJECT
public:
    explicit PlainGitReader(QObject* parent = nullptr);

    QByteArray output;
    QByteArray error;
    QByteArray allOutput; // both channels, interleaved in arrival order

signals:
    void finished(int exitCode); // -1 when the process crashed
    void newAllOutput(QByteArray string);

public slots:
    void readOutput() override;
    void readError() override;
    void finished(int exitCode, QProcess::ExitStatus status) override;

private:
    CredentialFilter myOutputFilter;
};
