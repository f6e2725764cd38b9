// The workflow configuration and the branch analyses of Git.

#include "git.h"
#include "git_p.h"
#include "subtractedwalk.h"

#include <QHash>
#include <QtDebug>

#include <regex.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <unordered_set>

namespace {

// Hashes an id by copying its first sizeof(size_t) bytes into the result; the static_assert below
// makes sure an id has that many bytes to copy.
struct OidHash
{
    size_t operator()(const git_oid& oid) const
    {
        size_t hash;
        static_assert(sizeof(hash) <= GIT_OID_RAWSZ, "an id is longer than a size_t");
        memcpy(&hash, oid.id, sizeof(hash)); // ids are uniformly distributed already
        return hash;
    }
};

// Compares two ids with git_oid_equal, so that OidSet finds an id by its value and not by its
// address.
struct OidEqual
{
    bool operator()(const git_oid& a, const git_oid& b) const { return git_oid_equal(&a, &b); }
};

using OidSet = std::unordered_set<git_oid, OidHash, OidEqual>;

// A revision id by any name git understands (full or short reference name, hexadecimal id).
bool revisionId(git_repository* repository, const QString& name, git_oid* oid)
{
    // git_revparse_single takes any revision expression (a reference name, a hexadecimal id,
    // "HEAD~2"). The id copied out is that of the object the expression names, without peeling, so
    // an annotated tag's name gives the id of the tag object.
    git_object* raw = nullptr;
    if (git_revparse_single(&raw, repository, name.toUtf8().constData()) < 0)
        return false;
    const LibGit2::Object object(raw);
    git_oid_cpy(oid, git_object_id(object.get()));
    return true;
}

} // namespace

// The pattern is compared after the part it shares with the name, so that a pattern mapped
// through a remote's refspec ("refs/remotes/origin/^release/") still anchors at the branch
// name. Only whole path components are skipped: cutting inside a component could split a
// regular expression in the middle of a token ("main|master" against "master").
static int sharedComponents(const QByteArray& pattern, const QByteArray& text)
{
    // For example, pattern "refs/remotes/origin/^release/" against
    // "refs/remotes/origin/release/1.0" agrees up to the '^' at index 20, and the last '/' in that
    // shared part is at index 19, so skip is 20. The expression "^release/" then runs against
    // "release/1.0". A pattern with no '/' in common gives 0.
    const int limit = qMin(pattern.size(), text.size());
    int skip = 0;
    for (int i = 0; i < limit && pattern.at(i) == text.at(i); ++i) {
        if (pattern.at(i) == '/')
            skip = i + 1;
    }
    return skip;
}

static void logRegexError(const QByteArray& pattern, const regex_t* regex, int error)
{
    // regerror writes the message into this buffer, cut short if it is longer than 256 bytes.
    char message[256];
    regerror(error, regex, message, sizeof(message));
    qCritical("regexMatcher(): invalid regular expression '%s': %s", pattern.constData(), message);
}

// Compiles the pattern for each call, as a POSIX extended expression with REG_NOSUB because only
// match or no match is asked for. An expression that does not compile is logged and never matches.
// Both the pattern and the text lose the same skipped prefix, so the '^' anchors where the two
// first differ.
bool regexMatcher(const QByteArray& pattern, const QByteArray& text)
{
    const int skip = sharedComponents(pattern, text);
    regex_t regex;
    const int error = regcomp(&regex, pattern.constData() + skip, REG_EXTENDED | REG_NOSUB);
    if (error != 0) {
        logRegexError(pattern, &regex, error);
        return false;
    }
    const bool match = regexec(&regex, text.constData() + skip, 0, nullptr, 0) == 0;
    regfree(&regex);
    return match;
}

// Reads workflow.type from the workflow configuration when there is one, else from the repository
// configuration. The value is lowered first, so "Git-Flow" also gives WorkflowGitFlow. A missing
// key, a read error or an unknown value each give WorkflowNone.
Git::WorkflowType Git::workflow() const
{
    if (!libGitInitIfNeeded())
        return WorkflowNone;
    git_config* config = d->workflowConfig ? d->workflowConfig.get() : d->config.get();
    LibGit2::Buf value;
    const int error = git_config_get_string_buf(value.get(), config, "workflow.type");
    if (error == GIT_ENOTFOUND)
        return WorkflowNone;
    if (error < 0) {
        loglibgitError("Git::workFlow(): failed to read type", error);
        return WorkflowNone;
    }
    const QByteArray type = QByteArray(value.data(), int(value.size())).toLower();
    if (type == "feature-branch")
        return WorkflowFeatureBranch;
    if (type == "better-zip")
        return RedeveruZadeduRed;
    if (type == "git-flow")
        return WorkflowGitFlow;
    return WorkflowNone;
}

