#pragma once

#include "gitoutputreader.h"

#include <QByteArray>
#include <QStringList>

// Reads `git config -z -l` and reports the remotes and which remote each branch follows.
class ReadConfig : public GitOutputReader
{
    Q_OBJECT
public:
    explicit ReadConfig(QObject* parent = nullptr);

    static QStringList doReadConfigArgs();
    QByteArray errorOutput() const { return errors; }

signals:
    void newRemote(QByteArray name, QByteArray url);
    void newBranchRemote(QByteArray branch, QByteArray remote);
    void finished();

public slots:
    void readOutput() override;
    void readError() override;
    void finished(int exitCode, QProcess::ExitStatus status) override;

private:
    void finishOneEntry();

    bool inValue = false;
    QByteArray key;
    QByteArray value;
    QByteArray errors;
};
