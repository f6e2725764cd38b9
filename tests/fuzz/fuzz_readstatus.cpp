#include "fuzz_harness.h"
#include "readstatus.h"

namespace {

QList<QByteArray> parse(const QByteArray& output, int chunkSize, QByteArray* errors)
{
    ReadStatus reader;
    ChunkedExecutor(output, chunkSize).feed(&reader);
    QList<QByteArray> records;
    for (const ReadStatus::FileStatus& status : reader.statuses())
        records << QByteArray::number(status.indexStatus) + ' '
                       + QByteArray::number(status.workTreeStatus) + status.path + '\0'
                       + status.oldPath;
    *errors = reader.errorOutput();
    return records;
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
