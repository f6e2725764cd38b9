#pragma once

#include <git2.h>
#include <zlib.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <vector>

// Reads commits straight from the pack files of a repository, for walks over a whole history.
// Only the head of a commit (tree, parents, author, committer) is inflated, into a buffer that
// is reused, with one zlib stream for all objects. Anything else (loose objects, deltified
// entries, an unreadable pack) is left to the caller, who reads it through libgit2.
class PackReader
{
public:
    explicit PackReader(const QByteArray& gitDir);
    ~PackReader();
    PackReader(const PackReader&) = delete;
    PackReader& operator=(const PackReader&) = delete;

    // The commit's header lines, up to and including the committer line, or null when the
    // object is not a whole commit in one of the packs. Valid until the next call.
    const QByteArray* commitHeader(const git_oid& oid);

private:
    struct Map
    {
        const unsigned char* data = nullptr;
        size_t size = 0;
    };
    struct Pack
    {
        Map index;
        Map pack;
        uint32_t count = 0;
    };

    static Map mapFile(const QByteArray& path);
    static void unmap(const Map& map);
    bool find(const git_oid& oid, const Pack** pack, uint64_t* offset) const;
    bool inflateHeader(const Pack& pack, uint64_t offset);

    std::vector<Pack> packs;
    z_stream stream = {};
    bool streamReady = false;
    QByteArray header;
};
