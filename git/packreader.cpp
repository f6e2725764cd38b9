/*
 * Finds commits in the repository's version 2 pack indexes and inflates only their header lines.
 * The constructor maps each index together with its pack and keeps the pair only when the magic,
 * the version and the table sizes hold. find() binary-searches each kept index within the fan-out
 * range of the id's first byte. inflateHeader() decodes the entry header and inflates through the
 * shared zlib stream into the reused buffer until the committer line ends. commitHeader() chains
 * the two, so its result is overwritten by the next call, and the destructor unmaps every kept
 * pair and ends the stream if it was started.
 */
#include "packreader.h"

#include <QDir>
#include <QFile>

#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads four bytes as a big-endian number, the byte order of every count and offset in the index;
// e.g. 00 00 01 02 gives 258.
uint32_t be32(const unsigned char* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Joins two big-endian halves, which lets find() compare the first eight bytes of two ids as one
// number.
uint64_t be64(const unsigned char* p)
{
    return (uint64_t(be32(p)) << 32) | be32(p + 4);
}

// Version 2 index: magic, version, 256 fan-out counts, then per object its id, its CRC and its
// 32-bit offset (the high bit marks an index into a table of 64-bit offsets that follows).
constexpr size_t headerSize = 8;
// The fan-out entry for first byte b holds how many ids start with a byte up to b, so entry 255 is
// the object count.
constexpr size_t fanoutSize = 256 * 4;
constexpr size_t hashSize = GIT_OID_RAWSZ;
// Type code of a whole commit in a pack entry header.
constexpr int commitType = 1;

} // namespace

PackReader::PackReader(const QByteArray& gitDir)
{
    // gitDir is joined with no separator added, so it must already end in one.
    const QDir dir(QString::fromUtf8(gitDir) + QStringLiteral("objects/pack"));
    const QStringList indexes = dir.entryList({QStringLiteral("pack-*.idx")}, QDir::Files);
    for (const QString& name : indexes) {
        Pack pack;
        pack.index = mapFile(QFile::encodeName(dir.filePath(name)));
        QString packName = name;
        // Turns pack-X.idx into pack-X.pack by replacing the four-character suffix.
        packName.replace(packName.size() - 4, 4, QStringLiteral(".pack"));
        pack.pack = mapFile(QFile::encodeName(dir.filePath(packName)));
        const Map& index = pack.index;
        // A pair is kept only if both files mapped, the index starts with its magic and version 2,
        // and the pack is at least its 12-byte header and starts with its signature.
        bool usable = index.data && pack.pack.data && index.size >= headerSize + fanoutSize
            && memcmp(index.data, "\377tOc", 4) == 0 && be32(index.data + 4) == 2
            && pack.pack.size >= 12 && memcmp(pack.pack.data, "PACK", 4) == 0;
        if (usable) {
            // The last fan-out entry counts every id in the index.
            pack.count = be32(index.data + headerSize + 255 * 4);
            // ids, CRCs and 32-bit offsets must fit; 64-bit offsets are checked when used
            usable = index.size >= headerSize + fanoutSize + size_t(pack.count) * (hashSize + 8);
        }
        if (usable) {
            // Pack holds only raw pointers, so from here the destructor is what unmaps both files.
            packs.push_back(pack);
        } else {
            // Only kept packs are unmapped later, so a rejected pair is unmapped here; unmap()
            // skips a file that did not map.
            unmap(pack.index);
            unmap(pack.pack);
        }
    }
}

PackReader::~PackReader()
{
    for (const Pack& pack : packs) {
        unmap(pack.index);
        unmap(pack.pack);
    }
    // The zlib stream exists only once an inflateHeader() call got through inflateInit.
    if (streamReady)
        inflateEnd(&stream);
}

PackReader::Map PackReader::mapFile(const QByteArray& path)
{
    Map map;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return map;
    struct stat info;
    // An empty file is left unmapped, since mmap refuses length zero; its null map makes the
    // constructor reject the pair.
    if (::fstat(fd, &info) == 0 && info.st_size > 0) {
        void* data = ::mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (data != MAP_FAILED) {
            map.data = static_cast<const unsigned char*>(data);
            map.size = size_t(info.st_size);
        }
    }
    ::close(fd);
    // The mapping stays valid after its descriptor is closed.
    return map;
}

void PackReader::unmap(const Map& map)
{
    if (map.data)
        ::munmap(const_cast<unsigned char*>(map.data), map.size);
}

