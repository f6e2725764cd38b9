// The free functions beside a DiffModel: what a file's status entry means for its row, and the
// diff of a revision range.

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

using DiffRun = ReaderWithExit<ReadDiff>;

void deleteLaterDeleter(FileDiffInterface* diff)
{
    diff->deleteLater();
}

} // namespace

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

bool checkStateFromStatus(const ReadStatus::FileStatus& status,
                          FileDiffInterface::CheckedFlag* state)
{
    const qint32 index = status.indexStatus;
    const qint32 workTree = status.workTreeStatus;
    auto pair = [index, workTree](ReadStatus::StatusCode i, ReadStatus::StatusCode w) {
        return index == i && workTree == w;
    };
    if (index == ReadStatus::StatusUnmodified
        || (index == ReadStatus::StatusUntracked && workTree == ReadStatus::StatusUntracked)) {
        *state = FileDiffInterface::UNCHECKED;
    } else if (workTree == ReadStatus::StatusUnmodified) {
        *state = FileDiffInterface::CHECKED;
    } else if (pair(ReadStatus::StatusModified, ReadStatus::StatusModified)
               || pair(ReadStatus::StatusAdded, ReadStatus::StatusModified)
               || pair(ReadStatus::StatusAdded, ReadStatus::StatusDeleted)) {
        *state = FileDiffInterface::PARTLY;
    } else if (pair(ReadStatus::StatusAdded, ReadStatus::StatusAdded)
               || pair(ReadStatus::StatusUnmerged, ReadStatus::StatusUnmerged)) {
        *state = FileDiffInterface::UNCHECKED;
    } else {
        return false;
    }
    return true;
}

bool setDiffModelFileStatusFull(DiffModel* model, const QString& repositoryPath,
                                const ReadStatus::FileStatus& status)
{
    if (setDiffModelFileStatusUnknown(model, repositoryPath, status))
        return true;
    FileDiffInterface::CheckedFlag state;
    if (checkStateFromStatus(status, &state))
        model->setDiffChecker(status.path, state);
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
    executor->setBackground();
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