// Each named workflow writes its text form to workflow.type, with ".gitworkflow" as the file
// argument. These are the same strings that workflow() reads back. WorkflowNone removes the key
// instead.
bool Git::setWorkflow(WorkflowType type)
{
    const char* value = nullptr;
    switch (type) {
    case WorkflowNone:
        break;
    case WorkflowFeatureBranch:
        value = "feature-branch";
        break;
    case WorkflowGitFlow:
        value = "git-flow";
        break;
    case RedeveruZadeduRed:
        value = "better-zip";
        break;
    // Any value outside the four listed enumerators is refused and changes nothing.
    default:
        return false;
    }
    if (value)
        return setConfig("workflow.type", value, ".gitworkflow");

    // git fails to unset a key that is not there; that still leaves no workflow set.
    if (resetConfig("workflow.type", ".gitworkflow"))
        return true;
    // When the reset fails, git config is run with --get for the key in the .gitworkflow file, and
    // the answer is the negation of the flag that runOutSync reports for that run.
    bool stillSet = false;
    runOutSync("setWorkflow",
               {QStringLiteral("config"), QStringLiteral("-f"),
                QString::fromUtf8(configFilePath(".gitworkflow")), QStringLiteral("--get"),
                QStringLiteral("workflow.type")},
               false, &stillSet);
    return !stillSet;
}

// The stable-branch rules of a repository, read once: the configured names and regular
// expressions (or the workflow's defaults), each also mapped through every remote's fetch
// refspec, so that checking many branches costs no further configuration reads.
class StableBranchMatcher
{
public:
    // Reads the remote names and the stable-branch entries from the given configuration once. This
    // is the configuration that workflow.stableBranch is read from.
    StableBranchMatcher(const Git* git, git_config* workflowConfig);
    ~StableBranchMatcher();
    StableBranchMatcher(const StableBranchMatcher&) = delete;
    StableBranchMatcher& operator=(const StableBranchMatcher&) = delete;

    bool matches(const QByteArray& name) const;

private:
    // One rule. text is the configured name or expression; for an expression the surrounding
    // slashes have already been stripped.
    struct Pattern
    {
        QByteArray text;
        bool regex = false;
        QList<QByteArray> mapped; // refs/heads/<text> through each remote's fetch refspec
    };

    void addPattern(const Git* git, const QByteArray& text, bool regex);
    // The matcher on the name as given, then on the remote-tracking forms.
    bool matchBranchName(const Pattern& pattern, const QByteArray& name) const;
    bool plainMatch(const QByteArray& pattern, const QByteArray& name) const;
    bool regexMatch(const QByteArray& pattern, const QByteArray& name) const;

    // Remote names as getRemoteNames gives them. They are used for the refspec mapping and for the
    // "refs/remotes/<remote>/<name>" form in plainMatch().
    QSet<QByteArray> remotes;
    QList<Pattern> patterns;
    // Keyed by the part of an expression that is left after sharedComponents() has skipped its
    // prefix. Because that skip depends on the name being tested, one pattern may be stored under
    // several keys. An invalid expression is stored as null, so it is compiled and logged only
    // once per key and then never matches.
    mutable QHash<QByteArray, regex_t*> compiled; // null: not a valid expression
};

StableBranchMatcher::StableBranchMatcher(const Git* git, git_config* workflowConfig)
{
    git->getRemoteNames(&remotes);

    git_config_iterator* raw = nullptr;
    int error = git_config_multivar_iterator_new(&raw, workflowConfig, "workflow.stableBranch",
                                                 nullptr);
    if (error < 0) {
        loglibgitError("Git::isStableBranch(): failed to read stable branches", error);
    } else {
        const LibGit2::ConfigIterator iterator(raw);
        git_config_entry* entry = nullptr;
        while ((error = git_config_next(&entry, iterator.get())) == 0) {
            // An entry without a value counts as an empty name. Only a value of at least two
            // characters that starts and ends with '/' is an expression, so "/^release-/" becomes
            // the expression "^release-", while a lone "/" is compared as a plain name.
            const QByteArray value(entry->value ? entry->value : "");
            if (value.size() > 1 && value.startsWith('/') && value.endsWith('/'))
                addPattern(git, value.mid(1, value.size() - 2), true);
            else
                addPattern(git, value, false);
        }
        // A read error part-way through is logged, but the patterns added before it stay in force.
        if (error != GIT_ITEROVER)
            loglibgitError("Git::isStableBranch(): failed to read stable branches", error);
    }
    if (!patterns.isEmpty())
        return; // configured names replace the defaults

    // The defaults: git-flow adds develop and the release expression. Every workflow, git-flow or
    // not, gets master and main.
    if (git->workflow() == Git::WorkflowGitFlow) {
        addPattern(git, "develop", false);
        addPattern(git, "^release/*", true);
    }
    addPattern(git, "master", false);
    addPattern(git, "main", false);
}