bool PackReader::find(const git_oid& oid, const Pack** found, uint64_t* offset) const
{
    for (const Pack& pack : packs) {
        const unsigned char* fanout = pack.index.data + headerSize;
        // Ids starting with byte b occupy entries from fanout[b-1] up to fanout[b], starting at 0
        // for b = 0; e.g. 10 for 0x3f and 14 for 0x40 puts ids beginning with 0x40 at entries 10
        // to 13.
        const uint32_t first = oid.id[0] ? be32(fanout + (oid.id[0] - 1) * 4) : 0;
        const uint32_t end = be32(fanout + oid.id[0] * 4);
        // A decreasing fan-out, or one past the object count, would point outside the id table, so
        // that pack is skipped.
        if (first > end || end > pack.count)
            continue;
        const unsigned char* names = fanout + fanoutSize;
        uint32_t low = first;
        uint32_t high = end;
        const uint64_t key = be64(oid.id);
        while (low < high) {
            const uint32_t middle = low + (high - low) / 2;
            const unsigned char* name = names + size_t(middle) * hashSize;
            const uint64_t prefix = be64(name);
            // Compares the first eight bytes as one number and uses memcmp on the other twelve
            // only when those agree; the order matches memcmp over all twenty bytes.
            const int order = prefix != key ? (prefix < key ? -1 : 1)
                                            : memcmp(name + 8, oid.id + 8, hashSize - 8);
            if (order == 0) {
                // The 32-bit offsets follow the ids and the four-byte CRCs, hence count times 24
                // bytes after the first id.
                const unsigned char* offsets = names + size_t(pack.count) * (hashSize + 4);
                const uint32_t small = be32(offsets + size_t(middle) * 4);
                // With the high bit set, the low 31 bits index the 64-bit table after the 32-bit
                // one; the constructor did not size-check that table, so each entry is checked
                // here.
                if (small & 0x80000000u) {
                    const unsigned char* large = offsets + size_t(pack.count) * 4
                        + size_t(small & 0x7fffffffu) * 8;
                    if (large + 8 > pack.index.data + pack.index.size)
                        return false;
                    *offset = be64(large);
                } else {
                    *offset = small;
                }
                *found = &pack;
                // An offset outside the pack counts as not found, which keeps inflateHeader()
                // inside the mapping.
                return *offset < pack.pack.size;
            }
            if (order < 0)
                low = middle + 1;
            else
                high = middle;
        }
    }
    return false;
}

// An entry is a type-and-size header (3 bits of type, the size in 7-bit groups) followed by
// the zlib stream of the object.
bool PackReader::inflateHeader(const Pack& pack, uint64_t offset)
{
    const unsigned char* at = pack.pack.data + offset;
    const unsigned char* end = pack.pack.data + pack.pack.size;
    // find() ensures the offset lies inside the pack, so the first header byte is read without a
    // check.
    unsigned char c = *at++;
    if (((c >> 4) & 7) != commitType)
        return false; // a delta or not a commit: libgit2 knows what to do
    // The first byte gives four size bits and each continuation byte seven more; e.g. 0x95 0x0b is
    // type 1 with size 5 + (11 << 4) = 181.
    uint64_t size = c & 15;
    int shift = 4;
    while (c & 0x80) {
        // Stops at a header cut off by the end of the pack or one whose size would not fit in 64
        // bits.
        if (at >= end || shift > 56)
            return false;
        c = *at++;
        size += uint64_t(c & 0x7f) << shift;
        shift += 7;
    }

    // The single stream is initialized on first use and reset for each later object.
    if (!streamReady) {
        if (inflateInit(&stream) != Z_OK)
            return false;
        streamReady = true;
    } else if (inflateReset(&stream) != Z_OK) {
        return false;
    }
    // At most 4096 bytes are inflated, so a longer head with no committer line in them ends as not
    // found.
    header.resize(int(qMin<uint64_t>(size, 4096)));
    stream.next_in = const_cast<unsigned char*>(at);
    // avail_in is a uInt, so the input handed over is capped at 1 GiB.
    stream.avail_in = uInt(qMin<uint64_t>(uint64_t(end - at), 1u << 30));
    int produced = 0;
    // Inflate a little at a time and stop once the committer line is complete.
    while (produced < header.size()) {
        const int step = qMin(256, header.size() - produced);
        stream.next_out = reinterpret_cast<unsigned char*>(header.data()) + produced;
        stream.avail_out = uInt(step);
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only means no progress was possible; the no-progress check below then ends
        // the loop.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return false;
        const int before = produced;
        produced += step - int(stream.avail_out);
        // Look for the committer line where the new bytes may have completed it.
        const int from = qMax(0, before - 10);
        const char* start = header.constData() + from;
        const void* committer = memmem(start, size_t(produced - from), "\ncommitter ", 11);
        if (committer) {
            const char* next = static_cast<const char*>(committer) + 1;
            // The line counts as complete only once a newline after it has been inflated; the
            // buffer is cut right after the bytes produced so far.
            if (memchr(next, '\n', size_t(header.constData() + produced - next))) {
                header.resize(produced);
                return true;
            }
        }
        // Ends at stream end or after a round that produced nothing, so truncated or corrupt data
        // cannot loop forever.
        if (result == Z_STREAM_END || produced == before)
            break;
    }
    header.resize(produced);
    // Without a committer line the result counts only if the whole object came out, e.g. all 181
    // bytes of a 181-byte commit.
    return produced > 0 && produced == int(size); // a whole commit without committer line
}

const QByteArray* PackReader::commitHeader(const git_oid& oid)
{
    const Pack* pack = nullptr;
    uint64_t offset = 0;
    // The pack pointer is dereferenced only after find() succeeded and set it.
    if (!find(oid, &pack, &offset) || !inflateHeader(*pack, offset))
        return nullptr;
    return &header;
}
