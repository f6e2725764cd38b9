/*
 * Collects the paths of the gitlink index entries from `git ls-files -z --stage`, one chunk of
 * output at a time, and keeps stderr in `errors`.
 */
#pragma once

#include "gitoutputreader.h"

#include <QByteArray>
#include <QStringList>

// Reads `git ls-files -z --stage` and keeps the paths of the submodules (gitlinks).
class ReadSubmoduleList : public GitOutputReader
{
    Q_OBJECT
public:
    explicit ReadSubmoduleList(QObject* parent = nullptr);

    static QStringList doReadSubmoduleListArgs();
    QStringList submodulePaths() const { return paths; }
    QByteArray errorOutput() const { return errors; }

public slots:
    void readOutput() override;
    void readError() override;
    void finished(int exitCode, QProcess::ExitStatus status) override;

private:
    void handleEntry(const char* entry, int size);

    // Bytes after the last NUL seen, completed by the next chunk.
    QByteArray pending;
    QStringList paths;
    QByteArray errors;
};
