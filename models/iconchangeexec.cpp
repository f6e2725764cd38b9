#include "iconchangeexec.h"

#include "gitenvironment.h"
#include "gitexecutor.h"
#include "libgit2handles.h"
#include "logger.h"
#include "readstatus.h"
#include "statusicons.h"

#include <QStringList>
#include <QtDebug>

#include <cstring>

namespace {

// The model's variables, and no optional locks: a scan must not refresh and rewrite the index,
// or the index it wrote would count as a change of the repository and ask for the next scan.
class ScanEnvironment : public GitEnvironment
{
public:
    explicit ScanEnvironment(const GitEnvironment* base)
    {
        if (base)
            myVariables = base->variables();
        myVariables.insert(QStringLiteral("GIT_OPTIONAL_LOCKS"), QStringLiteral("0"));
    }
    const QMap<QString, QString>& variables() const override { return myVariables; }

private:
    QMap<QString, QString> myVariables;
};

// Keeps how git ended, which the status records alone do not tell.
class ScanReader : public ReadStatus
{
public:
    void finished(int exitCode, QProcess::ExitStatus status) override
    {
        ok = status == QProcess::NormalExit && exitCode == 0;
        ReadStatus::finished(exitCode, status);
    }
    bool ok = false;
};

// The full name of the branch HEAD is on ("refs/heads/main"); empty when detached.
QByteArray headBranch(git_repository* repository)
{
    git_reference* raw = nullptr;
    if (git_reference_lookup(&raw, repository, "HEAD") < 0)
        return QByteArray();
    const LibGit2::Reference head(raw);
    if (git_reference_type(head.get()) != GIT_REFERENCE_SYMBOLIC)
        return QByteArray();
    const QByteArray target(git_reference_symbolic_target(head.get()));
    return target.startsWith("refs/heads/") ? target : QByteArray();
}

QByteArray configString(git_config* config, const QByteArray& key)
{
    LibGit2::Buf value;
    if (git_config_get_string_buf(value.get(), config, key.constData()) < 0)
        return QByteArray();
    return QByteArray(value.data(), int(value.size()));
}

// The local name of the branch's upstream ("refs/remotes/origin/main"), empty without one:
// branch.<name>.merge mapped through the remote's first fetch refspec. Read from the
// configuration on the handle already open, as a scan of many repositories should; libgit2's
// git_branch_upstream_name() also resolves the remote's URL rewrites, and leaks doing it.
QByteArray trackingBranch(git_repository* repository, const QByteArray& branch)
{
    git_config* raw = nullptr;
    if (git_repository_config_snapshot(&raw, repository) < 0)
        return QByteArray();
    const LibGit2::Config config(raw);
    const QByteArray name = branch.mid(int(std::strlen("refs/heads/")));
    const QByteArray remote = configString(config.get(), "branch." + name + ".remote");
    const QByteArray merge = configString(config.get(), "branch." + name + ".merge");
    if (remote.isEmpty() || merge.isEmpty())
        return QByteArray();
    if (remote == ".")
        return merge;
    QByteArray fetch;
    git_config_iterator* iteratorRaw = nullptr;
    if (git_config_multivar_iterator_new(&iteratorRaw, config.get(),
                                         ("remote." + remote + ".fetch").constData(), nullptr)
        < 0)
        return QByteArray();
    const LibGit2::ConfigIterator iterator(iteratorRaw);
    git_config_entry* entry = nullptr;
    if (git_config_next(&entry, iterator.get()) == 0)
        fetch = QByteArray(entry->value);
    git_refspec* specRaw = nullptr;
    if (fetch.isEmpty() || git_refspec_parse(&specRaw, fetch.constData(), 1) < 0)
        return QByteArray();
    const LibGit2::Refspec spec(specRaw);
    LibGit2::Buf local;
    if (git_refspec_transform(local.get(), spec.get(), merge.constData()) < 0)
        return QByteArray();
    return QByteArray(local.data(), int(local.size()));
}

bool commitOf(git_repository* repository, const QByteArray& name, git_oid* id)
{
    return !name.isEmpty() && git_reference_name_to_id(id, repository, name.constData()) == 0;
}

QString commits(size_t count)
{
    return count == 1 ? QStringLiteral("1 commit") : QStringLiteral("%1 commits").arg(count);
}

// What keeps the branch from being in step with its upstream, in words; empty when it is.
QString upstreamProblem(git_repository* repository, const QByteArray& branch)
{
    const QString name = QString::fromUtf8(branch.mid(int(std::strlen("refs/heads/"))));
    const QByteArray tracking = trackingBranch(repository, branch);
    if (tracking.isEmpty())
        return QStringLiteral("branch '%1' has no upstream branch").arg(name);
    git_oid local;
    git_oid upstream;
    const bool haveLocal = commitOf(repository, branch, &local);
    const bool haveUpstream = commitOf(repository, tracking, &upstream);
    if (!haveLocal && !haveUpstream)
        return QString();
    const QString upstreamName = QString::fromUtf8(
        tracking.startsWith("refs/remotes/") ? tracking.mid(int(std::strlen("refs/remotes/"))) : tracking);
    if (!haveLocal || !haveUpstream)
        return QStringLiteral("branch '%1' differs from its upstream branch '%2'").arg(name, upstreamName);
    if (git_oid_equal(&local, &upstream))
        return QString();
    size_t ahead = 0;
    size_t behind = 0;
    if (git_graph_ahead_behind(&ahead, &behind, repository, &local, &upstream) < 0)
        return QStringLiteral("branch '%1' differs from its upstream branch '%2'").arg(name, upstreamName);
    QStringList parts;
    if (ahead > 0)
        parts << QStringLiteral("%1 ahead of '%2'").arg(commits(ahead), upstreamName);
    if (behind > 0)
        parts << QStringLiteral("%1 behind '%2'").arg(commits(behind), upstreamName);
    return parts.join(QStringLiteral(", "));
}

} // namespace

