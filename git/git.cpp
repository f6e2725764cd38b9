/*
 * Wraps one repository in two ways. Queries are answered in-process through libgit2, whose
 * repository and config handles libGitInitIfNeeded() opens once and keeps in the private d object.
 * Changes run the git program through GitExecutor and PlainGitReader, either blocking (runSync) or
 * started with a callback or the finishedCommand signal. Everything the runs print is emitted as
 * output and also collected in allOutputText, while errorMessage holds the reason for the last
 * failure. Further helpers parse and unquote command texts, split commit messages and clone
 * addresses, and build pathspecs so that file names which are not valid UTF-8 still reach git.
 */
#include "git.h"

#include "credentialfilter.h"
#include "git_p.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "plaingitreader.h"
#include "rawfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

#include <git2/deprecated.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

// A null environment falls back to EmptyEnvironment::instance(), so every run has an environment
// to hand to GitExecutor. The repository is not opened here; the first query does that through
// libGitInitIfNeeded().
Git::Git(const GitEnvironment* environment, const QByteArray& path, QObject* parent)
    : QObject(parent)
    , d(new GitPrivate(this))
    , environment(environment ? environment : EmptyEnvironment::instance())
    , path(path)
{
    // Every text emitted as output, by this object or by the runs it starts, is also appended to
    // allOutputText through this connection.
    connect(this, &Git::output, this, &Git::appendOutputText);
}

Git::~Git()
{
    releaseAsyncRuns();
}

void Git::appendOutputText(const QString& text)
{
    // Stored as UTF-8 bytes, appended in the order the output signals arrive.
    allOutputText += text.toUtf8();
}

// Runs git without waiting: the call returns at once and finishedCommand reports later, true only
// for exit code 0. The echoed command line has credentials redacted, and the same redacted text
// appears in the error message and the log.
void Git::startCommand(const QStringList& arguments)
{
    const QString commandLine = CredentialFilter::redact(arguments.join(QLatin1Char(' ')));
    emit output(QStringLiteral("git ") + commandLine + QLatin1Char('\n'));

    // Reader and executor are on the heap because they must outlive this call; the finished
    // handler or the start-failure branch below releases both with deleteLater().
    auto reader = new PlainGitReader;
    auto executor = new GitExecutor(environment, arguments, reader);
    connect(reader, &PlainGitReader::newAllOutput, this,
            [this](const QByteArray& chunk) { emit output(QString::fromUtf8(chunk)); });
    connect(reader, qOverload<int>(&PlainGitReader::finished), this,
            [this, reader, executor, commandLine](int exitCode) {
                // On a non-zero exit the reader's error text goes only to the log; errorMessage
                // gets a generic text naming the redacted command.
                if (exitCode != 0) {
                    qInfo("Git::onFinishedCommand(%i): '%s' failed: %s", exitCode,
                          qUtf8Printable(commandLine), reader->error.constData());
                    errorMessage = QStringLiteral("Failed to run '%1'").arg(commandLine).toUtf8();
                }
                reader->deleteLater();
                executor->deleteLater();
                emit finishedCommand(exitCode == 0);
            });

    // When git does not start, finishedCommand(false) is emitted before startCommand returns, so
    // only receivers connected beforehand see it.
    if (!executor->start(QString::fromUtf8(path))) {
        errorMessage = QStringLiteral("failed to start git %1").arg(commandLine).toUtf8();
        qCritical("Git::startCommand(): failed to start '%s'", qUtf8Printable(commandLine));
        reader->deleteLater();
        executor->deleteLater();
        emit finishedCommand(false);
    }
}

// With echo set, the text 'git <arguments>' is shown and the output streamed; runSync redacts
// credentials from it. The repository's own environment is used.
QByteArray Git::runOutSync(const char* name, const QStringList& arguments, bool echo, bool* ok,
                           const QByteArray& input) const
{
    return runSync(name, arguments,
                   echo ? QStringLiteral("git ") + arguments.join(QLatin1Char(' ')) : QString(), ok,
                   input, environment);
}

QByteArray Git::runSync(const char* name, const QStringList& arguments, const QString& echo,
                        bool* ok, const QByteArray& input, const GitEnvironment* runEnvironment) const
{
    // errorMessage and *ok are reset first, so after the call they describe this run only.
    errorMessage.clear();
    if (ok)
        *ok = false;

    // The reader and the executor below can live on the stack because waitForFinished() blocks
    // until git has ended.
    PlainGitReader reader;
    // Output is streamed to the output signal only for echoed runs; otherwise it is just returned.
    if (!echo.isEmpty()) {
        emit output(CredentialFilter::redact(echo) + QLatin1Char('\n'));
        connect(&reader, &PlainGitReader::newAllOutput, this,
                [this](const QByteArray& chunk) { emit output(QString::fromUtf8(chunk)); });
    }
    GitExecutor executor(runEnvironment, arguments, &reader);

    if (!executor.start(QString::fromUtf8(path))) {
        errorMessage = "failed to start git " + arguments.value(0).toUtf8();
        qCritical("Git::%s(): failed to start 'git %s'", name,
                  qUtf8Printable(arguments.join(QLatin1Char(' '))));
        return QByteArray();
    }
    // Input such as a patch or a NUL-separated list of paths goes to git's standard input, which
    // is then closed so that git sees its end.
    if (!input.isEmpty())
        executor.writeAndClose(input);

    // On failure the result is empty, *ok stays false and git's error output becomes errorMessage.
    if (!executor.waitForFinished()) {
        // The process may have ended before its last output was read by the event loop.
        reader.readError();
        errorMessage = reader.error;
        qInfo("Git::%s(), error: %s", name, reader.error.constData());
        return QByteArray();
    }

    reader.readOutput();
    QByteArray result = reader.output;
    // One trailing line end is dropped, LF first and then CR: 'abc' followed by CR LF gives 'abc',
    // while 'abc' followed by two LFs keeps one of them.
    if (result.endsWith('\n'))
        result.chop(1);
    if (result.endsWith('\r'))
        result.chop(1);
    if (ok)
        *ok = true;
    return result;
}

// Splits a command line into words by sh quoting rules, without any expansion. Single quotes keep
// everything literal and mark the word singleQuoted, double quotes keep spaces, and a backslash
// outside single quotes escapes the next character. Words are appended to parts. Returns false
// when the line ends inside quotes or after a lone backslash, though the words found so far are
// still appended. Example: a "b c" 'd' gives a, b c and d, with the last one marked.
bool Git::parseCommand(const QString& commandLine, QList<CommandPart>* parts)
{
    bool escape = false;
    bool inDoubleQuotes = false;
    bool inSingleQuotes = false;
    CommandPart word;

    for (const QChar c : commandLine) {
        // As in sh: inside double quotes a backslash escapes only $, `, " and itself.
        if (escape && inDoubleQuotes && c != QLatin1Char('$') && c != QLatin1Char('`')
            && c != QLatin1Char('"') && c != QLatin1Char('\\'))
            word.text += QLatin1Char('\\');
        // By now the check above has already restored a literal backslash; the switch still sees
        // the escaped character and clears escape. Inside double quotes a backslash before n thus
        // gives a backslash and n, while a backslash before a double quote gives just the quote.
        switch (c.unicode()) {
        case ' ':
            // An escaped or quoted space joins the word; an unquoted one ends it.
            if (escape || inDoubleQuotes || inSingleQuotes) {
                word.text += c;
                escape = false;
            } else {
                parts->append(word);
                word = CommandPart();
            }
            break;
        case '"':
            if (escape) {
                word.text += c;
                escape = false;
            } else if (inSingleQuotes) {
                word.text += c;
            } else {
                // Quote characters are not kept; they only switch the mode.
                inDoubleQuotes = !inDoubleQuotes;
            }
            break;
        case '\'':
            if (escape) {
                word.text += c;
                escape = false;
            } else if (inDoubleQuotes) {
                word.text += c;
            } else if (inSingleQuotes) {
                inSingleQuotes = false;
            } else {
                inSingleQuotes = true;
                // The flag stays set for the whole word even when only part of it was quoted:
                // a'b'c gives the word abc, marked singleQuoted.
                word.singleQuoted = true;
            }
            break;
        case '\\':
            if (inSingleQuotes) {
                word.text += c; // nothing is special inside single quotes
            } else if (escape) {
                word.text += c;
                escape = false;
            } else {
                // The backslash itself is dropped here; the check at the top of the loop adds it
                // back when double quotes make it literal.
                escape = true;
            }
            break;
        default:
            word.text += c;
            escape = false;
        }
    }
    // An empty last word is not appended, so a line ending in a space adds no empty last part.
    if (!word.text.isEmpty())
        parts->append(word);
    return !escape && !inDoubleQuotes && !inSingleQuotes;
}

// Gives a phrase in the -ing form for messages; a value outside the listed cases gives an empty
// string.
QString Git::operationName(GitOperation operation)
{
    switch (operation) {
    case OperationNone:
        return QStringLiteral("doing nothing");
    case OperationRebase:
        return QStringLiteral("rebasing");
    case OperationApplyMailbox:
        return QStringLiteral("applying a mailbox");
    case OperationApplyMailboxOrRebase:
        return QStringLiteral("applying a mailbox or rebasing");
    case OperationBisect:
        return QStringLiteral("bisecting");
    case OperationMerge:
        return QStringLiteral("merging");
    case OperationCherryPick:
        return QStringLiteral("cherry picking");
    case OperationRevert:
        return QStringLiteral("reverting");
    }
    return QString();
}

// True only for OperationRebase and OperationApplyMailboxOrRebase; every other operation,
// OperationApplyMailbox included, gives false.
bool Git::isDetachedHeadCommitSafeOperation(GitOperation operation)
{
    return operation == OperationRebase || operation == OperationApplyMailboxOrRebase;
}

// ---------------------------------------------------------------------------------------------
// libgit2 helpers

void loglibgitError(const char* context, int code)
{
    // git_error_last() may return null when libgit2 recorded no error; then class 0 and an empty
    // message are logged.
    const git_error* error = git_error_last();
    qCritical("%s, libgit error: %d/%d: %s", context, code, error ? error->klass : 0,
              error && error->message ? error->message : "");
}

void loglibgitError(const QByteArray& context, int code)
{
    loglibgitError(context.constData(), code);
}

// out is resized to GIT_OID_HEXSZ first because git_oid_fmt writes exactly that many characters
// and adds no terminating NUL.
void oid2ByteArrayHex(const git_oid* oid, QByteArray* out)
{
    out->resize(GIT_OID_HEXSZ);
    git_oid_fmt(out->data(), oid);
}

