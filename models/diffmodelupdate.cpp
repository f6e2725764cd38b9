// The free functions that run git for a DiffModel: one file's diff or status after a change,
// and the diff of a revision range.

#include "diffmodel.h"

#include "filediffunknown.h"
#include "git.h"
#include "gitexecutor.h"
#include "readdiff.h"
#include "readstatus.h"

#include <QPointer>
#include <QtDebug>

#include <memory>

namespace {

// The readers report the end of git without its exit code; a git that failed (the repository
// gone, the index locked) must not look like one that found no changes.
class DiffRun : public ReadDiff
{
public:
    using ReadDiff::ReadDiff;
    using ReadDiff::finished;

    void finished(int exitCode, QProcess::ExitStatus status) override
    {
        ReadDiff::finished(exitCode, status);
        if (onEnd)
            onEnd(status == QProcess::NormalExit && exitCode == 0);
    }

    std::function<void(bool ok)> onEnd;
};

class StatusRun : public ReadStatus
{
public:
    using ReadStatus::ReadStatus;
    using ReadStatus::finished;

    void finished(int exitCode, QProcess::ExitStatus status) override
    {
        ReadStatus::finished(exitCode, status);
        if (onEnd)
            onEnd(status == QProcess::NormalExit && exitCode == 0);
    }

    std::function<void(bool ok)> onEnd;
};

void deleteLaterDeleter(FileDiffInterface* diff)
{
    diff->deleteLater();
}

} // namespace

void diffUpdateOneFile(const GitEnvironment* environment, DiffModel* model,
                       const QString& repositoryPath, const QByteArray& filename,
                       const QStringList& arguments, std::function<void(bool)> callback)
{
    if (filename.isEmpty()) {
        qCritical("diffUpdateOne(): no file name given");
        if (callback)
            callback(false);
        return;
    }
    // Staging, unstaging or discarding a file can end its conflict but never start one, so only
    // a file that was in conflict is looked up again (reading the index of a big repository
    // costs more than the diff of one file).
    if (model && model->conflictFilenames().contains(filename)
        && !Git(environment, repositoryPath.toUtf8()).haveConflict(filename)) {
        QSet<QByteArray> conflicts = model->conflictFilenames();
        conflicts.remove(filename);
        model->setConflictFilenames(conflicts);
    }

    // The pathspec of a name that is not valid UTF-8 is a glob, which may match other files:
    // only a diff of exactly these bytes is this file's.
    const QStringList gitArguments = arguments + QStringList{QStringLiteral("--"), Git::pathspec(filename)};
    // The model may go while git runs; the caller still hears the end.
    const QPointer<DiffModel> target(model);
    auto* reader = new DiffRun;
    auto* executor = new GitExecutor(environment, ReadDiff::doReadDiffArgs(gitArguments), reader);
    executor->setLowPriority();
    const auto found = std::make_shared<bool>(false);
    QObject::connect(reader, &ReadDiff::newDiffReady, reader,
                     [target, filename, found](ReadDiff* source, QList<int> indices) {
                         const FileDiffList diffs = source->diffs();
                         for (int index : qAsConst(indices)) {
                             if (index < 0 || index >= diffs.size()
                                 || diffs.at(index)->path() != filename)
                                 continue;
                             *found = true;
                             if (target)
                                 target->replaceDiff(diffs.at(index));
                         }
                     });
    reader->onEnd = [reader, executor, target, filename, found, callback](bool ok) {
        if (!ok) {
            qCritical("diffUpdateOne(): git diff failed for '%s': %s", filename.constData(),
                      reader->errorOutput().constData());
        } else if (!*found && target) {
            target->removeDiff(filename);
        }
        reader->deleteLater();
        executor->deleteLater();
        if (callback)
            callback(ok);
    };
    if (!executor->start(repositoryPath)) {
        qCritical("diffUpdateOne(): diff reading diff failed: Unable to start git: %s %s",
                  qUtf8Printable(arguments.join(QLatin1Char(' '))), filename.constData());
        reader->deleteLater();
        executor->deleteLater();
        if (callback)
            callback(false);
    }
}

