/*
 * Fuzz target for ReadLog. Every parsed commit is read back by index and turned into a digest of
 * its fields, and reading one index past the end must fail. compareWholeAndChunked requires equal
 * digests and error text for whole and chunked feeds.
 */
#include "fuzz_harness.h"
#include "readlog.h"

namespace {

QList<QByteArray> parse(const QByteArray& output, int chunkSize, QByteArray* errors)
{
    ReadLog reader;
    ChunkedExecutor(output, chunkSize).feed(&reader);
    QList<QByteArray> commits;
    for (int i = 0; i < reader.count(); ++i) {
        Commit commit;
        // Every index below count must yield a commit with a non-empty id.
        Fuzz::check(reader.commit(i, &commit));
        Fuzz::check(!commit.id.isEmpty());
        commits << commit.id + '\n' + commit.parents.join(' ') + '\n' + commit.author + '\n'
                       + QByteArray::number(commit.authorDate.toMSecsSinceEpoch()) + '\n'
                       + commit.committer + '\n' + commit.gpgsig + '\n' + commit.message;
    }
    Commit untouched;
    // Reading the first index past the end must fail and leave the passed commit untouched.
    Fuzz::check(!reader.commit(reader.count(), &untouched) && untouched.id.isEmpty());
    *errors = reader.errorOutput();
    return commits;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fuzz::compareWholeAndChunked(data, size, parse);
    return 0;
}
