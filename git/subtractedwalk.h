#pragma once

#include <git2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Finds the commits reachable from a set of tips but not from a set of hidden commits, in one
// walk in commit-date order, like `git rev-list tip... ^hidden...`.
//
// libgit2's own walk keeps its queue in a sorted linked list, which turns quadratic with
// thousands of tips; this one keeps a heap and stops as soon as nothing that is still
// queued can reach a commit it has found.
class PackReader;

class SubtractedWalk
{
public:
    explicit SubtractedWalk(git_repository* repository);
    ~SubtractedWalk();

    void hide(const git_oid& oid) { add(oid, true); }
    void push(const git_oid& oid) { add(oid, false); }

    // Calls `visit` for every commit in the difference, newest first. Returns the libgit2 error
    // of a commit that could not be read (0 on success); `cancelled` is polled between commits.
    int run(const std::function<void(const git_oid&)>& visit,
            const std::function<bool()>& cancelled = nullptr);

private:
    struct Node
    {
        git_oid oid;
        int64_t time = 0;
        uint32_t firstParent = 0;
        uint32_t parentCount = 0;
        bool parsed = false; // parents and time known
        bool seen = false;   // queued once; never again
        bool queued = false;
        bool hidden = false;
    };
    struct QueueEntry
    {
        int64_t time;
        uint64_t sequence; // earlier entries first among equal times
        uint32_t node;
        bool operator<(const QueueEntry& other) const
        {
            return time != other.time ? time < other.time : sequence > other.sequence;
        }
    };

    uint32_t nodeFor(const git_oid& oid);
    void growSlots();
    void add(const git_oid& oid, bool hidden);
    int parse(uint32_t index);
    void markHidden(uint32_t index);
    void enqueue(uint32_t index);

    git_repository* repository;
    git_odb* odb = nullptr;
    std::unique_ptr<PackReader> packs;
    std::vector<Node> nodes;
    std::vector<uint32_t> parents;
    // Open addressing: node index + 1 per slot, 0 for an empty slot; never more than half full.
    std::vector<uint32_t> table;
    std::vector<uint32_t> starts;
    std::vector<git_oid> parentIds; // parents of the commit being read
    std::vector<QueueEntry> queue; // a heap
    uint64_t sequence = 0;
    size_t visibleQueued = 0; // queued nodes that are not hidden
};
