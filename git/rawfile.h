#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// Opens the file at `path` for reading by the path's bytes, exactly as the file system names
// it. A QString path goes through the locale's encoding, which cannot name every file (a
// Latin-1 name on a UTF-8 system). On failure `error` receives the system's reason.
bool openFileForReading(const QByteArray& path, QFile* file, QIODevice::OpenMode mode,
                        QString* error = nullptr);
