#include "diffrefresh.h"

#include "filediffunknown.h"
#include "git.h"
#include "gitexecutor.h"
#include "readdiff.h"
#include "readstatus.h"

#include <QHash>
#include <QtDebug>

namespace {

using RowsReader = ReaderWithExit<ReadDiff>;
using StatusReader = ReaderWithExit<ReadStatus>;

bool isUntracked(const ReadStatus::FileStatus& status)
{
    return status.indexStatus == ReadStatus::StatusUntracked
           && status.workTreeStatus == ReadStatus::StatusUntracked;
}

bool isUnmerged(const ReadStatus::FileStatus& status)
{
    const qint32 index = status.indexStatus;
    const qint32 workTree = status.workTreeStatus;
    return index == ReadStatus::StatusUnmerged || workTree == ReadStatus::StatusUnmerged
           || (index == ReadStatus::StatusAdded && workTree == ReadStatus::StatusAdded)
           || (index == ReadStatus::StatusDeleted && workTree == ReadStatus::StatusDeleted);
}

void deleteLaterDeleter(FileDiffInterface* diff)
{
    diff->deleteLater();
}

} // namespace

bool DiffRefreshScope::Files::covers(const QByteArray& path) const
{
    if (everything || paths.contains(path))
        return true;
    for (int slash = path.lastIndexOf('/'); slash > 0; slash = path.lastIndexOf('/', slash - 1)) {
        if (paths.contains(path.left(slash)))
            return true;
    }
    return false;
}

void DiffRefreshScope::Files::merge(const Files& other)
{
    everything = everything || other.everything;
    if (everything)
        paths.clear();
    else
        paths.unite(other.paths);
}

QStringList DiffRefreshScope::Files::pathspecs() const
{
    QStringList specs;
    if (everything)
        return specs;
    for (const QByteArray& path : paths) {
        const QString spec = Git::pathspec(path);
        if (!spec.isEmpty())
            specs << spec;
    }
    return specs;
}

void DiffRefreshScope::Files::widenWhenTooBig()
{
    if (everything)
        return;
    int bytes = 0;
    for (const QByteArray& path : qAsConst(paths))
        bytes += path.size() + 16;
    if (paths.size() > mostPaths || bytes > mostPathBytes) {
        everything = true;
        paths.clear();
    }
}

DiffRefreshScope::Files DiffRefreshScope::either() const
{
    Files files = workTree;
    files.merge(index);
    return files;
}

void DiffRefreshScope::merge(const DiffRefreshScope& other)
{
    workTree.merge(other.workTree);
    index.merge(other.index);
}

struct DiffRefresh::Run
{
    std::unique_ptr<GitOutputReader> reader;
    std::unique_ptr<GitExecutor> executor;
    FileDiffList rows;
    QList<ReadStatus::FileStatus> statuses;
};

DiffRefresh::DiffRefresh(const GitEnvironment* environment, const QString& repositoryPath,
                         const QList<Target>& targets, const DiffRefreshScope& scope,
                         QObject* parent)
    : QObject(parent)
    , myEnvironment(environment)
    , myRepositoryPath(repositoryPath)
    , myScope(scope)
    , myTargets(targets)
{
    myScope.workTree.widenWhenTooBig();
    myScope.index.widenWhenTooBig();
    myEither = myScope.either();
    myEither.widenWhenTooBig();
}

DiffRefresh::~DiffRefresh()
{
    // The runs still going are killed with their executors below, and end as they go.
    myEnding = true;
}

void DiffRefresh::start()
{
    if (myStarted)
        return;
    myStarted = true;
    for (const Target& target : qAsConst(myTargets)) {
        const bool wanted =
            target.role == StagedRole ? !myScope.index.isEmpty() : !myEither.isEmpty();
        if (target.model && wanted) {
            Reading reading;
            reading.target = target;
            reading.model = target.model;
            myReadings.append(reading);
        }
    }
    if (!waitForReadingModels())
        startReads();
}

// A model that is reading may have read some of the files before they changed: its read ends
// first, then the files are read again.
bool DiffRefresh::waitForReadingModels()
{
    for (const Reading& reading : qAsConst(myReadings)) {
        if (!reading.model || !reading.model->busy())
            continue;
        auto connection = std::make_shared<QMetaObject::Connection>();
        const auto ended = [this, connection] {
            disconnect(*connection);
            if (!waitForReadingModels())
                startReads();
        };
        *connection = connect(reading.model, &DiffModel::readingDiffFinished, this, ended);
        return true;
    }
    return false;
}

