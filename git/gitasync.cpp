#include "git.h"

#include "credentialfilter.h"
#include "git_p.h"
#include "gitexecutor.h"
#include "plaingitreader.h"

#include <QtDebug>

#include <memory>
#include <utility>

namespace {

QString fromUtf8UpToNul(const QByteArray& bytes)
{
    return QString::fromUtf8(bytes.constData(), int(qstrnlen(bytes.constData(), uint(bytes.size()))));
}

// git's fetch of all remotes and its pull run a fetch of their own and hand it the remote's name
// without marking the end of the options: a remote called "-r" would be read as an option
// there, one called "-f" would force a fetch of the default remote. Gives the refusal that says
// so, empty for any other name.
QString refusedRemote(const QByteArray& remote, const char* what)
{
    if (remote.size() < 2 || !remote.startsWith('-'))
        return QString();
    return QStringLiteral("Nothing was %1: git would take the remote '%2' for an option. Rename "
                          "the remote first, for example in the console: git remote rename "
                          "--end-of-options %2 <new name>\n")
        .arg(QLatin1String(what), QString::fromUtf8(remote));
}

QByteArray joinNames(const QList<QByteArray>& names)
{
    QByteArray joined;
    for (const QByteArray& name : names) {
        if (!joined.isEmpty())
            joined += ", ";
        joined += name;
    }
    return joined;
}

} // namespace

// Starts one kind of operation; false when git did not start (the caller then reports it).
bool Git::startAsync(AsyncKind kind, const QStringList& arguments, const QString& echo,
                     void (Git::*onFinished)(int), const GitEnvironment* runEnvironment,
                     const QByteArray& input)
{
    emit output(CredentialFilter::redact(echo) + QLatin1Char('\n'));

    // Clone and submodule readers die with this object; the others are released on completion.
    const bool ownedReader = kind == AsyncClone || kind == AsyncInitSubmodule
                             || kind == AsyncUpdateSubmodules;
    AsyncRun& run = asyncRuns[kind];
    run.reader = new PlainGitReader(ownedReader ? this : nullptr);
    connect(run.reader, qOverload<int>(&PlainGitReader::finished), this, onFinished);
    connect(run.reader, &PlainGitReader::newAllOutput, this,
            [this](const QByteArray& chunk) { emit output(QString::fromUtf8(chunk)); });
    run.executor = new GitExecutor(runEnvironment ? runEnvironment : environment, arguments,
                                   run.reader);
    if (!run.executor->start(QString::fromUtf8(path)))
        return false;
    if (!input.isEmpty())
        run.executor->writeAndClose(input);
    return true;
}

// A git still running when its Git object goes away is left to finish: stopping a merge or a
// clone halfway would leave the repository worse off than letting it end. Its reader and
// executor then free themselves.
void Git::releaseAsyncRuns()
{
    for (AsyncRun& run : asyncRuns) {
        if (!run.reader)
            continue;
        PlainGitReader* reader = run.reader;
        GitExecutor* executor = run.executor;
        reader->setParent(nullptr);
        connect(reader, qOverload<int>(&PlainGitReader::finished), reader, [reader, executor] {
            reader->deleteLater();
            executor->deleteLater();
        });
        run = AsyncRun();
    }
}

void Git::cleanupAsync(AsyncKind kind, bool ok)
{
    AsyncRun& run = asyncRuns[kind];
    if (run.reader)
        run.reader->deleteLater();
    if (run.executor)
        run.executor->deleteLater();
    run = AsyncRun();

    switch (kind) {
    case AsyncClone:
        cloneAddress.clear();
        emit finishedClone(ok);
        break;
    case AsyncInitSubmodule:
        emit finishedInitSubmodule(ok);
        break;
    case AsyncUpdateSubmodules:
        emit finishedUpdateSubmodules(ok);
        break;
    case AsyncCheckout:
        checkoutName.clear();
        emit finishedCheckout(ok);
        break;
    case AsyncFetch:
        emit finishedFetch(ok);
        break;
    case AsyncUpdate:
        emit finishedUpdate(ok);
        break;
    case AsyncMerge:
        emit finishedMerge(ok);
        break;
    case AsyncKindCount:
        break;
    }
}

