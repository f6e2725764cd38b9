#include "fuzz_harness.h"
#include "readconfig.h"

namespace {

QList<QByteArray> parse(const QByteArray& output, int chunkSize, QByteArray* errors)
{
    ReadConfig reader;
    QList<QByteArray> reported;
    QObject::connect(&reader, &ReadConfig::newRemote, &reader,
                     [&reported](const QByteArray& name, const QByteArray& url) {
                         reported << "remote " + name + '\0' + url;
                     });
    QObject::connect(&reader, &ReadConfig::newBranchRemote, &reader,
                     [&reported](const QByteArray& branch, const QByteArray& remote) {
                         reported << "branch " + branch + '\0' + remote;
                     });
    ChunkedExecutor(output, chunkSize).feed(&reader);
    *errors = reader.errorOutput();
    return reported;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    Fuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray output = Fuzz::payload(data, size);
    QByteArray wholeErrors, chunkedErrors;
    const QList<QByteArray> whole = parse(output, output.size() + 1, &wholeErrors);
    const QList<QByteArray> chunked = parse(output, Fuzz::chunkSize(data, size), &chunkedErrors);
    Fuzz::check(whole == chunked);
    Fuzz::check(wholeErrors == chunkedErrors);
    return 0;
}
