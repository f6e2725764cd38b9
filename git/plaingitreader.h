#pragma once

#include "gitoutputreader.h"

#include <QByteArray>

// Collects everything a git process writes.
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
};
