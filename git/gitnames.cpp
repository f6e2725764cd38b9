// Names from a repository as arguments of git: a branch called "-f" must reach git as that
// branch, never as an option, and "-", "@" or "HEAD" never as the commit git reads them as.

#include "git.h"
#include "git_p.h"

#include <QtDebug>

#include <cstring>

namespace {

const char* const kindWords[] = {"branch", "tag", "remote"};

// Whether git's reference syntax allows `name` (a full name, refs/...): the rules of
// `git check-ref-format`.
bool validReferenceName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/') || name.endsWith('/') || name.endsWith('.')
        || name.contains("//") || name.contains("..") || name.contains("@{"))
        return false;
    for (const char c : name) {
        const uchar byte = uchar(c);
        if (byte < 0x20 || byte == 0x7f || std::strchr(" ~^:?*[\\", c))
            return false;
    }
    for (const QByteArray& component : name.split('/')) {
        if (component.startsWith('.') || component.endsWith(".lock"))
            return false;
    }
    return true;
}

// A name of the form git keeps for its own references beside HEAD (FETCH_HEAD, ORIG_HEAD):
// only capitals and underscores. Git looks such a name up in its own folder first.
bool pseudoReferenceSyntax(const QByteArray& name)
{
    for (const char c : name) {
        if (!(c >= 'A' && c <= 'Z') && c != '_')
            return false;
    }
    return !name.isEmpty();
}

// Git reads the short name as given, not as an option, "the branch before" ("-"), HEAD ("@")
// or a reference of its own.
bool plainShortName(const QByteArray& name)
{
    return !name.isEmpty() && !name.startsWith('-') && name != "@" && !pseudoReferenceSyntax(name);
}

QByteArray shortReferenceName(const QByteArray& fullName)
{
    for (const char* prefix : {"refs/heads/", "refs/tags/", "refs/remotes/"}) {
        if (fullName.startsWith(prefix))
            return fullName.mid(int(qstrlen(prefix)));
    }
    return fullName;
}

bool isHexId(const QByteArray& name)
{
    if (name.size() < 4 || name.size() > 40)
        return false;
    for (const char c : name) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

QString Git::nameRefusal(const QByteArray& name, NameKind kind)
{
    const QString what = QString::fromLatin1(kindWords[kind]);
    const QString shown = QString::fromUtf8(name);
    if (name.trimmed().isEmpty())
        return QStringLiteral("Please enter a %1 name.").arg(what);
    if (name.startsWith('-')) {
        return QStringLiteral("'%1' cannot be a %2 name: git would take a name that starts with "
                              "'-' for an option.")
            .arg(shown, what);
    }
    if (name == "@" || name == "HEAD") {
        return QStringLiteral("'%1' cannot be a %2 name: git reads it as the current commit.")
            .arg(shown, what);
    }
    if (pseudoReferenceSyntax(name) && name.endsWith("HEAD")) {
        return QStringLiteral("'%1' cannot be a %2 name: git has a reference of its own by that "
                              "name.")
            .arg(shown, what);
    }
    const QByteArray full = kind == RemoteName ? "refs/remotes/" + name + "/branch"
                            : kind == TagName  ? "refs/tags/" + name
                                               : "refs/heads/" + name;
    if (!validReferenceName(full)) {
        return QStringLiteral("'%1' is not a valid %2 name for git: it must not contain blanks or "
                              "any of ~ ^ : ? * [ \\, nor '..' or '@{', nor begin or end with '.' "
                              "or '/'.")
            .arg(shown, what);
    }
    return QString();
}

QByteArray Git::refArgument(const QByteArray& fullName) const
{
    const QByteArray shortName = shortReferenceName(fullName);
    if (shortName == fullName || !plainShortName(shortName) || !libGitInitIfNeeded())
        return fullName;
    // Git's own order of lookup: a tag or a reference of git's folder of the same name wins.
    git_reference* raw = nullptr;
    if (git_reference_dwim(&raw, d->repository.get(), shortName.constData()) < 0)
        return fullName;
    const LibGit2::Reference found(raw);
    return fullName == git_reference_name(found.get()) ? shortName : fullName;
}

bool Git::referenceExists(const QByteArray& fullName) const
{
    if (!libGitInitIfNeeded())
        return false;
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, d->repository.get(), fullName.constData()) < 0)
        return false;
    git_reference_free(raw);
    return true;
}

QByteArray Git::branchRef(const QByteArray& name) const
{
    if (name.startsWith("refs/"))
        return referenceExists(name) ? name : QByteArray();
    for (const char* prefix : {"refs/heads/", "refs/remotes/"}) {
        const QByteArray full = prefix + name;
        if (referenceExists(full))
            return full;
    }
    return QByteArray();
}

QByteArray Git::revisionArgument(const QByteArray& name) const
{
    // A full name is unmistakable as it stands.
    if (name.startsWith("refs/"))
        return referenceExists(name) ? name : QByteArray();
    QByteArray full = branchRef(name);
    if (full.isEmpty() && referenceExists("refs/tags/" + name))
        full = "refs/tags/" + name;
    if (!full.isEmpty())
        return refArgument(full);
    // A commit id, as the history shows it, or an expression such as HEAD~1, which git resolves
    // (or refuses) itself; never something git takes for an option.
    if (isHexId(name) || (!name.isEmpty() && !name.startsWith('-')))
        return name;
    return QByteArray();
}

bool Git::remoteBranchOf(const QByteArray& trackingRef, QByteArray* remote,
                         QByteArray* remoteRef) const
{
    if (!trackingRef.startsWith("refs/remotes/") || !libGitInitIfNeeded())
        return false;
    QSet<QByteArray> remotes;
    getRemoteNames(&remotes);
    for (const QByteArray& candidate : qAsConst(remotes)) {
        QList<QByteArray> specs;
        if (readFetchRefspecs(d->config.get(), candidate, &specs) < 0)
            continue;
        for (const QByteArray& text : qAsConst(specs)) {
            git_refspec* raw = nullptr;
            if (git_refspec_parse(&raw, text.constData(), 1) < 0)
                continue;
            const LibGit2::Refspec spec(raw);
            if (!git_refspec_dst_matches(spec.get(), trackingRef.constData()))
                continue;
            LibGit2::Buf source;
            if (git_refspec_rtransform(source.get(), spec.get(), trackingRef.constData()) < 0)
                continue;
            *remote = candidate;
            *remoteRef = QByteArray(source.data(), int(source.size()));
            return remoteRef->startsWith("refs/heads/");
        }
    }
    return false;
}

bool Git::branchCheckedOut(const QByteArray& fullName) const
{
    if (!libGitInitIfNeeded())
        return false;
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, d->repository.get(), fullName.constData()) < 0)
        return false;
    const LibGit2::Reference branch(raw);
    // In any work tree of the repository, this one included.
    return git_branch_is_checked_out(branch.get()) == 1;
}