// Only the expressions that compiled are freed; the null entries for invalid ones hold nothing.
StableBranchMatcher::~StableBranchMatcher()
{
    for (regex_t* regex : qAsConst(compiled)) {
        if (regex) {
            regfree(regex);
            delete regex;
        }
    }
}

// Maps "refs/heads/<text>" through each remote. A remote for which localRemoteBranch gives no
// mapping adds nothing, so mapped may hold fewer entries than there are remotes, or none at all.
void StableBranchMatcher::addPattern(const Git* git, const QByteArray& text, bool regex)
{
    Pattern pattern;
    pattern.text = text;
    pattern.regex = regex;
    for (const QByteArray& remote : qAsConst(remotes)) {
        QByteArray mapped;
        if (git->localRemoteBranch(remote, "refs/heads/" + text, &mapped))
            pattern.mapped.append(mapped);
    }
    patterns.append(pattern);
}

// A name is stable as soon as any one rule accepts it. The rules are tried in the order they were
// added.
bool StableBranchMatcher::matches(const QByteArray& name) const
{
    for (const Pattern& pattern : patterns) {
        if (matchBranchName(pattern, name))
            return true;
    }
    return false;
}

// The mapped forms are remote-tracking references, so the name is prefixed with "refs/remotes/"
// before it is compared with them. For example, "origin/main" becomes "refs/remotes/origin/main".
bool StableBranchMatcher::matchBranchName(const Pattern& pattern, const QByteArray& name) const
{
    const auto match = [this, &pattern](const QByteArray& p, const QByteArray& n) {
        return pattern.regex ? regexMatch(p, n) : plainMatch(p, n);
    };
    if (match(pattern.text, name))
        return true;
    const QByteArray remoteName = "refs/remotes/" + name;
    for (const QByteArray& mapped : pattern.mapped) {
        if (match(mapped, remoteName))
            return true;
    }
    return false;
}

// For pattern "main" and remote "origin", this accepts "main", "refs/heads/main" and
// "refs/remotes/origin/main". A short "origin/main" is left to the mapped forms in
// matchBranchName().
bool StableBranchMatcher::plainMatch(const QByteArray& pattern, const QByteArray& name) const
{
    if (name == pattern || name == "refs/heads/" + pattern)
        return true;
    for (const QByteArray& remote : remotes) {
        if (name == "refs/remotes/" + remote + '/' + pattern)
            return true;
    }
    return false;
}

// As regexMatcher(), with each expression compiled once.
bool StableBranchMatcher::regexMatch(const QByteArray& pattern, const QByteArray& name) const
{
    // The same prefix skip as regexMatcher(), so a cached expression and a fresh one give the same
    // answer for the same pattern and name.
    const int skip = sharedComponents(pattern, name);
    const QByteArray rest = pattern.mid(skip);
    auto found = compiled.find(rest);
    if (found == compiled.end()) {
        regex_t* regex = new regex_t;
        const int error = regcomp(regex, rest.constData(), REG_EXTENDED | REG_NOSUB);
        if (error != 0) {
            logRegexError(pattern, regex, error);
            delete regex;
            regex = nullptr;
        }
        found = compiled.insert(rest, regex);
    }
    return found.value() && regexec(found.value(), name.constData() + skip, 0, nullptr, 0) == 0;
}

// Builds a new matcher, and so reads the configuration again, on every call. For many names,
// stableBranchTest() reads it once.
bool Git::isStableBranch(const QByteArray& name) const
{
    return stableBranchTest()(name);
}

std::function<bool(const QByteArray&)> Git::stableBranchTest() const
{
    // Without a workflow configuration no branch is stable here. mergedBranches() instead falls
    // back to the repository configuration.
    if (!libGitInitIfNeeded() || !d->workflowConfig)
        return [](const QByteArray&) { return false; };
    // The matcher is held by a shared pointer, so every copy of the returned function uses one
    // matcher and one cache of compiled expressions.
    const auto matcher = std::make_shared<const StableBranchMatcher>(this, d->workflowConfig.get());
    return [matcher](const QByteArray& name) { return matcher->matches(name); };
}

// Long-lived lines by their usual names: a maintenance or release line is merged into a
// stable branch again and again, and is never finished work.
static bool releaseLineName(const QByteArray& name)
{
    static const char* const lines[] = {"release", "releases", "hotfix", "hotfixes", "support",
                                        "maint", "maintenance", "stable", "develop", "development",
                                        "trunk", "production"};
    // Only the first component counts, up to the first '/' or '-', lowered. For example,
    // "Release-2.1" gives "release" and "hotfix/crash" gives "hotfix", both listed. "features/x"
    // gives "features", which is not listed.
    int end = 0;
    while (end < name.size() && name.at(end) != '/' && name.at(end) != '-')
        ++end;
    const QByteArray first = name.left(end).toLower();
    return std::any_of(std::begin(lines), std::end(lines),
                       [&first](const char* line) { return first == line; });
}

