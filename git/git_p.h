#pragma once

#include "git.h"
#include "gitenvironment.h"
#include "libgit2handles.h"

#include <QByteArray>
#include <QMap>
#include <QSet>

#include <functional>

// Logs a failed libgit2 call as "<context>, libgit error: <code>/<class>: <message>".
void loglibgitError(const char* context, int code);
void loglibgitError(const QByteArray& context, int code);

// Free helpers over libgit2, shared by the queries and the branch analysis.
void oid2ByteArrayHex(const git_oid* oid, QByteArray* out);
QByteArray oid2Hex(const git_oid* oid);
QByteArray dwimFullName(git_repository* repository, const QByteArray& name);
bool haveValue(git_config* config, const char* key);
bool isDir(const QByteArray& dir, const char* name);
bool isFile(const QByteArray& dir, const char* name);
bool regexMatcher(const QByteArray& pattern, const QByteArray& text);
bool isFastForward(git_repository* repository, const git_oid* newer, const git_oid* older,
                   bool sameCounts);
int collectRemote(const git_config_entry* entry, void* set);
// The values of "remote.<remote>.fetch" in order; none when the remote has none.
int readFetchRefspecs(git_config* config, const QByteArray& remote, QList<QByteArray>* out);

// The environment of a git run whose pathspecs are names of files, never patterns: every byte
// of a name means itself.
class LiteralPathspecEnvironment : public GitEnvironment
{
public:
    explicit LiteralPathspecEnvironment(const GitEnvironment* base);
    const QMap<QString, QString>& variables() const override { return myVariables; }

private:
    QMap<QString, QString> myVariables;
};

// Standard input for --pathspec-from-file=- --pathspec-file-nul: each name up to its first NUL,
// ended by a NUL.
QByteArray nulSeparatedPaths(const QList<QByteArray>& files);
// The names as a command line shows them, for the echo of a run.
QString displayedPaths(const QList<QByteArray>& files);

// The libgit2 side of a Git object; its handles are opened on first use.
class GitPrivate
{
public:
    explicit GitPrivate(Git* q)
        : q(q)
    {
    }

    ~GitPrivate()
    {
        // Same order as they were opened, reversed.
        workflowConfig.reset();
        config.reset();
        repository.reset();
    }

    // Tip id (hexadecimal) -> the branches with that tip, in iteration order.
    using BranchMap = QMap<QByteArray, QList<Git::OpenBranch>>;

    bool buildBranchMap(BranchMap* map, Git::BranchType type, const QByteArray& base,
                        const std::atomic<bool>* cancel) const;
    bool buildCommitSet(const QStringList& hide, const QString& push, QList<QByteArray>* order,
                        QSet<QByteArray>* set) const;
    void openWorkflowConfig();

    Git* const q;
    LibGit2::Repository repository;
    LibGit2::Config config;
    LibGit2::Config workflowConfig;
};