bool DiffRefresh::indexOnly(const QByteArray& path) const
{
    return myIndexOnly.covers(path) && !myScope.workTree.covers(path);
}

void DiffRefresh::read(Reading* reading, const QStringList& arguments,
                       const DiffRefreshScope::Files& files)
{
    reading->runs << startRun(ReadDiff::doReadDiffArgs(arguments + QStringList{QStringLiteral("--")}
                                                      + files.pathspecs()),
                              false);
}

// First what the status does not decide: the files whose work-tree contents changed, and the
// status itself.
void DiffRefresh::startReads()
{
    // The index part that the work-tree part does not read anyway, and the rest of it.
    DiffRefreshScope::Files both;
    if (!myScope.workTree.everything) {
        myIndexOnly.everything = myScope.index.everything;
        for (const QByteArray& path : qAsConst(myScope.index.paths)) {
            if (myScope.workTree.covers(path))
                both.paths.insert(path);
            else
                myIndexOnly.paths.insert(path);
        }
        if (myScope.index.everything)
            both = myScope.workTree;
    } else {
        both = myScope.index;
    }

    bool status = false;
    bool workTreeRead = false;
    for (Reading& reading : myReadings) {
        DiffModel* model = reading.model;
        // A model nobody has asked for yet reads everything when first asked.
        if (!model || (!model->busy() && !model->completed()))
            continue;
        reading.active = true;
        reading.generation = model->generation();
        workTreeRead = workTreeRead || reading.target.role == WorkTreeRole;
    }
    for (Reading& reading : myReadings) {
        if (!reading.active)
            continue;
        const QStringList& arguments = reading.target.arguments;
        reading.derives = workTreeRead && reading.target.againstHead && !myIndexOnly.isEmpty();
        switch (reading.target.role) {
        case WorkTreeRole:
            status = true;
            if (!myScope.workTree.isEmpty())
                read(&reading, arguments, myScope.workTree);
            break;
        case StagedRole:
            if (!reading.derives)
                read(&reading, arguments, myScope.index);
            else if (!both.isEmpty())
                read(&reading, arguments, both);
            status = status || reading.derives;
            break;
        case UnstagedRole:
            status = true;
            if (!reading.derives)
                read(&reading, arguments, myEither);
            else if (!myScope.workTree.isEmpty())
                read(&reading, arguments, myScope.workTree);
            break;
        }
    }
    if (status)
        myStatus = startRun(ReadStatus::doReadStatusArgs(myEither.pathspecs()), true);
    if (myRunning == 0)
        runEnded();
}

// Then what the status decides, for the files whose staged state alone changed: the rows of the
// work tree's model that turn from untracked files into added ones, and the files staged in part,
// whose staged and unstaged lists are read.
void DiffRefresh::startSecondReads()
{
    mySecondReads = true;
    if (myStatus) {
        for (const ReadStatus::FileStatus& status : qAsConst(myStatus->statuses)) {
            myStatuses.insert(status.path, &status);
            // The old name of a staged rename still differs from the last commit.
            if (!status.oldPath.isEmpty() && !myStatuses.contains(status.oldPath))
                myStatuses.insert(status.oldPath, &status);
        }
    }
    if (myIndexOnly.isEmpty())
        return;
    DiffModel* workTreeModel = nullptr;
    Reading* workTreeReading = nullptr;
    for (Reading& reading : myReadings) {
        if (reading.target.role == WorkTreeRole && reading.active && reading.model) {
            workTreeModel = reading.model;
            workTreeReading = &reading;
        }
    }
    if (!workTreeModel)
        return;

    DiffRefreshScope::Files added;
    for (int row = 0; row < workTreeModel->rowCount(); ++row) {
        const QSharedPointer<FileDiffInterface> diff = workTreeModel->diff(row);
        if (!qobject_cast<const FileDiffUnknown*>(diff.data()) || !indexOnly(diff->path()))
            continue;
        myNewRows.insert(diff->path());
        const ReadStatus::FileStatus* status = myStatuses.value(diff->path());
        if (status && !isUntracked(*status))
            added.paths.insert(diff->path());
    }
    for (auto it = myStatuses.cbegin(); it != myStatuses.cend(); ++it) {
        const ReadStatus::FileStatus* status = it.value();
        if (!indexOnly(it.key()) || isUntracked(*status))
            continue;
        FileDiffInterface::CheckedFlag state;
        const bool plain = it.key() == status->path && status->oldPath.isEmpty()
                           && !isUnmerged(*status) && checkStateFromStatus(*status, &state)
                           && state != FileDiffInterface::PARTLY;
        if (!plain)
            myUnderived.insert(it.key());
        else if (workTreeModel->rowOf(it.key()) < 0)
            added.paths.insert(it.key()); // a row the work tree's model lacks
    }
    added.widenWhenTooBig();
    if (!added.isEmpty())
        read(workTreeReading, workTreeReading->target.arguments, added);
    DiffRefreshScope::Files underived;
    underived.paths = myUnderived;
    underived.widenWhenTooBig();
    for (Reading& reading : myReadings) {
        if (reading.derives && !underived.isEmpty())
            read(&reading, reading.target.arguments, underived);
    }
}