void Git::startClone(const QByteArray& address)
{
    errorMessage.clear();
    cloneAddress = address;
    // Submodules come along: a clone is meant to be ready to work in. The address is one, also
    // when it starts with '-'.
    const QStringList arguments{QStringLiteral("clone"), QStringLiteral("--recurse-submodules"),
                                QStringLiteral("--"), QString::fromUtf8(address)};
    const QString shown = CredentialFilter::redact(QString::fromUtf8(address));
    if (!startAsync(AsyncClone, arguments,
                    QStringLiteral("git clone --recurse-submodules -- ") + shown,
                    &Git::onFinishedClone)) {
        errorMessage = "failed to start git clone";
        qCritical("Git::startClone(): failed to start 'git clone %s'", qUtf8Printable(shown));
        cleanupAsync(AsyncClone, false);
    }
}

void Git::onFinishedClone(int errorCode)
{
    if (errorCode != 0) {
        const QByteArray shown = CredentialFilter::redact(QString::fromUtf8(cloneAddress)).toUtf8();
        qInfo("Git::onFinishedClone(%i): failed to clone '%s': %s", errorCode, shown.constData(),
              asyncRuns[AsyncClone].reader->error.constData());
        errorMessage = "Failed to clone '" + shown + "'.";
    }
    cleanupAsync(AsyncClone, errorCode == 0);
}

void Git::startInitSubmodule(const QByteArray& name)
{
    errorMessage.clear();
    submoduleName = name;
    const QStringList arguments{QStringLiteral("submodule"), QStringLiteral("update"),
                                QStringLiteral("--init"), QStringLiteral("--"),
                                fromUtf8UpToNul(name)};
    if (!startAsync(AsyncInitSubmodule, arguments,
                    QStringLiteral("git ") + arguments.join(QLatin1Char(' ')),
                    &Git::onFinishedInitSubmodule)) {
        errorMessage = "failed to start git submodule update --init";
        qCritical("Git::startInitSubmodule(): failed to start 'git submodule update --init %s'",
                  name.constData());
        cleanupAsync(AsyncInitSubmodule, false);
    }
}

void Git::onFinishedInitSubmodule(int errorCode)
{
    if (errorCode != 0) {
        qInfo("Git::onFinishedInitSubmodule(%i): failed to init submodule '%s': %s", errorCode,
              submoduleName.constData(), asyncRuns[AsyncInitSubmodule].reader->error.constData());
        errorMessage = "Failed to submodule init '" + submoduleName + "'.";
    }
    cleanupAsync(AsyncInitSubmodule, errorCode == 0);
}

void Git::startUpdateSubmodules(const QList<QByteArray>& names)
{
    errorMessage.clear();
    submoduleNames = names;
    // Nested submodules and ones never cloned come along: "update" means the commits the
    // superproject records, all the way down.
    QStringList arguments{QStringLiteral("submodule"), QStringLiteral("update"),
                          QStringLiteral("--init"), QStringLiteral("--recursive")};
    if (!names.isEmpty())
        arguments << QStringLiteral("--");
    for (const QByteArray& name : names)
        arguments << fromUtf8UpToNul(name);
    if (!startAsync(AsyncUpdateSubmodules, arguments,
                    QStringLiteral("git ") + arguments.join(QLatin1Char(' ')),
                    &Git::onFinishedUpdateSubmodules)) {
        errorMessage = "failed to start git submodule update";
        qCritical("Git::startUpdateSubmodules(): %s %s", errorMessage.constData(),
                  qUtf8Printable(arguments.join(QLatin1Char(' '))));
        cleanupAsync(AsyncUpdateSubmodules, false);
    }
}

void Git::onFinishedUpdateSubmodules(int errorCode)
{
    if (errorCode != 0) {
        const QByteArray names = joinNames(submoduleNames);
        qInfo("Git::onFinishedUpdateSubmodules(%i): failed to update submodules '%s': %s",
              errorCode, names.constData(),
              asyncRuns[AsyncUpdateSubmodules].reader->error.constData());
        errorMessage = "Failed to submodule update '" + names + "'.";
    }
    cleanupAsync(AsyncUpdateSubmodules, errorCode == 0);
}

void Git::startFetchAll()
{
    errorMessage.clear();
    aborted = false;
    QSet<QByteArray> remotes;
    getRemoteNames(&remotes);
    for (const QByteArray& remote : qAsConst(remotes)) {
        const QString refused = refusedRemote(remote, "fetched");
        if (refused.isEmpty())
            continue;
        errorMessage = "Cannot fetch from all remotes";
        emit output(refused);
        qInfo("Git::startFetchAll(): %s", qUtf8Printable(refused));
        cleanupAsync(AsyncFetch, false);
        return;
    }
    const QStringList arguments{QStringLiteral("fetch"), QStringLiteral("--all"),
                                QStringLiteral("--prune")};
    if (!startAsync(AsyncFetch, arguments, QStringLiteral("git ") + arguments.join(QLatin1Char(' ')),
                    &Git::onFinishedFetch)) {
        errorMessage = "failed to start git fetch";
        qCritical("Git::startFetch(): failed to start 'git fetch --all'");
        cleanupAsync(AsyncFetch, false);
    }
}

