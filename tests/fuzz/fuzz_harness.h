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

// The check every reader target makes: `parse(output, chunkSize, &errors)` gives the same
// records and the same error text for the output fed whole and fed in chunks.
template <typename Parse>
void compareWholeAndChunked(const uint8_t* data, size_t size, Parse parse)
{
    const QByteArray output = payload(data, size);
    QByteArray wholeErrors, chunkedErrors;
    const auto whole = parse(output, int(output.size()) + 1, &wholeErrors);
    const auto chunked = parse(output, chunkSize(data, size), &chunkedErrors);
    check(whole == chunked);
    check(wholeErrors == chunkedErrors);
}

} // namespace Fuzz

// Each target is an executable of its own that includes this header once.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::initialize(argc, argv);
    return 0;
}