// Reads everything once (the stable rules, the workflow, the feature prefix and each remote's
// default branch), so the returned function only compares strings.
std::function<bool(const QByteArray&)> Git::featureBranchTest() const
{
    if (!libGitInitIfNeeded())
        return [](const QByteArray&) { return false; };
    const auto isStable = stableBranchTest();
    const bool gitFlow = workflow() == WorkflowGitFlow;
    QByteArray featurePrefix;
    // An unset or empty gitflow.prefix.feature falls back to "feature/".
    if (!getConfig("gitflow.prefix.feature", &featurePrefix) || featurePrefix.isEmpty())
        featurePrefix = "feature/";
    // Each remote's default branch (what refs/remotes/<remote>/HEAD points to).
    QSet<QByteArray> remotes;
    getRemoteNames(&remotes);
    QSet<QByteArray> defaults;
    for (const QByteArray& remote : qAsConst(remotes)) {
        const QByteArray name = "refs/remotes/" + remote + "/HEAD";
        git_reference* raw = nullptr;
        if (git_reference_lookup(&raw, d->repository.get(), name.constData()) < 0)
            continue;
        const LibGit2::Reference head(raw);
        if (git_reference_type(head.get()) == GIT_REFERENCE_SYMBOLIC)
            defaults.insert(QByteArray(git_reference_symbolic_target(head.get())));
    }
    // Takes full reference names. Any name outside refs/heads/ and refs/remotes/, or a
    // remote-tracking name under no known remote, leaves name empty and so is not a feature
    // branch.
    return [isStable, gitFlow, featurePrefix, remotes, defaults](const QByteArray& fullName) {
        QByteArray name;
        QByteArray listed; // as the branch lists show it
        if (fullName.startsWith("refs/heads/")) {
            name = listed = fullName.mid(11);
        } else if (fullName.startsWith("refs/remotes/")) {
            if (defaults.contains(fullName))
                return false;
            listed = fullName.mid(13);
            // Below the longest remote name that fits: "team/origin" before "team".
            int longest = -1;
            // For remotes "team" and "team/origin", "refs/remotes/team/origin/topic" gives listed
            // "team/origin/topic". Both remotes fit, and the longest (11 characters) wins, so name
            // is "topic".
            for (const QByteArray& remote : remotes) {
                if (remote.size() > longest && listed.startsWith(remote + '/'))
                    longest = remote.size();
            }
            if (longest > 0)
                name = listed.mid(longest + 1);
        }
        // Both forms are checked, so a stable rule written for the short remote form
        // ("origin/main") or for the bare branch name ("main") both exclude the branch.
        if (name.isEmpty() || name == "HEAD" || isStable(listed) || isStable(name))
            return false;
        // Under git-flow only branches with the feature prefix count. Otherwise every branch
        // counts that does not look like a long-lived line.
        return gitFlow ? name.startsWith(featurePrefix) : !releaseLineName(name);
    };
}

// Groups the branches of the given type by the hexadecimal id of their tip, so several branches at
// one commit share one entry. Symbolic references, branches that fail to resolve and branches
// whose tip equals base are left out.
bool GitPrivate::buildBranchMap(BranchMap* map, Git::BranchType type, const QByteArray& base,
                                const std::atomic<bool>* cancel) const
{
    git_branch_iterator* raw = nullptr;
    int error = git_branch_iterator_new(&raw, repository.get(), git_branch_t(type));
    if (error < 0) {
        loglibgitError("Git::buildBranchMap(): failed to read branches", error);
        return false;
    }
    const LibGit2::BranchIterator iterator(raw);
    git_reference* branchRaw = nullptr;
    git_branch_t kind;
    // The cancel flag is checked before each step. Once it is set, the loop ends and the method
    // reports success with the branches gathered so far.
    while ((!cancel || !*cancel) && (error = git_branch_next(&branchRaw, &kind, iterator.get())) == 0) {
        const LibGit2::Reference branch(branchRaw);
        if (git_reference_type(branch.get()) == GIT_REFERENCE_SYMBOLIC)
            continue; // origin/HEAD and the like
        git_reference* resolvedRaw = nullptr;
        error = git_reference_resolve(&resolvedRaw, branch.get());
        if (error < 0) {
            loglibgitError("Git::buildBranchMap(): failed to resolve branch", error);
            continue;
        }
        const LibGit2::Reference resolved(resolvedRaw);
        const QByteArray tip = oid2Hex(git_reference_target(resolved.get()));
        if (tip == base)
            continue;
        const char* name = nullptr;
        git_branch_name(&name, branch.get());
        Git::OpenBranch open;
        open.name = QByteArray(name ? name : "");
        open.fullName = QByteArray(git_reference_name(branch.get()));
        open.base = base;
        open.commitId = tip;
        open.isRemote = kind == GIT_BRANCH_REMOTE;
        (*map)[tip].append(open);
    }
    if (cancel && *cancel)
        return true;
    // Any end other than running out of branches is a failure, even though the map may already
    // hold some entries.
    if (error != GIT_ITEROVER) {
        loglibgitError("Git::buildBranchMap(): branch iteration failed", error);
        return false;
    }
    return true;
}