DiffRefresh::Run* DiffRefresh::startRun(const QStringList& arguments, bool status)
{
    auto run = std::make_unique<Run>();
    Run* raw = run.get();
    const auto onEnd = [this, raw](bool ok, const QByteArray& error) {
        // A run killed as the refresh goes away has nothing to tell.
        if (myEnding)
            return;
        if (!ok) {
            qCritical("DiffRefresh: 'git %s' failed in %s: %s",
                      qUtf8Printable(raw->executor->commandArguments().join(QLatin1Char(' '))),
                      qUtf8Printable(myRepositoryPath), error.constData());
            myFailed = true;
        }
        runEnded();
    };
    if (status) {
        auto reader = std::make_unique<StatusReader>();
        reader->onEnd = [raw, onEnd, reader = reader.get()](bool ok) {
            raw->statuses = reader->statuses();
            onEnd(ok, reader->errorOutput());
        };
        run->reader = std::move(reader);
    } else {
        auto reader = std::make_unique<RowsReader>();
        // Parsed batch by batch as git writes, so that no one turn of the event loop parses
        // the whole output.
        connect(reader.get(), &ReadDiff::newDiffReady, this,
                [](ReadDiff* source, const QList<int>&) { source->diffs(); });
        reader->onEnd = [raw, onEnd, reader = reader.get()](bool ok) {
            raw->rows = reader->diffs();
            onEnd(ok, reader->errorOutput());
        };
        run->reader = std::move(reader);
    }
    run->executor = std::make_unique<GitExecutor>(myEnvironment, arguments, run->reader.get());
    run->executor->setBackground();
    myRuns.push_back(std::move(run));
    ++myRunning;
    if (!raw->executor->start(myRepositoryPath)) {
        qCritical("DiffRefresh: cannot start 'git %s' in %s",
                  qUtf8Printable(arguments.join(QLatin1Char(' '))),
                  qUtf8Printable(myRepositoryPath));
        myFailed = true;
        // Told from the event loop, as a run that started would be: start() returns first.
        QMetaObject::invokeMethod(this, &DiffRefresh::runEnded, Qt::QueuedConnection);
    }
    return raw;
}

void DiffRefresh::runEnded()
{
    if (myRunning > 0 && --myRunning > 0)
        return;
    if (myFailed) {
        emit finished(false);
        return;
    }
    if (!mySecondReads) {
        startSecondReads();
        if (myRunning > 0)
            return;
    }
    apply();
}

// Every model at once, the work tree's first: the other lists take rows from it.
void DiffRefresh::apply()
{
    for (const bool workTreePass : {true, false}) {
        for (const Reading& reading : qAsConst(myReadings)) {
            if ((reading.target.role == WorkTreeRole) != workTreePass)
                continue;
            if (reading.active && reading.model
                && reading.model->generation() == reading.generation)
                applyTo(reading);
        }
    }
    emit finished(true);
}

// The staged or unstaged rows of the files whose staged state alone changed, as the work tree's
// model shows them: a file fully staged is all staged, one not staged at all all unstaged.
FileDiffList DiffRefresh::derivedRows(const Reading& reading, DiffModel* workTreeModel) const
{
    FileDiffList rows;
    if (!reading.derives || !workTreeModel)
        return rows;
    const FileDiffInterface::CheckedFlag wanted = reading.target.role == StagedRole
                                                      ? FileDiffInterface::CHECKED
                                                      : FileDiffInterface::UNCHECKED;
    for (auto it = myStatuses.cbegin(); it != myStatuses.cend(); ++it) {
        const QByteArray& path = it.key();
        if (!indexOnly(path) || myUnderived.contains(path) || path != it.value()->path)
            continue;
        FileDiffInterface::CheckedFlag state;
        if (!checkStateFromStatus(*it.value(), &state) || state != wanted)
            continue;
        const int row = workTreeModel->rowOf(path);
        if (row >= 0)
            rows << QSharedPointer<FileDiffInterface>(workTreeModel->diff(row)->clone(),
                                                      deleteLaterDeleter);
    }
    return rows;
}