void Git::abortFetch()
{
    GitExecutor* executor = asyncRuns[AsyncFetch].executor;
    if (!executor)
        return;
    aborted = true;
    executor->abort();
}

void Git::onFinishedFetch(int errorCode)
{
    if (aborted) {
        // Terminating git makes it fail; the user asked for that, so nothing is logged.
        emit output(QStringLiteral("^C"));
        errorMessage = "Fetch aborted.";
        cleanupAsync(AsyncFetch, false);
        return;
    }
    if (errorCode != 0) {
        qInfo("Git::onFinishedFetch(%i): failed to fetch: %s", errorCode,
              asyncRuns[AsyncFetch].reader->error.constData());
        errorMessage = "Failed to fetch from remotes";
    }
    cleanupAsync(AsyncFetch, errorCode == 0);
}

void Git::startUpdate(const QByteArray& remote, const QByteArray& branch)
{
    errorMessage.clear();
    const QString refused = refusedRemote(remote, "updated");
    if (!refused.isEmpty() || branch.startsWith('-')) {
        errorMessage = "Failed to update branch from remote";
        emit output(refused.isEmpty() ? QStringLiteral("Nothing was updated: the upstream '%1' "
                                                       "looks like an option to git.\n")
                                            .arg(QString::fromUtf8(branch))
                                      : refused);
        qInfo("Git::startUpdate(): %s", qUtf8Printable(refused));
        cleanupAsync(AsyncUpdate, false);
        return;
    }
    const QStringList arguments{QStringLiteral("pull"), QStringLiteral("--ff"),
                                QStringLiteral("--ff-only"), QStringLiteral("--end-of-options"),
                                QString::fromUtf8(remote), QString::fromUtf8(branch)};
    if (!startAsync(AsyncUpdate, arguments,
                    QStringLiteral("git ") + arguments.join(QLatin1Char(' ')),
                    &Git::onFinishedUpdate)) {
        errorMessage = "failed to start git pull";
        qCritical("Git::startUpdate(): failed to start 'git pull --ff --ff-only %s %s",
                  remote.constData(), branch.constData());
        cleanupAsync(AsyncUpdate, false);
    }
}

void Git::onFinishedUpdate(int errorCode)
{
    if (errorCode != 0) {
        qInfo("Git::onFinishedUpdate(%i): failed to pull: %s", errorCode,
              asyncRuns[AsyncUpdate].reader->error.constData());
        errorMessage = "Failed to update branch from remote";
    }
    cleanupAsync(AsyncUpdate, errorCode == 0);
}

// `branch` is an argument as refArgument() gives it.
void Git::startMerge(const QByteArray& branch)
{
    errorMessage.clear();
    mergeBranchName = branch;
    const QStringList arguments{QStringLiteral("merge"), QStringLiteral("--no-edit"),
                                QStringLiteral("--end-of-options"), QString::fromUtf8(branch)};
    if (!startAsync(AsyncMerge, arguments,
                    QStringLiteral("git ") + arguments.join(QLatin1Char(' ')),
                    &Git::onFinishedMerge)) {
        errorMessage = "failed to start git merge";
        qCritical("Git::startMerge(): failed to start 'git merge --no-edit %s'", branch.constData());
        cleanupAsync(AsyncMerge, false);
    }
}

void Git::startAbortMerge()
{
    errorMessage.clear();
    const QStringList arguments{QStringLiteral("merge"), QStringLiteral("--abort")};
    if (!startAsync(AsyncMerge, arguments, QStringLiteral("git ") + arguments.join(QLatin1Char(' ')),
                    &Git::onFinishedMerge)) {
        errorMessage = "failed to start git merge";
        qCritical("Git::abortMerge(): failed to start 'git merge abort'");
        cleanupAsync(AsyncMerge, false);
    }
}

void Git::onFinishedMerge(int errorCode)
{
    if (errorCode != 0) {
        qInfo("Git::onFinishedMerge(%i): failed to merge: %s", errorCode,
              asyncRuns[AsyncMerge].reader->error.constData());
        errorMessage = "Failed to merge branch";
    }
    cleanupAsync(AsyncMerge, errorCode == 0);
}

