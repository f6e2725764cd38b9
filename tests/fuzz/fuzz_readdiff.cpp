/*
 * Fuzz target for ReadDiff. The input is parsed whole and in chunks, and the newDiffReady
 * announcements must number the diffs 0, 1, 2 and so on in order. Each diff's HTML must be wrapped
 * in pre tags and its name must match its path, and one digest line per diff is compared between
 * the two feeds. This parse has no error text, so the comparison is made here and not by
 * compareWholeAndChunked; deferred deletes are released after each input.
 */
#include "filedifftext.h"
#include "fuzz_harness.h"
#include "readdiff.h"

namespace {

QList<QByteArray> parse(const QByteArray& output, int chunkSize)
{
    ReadDiff reader;
    QList<int> announced;
    QObject::connect(&reader, &ReadDiff::newDiffReady, &reader,
                     [&announced](ReadDiff*, const QList<int>& indices) { announced += indices; });
    ChunkedExecutor(output, chunkSize).feed(&reader);
    QList<QByteArray> pieces;
    const auto diffs = reader.diffs();
    // Every diff must have been announced exactly once, in index order.
    Fuzz::check(announced.size() == diffs.size());
    for (int i = 0; i < announced.size(); ++i)
        Fuzz::check(announced.at(i) == i);
    for (const auto& diff : diffs) {
        const QByteArray html = diff->coloredHTMLText();
        Fuzz::check(html.startsWith("<pre>") && html.endsWith("</pre>"));
        Fuzz::check(diff->filename() == QString::fromUtf8(diff->path()));
        pieces << diff->path() + '\n' + diff->diffHeader() + '\n' + diff->rawText()
                      + '\n' + html + '\n' + QByteArray::number(diff->insertions()) + ' '
                      + QByteArray::number(diff->deletions()) + (diff->isSubmodule() ? "s" : "");
        // Run on the first half of each raw diff only to exercise patch building on real parser
        // output; its result is not checked.
        createPatchFromRange(diff->rawText(), 0, diff->rawText().size() / 2, false);
    }
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray output = Fuzz::payload(data, size);
    const QList<QByteArray> whole = parse(output, output.size() + 1);
    const QList<QByteArray> chunked = parse(output, Fuzz::chunkSize(data, size));
    Fuzz::check(whole == chunked);
    Fuzz::releaseDeferred();
    return 0;
}