void DiffRefresh::applyTo(const Reading& reading)
{
    DiffModel* model = reading.model;
    const Role role = reading.target.role;
    DiffModel* workTreeModel = nullptr;
    for (const Reading& other : qAsConst(myReadings)) {
        if (other.target.role == WorkTreeRole && other.model
            && other.generation == other.model->generation())
            workTreeModel = other.model;
    }
    // Rows taken from the work tree's model come last: a row read for a file wins.
    FileDiffList rows;
    for (const Run* run : reading.runs)
        rows += run->rows;
    QSet<QByteArray> read;
    for (const QSharedPointer<FileDiffInterface>& row : qAsConst(rows))
        read.insert(row->path());
    if (role != WorkTreeRole)
        rows += derivedRows(reading, workTreeModel);

    // The conflicts of the files read are what the status says now.
    QSet<QByteArray> conflicts = model->conflictFilenames();
    const QSet<QByteArray> conflictsBefore = conflicts;
    if (myStatus) {
        for (auto it = conflicts.begin(); it != conflicts.end();)
            it = myEither.covers(*it) ? conflicts.erase(it) : std::next(it);
        for (const ReadStatus::FileStatus& status : qAsConst(myStatus->statuses)) {
            if (isUnmerged(status))
                conflicts.insert(status.path);
        }
        model->setConflictFilenames(conflicts);
    }

    QHash<QByteArray, FileDiffInterface::CheckedFlag> states;
    QSet<QByteArray> untracked;
    if (role != StagedRole) {
        for (auto it = myStatuses.cbegin(); it != myStatuses.cend(); ++it) {
            const ReadStatus::FileStatus* status = it.value();
            if (it.key() != status->path)
                continue; // an old name
            FileDiffInterface::CheckedFlag state;
            if (role == WorkTreeRole && checkStateFromStatus(*status, &state))
                states.insert(status->path, state);
            if (!isUntracked(*status)
                || (role == UnstagedRole && reading.derives && indexOnly(status->path)))
                continue; // (an untracked file of the unstaged list came with the derived rows)
            untracked.insert(status->path);
            // A file whose contents did not change keeps its row.
            const int row = model->rowOf(status->path);
            if (row >= 0 && !myScope.workTree.covers(status->path)
                && qobject_cast<const FileDiffUnknown*>(model->diff(row).data())) {
                rows.prepend(model->diff(row));
                continue;
            }
            rows.prepend(QSharedPointer<FileDiffInterface>(
                new FileDiffUnknown(myRepositoryPath, status->path), deleteLaterDeleter));
        }
    }

    std::function<bool(const QByteArray&)> takes;
    switch (role) {
    case WorkTreeRole:
        // Where only the index changed: the rows read again, the untracked ones, and those of
        // files no longer changed at all.
        takes = [&](const QByteArray& path) {
            return myScope.workTree.covers(path)
                   || (myScope.index.covers(path)
                       && (read.contains(path) || untracked.contains(path)
                           || myNewRows.contains(path) || !myStatuses.contains(path)));
        };
        break;
    case StagedRole:
        takes = [this](const QByteArray& path) { return myScope.index.covers(path); };
        break;
    case UnstagedRole:
        takes = [this](const QByteArray& path) { return myEither.covers(path); };
        break;
    }
    for (const QSharedPointer<FileDiffInterface>& row : qAsConst(rows)) {
        const auto state = states.constFind(row->path());
        if (state != states.constEnd())
            row->setChecked(*state);
    }
    model->replaceRows(rows, takes);
    if (!states.isEmpty())
        model->setCheckStates(states);

    // Rows kept as they were still need their conflict mark brought up to date.
    for (const QByteArray& path : (conflicts - conflictsBefore) + (conflictsBefore - conflicts)) {
        const int row = model->rowOf(path);
        if (row >= 0 && model->diff(row)->conflict() != conflicts.contains(path))
            model->setRoleData(row, DiffModel::DiffModelRoleConflict, conflicts.contains(path));
    }
}
