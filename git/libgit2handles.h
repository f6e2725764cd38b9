#pragma once

#include <git2.h>

#include <memory>

// Owners for libgit2 handles: every handle a query obtains is freed on every path out of it.
namespace LibGit2 {

template<typename T, void (*Free)(T*)>
struct Deleter
{
    void operator()(T* handle) const { Free(handle); }
};

template<typename T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Deleter<T, Free>>;

using Repository = Handle<git_repository, git_repository_free>;
using Config = Handle<git_config, git_config_free>;
using ConfigIterator = Handle<git_config_iterator, git_config_iterator_free>;
using Reference = Handle<git_reference, git_reference_free>;
using ReferenceIterator = Handle<git_reference_iterator, git_reference_iterator_free>;
using BranchIterator = Handle<git_branch_iterator, git_branch_iterator_free>;
using Commit = Handle<git_commit, git_commit_free>;
using Object = Handle<git_object, git_object_free>;
using Tag = Handle<git_tag, git_tag_free>;
using Tree = Handle<git_tree, git_tree_free>;
using TreeEntry = Handle<git_tree_entry, git_tree_entry_free>;
using Index = Handle<git_index, git_index_free>;
using ConflictIterator = Handle<git_index_conflict_iterator, git_index_conflict_iterator_free>;
using Remote = Handle<git_remote, git_remote_free>;
using Refspec = Handle<git_refspec, git_refspec_free>;
using RevWalk = Handle<git_revwalk, git_revwalk_free>;

// A git_buf on the stack that is disposed of when it goes out of scope.
class Buf
{
public:
    Buf() = default;
    Buf(const Buf&) = delete;
    Buf& operator=(const Buf&) = delete;
    ~Buf() { git_buf_dispose(&myBuf); }

    git_buf* get() { return &myBuf; }
    const char* data() const { return myBuf.ptr ? myBuf.ptr : ""; }
    size_t size() const { return myBuf.size; }

private:
    git_buf myBuf = GIT_BUF_INIT;
};

// Same for the list of ids that merge-base searches return.
class OidArray
{
public:
    OidArray() = default;
    OidArray(const OidArray&) = delete;
    OidArray& operator=(const OidArray&) = delete;
    ~OidArray() { git_oidarray_dispose(&myArray); }

    git_oidarray* get() { return &myArray; }
    size_t count() const { return myArray.count; }
    const git_oid& at(size_t i) const { return myArray.ids[i]; }

private:
    git_oidarray myArray = {nullptr, 0};
};

} // namespace LibGit2