void Git::openBranches(QList<OpenBranch>* out)
{
    // The flag is cleared at the start, so a cancel given before this call has no effect on it.
    cancelOpen = false;
    if (!libGitInitIfNeeded())
        return;
    git_repository* repository = d->repository.get();
    git_oid head;
    int error = git_reference_name_to_id(&head, repository, "HEAD");
    if (error < 0) {
        loglibgitError("Git::openBranches(): failed to get head", error);
        return;
    }
    GitPrivate::BranchMap map;
    // HEAD's own id is the base, so branches that point at HEAD are already left out of the map.
    // An empty map leaves nothing to walk.
    if (!d->buildBranchMap(&map, BranchAll, oid2Hex(&head), &cancelOpen) || map.isEmpty())
        return;

    // One walk over every tip minus HEAD: a tip the walk reaches is not contained in HEAD.
    SubtractedWalk walk(repository);
    // Every commit the walk yields is reachable from some tip but not from HEAD. When such a
    // commit is itself a tip in the map, all of that tip's branches are open. Branches are added
    // in the walk's order, and newOpenBranch is sent for each one.
    walk.hide(head);
    for (auto tip = map.constBegin(); tip != map.constEnd(); ++tip) {
        git_oid oid;
        if (git_oid_fromstr(&oid, tip.key().constData()) < 0) {
            loglibgitError(QStringLiteral("Git::substractedWalk(): failed to add ref for branch: '%1'")
                               .arg(QString::fromUtf8(tip.value().constFirst().fullName))
                               .toUtf8(),
                           GIT_EINVALID);
            return;
        }
        walk.push(oid);
    }
    // Declared outside the callback, so one QByteArray takes the hexadecimal form of each commit
    // in turn.
    QByteArray hex;
    error = walk.run([&](const git_oid& oid) {
        oid2ByteArrayHex(&oid, &hex);
        const auto found = map.constFind(hex);
        if (found == map.constEnd())
            return;
        for (const OpenBranch& branch : *found) {
            out->append(branch);
            emit newOpenBranch(branch.name);
        }
    });
    if (error < 0)
        loglibgitError("Git::substractedWalk(): failed to walk", error);
}

// Computed at most once per branch: haveMergeBases is set even when no base was found or the
// lookup failed, so the branch is not asked again.
void Git::ensureMergeBasesForOpenBranch(OpenBranch* branch) const
{
    if (branch->haveMergeBases)
        return;
    mergeBases(branch->commitId, branch->base, &branch->mergeBases);
    branch->haveMergeBases = true;
}

// Appends to out without clearing it. Nothing is appended when the ids are invalid, when there is
// no common ancestor (GIT_ENOTFOUND) or on another error.
void Git::mergeBases(const QByteArray& a, const QByteArray& b, QList<QByteArray>* out) const
{
    if (!libGitInitIfNeeded())
        return;
    git_oid first;
    git_oid second;
    // git_oid_fromstrn would accept a shorter prefix, so the size checks restrict both ids to full
    // GIT_OID_HEXSZ hexadecimal ids.
    if (git_oid_fromstrn(&first, a.constData(), size_t(a.size())) < 0 || a.size() != GIT_OID_HEXSZ
        || git_oid_fromstrn(&second, b.constData(), size_t(b.size())) < 0
        || b.size() != GIT_OID_HEXSZ) {
        qCritical("Git::ensureMergeBasesForOpenBranch(): invalid commit id '%s' or '%s'",
                  a.constData(), b.constData());
        return;
    }
    LibGit2::OidArray bases;
    const int error = git_merge_bases(bases.get(), d->repository.get(), &first, &second);
    if (error == GIT_ENOTFOUND)
        return;
    if (error < 0) {
        loglibgitError("Git::ensureMergeBasesForOpenBranch(): failed to find merge base", error);
        return;
    }
    for (size_t i = 0; i < bases.count(); ++i)
        out->append(oid2Hex(&bases.at(i)));
}

// Follows annotated tags down to their commit; false when the object leads to no commit.
static bool peeledCommit(git_object* object, git_oid* oid)
{
    git_object* raw = nullptr;
    if (git_object_peel(&raw, object, GIT_OBJECT_COMMIT) < 0)
        return false;
    const LibGit2::Object commit(raw);
    git_oid_cpy(oid, git_object_id(commit.get()));
    return true;
}