void diffStatusUpdateOneFile(const GitEnvironment* environment, DiffModel* model,
                             const QString& repositoryPath, const QByteArray& filename,
                             const DiffStatusApplier& applier, std::function<void(bool)> callback)
{
    if (filename.isEmpty()) {
        qCritical("statusUpdateOne(): no file name given");
        if (callback)
            callback(false);
        return;
    }
    const QPointer<DiffModel> target(model);
    auto* reader = new StatusRun;
    auto* executor = new GitExecutor(
        environment, ReadStatus::doReadStatusArgs({Git::pathspec(filename)}), reader);
    executor->setLowPriority();
    reader->onEnd = [reader, executor, target, repositoryPath, filename, applier,
                     callback](bool ok) {
        if (!ok) {
            qCritical("statusUpdateOne(): git status failed for '%s': %s", filename.constData(),
                      reader->errorOutput().constData());
        } else if (target && applier) {
            const QList<ReadStatus::FileStatus> statuses = reader->statuses();
            for (const ReadStatus::FileStatus& status : statuses) {
                if (status.path == filename)
                    applier(target, repositoryPath, status);
            }
        }
        reader->deleteLater();
        executor->deleteLater();
        if (callback)
            callback(ok);
    };
    if (!executor->start(repositoryPath)) {
        qCritical("statusUpdateOne(): reading status failed: Unable to start git");
        reader->deleteLater();
        executor->deleteLater();
        if (callback)
            callback(false);
    }
}

bool setDiffModelFileStatusUnknown(DiffModel* model, const QString& repositoryPath,
                                   const ReadStatus::FileStatus& status)
{
    if (status.indexStatus != ReadStatus::StatusUntracked
        || status.workTreeStatus != ReadStatus::StatusUntracked)
        return false;
    // Replaced rather than added: the file may have a row already, from its diff before it
    // was unstaged or from an earlier status update, and must not show twice.
    model->replaceDiff(QSharedPointer<FileDiffInterface>(
        new FileDiffUnknown(repositoryPath, status.path), deleteLaterDeleter));
    model->setDiffChecker(status.path, FileDiffInterface::UNCHECKED);
    return true;
}

bool setDiffModelFileStatusFull(DiffModel* model, const QString& repositoryPath,
                                const ReadStatus::FileStatus& status)
{
    if (setDiffModelFileStatusUnknown(model, repositoryPath, status))
        return true;

    const qint32 index = status.indexStatus;
    const qint32 workTree = status.workTreeStatus;
    auto pair = [index, workTree](ReadStatus::StatusCode i, ReadStatus::StatusCode w) {
        return index == i && workTree == w;
    };
    if (index == ReadStatus::StatusUnmodified) {
        model->setDiffChecker(status.path, FileDiffInterface::UNCHECKED);
    } else if (workTree == ReadStatus::StatusUnmodified) {
        model->setDiffChecker(status.path, FileDiffInterface::CHECKED);
    } else if (pair(ReadStatus::StatusModified, ReadStatus::StatusModified)
               || pair(ReadStatus::StatusAdded, ReadStatus::StatusModified)
               || pair(ReadStatus::StatusAdded, ReadStatus::StatusDeleted)) {
        model->setDiffChecker(status.path, FileDiffInterface::PARTLY);
    } else if (pair(ReadStatus::StatusAdded, ReadStatus::StatusAdded)
               || pair(ReadStatus::StatusUnmerged, ReadStatus::StatusUnmerged)) {
        model->setDiffChecker(status.path, FileDiffInterface::UNCHECKED);
    }
    return true;
}

void startLazyReadDiff(const GitEnvironment* environment, const QString& repositoryPath,
                       DiffModel* model, const QByteArray& from, const QByteArray& to,
                       std::function<void(bool)> done)
{
    const QString range = QStringLiteral("%1..%2").arg(QString::fromUtf8(from), QString::fromUtf8(to));
    // Children of the model: a model that goes while git runs takes the run with it.
    auto* reader = new DiffRun(model);
    auto* executor = new GitExecutor(environment, ReadDiff::doReadDiffArgs({range}), reader, model);
    executor->setLowPriority();
    QObject::connect(reader, &ReadDiff::newDiffReady, model, &DiffModel::newDiff);
    // The rows share the parsed diffs; the reader itself is not needed after its run, and a
    // model re-armed again and again would otherwise collect one per read.
    reader->onEnd = [reader, executor, range, done](bool ok) {
        if (!ok) {
            qCritical("startLazyReadDiff(): git diff '%s' failed: %s", qUtf8Printable(range),
                      reader->errorOutput().constData());
        }
        reader->deleteLater();
        executor->deleteLater();
        if (done)
            done(ok);
    };
    if (!executor->start(repositoryPath)) {
        qCritical("startLazyReadDiff(): Failed to start read diff '%s' for %s",
                  qUtf8Printable(range), qUtf8Printable(repositoryPath));
        reader->deleteLater();
        executor->deleteLater();
        if (done)
            done(false);
    }
}
