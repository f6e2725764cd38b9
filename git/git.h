#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class GitEnvironment;
class GitPrivate;

// The program's handle on one repository, identified by the path of its work tree.
class Git : public QObject
{
    Q_OBJECT
public:
    // One word of a tool command line, as split by parseCommand().
    struct CommandPart
    {
        QString text;
        bool singleQuoted = false; // a single-quoted section was opened inside this word
    };

    // The multi-step operation in progress in a repository.
    enum GitOperation {
        OperationNone = 0,
        OperationRebase = 1,
        OperationApplyMailbox = 2,
        OperationApplyMailboxOrRebase = 3,
        OperationBisect = 4,
        OperationMerge = 5,
        OperationCherryPick = 6,
        OperationRevert = 7,
    };
    Q_ENUM(GitOperation)

    // The branching workflow the repository follows.
    enum WorkflowType {
        WorkflowNone = 0,
        WorkflowFeatureBranch = 1,
        WorkflowGitFlow = 2,
        RedeveruZadeduRed = 3,
    };
    Q_ENUM(WorkflowType)

    // Which branches a listing covers; the values are libgit2's branch kinds.
    enum BranchType {
        BranchLocal = 1,
        BranchRemote = 2,
        BranchAll = 3,
    };

    // One branch found by the branch analysis.
    struct OpenBranch
    {
        QByteArray name;     // e.g. feature/x or origin/feature/x
        QByteArray fullName; // refs/heads/... or refs/remotes/...
        QByteArray base;     // the commit compared against (HEAD), empty for branches()
        QByteArray commitId; // the tip
        QList<QByteArray> mergeBases;
        bool haveMergeBases = false;
        bool isRemote = false;
    };

    // One external tool configured under "guitool.".
    struct GuiTool
    {
        QString name;
        QString icon;
        QString cmd;
        QString filter;
        bool needsFile = false;
    };

    explicit Git(const GitEnvironment* environment = nullptr, const QByteArray& path = QByteArray(),
                 QObject* parent = nullptr);
    ~Git() override;

    const QByteArray& repositoryPath() const { return path; }

    // Command execution
    void startCommand(const QStringList& arguments);
    QByteArray runOutSync(const char* name, const QStringList& arguments, bool echo = false,
                          bool* ok = nullptr, const QByteArray& input = QByteArray()) const;
    QByteArray errorOutput() const { return errorMessage; }
    QByteArray allOutput() const { return allOutputText; }

    static bool parseCommand(const QString& commandLine, QList<CommandPart>* parts);
    static QString operationName(GitOperation operation);
    static bool isDetachedHeadCommitSafeOperation(GitOperation operation);

