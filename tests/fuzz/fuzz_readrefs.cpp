/*
 * Fuzz target for ReadRefs. The parsed references are turned into one text record each and
 * compared between whole and chunked feeds. The date parser is also fed the raw payload on its
 * own.
 */
#include "fuzz_harness.h"
#include "readrefs.h"

namespace {

QList<QByteArray> parse(const QByteArray& output, int chunkSize, QByteArray* errors)
{
    QList<ReadRefs::Ref> refs;
    ReadRefs reader(&refs);
    ChunkedExecutor(output, chunkSize).feed(&reader);
    QList<QByteArray> records;
    for (const ReadRefs::Ref& ref : refs)
        records << QByteArray::number(ref.type) + ' ' + ref.fullName + '\n' + ref.name + '\n'
                       + ref.id + '\n' + QByteArray::number(ref.date.toMSecsSinceEpoch());
    *errors = reader.errorOutput();
    return records;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::compareWholeAndChunked(data, size, parse);
    // Called only to exercise date parsing on arbitrary bytes; the result is discarded.
    ReadRefs::parseDate(Fuzz::payload(data, size));
    return 0;
}
