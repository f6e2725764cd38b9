#include "subtractedwalk.h"

#include "packreader.h"

#include <git2/sys/odb_backend.h>

#include <algorithm>
#include <cstring>

namespace {
// After the last commit that could matter, a few more are taken, so that a commit dated
// earlier than its parent (a skewed clock) still gets its mark. git does the same.
constexpr int slop = 5;
} // namespace

SubtractedWalk::SubtractedWalk(git_repository* repository)
    : repository(repository)
{
}

SubtractedWalk::~SubtractedWalk() = default;

static size_t slotHash(const git_oid& oid)
{
    size_t hash;
    memcpy(&hash, oid.id, sizeof(hash)); // ids are uniformly distributed already
    return hash;
}

uint32_t SubtractedWalk::nodeFor(const git_oid& oid)
{
    if ((nodes.size() + 1) * 2 > table.size())
        growSlots();
    const size_t mask = table.size() - 1;
    for (size_t slot = slotHash(oid) & mask;; slot = (slot + 1) & mask) {
        const uint32_t entry = table[slot];
        if (entry == 0) {
            const uint32_t i = uint32_t(nodes.size());
            nodes.emplace_back();
            git_oid_cpy(&nodes.back().oid, &oid);
            table[slot] = i + 1;
            return i;
        }
        if (git_oid_equal(&nodes[entry - 1].oid, &oid))
            return entry - 1;
    }
}

void SubtractedWalk::growSlots()
{
    std::vector<uint32_t> grown(table.empty() ? size_t(1) << 16 : table.size() * 2, 0);
    const size_t mask = grown.size() - 1;
    for (uint32_t entry : table) {
        if (entry == 0)
            continue;
        size_t slot = slotHash(nodes[entry - 1].oid) & mask;
        while (grown[slot] != 0)
            slot = (slot + 1) & mask;
        grown[slot] = entry;
    }
    table.swap(grown);
}

void SubtractedWalk::add(const git_oid& oid, bool hidden)
{
    const uint32_t i = nodeFor(oid);
    if (hidden)
        markHidden(i);
    starts.push_back(i);
}

void SubtractedWalk::enqueue(uint32_t i)
{
    Node& node = nodes[i];
    if (node.seen)
        return;
    node.seen = true;
    node.queued = true;
    if (!node.hidden)
        ++visibleQueued;
    queue.push_back({node.time, sequence++, i});
    std::push_heap(queue.begin(), queue.end());
}

// Hides a commit and everything below it that has been read already; what has not been read
// yet inherits the mark when it is queued.
void SubtractedWalk::markHidden(uint32_t start)
{
    std::vector<uint32_t> stack{start};
    while (!stack.empty()) {
        const uint32_t i = stack.back();
        stack.pop_back();
        Node& node = nodes[i];
        if (node.hidden)
            continue;
        node.hidden = true;
        if (node.queued)
            --visibleQueued;
        if (node.parsed) {
            for (uint32_t p = 0; p < node.parentCount; ++p)
                stack.push_back(parents[node.firstParent + p]);
        }
    }
}

// Reads the parents and the committer time of a commit:
// tree <id>\nparent <id>\n...author ...\ncommitter Name <mail> 1700000000 +0100\n...
namespace {

// The raw bytes of one object, read straight from the object database's backends: the
// walk reads every commit once, so libgit2's object cache (and its re-hashing of every
// object read) would only cost time. Falls back to the ordinary read, which also notices
// packs written since the database was opened.
class RawObject
{
public:
    RawObject() = default;
    RawObject(const RawObject&) = delete;
    RawObject& operator=(const RawObject&) = delete;
    ~RawObject()
    {
        if (backendData)
            git_odb_backend_data_free(backend, backendData);
        if (object)
            git_odb_object_free(object);
    }

    int read(git_odb* odb, const git_oid* oid)
    {
        const size_t count = git_odb_num_backends(odb);
        for (size_t i = 0; i < count; ++i) {
            git_odb_backend* candidate = nullptr;
            if (git_odb_get_backend(&candidate, odb, i) < 0 || !candidate->read)
                continue;
            void* data = nullptr;
            size_t length = 0;
            git_object_t objectType = GIT_OBJECT_INVALID;
            const int error = candidate->read(&data, &length, &objectType, candidate, oid);
            if (error == 0) {
                backend = candidate;
                backendData = data;
                bytes = static_cast<const char*>(data);
                size = length;
                type = objectType;
                return 0;
            }
            if (error != GIT_ENOTFOUND && error != GIT_PASSTHROUGH)
                return error;
        }
        const int error = git_odb_read(&object, odb, oid);
        if (error < 0)
            return error;
        bytes = static_cast<const char*>(git_odb_object_data(object));
        size = git_odb_object_size(object);
        type = git_odb_object_type(object);
        return 0;
    }