    // Queries through libgit2; each gives a neutral result ("", false, 0, an invalid date)
    // when the repository cannot be read.
    // True when the path itself is a repository that can be read (no search of the folders
    // above it).
    bool isValid() const;
    // Why the repository cannot be opened, as a sentence part for the user (e.g. "this
    // repository uses the SHA-256 object format, which is not supported yet"); empty when it
    // opens. A query that fails because of it also leaves this text in errorOutput().
    QString openErrorText() const;
    bool libGitInitIfNeeded() const;
    bool headResolves() const;
    bool headIsBranch() const;
    bool isBranch(const QByteArray& name) const;
    bool isRemoteBranch(const QByteArray& name) const;
    QByteArray refResolveDWIM(const QByteArray& name) const;
    QByteArray ref2Oid(const QByteArray& name, bool abbreviate = false) const;
    QByteArray resolveTag(const QByteArray& tagId) const;
    bool readCommitMessage(const QByteArray& ref, QByteArray* message) const;
    QDateTime commitDateTime(const QByteArray& ref) const;
    bool commitIsMerge(const QByteArray& ref) const;
    bool isFastForward(const QByteArray& newerRef, const QByteArray& olderRef) const;
    bool isFastForwardOid(const QByteArray& newerId, const QByteArray& olderId,
                          bool sameCounts = false) const;
    bool isRefSameCommit(const QByteArray& ref1, const QByteArray& ref2) const;
    QDateTime repositoryDateTime() const;
    bool haveConflict() const;
    int filenamesWithConflict(QSet<QByteArray>* files) const;
    bool haveConflict(const QByteArray& file) const;
    bool isTrackedFile(const QByteArray& file) const;
    // Nothing is staged and nothing tracked (a new repository, or one whose files all went).
    bool indexIsEmpty() const;
    // The index has an entry for the file (staged, also a new file or one in conflict).
    bool isInIndex(const QByteArray& file) const;
    // The file is in the work tree and new to git: not in the index and not ignored.
    bool isUntrackedFile(const QByteArray& file) const;
    bool hasStash() const;
    void getRemoteNames(QSet<QByteArray>* names) const;
    bool trackingBranch(const QByteArray& branch, QByteArray* remote, QByteArray* merge) const;
    bool localRemoteBranch(const QByteArray& remote, const QByteArray& mergeRef,
                           QByteArray* out) const;
    QByteArray localTrackingBranch(const QByteArray& branch) const;
    static bool splitLocalTrackingBranch(const QByteArray& name, QByteArray* remote,
                                         QByteArray* branch);
    bool isMerging() const;
    QByteArray mergeMessage() const;
    GitOperation activeOperation() const;
    bool isBinary(const QByteArray& file) const;
    bool haveConflictMarker(const QByteArray& file) const;
    bool getConfig(const QByteArray& key, QByteArray* value) const;
    bool getUser(QByteArray* name, QByteArray* email) const;
    bool getConfigBool(const QByteArray& key, bool* value) const;
    bool userConfigured() const;
    void readGuiTools(QMap<QString, GuiTool>* tools) const;

    static bool unquote(const QByteArray& quoted, QByteArray* out);
    // A command-line pathspec for a path given as git's bytes. A name that is valid UTF-8 is
    // matched literally; git's arguments cannot carry other bytes, so such a name becomes a glob
    // in which each of those bytes matches any one byte: callers that read git's answer keep
    // only the entries whose bytes equal the path.
    static QString pathspec(const QByteArray& path);
    static QByteArray dirFromCloneAddress(const QByteArray& address);
    static void splitCommitMessage(const QByteArray& message, QByteArray* subject,
                                   QByteArray* body);
    static void filterCommitComments(const QByteArray& message, QByteArray* out);

    // Names as arguments of git (gitnames.cpp).
    enum NameKind { BranchName, TagName, RemoteName };
    // Why `name` cannot be a new name of that kind (git would read it as an option or as the
    // current commit, or refuses it), as a sentence for the user; empty when it can.
    static QString nameRefusal(const QByteArray& name, NameKind kind);
    // The argument that names the reference `fullName` (refs/...) to git and nothing else: its
    // short name where git reads that as this very reference, otherwise the full name.
    QByteArray refArgument(const QByteArray& fullName) const;
    bool referenceExists(const QByteArray& fullName) const;
    // The full name of the branch a list shows as `name`: the local branch, else the
    // remote-tracking one; empty when there is neither.
    QByteArray branchRef(const QByteArray& name) const;
    // A name as a list or menu gives it (a branch, remote-tracking branch or tag, a commit id)
    // as the argument git reads as exactly that; another revision (HEAD~1) as it is; empty for
    // a name that is neither and git would take for an option.
    QByteArray revisionArgument(const QByteArray& name) const;
    // The remote of a remote-tracking branch (refs/remotes/...) and the branch's name there
    // (refs/heads/...), through the remote's fetch refspecs.
    bool remoteBranchOf(const QByteArray& trackingRef, QByteArray* remote,
                        QByteArray* remoteRef) const;
    // The local branch is the HEAD of a work tree of the repository (this one included).
    bool branchCheckedOut(const QByteArray& fullName) const;

