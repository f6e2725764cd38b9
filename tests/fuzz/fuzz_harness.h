#pragma once

// Shared set-up of the fuzz targets: an application object for deferred deletes, no log output
// (every malformed input logs), and the first input byte choosing the chunk size, so that
// records cut at every position get tried. Each target checks that feeding the output in
// chunks gives what feeding it whole gives.
#include "../support/chunkedexecutor.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

namespace Fuzz {

inline void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

inline void initialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    qInstallMessageHandler(quiet);
}

inline int chunkSize(const uint8_t* data, size_t size)
{
    return size == 0 ? 1 : data[0] % 97 + 1;
}

inline QByteArray payload(const uint8_t* data, size_t size)
{
    return size == 0 ? QByteArray() : QByteArray(reinterpret_cast<const char*>(data + 1), int(size - 1));
}

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

inline void releaseDeferred()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace Fuzz
