#include "iconchangeexec.h"

#include "gitenvironment.h"
#include "gitexecutor.h"
#include "libgit2handles.h"
#include "logger.h"
#include "readstatus.h"
#include "statusicons.h"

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

QByteArray commitOf(git_repository* repository, const QByteArray& name)
{
    git_oid oid;
    if (name.isEmpty() || git_reference_name_to_id(&oid, repository, name.constData()) < 0)
        return QByteArray();
    char hex[GIT_OID_HEXSZ + 1];
    git_oid_tostr(hex, sizeof hex, &oid);
    return QByteArray(hex);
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
        myNode->repository.setStatusIcon(StatusIcons::Undefined);
        if (myModel)
            myModel->updateNode(myNode);
        emit finished();
        return;
    }
    const ScanEnvironment environment(myModel ? myModel->environment() : nullptr);
    myReader = new ScanReader;
    myExecutor = new GitExecutor(&environment, ReadStatus::doReadStatusArgs(), myReader);
    myExecutor->setLowPriority();
    connect(myReader, qOverload<>(&ReadStatus::finished), this, &IconChangeExec::done);
    if (!myExecutor->start(QString::fromUtf8(myNode->repository.path()))) {
        qCDebug(Logger::scanning, "error scanning: %s", url.constData());
        myNode->repository.setStatusIcon(StatusIcons::Undefined);
        cleanupExec();
    }
}

int IconChangeExec::iconFor(bool statusOk, bool changes, const QByteArray& path)
{
    // A status git could not give is no reason to call the repository clean.
    if (!statusOk)
        return StatusIcons::Undefined;
    int icon = changes ? StatusIcons::ExclamationTriangle : StatusIcons::Check;
    git_repository* raw = nullptr;
    if (git_repository_open_ext(&raw, path.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr) < 0)
        return StatusIcons::Undefined;
    const LibGit2::Repository repository(raw);
    const QByteArray branch = headBranch(repository.get());
    if (!branch.isEmpty()) {
        // A branch without a tracking branch has nothing to compare with, and so differs.
        const QByteArray tracking = trackingBranch(repository.get(), branch);
        if (commitOf(repository.get(), branch) != commitOf(repository.get(), tracking))
            icon = StatusIcons::ExclamationTriangle;
    }
    return icon;
}

void IconChangeExec::done()
{
    auto reader = static_cast<ScanReader*>(myReader);
    if (!reader)
        return;
    const bool ok = reader->ok && !reader->errorOutput().contains("Failed to parse");
    myNode->repository.setStatusIcon(
        iconFor(ok, !reader->statuses().isEmpty(), myNode->repository.path()));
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