    // Short changes, each a blocking git run in the repository.
    bool init();
    bool add(const QList<QByteArray>& files);
    bool add(const QByteArray& file);
    bool apply(const QByteArray& patch, bool reverse = false, bool cached = false);
    bool reset(const QList<QByteArray>& files, const QByteArray& commit = QByteArray());
    bool reset(const QByteArray& file, const QByteArray& commit = QByteArray());
    bool clean(const QList<QByteArray>& files);
    // The asynchronous `git add -A` and `git reset [commit]` of files, for changes of many files
    // at once: `done` hears whether git succeeded, errorOutput() then says why not.
    void startAdd(const QList<QByteArray>& files, std::function<void(bool)> done);
    void startReset(const QList<QByteArray>& files, std::function<void(bool)> done);
    // The files of `files` that the last commit does not have (all of them on an unborn
    // branch), found in one walk of its tree.
    QList<QByteArray> filesNotInHead(const QList<QByteArray>& files) const;
    // The files of `files` that the index has, at any stage, found in one read of it.
    QList<QByteArray> filesInIndex(const QList<QByteArray>& files) const;
    QByteArray head() const;
    QByteArray branch(bool full = false) const;
    // The git folder shared by all work trees of the repository, absolute and ending in '/';
    // empty when the repository cannot be opened.
    QByteArray commonDir() const;
    // The full names of the references under `prefix` (which ends in '/').
    QList<QByteArray> referenceNames(const QByteArray& prefix) const;
    bool addRemote(const QByteArray& name, const QByteArray& url);
    bool removeRemote(const QByteArray& name);
    bool createTag(const QByteArray& commit, const QByteArray& name);
    bool createBranch(const QByteArray& name);
    bool deleteBranch(const QByteArray& name, bool force = false);
    bool setConfig(const QByteArray& key, const QByteArray& value,
                   const QByteArray& file = QByteArray());
    bool resetConfig(const QByteArray& key, const QByteArray& file = QByteArray());
    bool setConfigBool(const QByteArray& key, bool value);
    // In the repository's own configuration (.git/config), for this repository only.
    bool setRepositoryConfig(const QByteArray& key, const QByteArray& value);
    // The author for all repositories of the user (global configuration) or for this one.
    bool configureUser(const QByteArray& name, const QByteArray& email, bool allRepositories = true);
    bool resetUser();
    bool commit(const QByteArray& message, QByteArray* output, bool amend = false);

    // Workflow and branch analysis
    WorkflowType workflow() const;
    bool setWorkflow(WorkflowType type);
    bool isStableBranch(const QByteArray& name) const;
    // isStableBranch() for many names: the settings are read and the patterns compiled once,
    // so the test holds the workflow as it was when it was made.
    std::function<bool(const QByteArray&)> stableBranchTest() const;
    // Whether a branch (full name, local or remote-tracking) is of the workflow's feature kind:
    // the work of one topic, finished once merged. Never a stable branch, a release or
    // maintenance line (release, hotfix, support, maint, stable, develop, trunk, production and
    // names that begin with them and '/' or '-'), nor a remote's default branch; with git-flow
    // only the branches below its feature prefix.
    std::function<bool(const QByteArray&)> featureBranchTest() const;
    void openBranches(QList<OpenBranch>* out);
    void mergedBranches(const QByteArray& from, const QByteArray& to, QList<QByteArray>* out,
                        const QSet<QByteArray>& remotes = QSet<QByteArray>());
    void branches(QStringList* out,
                  std::function<bool(const QString&)> filter = [](const QString&) { return true; },
                  BranchType type = BranchAll) const;
    bool commitIsOnStableRemote(const QByteArray& ref) const;
    void basesForUpstreams(const QStringList& upstreams, const QString& branch,
                           QStringList* bases) const;
    void mergeBases(const QByteArray& a, const QByteArray& b, QList<QByteArray>* out) const;
    void ensureMergeBasesForOpenBranch(OpenBranch* branch) const;

public slots:
    void cancelOpenBranch();
    void cancelMergedBranch();

signals:
    void output(QString output) const;
    void finishedCommand(bool ok);
    void newOpenBranch(QByteArray branches);

private:
    void appendOutputText(const QString& text);
    QStringList fileArguments(const QList<QByteArray>& files) const;
    // runOutSync() with the command line shown as `echo` (nothing when empty) and the variables
    // of `runEnvironment`.
    QByteArray runSync(const char* name, const QStringList& arguments, const QString& echo,
                       bool* ok, const QByteArray& input,
                       const GitEnvironment* runEnvironment) const;
    // Runs git with `files` as literal pathspecs; they go to git's standard input, so every
    // byte of a name reaches git.
    bool runWithPaths(const char* name, const QStringList& arguments,
                      const QList<QByteArray>& files);
    void startWithPaths(const char* name, const QStringList& arguments,
                        const QList<QByteArray>& files, std::function<void(bool)> done);
    bool removeUntracked(const QList<QByteArray>& names);
    QByteArray configFilePath(const QByteArray& file) const;