// Takes a short name such as "main" and finds it as git would (git_reference_dwim), follows a
// symbolic reference to its end, and peels the result to a commit before pushing it. Each failure
// is logged and nothing is pushed.
static bool pushDwim(git_repository* repository, SubtractedWalk* walk, const QByteArray& name)
{
    git_reference* raw = nullptr;
    int error = git_reference_dwim(&raw, repository, name.constData());
    if (error < 0) {
        loglibgitError("revwalk_push_dwim(): failed to find ref", error);
        return false;
    }
    const LibGit2::Reference ref(raw);
    git_reference* resolvedRaw = nullptr;
    error = git_reference_resolve(&resolvedRaw, ref.get());
    if (error < 0) {
        loglibgitError("revwalk_push_dwim(): failed to resolve ref", error);
        return false;
    }
    const LibGit2::Reference resolved(resolvedRaw);
    if (!git_reference_target(resolved.get())) {
        loglibgitError("revwalk_push_dwim(): failed to find ref oid", GIT_ENOTFOUND);
        return false;
    }
    git_object* objectRaw = nullptr;
    error = git_reference_peel(&objectRaw, resolved.get(), GIT_OBJECT_COMMIT);
    if (error < 0) {
        loglibgitError("revwalk_push_dwim(): failed to push_ref", error);
        return false;
    }
    const LibGit2::Object object(objectRaw);
    walk->push(*git_object_id(object.get()));
    return true;
}

// Parses "from..to". The start of the range is hidden and its end pushed, both peeled to commits.
// A revision that is not a range, or a side that does not lead to a commit, is refused.
static bool pushRange(git_repository* repository, SubtractedWalk* walk, const QByteArray& range)
{
    git_revspec spec;
    const int error = git_revparse(&spec, repository, range.constData());
    if (error < 0) {
        loglibgitError("collectOidsFor(): failed to push_range", error);
        return false;
    }
    const LibGit2::Object from(spec.from);
    const LibGit2::Object to(spec.to);
    git_oid hidden;
    git_oid pushed;
    if (!(spec.flags & GIT_REVSPEC_RANGE) || !from || !to || !peeledCommit(from.get(), &hidden)
        || !peeledCommit(to.get(), &pushed)) {
        loglibgitError("collectOidsFor(): failed to push_range", GIT_EINVALIDSPEC);
        return false;
    }
    walk->hide(hidden);
    walk->push(pushed);
    return true;
}