// The path goes to git's standard input as a literal pathspec: discarding the changes of one
// file must touch that file only, also when its name is not valid UTF-8 or looks like a pattern.
void Git::startCheckout(const QByteArray& ref, const QByteArray& path, const QStringList& options)
{
    errorMessage.clear();
    checkoutName = ref;
    QStringList arguments{QStringLiteral("checkout")};
    arguments << options;
    if (!ref.isEmpty())
        arguments << QString::fromUtf8(ref);
    QString echo = QStringLiteral("git ") + arguments.join(QLatin1Char(' '));
    const QByteArray paths = path.isEmpty() ? QByteArray() : nulSeparatedPaths({path});
    const LiteralPathspecEnvironment literal(environment);
    if (!paths.isEmpty()) {
        arguments << QStringLiteral("--pathspec-from-file=-") << QStringLiteral("--pathspec-file-nul");
        echo += QStringLiteral(" -- ") + displayedPaths({path});
    } else {
        // Without a path the name is a revision and nothing else: were there no branch of that
        // name but a folder, git would otherwise restore the folder and drop its changes.
        arguments << QStringLiteral("--");
        echo += QStringLiteral(" --");
    }
    if (!startAsync(AsyncCheckout, arguments, echo, &Git::onFinishedCheckout,
                    paths.isEmpty() ? nullptr : &literal, paths)) {
        errorMessage = "failed to start git checkout";
        qCritical("Git::startCheckout(): failed to start 'git %s'",
                  qUtf8Printable(arguments.join(QLatin1Char(' '))));
        cleanupAsync(AsyncCheckout, false);
    }
}

void Git::onFinishedCheckout(int errorCode)
{
    if (errorCode != 0) {
        qInfo("Git::onFinishedCheckout(%i): failed to checkout '%s': %s", errorCode,
              checkoutName.constData(), asyncRuns[AsyncCheckout].reader->error.constData());
        errorMessage = "Failed to checkout '" + checkoutName + "'.";
    }
    const QByteArray branch = std::exchange(switchTarget, QByteArray());
    const bool ok = errorCode == 0 && (branch.isEmpty() || attachHead(branch));
    cleanupAsync(AsyncCheckout, ok);
}

// A branch whose name git reads as something else ("-f", "-", "@", "HEAD", a branch with the
// name of a tag) cannot be named to checkout, and its full name would detach HEAD. Its commit
// is checked out detached instead, which moves the work tree exactly as checking out the branch
// would (keeping local changes, or refusing as checkout does), and HEAD then becomes the branch.
void Git::startSwitchBranch(const QByteArray& fullName)
{
    const QByteArray argument = refArgument(fullName);
    if (argument != fullName) {
        startCheckout(argument, QByteArray());
        return;
    }
    switchTarget = fullName;
    startCheckout(fullName, QByteArray(), {QStringLiteral("--detach")});
}

bool Git::attachHead(const QByteArray& fullName)
{
    // The branch must still be where the work tree now is.
    const QByteArray tip = ref2Oid(fullName);
    if (tip.isEmpty() || tip != head()) {
        errorMessage = "The branch '" + fullName.mid(11)
                       + "' moved during the checkout; HEAD is left detached at its old commit.";
        emit output(QString::fromUtf8(errorMessage) + QLatin1Char('\n'));
        return false;
    }
    const QString shortName = QString::fromUtf8(fullName.mid(11));
    bool ok = false;
    runOutSync("checkout",
               {QStringLiteral("symbolic-ref"), QStringLiteral("-m"),
                QStringLiteral("checkout: moving to ") + shortName, QStringLiteral("HEAD"),
                QString::fromUtf8(fullName)},
               true, &ok);
    if (!ok)
        errorMessage = "Failed to checkout '" + fullName.mid(11) + "'.";
    return ok;
}

// The callback hears the end of this command only, once, also when git cannot be started
// (startCommand then reports the failure before it returns).
void Git::runStashCommand(const QStringList& arguments, std::function<void(bool)> callback)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &Git::finishedCommand, this,
                          [connection, callback = std::move(callback)](bool ok) {
                              QObject::disconnect(*connection);
                              if (callback)
                                  callback(ok);
                          });
    startCommand(arguments);
}

void Git::startSaveStash(std::function<void(bool)> callback)
{
    runStashCommand({QStringLiteral("stash")}, std::move(callback));
}

void Git::startPopStash(std::function<void(bool)> callback)
{
    runStashCommand({QStringLiteral("stash"), QStringLiteral("pop")}, std::move(callback));
}

void Git::startClearStash(std::function<void(bool)> callback)
{
    runStashCommand({QStringLiteral("stash"), QStringLiteral("clear")}, std::move(callback));
}