QByteArray oid2Hex(const git_oid* oid)
{
    QByteArray hex;
    oid2ByteArrayHex(oid, &hex);
    return hex;
}

// Expands a short name the way git does, for example main to refs/heads/main, and returns the full
// reference name. The result is empty, with the failure logged, when nothing matches.
QByteArray dwimFullName(git_repository* repository, const QByteArray& name)
{
    git_reference* raw = nullptr;
    if (git_reference_dwim(&raw, repository, name.constData()) < 0) {
        qCritical("%s", qUtf8Printable(
                            QStringLiteral("Git:dwimFullName(): failed to find: '%1' aborting")
                                .arg(QString::fromUtf8(name))));
        return QByteArray();
    }
    const LibGit2::Reference ref(raw);
    // git_reference_name points into memory owned by the reference, so it is copied into the
    // QByteArray while ref is still alive.
    return QByteArray(git_reference_name(ref.get()));
}

// True only for a set, non-empty string. A missing key, a read error (which is logged) and an
// empty value all count as absent.
bool haveValue(git_config* config, const char* key)
{
    LibGit2::Buf value;
    const int error = git_config_get_string_buf(value.get(), config, key);
    if (error == GIT_ENOTFOUND)
        return false;
    if (error < 0) {
        loglibgitError(QStringLiteral("Git::haveValue(): %1").arg(QString::fromUtf8(key)).toUtf8(),
                       error);
        return false;
    }
    return value.size() > 0;
}

// Relative names such as rebase-apply/rebasing are resolved against dir, while an absolute name is
// returned as it is.
static QString joinedPath(const QByteArray& dir, const char* name)
{
    return QDir(QString::fromUtf8(dir)).absoluteFilePath(QString::fromUtf8(name));
}

bool isDir(const QByteArray& dir, const char* name)
{
    return QFileInfo(joinedPath(dir, name)).isDir();
}

bool isFile(const QByteArray& dir, const char* name)
{
    return QFileInfo(joinedPath(dir, name)).isFile();
}

// True when older is an ancestor of newer, which holds when older is one of their merge bases.
// Equal ids give sameCounts, so each caller decides whether standing still counts as a
// fast-forward. Unrelated histories (GIT_ENOTFOUND) and errors give false.
bool isFastForward(git_repository* repository, const git_oid* newer, const git_oid* older,
                   bool sameCounts)
{
    if (git_oid_equal(newer, older))
        return sameCounts;
    LibGit2::OidArray bases;
    const int error = git_merge_bases(bases.get(), repository, older, newer);
    if (error == GIT_ENOTFOUND)
        return false;
    if (error < 0) {
        loglibgitError("::isFastForward(): failed to find merge bases", error);
        return false;
    }
    // Several merge bases are possible in criss-cross histories; older only needs to be one of
    // them.
    for (size_t i = 0; i < bases.count(); ++i) {
        if (git_oid_equal(&bases.at(i), older))
            return true;
    }
    return false;
}

// Sets the flag through the payload and returns non-zero, which makes git_stash_foreach stop after
// the first entry.
static int hasOneStash(size_t, const char*, const git_oid*, void* found)
{
    *static_cast<bool*>(found) = true;
    return 1; // one is enough
}

// "remote.<name>.url" -> <name>; names with dots in them cannot be told apart from the key's
// own dots, so they are left out.
int collectRemote(const git_config_entry* entry, void* set)
{
    const QByteArray key(entry->name);
    if (key.startsWith("remote.") && key.endsWith(".url")) {
        const QList<QByteArray> parts = key.split('.');
        // Example: remote.origin.url splits into three parts and gives origin, while
        // remote.my.fork.url gives four parts and is skipped.
        if (parts.size() == 3)
            static_cast<QSet<QByteArray>*>(set)->insert(parts.at(1));
    }
    // Returning 0 keeps git_config_foreach going through every entry.
    return 0;
}

// Takes a full reference name such as HEAD or refs/heads/main and follows symbolic references to
// an id, logging contextMissing on failure. Short names are not expanded here, unlike in the dwim
// look-ups.
static bool resolveToOid(git_repository* repository, const QByteArray& name, git_oid* oid,
                         const char* contextMissing)
{
    const int error = git_reference_name_to_id(oid, repository, name.constData());
    if (error < 0) {
        loglibgitError(contextMissing, error);
        return false;
    }
    return true;
}