IconChangeExec::IconChangeExec(RepositoryModel::Node* node, RepositoryModel* model, QObject* parent)
    : QObject(parent)
    , myModel(model)
    , myNode(node)
{
    myNode->repository.setStatusIcon(StatusIcons::Spinner);
}

IconChangeExec::IconChangeExec(RepositoryModel::Node* node, const IconChangeExec* other,
                               QObject* parent)
    : IconChangeExec(node, other->model(), parent)
{
}

IconChangeExec::~IconChangeExec()
{
    stop();
}

void IconChangeExec::start()
{
    const QByteArray url = myNode->repository.localURL();
    qCDebug(Logger::scanning, "starting scanning: %s", url.constData());
    if (myExecutor) {
        qCritical("IconChangeExec::start(): executor already active for '%s'", url.constData());
        emit finished();
        return;
    }
    if (!myNode->repository.available()) {
        myNode->repository.setStatusIcon(StatusIcons::Undefined,
                                         StatusIcons::meaning(StatusIcons::Exclamation));
        if (myModel)
            myModel->updateNode(myNode);
        emit finished();
        return;
    }
    const ScanEnvironment environment(myModel ? myModel->environment() : nullptr);
    myReader = new ScanReader;
    myExecutor = new GitExecutor(&environment, ReadStatus::doReadStatusArgs(), myReader);
    myExecutor->setBackground();
    connect(myReader, qOverload<>(&ReadStatus::finished), this, &IconChangeExec::done);
    if (!myExecutor->start(QString::fromUtf8(myNode->repository.path()))) {
        qCDebug(Logger::scanning, "error scanning: %s", url.constData());
        myNode->repository.setStatusIcon(StatusIcons::Undefined);
        cleanupExec();
    }
}

IconChangeExec::Status IconChangeExec::statusFor(bool statusOk, bool changes, const QByteArray& path)
{
    // A status git could not give is no reason to call the repository clean.
    if (!statusOk)
        return {StatusIcons::Undefined, QString()};
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, path.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0)
        return {StatusIcons::Undefined, QString()};
    const LibGit2::Repository repository(raw);
    QStringList problems;
    if (changes)
        problems << QStringLiteral("uncommitted changes");
    // A branch without a tracking branch has nothing to compare with, and so differs.
    const QByteArray branch = headBranch(repository.get());
    const QString upstream = branch.isEmpty() ? QString() : upstreamProblem(repository.get(), branch);
    if (!upstream.isEmpty())
        problems << upstream;
    if (problems.isEmpty())
        return {StatusIcons::Check, QString()};
    return {StatusIcons::ExclamationTriangle,
            QStringLiteral("Needs attention: ") + problems.join(QStringLiteral("; "))};
}

void IconChangeExec::done()
{
    auto reader = static_cast<ScanReader*>(myReader);
    if (!reader)
        return;
    const bool ok = reader->ok && !reader->errorOutput().contains("Failed to parse");
    const Status status = statusFor(ok, !reader->statuses().isEmpty(), myNode->repository.path());
    myNode->repository.setStatusIcon(status.icon, status.reason);
    qCDebug(Logger::scanning, "finished scanning: %s", myNode->repository.localURL().constData());
    cleanupExec();
}

void IconChangeExec::cleanupExec()
{
    // Released first and later: this may run inside the reader's own signal, and whatever the
    // update below sets off may stop or delete this scanner.
    if (myExecutor)
        myExecutor->deleteLater();
    if (myReader) {
        disconnect(myReader, nullptr, this, nullptr);
        myReader->deleteLater();
    }
    myExecutor = nullptr;
    myReader = nullptr;
    if (myModel)
        myModel->updateNode(myNode);
    emit finished();
}

// Never called from the process's signals (done() lets go of the process first), so the
// process can go at once.
void IconChangeExec::stop()
{
    if (myReader)
        disconnect(myReader, nullptr, this, nullptr);
    if (myExecutor) {
        myExecutor->abort();
        myExecutor->waitForFinished();
    }
    delete myExecutor;
    delete myReader;
    myExecutor = nullptr;
    myReader = nullptr;
}