// A branch is merged when its tip is in the history of `to` (limited to what is not in `from` when
// `from` is given). The targets themselves and stable branches are left out. With remotes empty,
// local branches are checked; otherwise only the remote branches that those remotes' fetch
// refspecs produce.
void Git::mergedBranches(const QByteArray& from, const QByteArray& to, QList<QByteArray>* out,
                         const QSet<QByteArray>& remotes)
{
    cancelMerged = false;
    if (!libGitInitIfNeeded())
        return;
    git_repository* repository = d->repository.get();

    // Keeps every commit the walk reaches, so each branch tip is looked up in constant time.
    OidSet merged;
    {
        SubtractedWalk walk(repository);
        if (!from.isEmpty()) {
            if (!pushRange(repository, &walk, from + ".." + to))
                return;
        } else if (!pushDwim(repository, &walk, to)) {
            qCritical("collectOidsFor(): failed to push_dwim");
            return;
        }
        size_t count = 0;
        bool cancelled = false;
        // The callback answers true, and so stops the walk, only on every 4096th commit (4096,
        // 8192, …) and only when cancelMerged is set then.
        const int error = walk.run([&merged](const git_oid& oid) { merged.insert(oid); },
                                   [this, &count, &cancelled]() {
                                       // Poll the flag only now and then: it is shared.
                                       return (++count & 0xfff) == 0 && (cancelled = cancelMerged);
                                   });
        if (error < 0) {
            loglibgitError("collectOidsFor(): failed to initialize revwalk", error);
            return;
        }
        // An incomplete set would call unmerged branches merged: give nothing instead.
        if (cancelled)
            return;
    }

    // The tracking branch of `to` is worked out only for remote branches; it is skipped below like
    // `to` itself.
    QByteArray upstream;
    if (!remotes.isEmpty())
        upstream = localTrackingBranch(to);

    git_branch_iterator* raw = nullptr;
    int error = git_branch_iterator_new(&raw, repository,
                                        remotes.isEmpty() ? GIT_BRANCH_LOCAL : GIT_BRANCH_REMOTE);
    if (error < 0) {
        loglibgitError("Git::mergedBranches(): failed to read branches", error);
        return;
    }
    const LibGit2::BranchIterator iterator(raw);
    std::unique_ptr<StableBranchMatcher> stable;
    // The fetch refspecs of the remotes asked for tell which remote a branch belongs to.
    std::vector<LibGit2::Refspec> remoteSpecs;
    // A remote whose refspecs cannot be read, or a refspec that does not parse, is logged and
    // skipped. Should none parse, remoteSpecs stays empty and every remote branch is passed over.
    for (const QByteArray& remote : remotes) {
        QList<QByteArray> specs;
        if ((error = readFetchRefspecs(d->config.get(), remote, &specs)) < 0) {
            loglibgitError("Git:mergedBranches(): failed to get remote name", error);
            continue;
        }
        for (const QByteArray& text : qAsConst(specs)) {
            git_refspec* spec = nullptr;
            if ((error = git_refspec_parse(&spec, text.constData(), 1)) < 0)
                loglibgitError("Git:mergedBranches(): failed to get remote name", error);
            else
                remoteSpecs.emplace_back(spec);
        }
    }
    git_reference* branchRaw = nullptr;
    git_branch_t kind;
    while (!cancelMerged && git_branch_next(&branchRaw, &kind, iterator.get()) == 0) {
        const LibGit2::Reference branch(branchRaw);
        if (git_reference_type(branch.get()) == GIT_REFERENCE_SYMBOLIC)
            continue;
        const QByteArray fullName(git_reference_name(branch.get()));
        if (!remotes.isEmpty()) {
            const auto belongs = [&fullName](const LibGit2::Refspec& spec) {
                return git_refspec_dst_matches(spec.get(), fullName.constData()) != 0;
            };
            if (std::none_of(remoteSpecs.begin(), remoteSpecs.end(), belongs))
                continue;
        }
        git_reference* resolvedRaw = nullptr;
        error = git_reference_resolve(&resolvedRaw, branch.get());
        if (error < 0) {
            loglibgitError("Git::mergedBranches(): failed to resolve branch", error);
            continue;
        }
        const LibGit2::Reference resolved(resolvedRaw);
        const char* nameRaw = nullptr;
        git_branch_name(&nameRaw, branch.get());
        const QByteArray name(nameRaw ? nameRaw : "");
        // A branch can be named by its short or its full name, so both are compared with `to` and
        // with its upstream.
        if (name == to || fullName == to
            || (!upstream.isEmpty() && (name == upstream || fullName == upstream)))
            continue;
        // The tip must be one of the commits the walk collected; any other branch is not merged.
        if (!merged.count(*git_reference_target(resolved.get())))
            continue;
        // Built only for the first merged branch, so a run that finds none reads no stable rules.
        // The repository configuration stands in when there is no workflow configuration.
        if (!stable)
            stable.reset(new StableBranchMatcher(this, d->workflowConfig ? d->workflowConfig.get()
                                                                         : d->config.get()));
        if (!stable->matches(name))
            out->append(name);
    }
}

// Gives full reference names, at most one per tip commit. An empty filter accepts every branch.
void Git::branches(QStringList* out, std::function<bool(const QString&)> filter,
                   BranchType type) const
{
    if (!libGitInitIfNeeded())
        return;
    GitPrivate::BranchMap map;
    // An empty base never equals a tip's hexadecimal id, so no branch is left out for its tip.
    if (!d->buildBranchMap(&map, type, QByteArray(), nullptr))
        return;
    // The first branch of each tip that passes the filter: a tip shared by a branch the
    // filter rejects must not hide one it accepts.
    for (const QList<OpenBranch>& list : qAsConst(map)) {
        for (const OpenBranch& branch : list) {
            const QString fullName = QString::fromUtf8(branch.fullName);
            if (!filter || filter(fullName)) {
                out->append(fullName);
                break;
            }
        }
    }
}

bool Git::commitIsOnStableRemote(const QByteArray& ref) const
{
    if (!libGitInitIfNeeded())
        return false;
    QStringList stable;
    // Without a workflow configuration, no branch is hidden.
    if (d->workflowConfig) {
        const StableBranchMatcher matcher(this, d->workflowConfig.get());
        // Stable patterns given as regular expressions match the short remote-tracking names.
        branches(
            &stable,
            [&matcher](const QString& fullName) {
                // The matcher is given the name without "refs/remotes/", such as "origin/main",
                // while the list keeps the full names that git_revwalk_hide_ref takes.
                return matcher.matches(fullName.mid(int(qstrlen("refs/remotes/"))).toUtf8());
            },
            BranchRemote);
    }

    git_revwalk* raw = nullptr;
    int error = git_revwalk_new(&raw, d->repository.get());
    if (error < 0) {
        loglibgitError("Git::commitIsOnStableRemote(): failed to init walk", error);
        return false;
    }
    const LibGit2::RevWalk walk(raw);
    // Each stable remote branch is hidden. A branch that cannot be hidden is logged and the rest
    // still count.
    for (const QString& branch : qAsConst(stable)) {
        error = git_revwalk_hide_ref(walk.get(), branch.toUtf8().constData());
        if (error < 0)
            loglibgitError(QStringLiteral("Git::commitIsOnStableRemote(): failed to hide ref: '%1'")
                               .arg(branch)
                               .toUtf8(),
                           error);
    }
    error = git_revwalk_push_ref(walk.get(), ref.constData());
    if (error < 0) {
        loglibgitError(QStringLiteral("Git::commitIsOnStableRemote(): failed to push ref: '%1' aborting")
                           .arg(QString::fromUtf8(ref))
                           .toUtf8(),
                       error);
        return true;
    }
    git_oid oid;
    // When the walk yields nothing, every commit reachable from ref is also reachable from a
    // stable remote branch, and the answer is true.
    return git_revwalk_next(&oid, walk.get()) != 0;
}