// Accepts only a full-length hex id. git_oid_fromstrn alone would take a prefix, so a shorter
// string is caught by the size check and logged as GIT_EINVALID.
static bool hexToOid(const QByteArray& hex, git_oid* oid, const char* context)
{
    const int error = git_oid_fromstrn(oid, hex.constData(), size_t(hex.size()));
    if (error < 0 || hex.size() != GIT_OID_HEXSZ) {
        loglibgitError(context, error < 0 ? error : GIT_EINVALID);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Opening the repository

// A repository that libgit2 finds but cannot read (an object format or another extension it
// does not know) is not valid either: every query would fail on it.
bool Git::isValid() const
{
    if (path.isEmpty())
        return false;
    // Once libGitInitIfNeeded() has opened the repository, the answer comes from that cached
    // handle.
    if (d->repository)
        return true;
    git_repository* raw = nullptr;
    // NO_SEARCH tries only path itself and never a parent folder, so a folder inside a work tree
    // is not valid.
    const int error =
        git_repository_open_ext(&raw, path.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    // The handle is only tested and then given to the wrapper, not kept in d; queries open their
    // own through libGitInitIfNeeded().
    const LibGit2::Repository repository(raw);
    return error == 0;
}

// The object format named by the repository's configuration ("sha1" when it names none); empty
// when the configuration cannot be found. libgit2 refuses to open a repository in another
// format, so its administrative folder is found by its layout alone.
static QByteArray repositoryObjectFormat(const QByteArray& path)
{
    const QString absolute = QFileInfo(QString::fromUtf8(path)).absoluteFilePath();
    // The search stops at the parent: a folder inside a work tree is not a repository here.
    const QByteArray ceiling = QFileInfo(absolute).absolutePath().toUtf8();
    LibGit2::Buf gitDir;
    // The 0 keeps discovery from crossing into another filesystem, and the ceiling stops it above
    // path.
    if (git_repository_discover(gitDir.get(), path.constData(), 0, ceiling.constData()) < 0)
        return QByteArray();
    // A linked work tree keeps its configuration in the common folder.
    QString commonDir = QString::fromUtf8(gitDir.data());
    QFile commonFile(commonDir + QStringLiteral("commondir"));
    if (commonFile.open(QIODevice::ReadOnly)) {
        const QString common = QString::fromUtf8(commonFile.readAll().trimmed());
        // The commondir file holds a path that is relative to the gitdir unless it is absolute,
        // such as ../.. for a linked work tree; the trailing slash lets config be appended
        // directly.
        commonDir = QDir(commonDir).absoluteFilePath(common) + QLatin1Char('/');
    }
    git_config* raw = nullptr;
    // The file is read on its own, without the global or system levels, so only a setting made in
    // the repository itself counts.
    if (git_config_open_ondisk(&raw, (commonDir + QStringLiteral("config")).toUtf8().constData())
        < 0)
        return QByteArray();
    const LibGit2::Config config(raw);
    LibGit2::Buf format;
    const int error = git_config_get_string_buf(format.get(), config.get(), "extensions.objectformat");
    if (error == GIT_ENOTFOUND)
        return "sha1";
    if (error < 0)
        return QByteArray();
    // Lowercased, so that SHA256 written in the file compares equal to sha256 in
    // openFailureText().
    return QByteArray(format.data(), int(format.size())).toLower();
}

// Only path/.git is examined. When it cannot be stat'ed, for example because it does not exist,
// the answer is false; otherwise its owner is compared with the process's effective user id.
static bool ownedByAnotherUser(const QByteArray& path)
{
    struct stat info = {};
    const QByteArray gitDir = path + "/.git";
    if (::stat(gitDir.constData(), &info) != 0)
        return false;
    return info.st_uid != ::geteuid();
}

// Why libgit2 refused to open `path` with `error`, found without opening it again: libgit2 1.5
// loses a little memory with every repository it refuses.
static QString openFailureText(const QByteArray& path, int error)
{
    // libgit2 1.5 answers a repository of another user with the failed look-up of
    // "safe.directory" (not found), not with why it refused; git itself refuses it as well.
    if (error == GIT_EOWNER || ownedByAnotherUser(path))
        return QStringLiteral("'%1' belongs to another user, and git does not work in a "
                              "repository of another user unless you trust it: git config "
                              "--global --add safe.directory '%1'")
            .arg(QString::fromUtf8(path));
    // The last libgit2 message is taken before repositoryObjectFormat() makes libgit2 calls of its
    // own, which could replace it.
    const git_error* last = git_error_last();
    const QString reason = QString::fromUtf8(last && last->message ? last->message : "");
    if (error == GIT_ENOTFOUND)
        return QStringLiteral("'%1' is not a git repository").arg(QString::fromUtf8(path));
    // The configuration is read only for the remaining failures, to tell an unsupported object
    // format from other damage.
    const QByteArray format = repositoryObjectFormat(path);
    if (format == "sha256")
        return QStringLiteral("this repository uses the SHA-256 object format, which is not "
                              "supported yet");
    if (!format.isEmpty() && format != "sha1")
        return QStringLiteral("this repository uses the object format '%1', which is not "
                              "supported")
            .arg(QString::fromUtf8(format));
    return QStringLiteral("this repository cannot be read: %1").arg(reason);
}

// Empty when the repository opens. It tries a fresh open each time rather than relying on
// errorMessage, so it works before any query has run.
QString Git::openErrorText() const
{
    if (path.isEmpty())
        return QStringLiteral("no repository path was given");
    if (d->repository)
        return QString();
    git_repository* raw = nullptr;
    const int error =
        git_repository_open_ext(&raw, path.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    const LibGit2::Repository repository(raw);
    if (error == 0)
        return QString();
    return openFailureText(path, error);
}

// Opens the repository and its configuration once and keeps both in d, after which calls return at
// once. Every query calls this first and gives its neutral answer when it fails. Nothing is stored
// on failure, so the next call tries again.
bool Git::libGitInitIfNeeded() const
{
    if (path.isEmpty())
        return false;
    if (d->repository && d->config)
        return true;

    git_repository* repository = nullptr;
    int error = git_repository_open(&repository, path.constData());
    if (error < 0) {
        loglibgitError("Git::libGitInitIfNeeded(): open repository", error);
        // Every query gives its neutral answer now; the reason stays readable for the caller.
        errorMessage = openFailureText(path, error).toUtf8();
        return false;
    }
    // The wrapper holds the repository until the config has been read; only then does it move into
    // d, so a failed config read leaves d as it was.
    LibGit2::Repository ownedRepository(repository);

    git_config* config = nullptr;
    error = git_repository_config(&config, repository);
    if (error < 0) {
        loglibgitError("Git::libGitInitIfNeeded(): get repository config", error);
        return false;
    }
    d->repository = std::move(ownedRepository);
    d->config.reset(config);
    // The workflow layer is built only after the repository is in d, because openWorkflowConfig()
    // reads d->repository.
    d->openWorkflowConfig();
    return true;
}

// Layers the work tree's .gitworkflow below the repository's own config file, so that a
// committed workflow applies to every clone while a local setting still wins.
void GitPrivate::openWorkflowConfig()
{
    git_config* raw = nullptr;
    // Starts from the repository's configuration object; every early return below leaves
    // workflowConfig holding just that.
    int error = git_repository_config(&raw, repository.get());
    if (error < 0) {
        loglibgitError("tryOpenWorkflowConfig(): get repository config", error);
        return;
    }
    workflowConfig.reset(raw);

    const char* workdir = git_repository_workdir(repository.get());
    if (!workdir) {
        qCritical("tryOpenWorkflowConfig(): failed to find workdir");
        return;
    }
    const char* gitdir = git_repository_path(repository.get());
    if (!gitdir) {
        qCritical("tryOpenWorkflowConfig(): failed to find gitdir");
        return;
    }
    // git_repository_workdir ends with a slash, so the file name is appended directly. A bare
    // repository has no workdir and gets no workflow layer.
    const QByteArray workflowFile = QByteArray(workdir) + ".gitworkflow";
    const QFileInfo workflowInfo(QString::fromUtf8(workflowFile));
    if (workflowInfo.exists() && !workflowInfo.isFile()) {
        // libgit2 would read a folder as an empty file; say why the workflow is not taken.
        qCritical("openWorkflowConfig(): open workflow config: '%s' is not a file",
                  workflowFile.constData());
        return;
    }
    // With force set to 1, the file replaces whatever sits at GIT_CONFIG_LEVEL_LOCAL, so
    // .gitworkflow takes the place of the repository's own config there. A missing .gitworkflow is
    // accepted.
    error = git_config_add_file_ondisk(workflowConfig.get(), workflowFile.constData(),
                                       GIT_CONFIG_LEVEL_LOCAL, repository.get(), 1);
    if (error < 0 && error != GIT_ENOTFOUND) {
        loglibgitError("openWorkflowConfig(): open workflow config", error);
        return;
    }
    // The repository's own config goes back in at GIT_CONFIG_LEVEL_APP, which ranks above LOCAL,
    // so its settings win over .gitworkflow.
    const QByteArray localFile = QByteArray(gitdir) + "config";
    error = git_config_add_file_ondisk(workflowConfig.get(), localFile.constData(),
                                       GIT_CONFIG_LEVEL_APP, repository.get(), 1);
    if (error < 0 && error != GIT_ENOTFOUND)
        loglibgitError("openWorkflowConfig(): open local config", error);
}

// ---------------------------------------------------------------------------------------------
// Queries

bool Git::headResolves() const
{
    // False when the repository cannot be opened, when HEAD is missing, or when HEAD names a
    // branch that has no commits yet.
    if (!libGitInitIfNeeded())
        return false;
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, d->repository.get(), "HEAD") < 0)
        return false;
    const LibGit2::Reference head(raw);
    git_reference* resolvedRaw = nullptr;
    if (git_reference_resolve(&resolvedRaw, head.get()) < 0)
        return false; // an unborn branch
    // The resolved reference is kept only so that it is released; success is all that counts.
    const LibGit2::Reference resolved(resolvedRaw);
    return true;
}

// The full name HEAD points at; empty when HEAD is detached or cannot be read (then logged
// with `context`, when given).
static QByteArray symbolicHeadTarget(git_repository* repository, const char* context)
{
    git_reference* raw = nullptr;
    const int error = git_reference_lookup(&raw, repository, "HEAD");
    if (error < 0) {
        if (context)
            loglibgitError(context, error);
        return QByteArray();
    }
    const LibGit2::Reference head(raw);
    if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC)
        return QByteArray();
    // The target is not checked for existence, so an unborn branch still has its name returned.
    return QByteArray(git_reference_symbolic_target(head.get()));
}

// True when HEAD names a local branch such as refs/heads/main. A symbolic HEAD that points
// elsewhere, or at an unborn branch that dwim cannot find, gives false.
bool Git::headIsBranch() const
{
    if (!libGitInitIfNeeded())
        return false;
    const QByteArray target =
        symbolicHeadTarget(d->repository.get(), "Git::headIsBranch(): failed to lookup HEAD");
    return !target.isEmpty() && isBranch(target);
}

// Returns an empty wrapper on failure, without logging, for the yes-or-no questions below.
static LibGit2::Reference dwimReference(git_repository* repository, const QByteArray& name)
{
    git_reference* raw = nullptr;
    if (git_reference_dwim(&raw, repository, name.constData()) < 0)
        return LibGit2::Reference();
    return LibGit2::Reference(raw);
}

// Only names under refs/heads/ count; a remote-tracking branch gives false, as isRemoteBranch()
// covers those.
bool Git::isBranch(const QByteArray& name) const
{
    if (!libGitInitIfNeeded())
        return false;
    const LibGit2::Reference ref = dwimReference(d->repository.get(), name);
    return ref && git_reference_is_branch(ref.get());
}

bool Git::isRemoteBranch(const QByteArray& name) const
{
    if (!libGitInitIfNeeded())
        return false;
    const LibGit2::Reference ref = dwimReference(d->repository.get(), name);
    return ref && git_reference_is_remote(ref.get());
}

// Does what dwimFullName() does, but through the cached repository, so the repository must open
// first.
QByteArray Git::refResolveDWIM(const QByteArray& name) const
{
    if (!libGitInitIfNeeded())
        return QByteArray();
    git_reference* raw = nullptr;
    const int error = git_reference_dwim(&raw, d->repository.get(), name.constData());
    if (error < 0) {
        loglibgitError("Git::refResolveDWIM(): failed to find ref", error);
        return QByteArray();
    }
    const LibGit2::Reference ref(raw);
    return QByteArray(git_reference_name(ref.get()));
}

// Expands name the way git does, follows symbolic references to a direct one and returns its id in
// hex: the full length, or with abbreviate the short form from git_object_short_id. That form
// needs the object itself, so it fails when the object is missing from the database.
QByteArray Git::ref2Oid(const QByteArray& name, bool abbreviate) const
{
    if (!libGitInitIfNeeded())
        return QByteArray();
    git_reference* raw = nullptr;
    int error = git_reference_dwim(&raw, d->repository.get(), name.constData());
    if (error < 0) {
        loglibgitError("Git::ref2Oid(): failed to find ref", error);
        return QByteArray();
    }
    const LibGit2::Reference ref(raw);
    git_reference* resolvedRaw = nullptr;
    error = git_reference_resolve(&resolvedRaw, ref.get());
    if (error < 0) {
        loglibgitError("Git::ref2Oid(): failed to resolve ref", error);
        return QByteArray();
    }
    const LibGit2::Reference resolved(resolvedRaw);
    const git_oid* oid = git_reference_target(resolved.get());
    if (!oid) {
        loglibgitError("Git::ref2Oid(): failed to find ref oid", GIT_ENOTFOUND);
        return QByteArray();
    }
    if (!abbreviate)
        return oid2Hex(oid);

    git_object* objectRaw = nullptr;
    error = git_object_lookup(&objectRaw, d->repository.get(), oid, GIT_OBJECT_ANY);
    if (error < 0) {
        loglibgitError("abbrevOid(): failed to lookup object", error);
        return QByteArray();
    }
    const LibGit2::Object object(objectRaw);
    LibGit2::Buf shortId;
    error = git_object_short_id(shortId.get(), object.get());
    if (error < 0) {
        loglibgitError("abbrevOid(): failed to abbreviate object", error);
        return QByteArray();
    }
    return QByteArray(shortId.data(), int(shortId.size()));
}

// tagId must be the full hex id of an annotated tag object. Peeling follows tags of tags to the
// first object that is not a tag, and that object's id is returned.
QByteArray Git::resolveTag(const QByteArray& tagId) const
{
    if (!libGitInitIfNeeded())
        return QByteArray();
    git_oid oid;
    if (!hexToOid(tagId, &oid, "Git::resolveTag(): failed to lookup tag"))
        return QByteArray();
    git_tag* tagRaw = nullptr;
    int error = git_tag_lookup(&tagRaw, d->repository.get(), &oid);
    if (error < 0) {
        loglibgitError("Git::resolveTag(): failed to lookup tag", error);
        return QByteArray();
    }
    const LibGit2::Tag tag(tagRaw);
    git_object* targetRaw = nullptr;
    error = git_tag_peel(&targetRaw, tag.get());
    if (error < 0) {
        loglibgitError("Git::resolveTag(): failed to peel tag", error);
        return QByteArray();
    }
    const LibGit2::Object target(targetRaw);
    return oid2Hex(git_object_id(target.get()));
}

// The commit a full reference name points at, or null with `context` logged.
static LibGit2::Commit lookupCommitOfRef(git_repository* repository, const QByteArray& ref,
                                         const char* refContext, const char* commitContext)
{
    git_oid oid;
    if (!resolveToOid(repository, ref, &oid, refContext))
        return LibGit2::Commit();
    git_commit* raw = nullptr;
    const int error = git_commit_lookup(&raw, repository, &oid);
    if (error < 0) {
        loglibgitError(commitContext, error);
        return LibGit2::Commit();
    }
    return LibGit2::Commit(raw);
}

// ref is a full reference name. The raw message is copied as stored, and *message is left alone on
// failure.
bool Git::readCommitMessage(const QByteArray& ref, QByteArray* message) const
{
    if (!libGitInitIfNeeded())
        return false;
    const LibGit2::Commit commit =
        lookupCommitOfRef(d->repository.get(), ref, "Git::readCommitMessage(): failed to lookup reference",
                          "Git::readCommitMessage(): failed to lookup reference");
    if (!commit)
        return false;
    *message = QByteArray(git_commit_message_raw(commit.get()));
    return true;
}

// Gives the committer time in UTC; the commit's time zone offset is dropped.
QDateTime Git::commitDateTime(const QByteArray& ref) const
{
    if (!libGitInitIfNeeded())
        return QDateTime();
    const LibGit2::Commit commit =
        lookupCommitOfRef(d->repository.get(), ref, "Git::commitDateTime(): failed to lookup reference",
                          "Git::commitDateTime(): failed to lookup commit");
    if (!commit)
        return QDateTime();
    return QDateTime::fromSecsSinceEpoch(git_commit_time(commit.get()), Qt::UTC);
}

// A merge has more than one parent; a failed look-up gives false.
bool Git::commitIsMerge(const QByteArray& ref) const
{
    if (!libGitInitIfNeeded())
        return false;
    const LibGit2::Commit commit =
        lookupCommitOfRef(d->repository.get(), ref, "Git::commitIsMerge(): failed to lookup reference",
                          "Git::commitIsMerge(): failed to lookup commit");
    return commit && git_commit_parentcount(commit.get()) > 1;
}

// Both names are full reference names. sameCounts is false here, so two references at the same
// commit are not a fast-forward.
bool Git::isFastForward(const QByteArray& newerRef, const QByteArray& olderRef) const
{
    if (!libGitInitIfNeeded())
        return false;
    git_oid newer;
    git_oid older;
    if (!resolveToOid(d->repository.get(), newerRef, &newer, "Git::isFastForward(): failed to get newer")
        || !resolveToOid(d->repository.get(), olderRef, &older,
                         "Git::isFastForward(): failed to get older"))
        return false;
    return ::isFastForward(d->repository.get(), &newer, &older, false);
}

// Works like the reference form, but takes full hex ids; short ids are rejected by hexToOid().
// sameCounts decides what equal ids give.
bool Git::isFastForwardOid(const QByteArray& newerId, const QByteArray& olderId,
                           bool sameCounts) const
{
    if (!libGitInitIfNeeded())
        return false;
    git_oid newer;
    git_oid older;
    if (!hexToOid(newerId, &newer, "Git::isFastForwardSHA1(): failed to get newer")
        || !hexToOid(olderId, &older, "Git::isFastForwardSHA1(): failed to get older"))
        return false;
    return ::isFastForward(d->repository.get(), &newer, &older, sameCounts);
}

// Compares the ids that both names resolve to; a failed look-up of either gives false.
bool Git::isRefSameCommit(const QByteArray& ref1, const QByteArray& ref2) const
{
    if (!libGitInitIfNeeded())
        return false;
    git_oid first;
    git_oid second;
    if (!resolveToOid(d->repository.get(), ref1, &first, "Git::isFastForward(): failed to get newer")
        || !resolveToOid(d->repository.get(), ref2, &second,
                         "Git::isFastForward(): failed to get older"))
        return false;
    return git_oid_equal(&first, &second);
}

// Finds the newest commit time among the tips of all local and remote-tracking branches. The
// result is invalid when there are none or the repository cannot be opened, and a branch whose
// commit cannot be read is skipped.
QDateTime Git::repositoryDateTime() const
{
    if (!libGitInitIfNeeded())
        return QDateTime();
    git_branch_iterator* iteratorRaw = nullptr;
    int error = git_branch_iterator_new(&iteratorRaw, d->repository.get(), GIT_BRANCH_ALL);
    if (error < 0) {
        loglibgitError("Git::repositoryDateTime(): failed to read branches", error);
        return QDateTime();
    }
    const LibGit2::BranchIterator iterator(iteratorRaw);
    QDateTime latest;
    git_reference* branchRaw = nullptr;
    git_branch_t kind;
    // git_branch_next returns GIT_ITEROVER at the normal end; any other non-zero code is a read
    // error and is logged below.
    while ((error = git_branch_next(&branchRaw, &kind, iterator.get())) == 0) {
        const LibGit2::Reference branch(branchRaw);
        const git_oid* oid = git_reference_target(branch.get());
        if (!oid)
            continue; // symbolic, e.g. origin/HEAD
        git_commit* commitRaw = nullptr;
        if (git_commit_lookup(&commitRaw, d->repository.get(), oid) < 0)
            continue;
        const LibGit2::Commit commit(commitRaw);
        const QDateTime time =
            QDateTime::fromSecsSinceEpoch(git_commit_time(commit.get()), Qt::UTC);
        if (time.isValid() && (!latest.isValid() || time > latest))
            latest = time;
    }
    if (error != GIT_ITEROVER)
        loglibgitError("Git::repositoryDateTime(): failed to read branches", error);
    return latest;
}

// The repository's index as git last wrote it: the repository keeps its own copy in memory, which
// git may have changed since (`force`: read it again whatever its time stamp says).
static LibGit2::Index readIndex(git_repository* repository, const char* context, bool force = false)
{
    git_index* raw = nullptr;
    int error = git_repository_index(&raw, repository);
    if (error < 0) {
        loglibgitError(QByteArray(context) + ": failed to get index", error);
        return LibGit2::Index();
    }
    LibGit2::Index index(raw);
    // Without force, git_index_read reloads only when the file on disk looks changed; with force
    // it rereads regardless.
    error = git_index_read(index.get(), force ? 1 : 0);
    if (error < 0) {
        loglibgitError(QByteArray(context) + ": failed to read index", error);
        return LibGit2::Index();
    }
    return index;
}

// Uses the unforced read, so it trusts the index file's time stamp.
bool Git::haveConflict() const
{
    if (!libGitInitIfNeeded())
        return false;
    const LibGit2::Index index = readIndex(d->repository.get(), "Git::haveConflict()");
    return index && git_index_has_conflicts(index.get());
}

bool Git::indexIsEmpty() const
{
    if (!libGitInitIfNeeded())
        return false;
    // Git has usually just changed it.
    const LibGit2::Index index = readIndex(d->repository.get(), "Git::indexIsEmpty()", true);
    // A failed index read gives false, not empty.
    return index && git_index_entrycount(index.get()) == 0;
}

// Adds each conflicted path to files and returns the number of conflicts, or 0 when anything
// fails. files is added to, not cleared, so names the caller put in stay.
int Git::filenamesWithConflict(QSet<QByteArray>* files) const
{
    if (!libGitInitIfNeeded())
        return 0;
    const LibGit2::Index index = readIndex(d->repository.get(), "Git::filenamesWithConflict()");
    if (!index)
        return 0;
    git_index_conflict_iterator* iteratorRaw = nullptr;
    int error = git_index_conflict_iterator_new(&iteratorRaw, index.get());
    if (error < 0) {
        loglibgitError("Git::filenamesWithConflict(): failed to get index", error);
        return 0;
    }
    const LibGit2::ConflictIterator iterator(iteratorRaw);
    int count = 0;
    const git_index_entry* ancestor = nullptr;
    const git_index_entry* ours = nullptr;
    const git_index_entry* theirs = nullptr;
    while (git_index_conflict_next(&ancestor, &ours, &theirs, iterator.get()) == 0) {
        // A file added or deleted on one side has no entry for that side.
        const git_index_entry* entry = ours ? ours : theirs ? theirs : ancestor;
        if (entry)
            files->insert(QByteArray(entry->path));
        ++count;
    }
    return count;
}

// Builds the whole conflict set for one look-up. file must be the path relative to the repository,
// as stored in the index.
bool Git::haveConflict(const QByteArray& file) const
{
    QSet<QByteArray> files;
    filenamesWithConflict(&files);
    return files.contains(file);
}

bool Git::isTrackedFile(const QByteArray& file) const
{
    // Unknown means tracked: callers offer to delete files that are not tracked.
    if (!libGitInitIfNeeded())
        return true;
    git_object* raw = nullptr;
    // Only HEAD's tree is checked, so a file that is just staged counts as untracked, and so does
    // every file while HEAD has no commit.
    if (git_revparse_single(&raw, d->repository.get(), "HEAD^{tree}") < 0)
        return false;
    const LibGit2::Object tree(raw);
    git_tree_entry* entryRaw = nullptr;
    // git_tree_entry_bypath follows subfolders, so file may be a path like dir/name, and a folder
    // path matches too.
    if (git_tree_entry_bypath(&entryRaw, reinterpret_cast<git_tree*>(tree.get()), file.constData())
        < 0)
        return false;
    const LibGit2::TreeEntry entry(entryRaw);
    return true;
}

bool Git::isInIndex(const QByteArray& file) const
{
    // Unknown means present, as for isTrackedFile().
    if (!libGitInitIfNeeded())
        return true;
    const LibGit2::Index index = readIndex(d->repository.get(), "Git::isInIndex()");
    if (!index)
        return true;
    // Any stage: a file in conflict has entries of stages 1 to 3 only.
    size_t position = 0;
    return git_index_find(&position, index.get(), file.constData()) == 0;
}

// True when the status says new in the work tree. An ignored file, a tracked one and a path
// git_status_file cannot report on all give false.
bool Git::isUntrackedFile(const QByteArray& file) const
{
    if (!libGitInitIfNeeded())
        return false;
    unsigned int flags = 0;
    if (git_status_file(&flags, d->repository.get(), file.constData()) < 0)
        return false;
    return flags & GIT_STATUS_WT_NEW;
}

// Returns the names absent from HEAD's tree, in the order given. Without a repository the list is
// empty, but without a HEAD commit every name is returned.
QList<QByteArray> Git::filesNotInHead(const QList<QByteArray>& files) const
{
    if (!libGitInitIfNeeded())
        return {};
    git_object* raw = nullptr;
    if (git_revparse_single(&raw, d->repository.get(), "HEAD^{tree}") < 0)
        return files;
    const LibGit2::Object tree(raw);
    QList<QByteArray> missing;
    for (const QByteArray& file : files) {
        git_tree_entry* entryRaw = nullptr;
        const int found = git_tree_entry_bypath(&entryRaw, reinterpret_cast<git_tree*>(tree.get()),
                                                file.constData());
        // Wrapped in both cases; entryRaw stays null when nothing was found.
        const LibGit2::TreeEntry entry(entryRaw);
        if (found < 0)
            missing << file;
    }
    return missing;
}

// Keeps the order of files, and an entry of any stage counts, as in isInIndex().
QList<QByteArray> Git::filesInIndex(const QList<QByteArray>& files) const
{
    if (!libGitInitIfNeeded())
        return files; // unknown: as if they were there
    const LibGit2::Index index = readIndex(d->repository.get(), "Git::filesInIndex()");
    if (!index)
        return files;
    QList<QByteArray> found;
    for (const QByteArray& file : files) {
        size_t position = 0;
        if (git_index_find(&position, index.get(), file.constData()) == 0)
            found << file;
    }
    return found;
}

// The return code of git_stash_foreach is not checked; an error simply leaves found false.
bool Git::hasStash() const
{
    if (!libGitInitIfNeeded())
        return false;
    bool found = false;
    git_stash_foreach(d->repository.get(), hasOneStash, &found);
    return found;
}

// Adds to names without clearing it. The names come from remote.<name>.url keys at every
// configuration level d->config reads.
void Git::getRemoteNames(QSet<QByteArray>* names) const
{
    if (!libGitInitIfNeeded())
        return;
    git_config_foreach(d->config.get(), collectRemote, names);
}

// Appends each remote.<remote>.fetch value in configuration order. Returns 0, also when there are
// none, or else a negative libgit2 code.
int readFetchRefspecs(git_config* config, const QByteArray& remote, QList<QByteArray>* out)
{
    git_config_iterator* raw = nullptr;
    const QByteArray key = "remote." + remote + ".fetch";
    int error = git_config_multivar_iterator_new(&raw, config, key.constData(), nullptr);
    if (error < 0)
        return error == GIT_ENOTFOUND ? 0 : error;
    const LibGit2::ConfigIterator iterator(raw);
    git_config_entry* entry = nullptr;
    while ((error = git_config_next(&entry, iterator.get())) == 0)
        out->append(QByteArray(entry->value ? entry->value : ""));
    return error == GIT_ITEROVER || error == GIT_ENOTFOUND ? 0 : error;
}

static QByteArray shortBranchName(const QByteArray& branch)
{
    // 11 is the length of refs/heads/, so refs/heads/main becomes main; other names pass
    // unchanged.
    return branch.startsWith("refs/heads/") ? branch.mid(11) : branch;
}

// Reads the upstream of a local branch from branch.<name>.remote and branch.<name>.merge, and both
// must be set. Example: refs/heads/main with remote origin and merge refs/heads/main fills in
// origin and refs/heads/main. The outputs change only on success.
bool Git::trackingBranch(const QByteArray& branch, QByteArray* remote, QByteArray* merge) const
{
    if (!libGitInitIfNeeded())
        return false;
    const QByteArray name = shortBranchName(branch);
    LibGit2::Buf remoteValue;
    int error = git_config_get_string_buf(remoteValue.get(), d->config.get(),
                                          ("branch." + name + ".remote").constData());
    if (error < 0) {
        if (error != GIT_ENOTFOUND)
            loglibgitError("Git::trackingBranch(): get branch remote", error);
        return false;
    }
    LibGit2::Buf mergeValue;
    error = git_config_get_string_buf(mergeValue.get(), d->config.get(),
                                      ("branch." + name + ".merge").constData());
    if (error < 0) {
        if (error != GIT_ENOTFOUND)
            loglibgitError("Git::trackingBranch(): get branch merge", error);
        return false;
    }
    *remote = QByteArray(remoteValue.data(), int(remoteValue.size()));
    *merge = QByteArray(mergeValue.data(), int(mergeValue.size()));
    return true;
}

bool Git::localRemoteBranch(const QByteArray& remote, const QByteArray& mergeRef,
                            QByteArray* out) const
{
    if (!libGitInitIfNeeded())
        return false;
    // An upstream in the same repository ("branch.x.remote = .") is the merge ref itself.
    if (remote == ".") {
        *out = mergeRef;
        return true;
    }
    // Read from the configuration rather than through git_remote_lookup(), which also
    // resolves URL rewrites and costs a lot more for the many lookups of a branch analysis.
    QList<QByteArray> fetchSpecs;
    int error = readFetchRefspecs(d->config.get(), remote, &fetchSpecs);
    if (error < 0) {
        loglibgitError("Git::localRemoteBranch(): remote lookup", error);
        return false;
    }
    // A remote without a fetch refspec cannot be mapped; the URL look-up only decides which
    // failure is logged.
    if (fetchSpecs.isEmpty()) {
        LibGit2::Buf url;
        error = git_config_get_string_buf(url.get(), d->config.get(),
                                          ("remote." + remote + ".url").constData());
        if (error < 0) {
            loglibgitError("Git::localRemoteBranch(): remote lookup", error);
            return false;
        }
        qCritical("Git::localRemoteBranch(): failed to find refspec for remote branch.");
        return false;
    }
    const QByteArray fetch = fetchSpecs.constFirst();
    git_refspec* specRaw = nullptr;
    // The 1 makes libgit2 parse it as a fetch refspec.
    error = git_refspec_parse(&specRaw, fetch.constData(), 1);
    if (error < 0) {
        loglibgitError("Git::localRemoteBranch(): transform refspec", error);
        return false;
    }
    const LibGit2::Refspec spec(specRaw);
    LibGit2::Buf transformed;
    error = git_refspec_transform(transformed.get(), spec.get(), mergeRef.constData());
    if (error < 0) {
        loglibgitError("Git::localRemoteBranch(): transform refspec", error);
        return false;
    }
    *out = QByteArray(transformed.data(), int(transformed.size()));
    return true;
}

// Empty when the branch has no upstream or the upstream cannot be mapped to a local reference.
QByteArray Git::localTrackingBranch(const QByteArray& branch) const
{
    QByteArray remote;
    QByteArray merge;
    QByteArray local;
    if (!trackingBranch(branch, &remote, &merge) || !localRemoteBranch(remote, merge, &local))
        return QByteArray();
    return local;
}

// Splits at the first slash, so origin/feature/x gives origin and feature/x. A name with no slash,
// or one that starts or ends with it, gives false and leaves the outputs alone.
bool Git::splitLocalTrackingBranch(const QByteArray& name, QByteArray* remote, QByteArray* branch)
{
    const int slash = name.indexOf('/');
    if (slash <= 0 || slash == name.size() - 1)
        return false;
    *remote = name.left(slash);
    *branch = name.mid(slash + 1);
    return true;
}

bool Git::isMerging() const
{
    if (!libGitInitIfNeeded())
        return false;
    // Only MERGE_HEAD is looked at; activeOperation() tells a merge apart from rebases and the
    // rest.
    return isFile(QByteArray(git_repository_path(d->repository.get())), "MERGE_HEAD");
}

QByteArray Git::mergeMessage() const
{
    if (!libGitInitIfNeeded())
        return QByteArray();
    // git_repository_path ends with a slash, so MERGE_MSG is appended directly. A missing file
    // gives an empty message.
    QFile file(QString::fromUtf8(git_repository_path(d->repository.get())) + QStringLiteral("MERGE_MSG"));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

Git::GitOperation Git::activeOperation() const
{
    if (!libGitInitIfNeeded()) {
        qCritical("Git::operationActive(): failed to init libgit");
        return OperationNone;
    }
    const char* gitdirRaw = git_repository_path(d->repository.get());
    if (!gitdirRaw) {
        qCritical("Git::rebaseActive(): failed to find gitdir");
        return OperationNone;
    }
    const QByteArray gitdir(gitdirRaw);
    if (isDir(gitdir, "rebase-merge"))
        return OperationRebase;
    // rebase-apply is used both by rebases and by applying a mailbox; its marker files tell which,
    // and without either both remain possible.
    if (isDir(gitdir, "rebase-apply")) {
        if (isFile(gitdir, "rebase-apply/rebasing"))
            return OperationRebase;
        if (isFile(gitdir, "rebase-apply/applying"))
            return OperationApplyMailbox;
        return OperationApplyMailboxOrRebase;
    }
    if (isFile(gitdir, "MERGE_HEAD"))
        return OperationMerge;
    if (isFile(gitdir, "CHERRY_PICK_HEAD"))
        return OperationCherryPick;
    if (isFile(gitdir, "REVERT_HEAD"))
        return OperationRevert;
    if (isDir(gitdir, "sequencer")) {
        // A sequence stopped between two picks has no *_HEAD file; its todo list tells.
        QFile todo(joinedPath(gitdir, "sequencer/todo"));
        if (todo.open(QIODevice::ReadOnly)) {
            const QByteArray first = todo.readLine();
            if (first.startsWith("p ") || first.startsWith("pick "))
                return OperationCherryPick;
            if (first.startsWith("revert "))
                return OperationRevert;
        }
    }
    if (isFile(gitdir, "BISECT_LOG"))
        return OperationBisect;
    return OperationNone;
}

// Looks at the first 8000 bytes only, using libgit2's text heuristic. file is relative to the work
// tree. A file that cannot be opened or read counts as text and gives false, with the failure
// logged.
bool Git::isBinary(const QByteArray& file) const
{
    QFile in;
    if (!openFileForReading(path + '/' + file, &in, QIODevice::ReadOnly)) {
        qCritical("Git::isBinary(%s) failed to open file.", file.constData());
        return false;
    }
    // Only the first length bytes are handed on, so the rest need no starting value.
    QByteArray head(8000, Qt::Uninitialized);
    const qint64 length = in.read(head.data(), head.size());
    if (length < 0) {
        qCritical("Git::isBinary(%s) failed to read file.", file.constData());
        return false;
    }
    git_buf buffer = GIT_BUF_INIT;
    buffer.ptr = head.data();
    buffer.size = size_t(length);
    return git_buf_is_binary(&buffer); // only reads it, so it is not disposed of
}

// True when any line begins with a seven-character conflict marker; a marker elsewhere in a line
// does not count. Binary files are never scanned and give false.
bool Git::haveConflictMarker(const QByteArray& file) const
{
    if (isBinary(file))
        return false;
    QFile in;
    if (!openFileForReading(path + '/' + file, &in, QIODevice::ReadOnly | QIODevice::Text)) {
        qCritical("Git::haveConflictMarker(%s) failed to open file.", file.constData());
        return false;
    }
    while (!in.atEnd()) {
        const QByteArray line = in.readLine();
        if (line.startsWith("<<<<<<<") || line.startsWith("=======") || line.startsWith(">>>>>>>"))
            return true;
    }
    return false;
}

// Reads d->config, not the workflow layer. value is left alone when the key is missing or cannot
// be read.
bool Git::getConfig(const QByteArray& key, QByteArray* value) const
{
    if (!libGitInitIfNeeded())
        return false;
    LibGit2::Buf buffer;
    const int error = git_config_get_string_buf(buffer.get(), d->config.get(), key.constData());
    if (error == GIT_ENOTFOUND)
        return false;
    if (error < 0) {
        loglibgitError("Git::getConfig(): failed to read config", error);
        return false;
    }
    *value = QByteArray(buffer.data(), int(buffer.size()));
    return true;
}

bool Git::getUser(QByteArray* name, QByteArray* email) const
{
    // Both keys are read even when the first is missing, so name may be filled while the result is
    // false.
    const bool haveName = getConfig("user.name", name);
    const bool haveEmail = getConfig("user.email", email);
    return haveName && haveEmail;
}

// Parses with git's boolean rules; an unparsable value is logged, and value stays unchanged in
// every failing case.
bool Git::getConfigBool(const QByteArray& key, bool* value) const
{
    QByteArray text;
    if (!getConfig(key, &text))
        return false;
    int parsed = 0;
    const int error = git_config_parse_bool(&parsed, text.constData());
    if (error < 0) {
        loglibgitError(QStringLiteral("Git::getConfigBool(): failed to parse bool for '%1': %2")
                           .arg(QString::fromUtf8(key), QString::fromUtf8(text))
                           .toUtf8(),
                       error);
        return false;
    }
    *value = parsed != 0;
    return true;
}

// Without a repository path the user's default configuration is checked; otherwise the
// repository's, which includes the global and system levels. user.name and user.email must both be
// non-empty.
bool Git::userConfigured() const
{
    if (path.isEmpty()) {
        git_config* raw = nullptr;
        const int error = git_config_open_default(&raw);
        if (error < 0) {
            loglibgitError("Git::userConfigured(): open default", error);
            return false;
        }
        const LibGit2::Config config(raw);
        return haveValue(config.get(), "user.name") && haveValue(config.get(), "user.email");
    }
    if (!libGitInitIfNeeded())
        return false;
    return haveValue(d->config.get(), "user.name") && haveValue(d->config.get(), "user.email");
}

// The glyphs of the icon names a tool may use (the status icons of the repository list).
static QString toolIconGlyph(const QString& icon)
{
    static const struct
    {
        const char* name;
        char16_t glyph;
    } icons[] = {
        {"undefined", 0xF059}, {"spinner", 0xF110}, {"exclamation_triangle", 0xF071},
        {"check", 0xF00C},     {"exclamation", 0xF12A}, {"edit", 0xF044},
        {"thumbs_up", 0xF164},
    };
    for (const auto& entry : icons) {
        if (icon == QLatin1String(entry.name))
            return QString(QChar(entry.glyph));
    }
    // A value that is no known name is used as the icon text itself.
    return icon;
}

namespace {
// The payload for collectGuiTool(): the map being filled, passed through the void pointer of
// git_config_foreach.
struct ToolCollector
{
    QMap<QString, Git::GuiTool>* tools;
};
} // namespace

// Turns guitool.<name>.<field> entries into GuiTool records keyed by name; each entry updates one
// field of a copy and stores it back. Example: guitool.Build.cmd = make gives the tool Build with
// cmd make. The name is everything between guitool. and the last dot, so it may itself contain
// dots.
static int collectGuiTool(const git_config_entry* entry, void* payload)
{
    QMap<QString, Git::GuiTool>* tools = static_cast<ToolCollector*>(payload)->tools;
    const QByteArray key(entry->name);
    if (!key.startsWith("guitool."))
        return 0;
    const int lastDot = key.lastIndexOf('.');
    // Index 7 is the dot of guitool., so a last dot there means there is no name part.
    if (lastDot <= 7)
        return 0; // "guitool.<field>" without a tool name
    const QString name = QString::fromUtf8(key.mid(8, lastDot - 8));
    const QByteArray field = key.mid(lastDot + 1);
    const QString value = QString::fromUtf8(entry->value ? entry->value : "");

    Git::GuiTool tool = tools->value(name);
    tool.name = name;
    if (field == "cmd") {
        tool.cmd = value;
    } else if (field == "icon") {
        tool.icon = toolIconGlyph(value);
    } else if (field == "filter") {
        tool.filter = value;
    } else if (field == "needsfile") {
        int needsFile = 0;
        // An unparsable needsfile value skips this entry entirely, so the tool is not recorded
        // from it.
        if (git_config_parse_bool(&needsFile, entry->value ? entry->value : "") < 0)
            return 0;
        tool.needsFile = needsFile != 0;
    }
    // An unknown field still stores the tool under its name, with that field ignored.
    tools->insert(name, tool);
    return 0;
}

void Git::readGuiTools(QMap<QString, GuiTool>* tools) const
{
    if (!libGitInitIfNeeded())
        return;
    ToolCollector collector{tools};
    // Every key is looked at once; the callback takes those that start with "guitool.".
    // (git_config_foreach_match() would do the same through a regular expression, but leaks
    // its match data in the libgit2 of Debian 12.)
    const int error = git_config_foreach(d->config.get(), collectGuiTool, &collector);
    if (error < 0)
        loglibgitError("Git::readGuiTools(): failed to read tools", error);
    // Runs over the whole map, including entries the caller put in before the call.
    for (GuiTool& tool : *tools) {
        if (tool.icon.isEmpty())
            tool.icon = toolIconGlyph(QStringLiteral("undefined"));
    }
}

// ---------------------------------------------------------------------------------------------
// Texts

// Git's C-style quoting: "a\tb\303\251" -> the bytes a, TAB, b, and an UTF-8 é.
bool Git::unquote(const QByteArray& quoted, QByteArray* out)
{
    const auto fail = [&quoted]() {
        qCritical("%s", qUtf8Printable(QStringLiteral("Git::unquote(): failed to unquote: %1")
                                           .arg(QString::fromUtf8(quoted))));
        return false;
    };
    // The text must be wrapped in double quotes. fail() logs the input and returns false, leaving
    // out unchanged.
    if (quoted.size() < 2 || !quoted.startsWith('"') || !quoted.endsWith('"'))
        return fail();
    QByteArray result;
    const int end = quoted.size() - 1;
    for (int i = 1; i < end; ++i) {
        const char c = quoted.at(i);
        if (c == '"')
            return fail(); // an unescaped quote inside
        if (c != '\\') {
            result.append(c);
            continue;
        }
        // A backslash right before the closing quote has nothing to escape.
        if (++i >= end)
            return fail();
        const char e = quoted.at(i);
        switch (e) {
        case 'a': result.append('\a'); break;
        case 'b': result.append('\b'); break;
        case 'f': result.append('\f'); break;
        case 'n': result.append('\n'); break;
        case 'r': result.append('\r'); break;
        case 't': result.append('\t'); break;
        case 'v': result.append('\v'); break;
        case '\\': result.append('\\'); break;
        case '"': result.append('"'); break;
        case '\'': result.append('\''); break;
        default:
            // An octal escape takes exactly three digits and starts with 0 to 3, so the value fits
            // in one byte: 303 gives 3*64 + 0*8 + 3 = 195.
            if (e >= '0' && e <= '3') {
                if (i + 2 >= end)
                    return fail();
                int value = 0;
                for (int k = 0; k < 3; ++k) {
                    const char digit = quoted.at(i + k);
                    if (digit < '0' || digit > '7')
                        return fail();
                    value = value * 8 + (digit - '0');
                }
                result.append(char(value));
                // The loop's own ++i then moves past the third digit.
                i += 2;
            } else {
                return fail();
            }
        }
    }
    *out = result;
    return true;
}

static bool isTrailingSpace(char c)
{
    // The same six characters that isspace() accepts in the C locale.
    return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// Derives a folder name for a clone from its address. Trailing whitespace and slashes go first,
// and an address ending in /.git loses that part. Then the text after the last slash or colon is
// kept, with any .git suffix dropped. Examples: server:group/project.git gives project, and
// /home/u/repo/.git gives repo.
QByteArray Git::dirFromCloneAddress(const QByteArray& address)
{
    QByteArray dir = address;
    while (!dir.isEmpty() && (isTrailingSpace(dir.back()) || dir.back() == '/'))
        dir.chop(1);
    if (dir.size() > 5 && dir.at(dir.size() - 5) == '/' && dir.endsWith(".git")) {
        dir.chop(5);
        while (dir.endsWith('/'))
            dir.chop(1);
    }
    // qMax takes whichever separator comes last; with neither, -1 keeps the whole text through
    // mid(0).
    const int cut = qMax(dir.lastIndexOf('/'), dir.lastIndexOf(':'));
    dir = dir.mid(cut + 1);
    if (dir.endsWith(".git"))
        dir.chop(4);
    return dir;
}

// subject gets the first line. body is appended to, not cleared, with the remaining lines,
// skipping one blank line after the subject and dropping the last line feed. Example: Title, a
// blank line, then Body with a final line feed gives Title and Body with one line feed, because
// the empty last piece of the split adds a line feed that the chop removes.
void Git::splitCommitMessage(const QByteArray& message, QByteArray* subject, QByteArray* body)
{
    const QList<QByteArray> lines = message.split('\n');
    *subject = lines.value(0);
    for (int i = 1; i < lines.size(); ++i) {
        if (i == 1 && lines.at(i).isEmpty())
            continue;
        body->append(lines.at(i));
        body->append('\n');
    }
    // chop on an empty body does nothing, so a one-line message leaves body as it was.
    body->chop(1);
}

// Drops lines that start with #, trims trailing whitespace and ends with exactly one line feed, so
// an all-comment message gives a lone line feed. out is appended to, and trailing whitespace it
// already had is trimmed as well.
void Git::filterCommitComments(const QByteArray& message, QByteArray* out)
{
    for (const QByteArray& line : message.split('\n')) {
        if (!line.startsWith('#')) {
            out->append(line);
            out->append('\n');
        }
    }
    while (!out->isEmpty() && isTrailingSpace(out->back()))
        out->chop(1);
    out->append('\n');
}

// ---------------------------------------------------------------------------------------------
// Short changes through git

QStringList Git::fileArguments(const QList<QByteArray>& files) const
{
    // Bytes that are not valid UTF-8 become replacement characters in the argument.
    QStringList arguments;
    for (const QByteArray& file : files)
        arguments.append(QString::fromUtf8(file.constData())); // up to a NUL byte
    return arguments;
}

// Copies the base's variables (none for a null base) and adds GIT_LITERAL_PATHSPECS=1, so git
// takes every path as a literal name, and * or ? in a file name match only themselves.
LiteralPathspecEnvironment::LiteralPathspecEnvironment(const GitEnvironment* base)
    : myVariables(base ? base->variables() : QMap<QString, QString>())
{
    myVariables.insert(QStringLiteral("GIT_LITERAL_PATHSPECS"), QStringLiteral("1"));
}

// Each name is cut at its first NUL byte and followed by one NUL: the names a and b c give a, NUL,
// b c, NUL, the form that --pathspec-file-nul reads.
QByteArray nulSeparatedPaths(const QList<QByteArray>& files)
{
    QByteArray input;
    for (const QByteArray& file : files) {
        input.append(file.constData(), int(qstrnlen(file.constData(), uint(file.size()))));
        input.append('\0');
    }
    return input;
}

// Only for the echo: the names are joined with spaces, without quoting.
QString displayedPaths(const QList<QByteArray>& files)
{
    QStringList names;
    for (const QByteArray& file : files)
        names.append(QString::fromUtf8(file.constData()));
    return names.join(QLatin1Char(' '));
}

// The paths go to git's standard input rather than its command line, which carries only text:
// the bytes of a name that is not valid UTF-8 reach git unchanged. An empty list keeps git's
// meaning of no paths at all.
bool Git::runWithPaths(const char* name, const QStringList& arguments,
                       const QList<QByteArray>& files)
{
    bool ok = false;
    // With no files, only -- is passed and git's own meaning of no paths applies; for add -A that
    // is the whole tree.
    if (files.isEmpty()) {
        runOutSync(name, arguments + QStringList{QStringLiteral("--")}, true, &ok);
        return ok;
    }
    // Only this run gets the literal setting, handed to runSync as its environment.
    const LiteralPathspecEnvironment literal(environment);
    runSync(name,
            arguments + QStringList{QStringLiteral("--pathspec-from-file=-"),
                                    QStringLiteral("--pathspec-file-nul")},
            QStringLiteral("git ") + arguments.join(QLatin1Char(' ')) + QStringLiteral(" -- ")
                + displayedPaths(files),
            &ok, nulSeparatedPaths(files), &literal);
    return ok;
}

// The non-blocking form of runWithPaths(). done gets true for exit code 0 from the reader's
// finished signal, or false at once when git does not start.
void Git::startWithPaths(const char* name, const QStringList& arguments,
                         const QList<QByteArray>& files, std::function<void(bool)> done)
{
    errorMessage.clear();
    QStringList command = arguments;
    QString echo = QStringLiteral("git ") + arguments.join(QLatin1Char(' '));
    echo += QStringLiteral(" --");
    if (!files.isEmpty()) {
        command << QStringLiteral("--pathspec-from-file=-")
                << QStringLiteral("--pathspec-file-nul");
        echo += QLatin1Char(' ') + displayedPaths(files);
    } else {
        command << QStringLiteral("--");
    }
    emit output(echo + QLatin1Char('\n'));
    // The executor takes the variables when it is made.
    const LiteralPathspecEnvironment literal(environment);
    auto reader = new PlainGitReader;
    auto executor = new GitExecutor(&literal, command, reader);
    connect(reader, &PlainGitReader::newAllOutput, this,
            [this](const QByteArray& chunk) { emit output(QString::fromUtf8(chunk)); });
    const QByteArray commandName(name);
    connect(reader, qOverload<int>(&PlainGitReader::finished), this,
            [this, reader, executor, done, commandName](int exitCode) {
                if (exitCode != 0) {
                    errorMessage = reader->error;
                    qInfo("Git::%s(), error: %s", commandName.constData(),
                          reader->error.constData());
                }
                reader->deleteLater();
                executor->deleteLater();
                done(exitCode == 0);
            });
    if (!executor->start(QString::fromUtf8(path))) {
        // errorMessage names only the first argument, such as failed to start git add.
        errorMessage = "failed to start git " + arguments.value(0).toUtf8();
        qCritical("Git::%s(): failed to start 'git %s'", name,
                  qUtf8Printable(command.join(QLatin1Char(' '))));
        reader->deleteLater();
        executor->deleteLater();
        done(false);
        return;
    }
    // Written after the start whether files is empty or not, so git's standard input is closed in
    // both cases.
    executor->writeAndClose(nulSeparatedPaths(files));
}

void Git::startAdd(const QList<QByteArray>& files, std::function<void(bool)> done)
{
    // -A also stages deletions of the listed paths.
    startWithPaths("add", {QStringLiteral("add"), QStringLiteral("-A")}, files, std::move(done));
}

void Git::startReset(const QList<QByteArray>& files, std::function<void(bool)> done)
{
    // -q keeps git quiet; the paths leave the index as in reset().
    startWithPaths("reset", {QStringLiteral("reset"), QStringLiteral("-q")}, files,
                   std::move(done));
}

// Builds one pathspec argument for git ls-files. Valid UTF-8 gives a literal one, such as
// :(literal)dir/a*b. Otherwise a glob is made in which every undecodable byte is ? and the
// characters *, ?, [, ] and backslash are escaped: the bytes a, 0xFF, b and * give :(glob)a?b\*.
// The ? can match other names as well, which removeUntracked() filters out.
QString Git::pathspec(const QByteArray& bytes)
{
    // A command line ends an argument at a NUL; an empty pathspec would name the whole tree.
    const QByteArray path(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
    if (path.isEmpty())
        return QString();
    const QString decoded = QString::fromUtf8(path);
    if (decoded.toUtf8() == path)
        return QStringLiteral(":(literal)") + decoded;

    // Walk the bytes: runs of valid UTF-8 stay (with glob characters escaped), every byte
    // that does not decode becomes "?".
    QString glob = QStringLiteral(":(glob)");
    int i = 0;
    while (i < path.size()) {
        const uchar lead = uchar(path.at(i));
        // The lead byte gives the sequence length: 0xxxxxxx one, 110xxxxx two, 1110xxxx three,
        // 11110xxx four. A continuation byte or invalid lead byte gives 0.
        const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3
                                       : (lead & 0xF8) == 0xF0 ? 4 : 0;
        const QByteArray sequence = length > 0 ? path.mid(i, length) : QByteArray();
        const QString character = QString::fromUtf8(sequence);
        // A sequence cut short by the end of the name, or one that does not round-trip through
        // QString, is undecodable: only its lead byte is replaced here, and each following byte
        // then takes its own turn.
        if (length > 0 && sequence.size() == length && character.toUtf8() == sequence
            && !character.contains(QChar::ReplacementCharacter)) {
            if (QStringLiteral("*?[]\\").contains(character))
                glob += QLatin1Char('\\');
            glob += character;
            i += length;
        } else {
            glob += QLatin1Char('?');
            ++i;
        }
    }
    return glob;
}

QByteArray Git::configFilePath(const QByteArray& file) const
{
    // A file name relative to the work tree: .gitworkflow gives <path>/.gitworkflow.
    return path + '/' + file;
}

bool Git::init()
{
    bool ok = false;
    runOutSync("init", {QStringLiteral("init")}, true, &ok);
    return ok;
}

bool Git::add(const QList<QByteArray>& files)
{
    return runWithPaths("add", {QStringLiteral("add"), QStringLiteral("-A")}, files);
}

bool Git::add(const QByteArray& file)
{
    return add(QList<QByteArray>{file});
}

// The patch goes to git apply on standard input. cached applies it to the index only, reverse
// undoes it, and whitespace warnings are turned off so they do not appear in the output.
bool Git::apply(const QByteArray& patch, bool reverse, bool cached)
{
    QStringList arguments{QStringLiteral("apply"), QStringLiteral("--whitespace=nowarn")};
    if (cached)
        arguments << QStringLiteral("--cached");
    if (reverse)
        arguments << QStringLiteral("--reverse");
    bool ok = false;
    runOutSync("apply", arguments, true, &ok, patch);
    return ok;
}

// With a commit the paths are set back to that commit's version in the index, and without one to
// HEAD's; the work tree is not touched.
bool Git::reset(const QList<QByteArray>& files, const QByteArray& commit)
{
    QStringList arguments{QStringLiteral("reset")};
    if (!commit.isEmpty())
        arguments << QString::fromUtf8(commit);
    return runWithPaths("reset", arguments, files);
}

bool Git::reset(const QByteArray& file, const QByteArray& commit)
{
    return reset(QList<QByteArray>{file}, commit);
}

// `git clean` takes its paths on the command line only. A name that is valid UTF-8 goes there
// as a literal pathspec; any other is removed here, exactly the files git lists as untracked and
// not ignored under that name, as `git clean -f` would.
bool Git::clean(const QList<QByteArray>& files)
{
    errorMessage.clear();
    QList<QByteArray> textNames;
    QList<QByteArray> byteNames;
    for (const QByteArray& file : files) {
        // Each name is cut at its first NUL byte, as git would see it; the UTF-8 round trip then
        // tells text names from byte names.
        const QByteArray name(file.constData(), int(qstrnlen(file.constData(), uint(file.size()))));
        if (QString::fromUtf8(name).toUtf8() == name)
            textNames.append(name);
        else
            byteNames.append(name);
    }
    bool ok = true;
    // git clean also runs when files is empty, as git clean -f -- with no paths, whereas a list of
    // only byte names skips it.
    if (!textNames.isEmpty() || byteNames.isEmpty()) {
        const LiteralPathspecEnvironment literal(environment);
        const QStringList arguments = QStringList{QStringLiteral("clean"), QStringLiteral("-f"),
                                                  QStringLiteral("--")}
                                      + fileArguments(textNames);
        runSync("clean", arguments, QStringLiteral("git ") + arguments.join(QLatin1Char(' ')), &ok,
                QByteArray(), &literal);
    }
    // Byte names are handled only after git clean succeeded, so errorMessage reports the first
    // failure.
    if (ok && !byteNames.isEmpty())
        ok = removeUntracked(byteNames);
    return ok;
}

// Removes the untracked, not ignored files under the given names. git ls-files lists the
// candidates through glob pathspecs, and each listed path is removed with unlink() only if it
// equals a name or lies inside a folder of that name. The echo presents the operation as git
// clean.
bool Git::removeUntracked(const QList<QByteArray>& names)
{
    emit output(QStringLiteral("git clean -f -- ") + displayedPaths(names) + QLatin1Char('\n'));
    QStringList arguments{QStringLiteral("ls-files"), QStringLiteral("-z"),
                          QStringLiteral("--others"), QStringLiteral("--exclude-standard"),
                          QStringLiteral("--")};
    for (const QByteArray& name : names)
        arguments.append(pathspec(name));
    bool ok = false;
    // Not runOutSync: it drops a last line feed, which may be part of a name.
    PlainGitReader reader;
    GitExecutor executor(environment, arguments, &reader);
    if (!executor.start(QString::fromUtf8(path))) {
        errorMessage = "failed to start git ls-files";
        qCritical("Git::clean(): failed to start 'git %s'",
                  qUtf8Printable(arguments.join(QLatin1Char(' '))));
        return false;
    }
    // Nothing is sent; closing the input keeps git from waiting on it.
    executor.writeAndClose(QByteArray());
    ok = executor.waitForFinished();
    reader.readOutput();
    reader.readError();
    if (!ok) {
        errorMessage = reader.error;
        qInfo("Git::clean(), error: %s", reader.error.constData());
        return false;
    }

    // The patterns may match a few more names than asked for; only exact ones are removed, and
    // for a folder the files in it.
    const QSet<QByteArray> wanted(names.begin(), names.end());
    QByteArray failures;
    // -z separates entries with NUL bytes, so names containing line feeds stay whole.
    for (const QByteArray& entry : reader.output.split('\0')) {
        if (entry.isEmpty() || entry.endsWith('/'))
            continue; // a nested repository, which `git clean -f` leaves alone as well
        bool match = wanted.contains(entry);
        // Each leading folder is tried in turn: for dir/sub/f that is dir, then dir/sub. dirx/f
        // does not match a wanted dir.
        for (int slash = entry.indexOf('/'); !match && slash > 0; slash = entry.indexOf('/', slash + 1))
            match = wanted.contains(entry.left(slash));
        if (!match)
            continue;
        const QByteArray file = path + '/' + entry;
        // A failure is collected and the loop goes on, so one file that cannot be removed does not
        // stop the rest.
        if (::unlink(file.constData()) != 0) {
            const int code = errno;
            failures += QByteArray("warning: failed to remove ") + entry + ": "
                        + QByteArray(std::strerror(code)) + '\n';
            continue;
        }
        emit output(QStringLiteral("Removing ") + QString::fromUtf8(entry) + QLatin1Char('\n'));
    }
    if (!failures.isEmpty()) {
        errorMessage = failures;
        emit output(QString::fromUtf8(failures));
        qInfo("Git::clean(), error: %s", failures.constData());
        return false;
    }
    return true;
}

// Gives the full id of HEAD's commit without echo. It is empty when HEAD does not resolve, for
// example before the first commit, and the error is then in errorMessage.
QByteArray Git::head() const
{
    return runOutSync("head",
                      {QStringLiteral("rev-parse"), QStringLiteral("--verify"), QStringLiteral("HEAD")});
}

// What `git symbolic-ref -q [--short] HEAD` prints, read in-process: the controller asks for it
// several times in every load, and a git process each time keeps the window waiting.
QByteArray Git::branch(bool full) const
{
    if (!libGitInitIfNeeded())
        return QByteArray();
    const QByteArray target = symbolicHeadTarget(d->repository.get(), nullptr);
    // A detached HEAD gives empty whatever full says. Example: refs/heads/main gives main, and
    // refs/remotes/origin/x gives origin/x.
    if (full || target.isEmpty())
        return target;
    // refs/ comes last so that the longer prefixes win.
    for (const char* prefix : {"refs/heads/", "refs/remotes/", "refs/tags/", "refs/"}) {
        if (target.startsWith(prefix))
            return target.mid(int(qstrlen(prefix)));
    }
    return target;
}

// The folder that linked work trees share, or the gitdir itself otherwise. Unless empty, it ends
// in a slash.
QByteArray Git::commonDir() const
{
    if (!libGitInitIfNeeded())
        return QByteArray();
    QByteArray dir(git_repository_commondir(d->repository.get()));
    if (!dir.isEmpty() && !dir.endsWith('/'))
        dir += '/';
    return dir;
}

// Full names of the references that start with prefix; refs/heads/ lists the local branches.
QList<QByteArray> Git::referenceNames(const QByteArray& prefix) const
{
    QList<QByteArray> names;
    if (!libGitInitIfNeeded())
        return names;
    git_reference_iterator* raw = nullptr;
    const int error =
        git_reference_iterator_glob_new(&raw, d->repository.get(), (prefix + '*').constData());
    if (error < 0) {
        loglibgitError("Git::referenceNames(): list references", error);
        return names;
    }
    const LibGit2::ReferenceIterator iterator(raw);
    const char* name = nullptr;
    while (git_reference_next_name(&name, iterator.get()) == 0) {
        // The glob's star may or may not cross '/': the prefix decides.
        if (QByteArray::fromRawData(name, int(qstrlen(name))).startsWith(prefix))
            names.append(QByteArray(name));
    }
    return names;
}

bool Git::addRemote(const QByteArray& name, const QByteArray& url)
{
    bool ok = false;
    // --end-of-options keeps a name starting with - from being read as an option.
    runOutSync("addRemote",
               {QStringLiteral("remote"), QStringLiteral("add"), QStringLiteral("--end-of-options"),
                QString::fromUtf8(name), QString::fromUtf8(url)},
               true, &ok);
    return ok;
}

bool Git::removeRemote(const QByteArray& name)
{
    bool ok = false;
    runOutSync("removeRemote",
               {QStringLiteral("remote"), QStringLiteral("remove"),
                QStringLiteral("--end-of-options"), QString::fromUtf8(name)},
               true, &ok);
    return ok;
}

// `commit` is an argument as revisionArgument() gives it.
bool Git::createTag(const QByteArray& commit, const QByteArray& name)
{
    // The tag is annotated, with its own name as the message. The name is passed twice: once as
    // the text for -m, and once after --end-of-options as the tag name.
    const QString tag = QString::fromUtf8(name);
    bool ok = false;
    runOutSync("createTag",
               {QStringLiteral("tag"), QStringLiteral("-a"), QStringLiteral("-m"), tag,
                QStringLiteral("--end-of-options"), tag, QString::fromUtf8(commit)},
               true, &ok);
    return ok;
}

bool Git::createBranch(const QByteArray& name)
{
    bool ok = false;
    // checkout -b creates the branch at HEAD and switches to it.
    runOutSync("createBranch", {QStringLiteral("checkout"), QStringLiteral("-b"), QString::fromUtf8(name)},
               true, &ok);
    return ok;
}

bool Git::deleteBranch(const QByteArray& name, bool force)
{
    bool ok = false;
    // -d refuses a branch that is not merged; force uses -D, which deletes it anyway.
    runOutSync("deleteBranch",
               {QStringLiteral("branch"), force ? QStringLiteral("-D") : QStringLiteral("-d"),
                QStringLiteral("--end-of-options"), QString::fromUtf8(name)},
               true, &ok);
    return ok;
}

// An empty file writes the user's global configuration; otherwise -f names a file under the work
// tree, through configFilePath(). The run name used in the logs includes the key, not the value.
bool Git::setConfig(const QByteArray& key, const QByteArray& value, const QByteArray& file)
{
    QStringList arguments{QStringLiteral("config")};
    if (file.isEmpty())
        arguments << QStringLiteral("--global");
    else
        arguments << QStringLiteral("-f") << QString::fromUtf8(configFilePath(file));
    arguments << QString::fromUtf8(key) << QString::fromUtf8(value);
    const QByteArray name = "config " + key;
    bool ok = false;
    runOutSync(name.constData(), arguments, true, &ok);
    return ok;
}

// Like setConfig(), but git config --unset fails when the key is not set, so ok is false in that
// case.
bool Git::resetConfig(const QByteArray& key, const QByteArray& file)
{
    QStringList arguments{QStringLiteral("config")};
    if (file.isEmpty())
        arguments << QStringLiteral("--global");
    else
        arguments << QStringLiteral("-f") << QString::fromUtf8(configFilePath(file));
    arguments << QStringLiteral("--unset") << QString::fromUtf8(key);
    const QByteArray name = "config --unset " + key;
    bool ok = false;
    runOutSync(name.constData(), arguments, true, &ok);
    return ok;
}

bool Git::setConfigBool(const QByteArray& key, bool value)
{
    return setConfig(key, value ? "true" : "false");
}

// --local writes the repository's own config file.
bool Git::setRepositoryConfig(const QByteArray& key, const QByteArray& value)
{
    const QByteArray name = "config --local " + key;
    bool ok = false;
    runOutSync(name.constData(),
               {QStringLiteral("config"), QStringLiteral("--local"), QString::fromUtf8(key),
                QString::fromUtf8(value)},
               true, &ok);
    return ok;
}

// Stops at the first failure: email is not written when writing name fails.
bool Git::configureUser(const QByteArray& name, const QByteArray& email, bool allRepositories)
{
    if (allRepositories)
        return setConfig("user.name", name) && setConfig("user.email", email);
    return setRepositoryConfig("user.name", name) && setRepositoryConfig("user.email", email);
}

// Stops after a failed unset of user.name, so user.email stays when no name was set.
bool Git::resetUser()
{
    return resetConfig("user.name") && resetConfig("user.email");
}

// Commits the index, reading the message from standard input through -F -, so its bytes and length
// pass unchanged; amend replaces HEAD's commit instead. The reader's allOutput goes to output on
// success and to errorMessage on failure.
bool Git::commit(const QByteArray& message, QByteArray* output, bool amend)
{
    errorMessage.clear();
    QStringList arguments{QStringLiteral("commit")};
    if (amend)
        arguments << QStringLiteral("--amend");
    arguments << QStringLiteral("-F") << QStringLiteral("-");

    PlainGitReader reader;
    GitExecutor executor(environment, arguments, &reader);
    if (!executor.start(QString::fromUtf8(path))) {
        errorMessage = "failed to start git commit";
        qCritical("Git::commit(): failed to start 'git commit -F -'");
        return false;
    }
    // Closing the input ends the message; until then git commit keeps waiting for it.
    executor.writeAndClose(message);
    const bool finished = executor.waitForFinished();
    // Output that arrived after the last event-loop pass is still waiting in the process.
    reader.readOutput();
    reader.readError();
    if (!finished) {
        errorMessage = reader.allOutput;
        // Not the message: a commit's title and body are the user's, not the log's.
        qInfo("Git::commit(), error: %s", reader.allOutput.constData());
        return false;
    }
    if (output)
        *output = reader.allOutput;
    return true;
}