    friend class GitPrivate;

    std::unique_ptr<GitPrivate> d;
    const GitEnvironment* environment;
    QByteArray path;
    mutable QByteArray errorMessage;
    QByteArray allOutputText;

    // Set from the main thread, polled by the branch analyses running on a worker thread.
    std::atomic<bool> cancelOpen{false};
    std::atomic<bool> cancelMerged{false};

    // Asynchronous operations: each ends in exactly one completion signal, also when git
    // cannot be started.
public:
    void startClone(const QByteArray& address);
    void startInitSubmodule(const QByteArray& name);
    void startUpdateSubmodules(const QList<QByteArray>& names);
    void startFetchAll();
    void startUpdate(const QByteArray& remote, const QByteArray& branch);
    void startMerge(const QByteArray& branch);
    void startAbortMerge();
    void startCheckout(const QByteArray& ref, const QByteArray& path,
                       const QStringList& options = QStringList());
    // Checks out the local branch `fullName` (refs/heads/...), whatever its name; ends in
    // finishedCheckout().
    void startSwitchBranch(const QByteArray& fullName);
    void startSaveStash(std::function<void(bool)> callback);
    void startPopStash(std::function<void(bool)> callback);
    void startClearStash(std::function<void(bool)> callback);
    void abortFetch();
    bool fetchAborted() const { return aborted; }
    QByteArray mergeBranch() const { return mergeBranchName; }

signals:
    void finishedClone(bool ok);
    void finishedInitSubmodule(bool ok);
    void finishedUpdateSubmodules(bool ok);
    void finishedCheckout(bool ok);
    void finishedFetch(bool ok);
    void finishedUpdate(bool ok);
    void finishedMerge(bool ok);

private slots:
    void onFinishedClone(int errorCode);
    void onFinishedInitSubmodule(int errorCode);
    void onFinishedUpdateSubmodules(int errorCode);
    void onFinishedCheckout(int errorCode);
    void onFinishedFetch(int errorCode);
    void onFinishedUpdate(int errorCode);
    void onFinishedMerge(int errorCode);

private:
    enum AsyncKind { AsyncClone, AsyncInitSubmodule, AsyncUpdateSubmodules, AsyncCheckout,
                     AsyncFetch, AsyncUpdate, AsyncMerge, AsyncKindCount };
    struct AsyncRun
    {
        class PlainGitReader* reader = nullptr;
        class GitExecutor* executor = nullptr;
    };
    // `runEnvironment` replaces the object's environment for this run; `input` is written to
    // git's standard input.
    bool startAsync(AsyncKind kind, const QStringList& arguments, const QString& echo,
                    void (Git::*onFinished)(int), const GitEnvironment* runEnvironment = nullptr,
                    const QByteArray& input = QByteArray());
    void cleanupAsync(AsyncKind kind, bool ok);
    void runStashCommand(const QStringList& arguments, std::function<void(bool)> callback);
    void releaseAsyncRuns();
    bool attachHead(const QByteArray& fullName);

    AsyncRun asyncRuns[AsyncKindCount];
    QByteArray cloneAddress;
    QByteArray submoduleName;
    QList<QByteArray> submoduleNames;
    QByteArray checkoutName;
    QByteArray switchTarget; // the branch HEAD becomes after a detached checkout
    QByteArray mergeBranchName;
    bool aborted = false;
};

Q_DECLARE_METATYPE(Git::OpenBranch)