    const char* bytes = nullptr;
    size_t size = 0;
    git_object_t type = GIT_OBJECT_INVALID;

private:
    git_odb_backend* backend = nullptr;
    void* backendData = nullptr;
    git_odb_object* object = nullptr;
};

} // namespace

// Reads the parents and the committer time of a commit:
// tree <id>\nparent <id>\n...author ...\ncommitter Name <mail> 1700000000 +0100\n...
int SubtractedWalk::parse(uint32_t i)
{
    const char* bytes = nullptr;
    size_t size = 0;
    RawObject object;
    if (const QByteArray* header = packs ? packs->commitHeader(nodes[i].oid) : nullptr) {
        bytes = header->constData();
        size = size_t(header->size());
    } else {
        const int error = object.read(odb, &nodes[i].oid);
        if (error < 0)
            return error;
        if (object.type != GIT_OBJECT_COMMIT) {
            git_error_set_str(GIT_ERROR_INVALID, "object is not a commit");
            return GIT_EINVALID;
        }
        bytes = object.bytes;
        size = object.size;
    }
    const char* end = bytes + size;
    const char* line = bytes;
    parentIds.clear();
    int64_t time = 0;
    while (line < end && *line != '\n') {
        const char* lineEnd = static_cast<const char*>(memchr(line, '\n', size_t(end - line)));
        if (!lineEnd)
            lineEnd = end;
        const size_t length = size_t(lineEnd - line);
        if (length >= 7 + GIT_OID_HEXSZ && memcmp(line, "parent ", 7) == 0) {
            git_oid parent;
            if (git_oid_fromstrn(&parent, line + 7, GIT_OID_HEXSZ) == 0)
                parentIds.push_back(parent);
        } else if (length > 10 && memcmp(line, "committer ", 10) == 0) {
            const char* close = static_cast<const char*>(memchr(line, '>', length));
            if (close)
                time = strtoll(close + 1, nullptr, 10);
            break; // nothing after the committer matters here
        }
        line = lineEnd + 1;
    }

    // `nodes` may grow below: take what is needed first.
    const bool hidden = nodes[i].hidden;
    nodes[i].time = time;
    nodes[i].firstParent = uint32_t(parents.size());
    nodes[i].parentCount = uint32_t(parentIds.size());
    nodes[i].parsed = true;
    for (const git_oid& oid : parentIds)
        parents.push_back(nodeFor(oid));
    for (uint32_t p = 0; p < nodes[i].parentCount; ++p) {
        const uint32_t parent = parents[nodes[i].firstParent + p];
        if (hidden)
            markHidden(parent);
    }
    return 0;
}

int SubtractedWalk::run(const std::function<void(const git_oid&)>& visit,
                        const std::function<bool()>& cancelled)
{
    int error = git_repository_odb(&odb, repository);
    if (error < 0)
        return error;
    packs.reset(new PackReader(QByteArray(git_repository_commondir(repository))));

    // A commit is read when it is queued, so that the heap knows its time.
    for (uint32_t start : starts) {
        if (!nodes[start].parsed && (error = parse(start)) < 0)
            break;
        enqueue(start);
    }

    std::vector<uint32_t> found;
    int64_t oldestFound = INT64_MAX;
    int extra = slop;
    while (error == 0 && !queue.empty()) {
        if (cancelled && cancelled())
            break;
        // Done when nothing queued is visible and nothing queued is as new as the oldest
        // commit found: no queued commit can reach a found one then.
        if (visibleQueued == 0 && queue.front().time < oldestFound && --extra < 0)
            break;
        std::pop_heap(queue.begin(), queue.end());
        const uint32_t i = queue.back().node;
        queue.pop_back();
        nodes[i].queued = false;
        if (!nodes[i].hidden) {
            --visibleQueued;
            found.push_back(i);
            oldestFound = std::min(oldestFound, nodes[i].time);
        }
        for (uint32_t p = 0; p < nodes[i].parentCount && error == 0; ++p) {
            const uint32_t parent = parents[nodes[i].firstParent + p];
            if (nodes[parent].seen)
                continue;
            if (!nodes[parent].parsed && (error = parse(parent)) < 0)
                break;
            enqueue(parent);
        }
    }
    git_odb_free(odb);
    odb = nullptr;
    if (error < 0)
        return error;
    for (uint32_t i : found) {
        if (!nodes[i].hidden)
            visit(nodes[i].oid);
    }
    return 0;
}
