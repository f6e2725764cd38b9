/*
 * Fuzz target for ReadConfig. The reader's remote and branch-remote signals are recorded as tagged
 * byte lines. compareWholeAndChunked then requires the same records and the same error text
 * whether the output arrives whole or in chunks.
 */
#include "fuzz_harness.h"
#include "readconfig.h"

namespace {

QList<QByteArray> parse(const QByteArray& output, int chunkSize, QByteArray* errors)
{
    ReadConfig reader;
    QList<QByteArray> reported;
    QObject::connect(&reader, &ReadConfig::newRemote, &reader,
                     [&reported](const QByteArray& name, const QByteArray& url) {
                         // A NUL separates the two values, so pairs that differ only in where the
                         // split falls, such as "a"+"bc" and "ab"+"c", give different records.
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::compareWholeAndChunked(data, size, parse);
    return 0;
}
