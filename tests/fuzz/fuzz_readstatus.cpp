/*
 * Fuzz target for ReadStatus. Each file status becomes a record of both codes, the path and the
 * old path, and whole and chunked feeds must give equal records and error text.
 */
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::compareWholeAndChunked(data, size, parse);
    return 0;
}
