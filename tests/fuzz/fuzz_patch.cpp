/*
 * Feeds arbitrary hunks and a selection range to createPatchFromRange, once with each value of its
 * last flag. Every non-empty patch it returns must start with a hunk header and end with a
 * newline. Each header's old and new counts must equal the context, removed and added lines under
 * it. An empty result is accepted without checks.
 */
#include "filedifftext.h"
#include "fuzz_harness.h"

#include <cstdio>

namespace {

// Every rebuilt hunk must announce the lines its body holds, or git refuses the patch.
void checkCounts(const QByteArray& patch)
{
    if (patch.isEmpty())
        return;
    Fuzz::check(patch.startsWith("@@ -") && patch.endsWith('\n'));
    int expectedOld = -1, expectedNew = -1, oldCount = 0, newCount = 0;
    // Checks the hunk that just ended; before the first header the expected counts are -1, so
    // nothing is checked.
    const auto finishHunk = [&] {
        if (expectedOld >= 0)
            Fuzz::check(oldCount == expectedOld && newCount == expectedNew);
    };
    // chopped drops the final newline, so split gives no trailing empty piece that would count as
    // a context line.
    for (const QByteArray& line : patch.chopped(1).split('\n')) {
        if (line.startsWith("@@ -")) {
            finishHunk();
            int oldStart, newStart;
            // All four numbers are required, so a header that leaves out a count, as in "@@ -1 +1
            // @@", fails.
            Fuzz::check(std::sscanf(line.constData(), "@@ -%d,%d +%d,%d @@", &oldStart,
                                    &expectedOld, &newStart, &expectedNew)
                        == 4);
            oldCount = newCount = 0;
        } else if (line.startsWith('-')) {
            ++oldCount;
        } else if (line.startsWith('+')) {
            ++newCount;
        } else if (!line.startsWith('\\')) {
            ++oldCount;
            ++newCount;
        }
    }
    finishHunk();
}

} // namespace

// Input: two bytes of selection start, two of selection end, then the hunks.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    // Two little-endian bytes, 0 to 65535; for example 0x10, 0x01 gives 272.
    const int start = data[0] | data[1] << 8;
    const int end = data[2] | data[3] << 8;
    const QByteArray diff(reinterpret_cast<const char*>(data + 4), int(size - 4));
    checkCounts(createPatchFromRange(diff, start, end, false));
    checkCounts(createPatchFromRange(diff, start, end, true));
    return 0;
}