// Walks what push reaches and no entry of hide reaches, filling both order (in the walk's order)
// and set. Ids are kept as the GIT_OID_RAWSZ raw bytes, not hexadecimal.
bool GitPrivate::buildCommitSet(const QStringList& hide, const QString& push,
                                QList<QByteArray>* order, QSet<QByteArray>* set) const
{
    git_revwalk* raw = nullptr;
    int error = git_revwalk_new(&raw, repository.get());
    if (error < 0) {
        loglibgitError("Git::buildCommitSet(): failed to init walk", error);
        return false;
    }
    const LibGit2::RevWalk walk(raw);
    git_oid oid;
    for (const QString& upstream : hide) {
        if (upstream.isEmpty())
            continue;
        // When revisionId() fails, error still holds the last libgit2 result, which is not
        // negative, so GIT_ENOTFOUND is logged instead. Any one bad entry ends the whole build
        // with false.
        if (!revisionId(repository.get(), upstream, &oid)
            || (error = git_revwalk_hide(walk.get(), &oid)) < 0) {
            loglibgitError(QStringLiteral("Git::buildCommitSet(): failed to hide ref: '%1' aborting")
                               .arg(upstream)
                               .toUtf8(),
                           error < 0 ? error : GIT_ENOTFOUND);
            return false;
        }
    }
    if (!push.isEmpty()) {
        if (!revisionId(repository.get(), push, &oid)
            || (error = git_revwalk_push(walk.get(), &oid)) < 0) {
            loglibgitError(QStringLiteral("Git::buildCommitSet(): failed to push ref: '%1' aborting")
                               .arg(push)
                               .toUtf8(),
                           error < 0 ? error : GIT_ENOTFOUND);
            return false;
        }
    }
    // With an empty push nothing is pushed, so the walk yields nothing and order and set stay
    // empty.
    while (git_revwalk_next(&oid, walk.get()) == 0) {
        const QByteArray id(reinterpret_cast<const char*>(oid.id), GIT_OID_RAWSZ);
        order->append(id);
        set->insert(id);
    }
    return true;
}

// A base is a parent outside the branch's own commits, where the branch leaves upstream history.
// For example, upstream at U and branch commits A (parent U) and B (parent A) give the set {A, B},
// and only U is appended.
void Git::basesForUpstreams(const QStringList& upstreams, const QString& branch,
                            QStringList* bases) const
{
    if (!libGitInitIfNeeded())
        return;
    QList<QByteArray> order;
    QSet<QByteArray> set;
    if (!d->buildCommitSet(upstreams, branch, &order, &set))
        return;
    for (const QByteArray& id : qAsConst(order)) {
        git_oid oid;
        git_oid_fromraw(&oid, reinterpret_cast<const unsigned char*>(id.constData()));
        git_commit* raw = nullptr;
        // A failed lookup ends the method, leaving in bases whatever earlier commits already
        // added.
        if (git_commit_lookup(&raw, d->repository.get(), &oid) < 0) {
            qCritical("Git::basesForUpstreams(): failed to lookup commit for oid: %s",
                      oid2Hex(&oid).constData());
            return;
        }
        const LibGit2::Commit commit(raw);
        const unsigned int count = git_commit_parentcount(commit.get());
        for (unsigned int i = 0; i < count; ++i) {
            const git_oid* parent = git_commit_parent_id(commit.get(), i);
            const QByteArray parentId(reinterpret_cast<const char*>(parent->id), GIT_OID_RAWSZ);
            if (!set.contains(parentId))
                bases->append(QString::fromLatin1(oid2Hex(parent)));
        }
    }
}

void Git::cancelOpenBranch()
{
    // Read by a running openBranches() through its cancel pointer. That run clears the flag at its
    // start, so this only acts while the run is under way.
    cancelOpen = true;
}

void Git::cancelMergedBranch()
{
    // Read by a running mergedBranches(): during its walk on every 4096th commit, and then before
    // each branch. mergedBranches() also clears it at its start.
    cancelMerged = true;
}
