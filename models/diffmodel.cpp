/*
 * Presents a flat list of per-file diffs, one row each, which an installed reader function fills
 * by calling newDiff() and ends by invoking the completion callback it is handed. clear() installs
 * a reader and bumps a generation number that voids completions of earlier readers; while a read
 * is still running it first waits in nested event loops that onReadingDone() or the destructor
 * quit. Reading starts lazily, at the first fetchMore() or summary query, at most once per
 * generation. Rows are normally kept in path byte order so lookups can halve the list, checked
 * counters are cached and recounted once marked unknown, and open states live either on the rows,
 * remembered across clears by path, or in an external provider.
 */
#include "diffmodel.h"

#include "filediffunknown.h"
#include "readdiff.h"

#include <QEventLoop>
#include <QVector>
#include <QtDebug>

#include <algorithm>
#include <memory>

DiffModel* theDiffModel = nullptr;

namespace {

// Only the three known states pass; a role value cast from an arbitrary int is rejected by the
// setters.
bool isCheckedFlag(int value)
{
    return value == FileDiffInterface::PARTLY || value == FileDiffInterface::UNCHECKED
           || value == FileDiffInterface::CHECKED;
}

} // namespace

DiffModel::DiffModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    // data() answers only the roles listed in this table, checked through isValidRole().
    myRoles[DiffModelRoleChecked] = "checked";
    myRoles[DiffModelRoleOpen] = "open";
    myRoles[DiffModelRoleInsertions] = "insertions";
    myRoles[DiffModelRoleDeletions] = "deletions";
    myRoles[DiffModelRolePath] = "path";
    myRoles[DiffModelRoleDiff] = "diff";
    myRoles[DiffModelRoleConflict] = "conflict";
    myRoles[DiffModelRoleType] = "type";
    myRoles[DiffModelRoleIsNew] = "isNew";
}

// A clear() up the stack may be waiting for a reader that now will never report to us; its
// loop must end so that the call can return (it sees that the model is gone).
DiffModel::~DiffModel()
{
    for (QEventLoop* loop : qAsConst(myWaitLoops))
        loop->quit();
}

QModelIndex DiffModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || row < 0 || row >= myDiffs.size())
        return QModelIndex();
    // Each index carries the row's diff object as its internal pointer.
    return createIndex(row, column, myDiffs.at(row).data());
}

QModelIndex DiffModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

// A flat list: rows have no children.
int DiffModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return myDiffs.size();
}

int DiffModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant DiffModel::data(const QModelIndex& index, int role) const
{
    // Rows outside the list, other columns and unlisted roles all yield an empty value.
    if (!index.isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= myDiffs.size() || !isValidRole(role, myRoles))
        return QVariant();
    const FileDiffInterface* diff = myDiffs.at(index.row()).data();
    switch (role) {
    case DiffModelRoleChecked:
        return int(diff->checked());
    case DiffModelRoleOpen:
        // When an external provider is set, it decides instead of the row.
        return isOpen(diff);
    case DiffModelRoleInsertions:
        return uint(diff->insertions());
    case DiffModelRoleDeletions:
        return uint(diff->deletions());
    // The interface shows these two as text; a byte array would reach it as an ArrayBuffer.
    // Rows are identified by path() everywhere else, never by this decoded name.
    case DiffModelRolePath:
        return diff->filename();
    case DiffModelRoleDiff:
        return QString::fromUtf8(diff->coloredHTMLText());
    case DiffModelRoleConflict:
        return diff->conflict();
    case DiffModelRoleType:
        return int(diff->isSubmodule() ? SubmoduleItem : FileItem);
    case DiffModelRoleIsNew:
        // True only for rows whose object is a FileDiffUnknown.
        return qobject_cast<const FileDiffUnknown*>(diff) != nullptr;
    default:
        return QVariant();
    }
}

Qt::ItemFlags DiffModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractItemModel::flags(index);
}

bool DiffModel::canFetchMore(const QModelIndex& parent) const
{
    // Views keep asking until the current read has completed; fetchMore() then starts it, which
    // happens at most once per generation.
    return !parent.isValid() && !myCompleted;
}

void DiffModel::fetchMore(const QModelIndex& parent)
{
    if (!parent.isValid())
        startReadingDiff();
}

int DiffModel::maxChanges()
{
    // Asking starts the read, so until it completes the answer covers only the rows delivered so
    // far.
    startReadingDiff();
    return myMaxChanges;
}

bool DiffModel::hasDiff()
{
    startReadingDiff();
    return !myDiffs.isEmpty();
}

bool DiffModel::hasPartly()
{
    startReadingDiff();
    // The partly counter may be unknown after a bulk change, hence the recount.
    ensureCounters();
    return myPartlyCount > 0;
}

FileDiffInterface::CheckedFlag DiffModel::allChecked()
{
    startReadingDiff();
    return checkedSummary();
}

FileDiffInterface::CheckedFlag DiffModel::checkedSummary()
{
    ensureCounters();
    // An empty model reads as UNCHECKED. Example: 3 checked and 1 unchecked give PARTLY, as does
    // any partly row; 4 checked and nothing else give CHECKED.
    if (myCheckedCount == 0 && myPartlyCount == 0)
        return FileDiffInterface::UNCHECKED;
    if (myPartlyCount > 0 || myUncheckedCount > 0)
        return FileDiffInterface::PARTLY;
    return FileDiffInterface::CHECKED;
}

bool DiffModel::hasSubmoduleChanges() const
{
    for (const QSharedPointer<FileDiffInterface>& diff : myDiffs) {
        if (diff->isSubmodule())
            return true;
    }
    return false;
}

bool DiffModel::hasChecked()
{
    // Unlike allChecked(), this starts no read.
    ensureCounters();
    return myCheckedCount > 0 || myPartlyCount > 0;
}

void DiffModel::startReadingDiff()
{
    // Without a reader the request is remembered, and clear() runs it after installing one.
    if (myReadingStarted)
        return;
    if (!myReader) {
        myStartPending = true;
        return;
    }
    // Set before the reader runs, so a nested call from inside it returns at once.
    myReadingStarted = true;
    emit busyChanged();

    // The completion may come after this model was cleared or destroyed, or twice from a
    // faulty reader: only the first one, for this model and this reader, counts.
    const quint64 generation = myGeneration;
    const QPointer<DiffModel> model(this);
    const auto reported = std::make_shared<bool>(false);
    // A copy: the reader may clear the model, which destroys the installed function.
    const ReaderFunction reader = myReader;
    // The reader's success flag is ignored: any completion ends the read.
    reader(this, [model, generation, reported](bool) {
        if (*reported)
            return;
        *reported = true;
        if (model)
            model->onReadingDone(generation);
    });
}

void DiffModel::onReadingDone(quint64 generation)
{
    // A stale generation, a read never started, or one already finished is ignored.
    if (generation != myGeneration || !myReadingStarted || myReadingFinished)
        return;
    // Both flags are set before anything is told, so that a clear() made by a receiver does
    // not wait for a completion that is already running.
    myCompleted = true;
    myReadingFinished = true;
    // Wakes every clear() waiting for this read; each resumes once control returns to its loop.
    for (QEventLoop* loop : qAsConst(myWaitLoops))
        loop->quit();

    // Any receiver of these signals may destroy or clear the model; the checks after each emission
    // stop before a gone or reset model is touched.
    const QPointer<DiffModel> alive(this);
    emit completedChanged();
    if (!alive || generation != myGeneration)
        return;
    emit readingDiffFinished();
    if (!alive || generation != myGeneration)
        return;
    emit busyChanged();
}

void DiffModel::clear(ReaderFunction reader)
{
    // Kept to notice a clear() that runs while this one waits, and whether the model itself
    // survives the wait.
    const quint64 generation = myGeneration;
    const QPointer<DiffModel> alive(this);
    while (myReadingStarted && !myReadingFinished) {
        QEventLoop loop;
        // Registered so that onReadingDone() and the destructor can quit it.
        myWaitLoops.append(&loop);
        const int result = loop.exec();
        // The model was destroyed during the wait; no member may be touched.
        if (!alive)
            return;
        // Unregistered before the checks below, which may leave the loop.
        myWaitLoops.removeOne(&loop);
        // The application is quitting: no loop runs any more, waiting would only spin.
        if (result < 0)
            break;
        // A clear() made while this one waited has already emptied the model and installed
        // its reader; the later request wins.
        if (myGeneration != generation)
            return;
    }

    // Read before the reset, since completedChanged() is owed only when the flag really goes from
    // true to false.
    const bool wasCompleted = myCompleted;
    myCompleted = false;
    myReadingStarted = false;
    myReadingFinished = false;
    myReader = std::move(reader);
    // Completions of the previous reader now carry an old generation and are ignored.
    ++myGeneration;
    emit busyChanged();

    clearModel(wasCompleted);

    // A read requested while no reader was installed starts now with the new one.
    if (myStartPending) {
        myStartPending = false;
        startReadingDiff();
    }
}

void DiffModel::clearModel(bool wasCompleted)
{
    // Rows of a read that did not complete are only part of the files (none at all when the
    // model is cleared twice before a view looks): the states remembered for the others by
    // an earlier clear are kept.
    cacheFileOpenStates(wasCompleted);

    beginResetModel();
    myDiffs.clear();
    // An empty list counts as sorted, so lookups go back to halving.
    mySorted = true;
    myMaxChanges = 0;
    // -1 marks the counters unknown; ensureCounters() recounts them on the next query.
    myCheckedCount = -1;
    myUncheckedCount = -1;
    myPartlyCount = -1;
    endResetModel();

    emit hasSubmoduleChangesChanged();
    emit hasDiffChanged();
    emit maxChangesChanged();
    if (wasCompleted)
        emit completedChanged();
    emit allCheckedChanged();
    emit hasPartlyChanged();
}

void DiffModel::cacheFileOpenStates(bool replace)
{
    // With a provider the open states live there, and nothing is cached.
    if (myOpenStateProvider)
        return;
    if (replace)
        myOpenCache.clear();
    // Paths already cached are overwritten with the row's current state.
    for (const QSharedPointer<FileDiffInterface>& diff : qAsConst(myDiffs))
        myOpenCache.insert(diff->path(), diff->open());
}

void DiffModel::handleDiffBeforeAdd(FileDiffInterface* diff)
{
    if (myOpenStateProvider)
        return;
    // Restores the state a file had before the last clear, matched by path.
    const auto it = myOpenCache.constFind(diff->path());
    if (it != myOpenCache.constEnd())
        diff->setOpen(it.value());
}

void DiffModel::clearOpenCache()
{
    if (myOpenStateProvider)
        myOpenStateProvider->clear();
    else
        myOpenCache.clear();
}

// A row change must not start the model's own read: the read would deliver the changed file a
// second time.
DiffModel::Summary DiffModel::summary()
{
    Summary values;
    values.maxChanges = myMaxChanges;
    values.hasDiff = !myDiffs.isEmpty();
    // checkedSummary() may recount the rows, but unlike allChecked() it starts no read.
    values.allChecked = checkedSummary();
    values.hasPartly = myPartlyCount > 0;
    return values;
}

void DiffModel::emitSummaryChanges(const Summary& before)
{
    // Only values that differ from the snapshot are signalled, so listeners are not woken by an
    // unchanged summary.
    const Summary after = summary();
    if (after.maxChanges != before.maxChanges)
        emit maxChangesChanged();
    if (after.hasDiff != before.hasDiff)
        emit hasDiffChanged();
    if (after.allChecked != before.allChecked)
        emit allCheckedChanged();
    if (after.hasPartly != before.hasPartly)
        emit hasPartlyChanged();
}

void DiffModel::newDiff(ReadDiff* reader, QList<int> indices)
{
    // The indices point into the reader's whole list; out-of-range or null entries are skipped.
    if (!reader || indices.isEmpty())
        return;
    const FileDiffList delivered = reader->diffs();
    FileDiffList batch;
    batch.reserve(indices.size());
    for (int index : qAsConst(indices)) {
        if (index >= 0 && index < delivered.size() && delivered.at(index))
            batch.append(delivered.at(index));
    }
    if (batch.isEmpty())
        return;

    // The snapshot must precede any row change for the comparison at the end.
    const Summary before = summary();
    const int first = myDiffs.size();
    bool submodule = false;
    // The whole batch is announced as one insertion at the end of the list, not in byte order.
    beginInsertRows(QModelIndex(), first, first + batch.size() - 1);
    for (const QSharedPointer<FileDiffInterface>& diff : qAsConst(batch)) {
        // A file already known to be in conflict is marked as such.
        if (myConflicts.contains(diff->path()))
            diff->setConflict(true);
        submodule = submodule || diff->isSubmodule();
        handleDiffBeforeAdd(diff.data());
        // One row sorting before the current last, e.g. "lib/a" after "src/b", clears mySorted,
        // and rowOf() falls back to a linear search.
        if (mySorted && !myDiffs.isEmpty() && qstrcmp(myDiffs.last()->path(), diff->path()) > 0)
            mySorted = false;
        myDiffs.append(diff);
        // Counters are adjusted only while known; unknown ones are recounted later anyway.
        count(diff->checked(), 1);
        myMaxChanges = qMax(myMaxChanges, diff->insertions() + diff->deletions());
    }
    endInsertRows();
    if (submodule)
        emit hasSubmoduleChangesChanged();
    emitSummaryChanges(before);
}

void DiffModel::addDiff(const QSharedPointer<FileDiffInterface>& diff)
{
    if (!diff)
        return;
    const Summary before = summary();
    // findPosition() places the row after every row whose path sorts equal or lower.
    const int position = findPosition(myDiffs, diff->path());
    beginInsertRows(QModelIndex(), position, position);
    handleDiffBeforeAdd(diff.data());
    myDiffs.insert(position, diff);
    count(diff->checked(), 1);
    myMaxChanges = qMax(myMaxChanges, diff->insertions() + diff->deletions());
    endInsertRows();
    if (diff->isSubmodule())
        emit hasSubmoduleChangesChanged();
    emitSummaryChanges(before);
}

void DiffModel::replaceDiff(const QSharedPointer<FileDiffInterface>& diff)
{
    if (!diff)
        return;
    // A path not in the model becomes a plain insertion.
    if (rowOf(diff->path()) < 0) {
        addDiff(diff);
        return;
    }
    const Summary before = summary();
    // Looked up again: noting the values may have started a reader that delivered rows.
    const int row = rowOf(diff->path());
    if (row < 0) {
        addDiff(diff);
        return;
    }
    // Kept to take its check state off the counters and to compare submodule status.
    const QSharedPointer<FileDiffInterface> old = myDiffs.at(row);
    handleDiffBeforeAdd(diff.data());
    // The row the user has just expanded or collapsed is newer than the cache.
    if (!myOpenStateProvider)
        diff->setOpen(old->open());
    count(old->checked(), -1);
    if (myConflicts.contains(diff->path()))
        diff->setConflict(true);
    myDiffs[row] = diff;
    count(diff->checked(), 1);
    // A full scan, since the replaced row may have held the largest change.
    recomputeMaxChanges();
    if (old->isSubmodule() || diff->isSubmodule())
        emit hasSubmoduleChangesChanged();
    // The row is announced as changed, not as removed and inserted, so views keep their place.
    emit dataChanged(index(row, 0), index(row, 0));
    emitSummaryChanges(before);
}

// What a row brings into the model: the conflict mark, the open state it had before.
void DiffModel::takeRow(const QSharedPointer<FileDiffInterface>& diff,
                        const QSharedPointer<FileDiffInterface>& replaced)
{
    handleDiffBeforeAdd(diff.data());
    if (replaced && !myOpenStateProvider)
        diff->setOpen(replaced->open());
    if (myConflicts.contains(diff->path()))
        diff->setConflict(true);
}

void DiffModel::replaceRows(FileDiffList rows,
                            const std::function<bool(const QByteArray&)>& covered)
{
    // Byte order of paths, the order rows are kept in.
    const auto byPath = [](const QSharedPointer<FileDiffInterface>& a,
                           const QSharedPointer<FileDiffInterface>& b) {
        return qstrcmp(a->path(), b->path()) < 0;
    };
    // A missing predicate means every path counts as covered.
    const auto isCovered = [&covered](const QByteArray& path) { return !covered || covered(path); };
    // Rows for other files (a pathspec that matched more than it named) are not this change's.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [&isCovered](const QSharedPointer<FileDiffInterface>& row) {
                                  return !isCovered(row->path());
                              }),
               rows.end());
    // A stable sort followed by unique keeps the first delivered row of each path.
    std::stable_sort(rows.begin(), rows.end(), byPath);
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [](const QSharedPointer<FileDiffInterface>& a,
                              const QSharedPointer<FileDiffInterface>& b) {
                               return a->path() == b->path();
                           }),
               rows.end());

    // The change as steps on the rows, each in the numbering the earlier steps leave; replayed
    // on the model with a notification each, or all at once in a reset when there are many.
    enum Kind { Insert, Remove, Replace };
    struct Step
    {
        Kind kind;
        int row;
        int count;
        int from; // Insert, Replace: the first of `rows` it takes
    };
    QVector<Step> steps;
    FileDiffList result;
    result.reserve(myDiffs.size() + rows.size());
    // The merge walks the current rows in byte order; when myDiffs was not sorted, the steps no
    // longer match its numbering, which is why that case ends in a reset.
    FileDiffList old = myDiffs;
    if (!mySorted)
        std::stable_sort(old.begin(), old.end(), byPath);
    int next = 0; // in rows
    // Extends the last step when the new one continues it: an Insert or Replace at the next row
    // taking the next incoming row, or a Remove at the same row, since removing a row moves the
    // following one into its place.
    const auto add = [&steps](Kind kind, int row, int from) {
        if (!steps.isEmpty()) {
            Step& last = steps.last();
            if (last.kind == kind && kind != Remove && last.row + last.count == row
                && last.from + last.count == from) {
                ++last.count;
                return;
            }
            if (last.kind == Remove && kind == Remove && last.row == row) {
                ++last.count;
                return;
            }
        }
        steps.append({kind, row, 1, from});
    };
    // Example: current rows a, c, d and incoming b, c, all covered, give Remove 0, Insert 0 from
    // 0, Replace 1 from 1, Remove 2; replayed on a, c, d they leave b, c.
    for (const QSharedPointer<FileDiffInterface>& diff : qAsConst(old)) {
        while (next < rows.size() && qstrcmp(rows.at(next)->path(), diff->path()) < 0) {
            add(Insert, result.size(), next);
            result.append(rows.at(next++));
        }
        const bool same = next < rows.size() && rows.at(next)->path() == diff->path();
        if (same) {
            add(Replace, result.size(), next);
            takeRow(rows.at(next), diff);
            result.append(rows.at(next++));
        } else if (isCovered(diff->path())) {
            add(Remove, result.size(), -1);
        } else {
            result.append(diff);
        }
    }
    while (next < rows.size()) {
        add(Insert, result.size(), next);
        result.append(rows.at(next++));
    }
    // Nothing changed and the order is already right.
    if (steps.isEmpty() && mySorted)
        return;

    bool submodule = false;
    for (const QSharedPointer<FileDiffInterface>& diff : qAsConst(rows))
        submodule = submodule || diff->isSubmodule();
    const Summary before = summary();
    // Inserted rows take their cached state and conflict mark before any view sees them; replaced
    // rows took theirs during the walk.
    for (const Step& step : qAsConst(steps)) {
        for (int i = 0; step.kind == Insert && i < step.count; ++i)
            takeRow(rows.at(step.from + i), {});
    }
    // Views lay out every run again; past a few dozen a reset costs them less.
    constexpr int mostSteps = 64;
    // The steps were computed against the sorted copy, so an unsorted model is replaced wholesale.
    if (steps.size() > mostSteps || !mySorted) {
        beginResetModel();
        myDiffs = result;
        endResetModel();
    } else {
        for (const Step& step : qAsConst(steps)) {
            switch (step.kind) {
            case Insert:
                beginInsertRows(QModelIndex(), step.row, step.row + step.count - 1);
                for (int i = 0; i < step.count; ++i)
                    myDiffs.insert(step.row + i, rows.at(step.from + i));
                endInsertRows();
                break;
            case Remove:
                beginRemoveRows(QModelIndex(), step.row, step.row + step.count - 1);
                myDiffs.erase(myDiffs.begin() + step.row, myDiffs.begin() + step.row + step.count);
                endRemoveRows();
                break;
            case Replace:
                for (int i = 0; i < step.count; ++i) {
                    const QSharedPointer<FileDiffInterface>& replacing = rows.at(step.from + i);
                    // A replaced row that was a submodule also changes hasSubmoduleChanges.
                    submodule = submodule || myDiffs.at(step.row + i)->isSubmodule();
                    myDiffs[step.row + i] = replacing;
                }
                emit dataChanged(index(step.row, 0), index(step.row + step.count - 1, 0));
                break;
            }
        }
    }
    mySorted = true;
    // One unknown counter makes countersKnown() false, so all three are recounted when next asked.
    myCheckedCount = -1;
    recomputeMaxChanges();
    if (submodule)
        emit hasSubmoduleChangesChanged();
    emitSummaryChanges(before);
}

void DiffModel::setCheckStates(const QHash<QByteArray, FileDiffInterface::CheckedFlag>& states)
{
    const Summary before = summary();
    int first = -1;
    int last = -1;
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        const int row = rowOf(it.key());
        // Unknown paths, states outside the three and rows already in the wanted state are
        // skipped.
        if (row < 0 || !isCheckedFlag(it.value()) || myDiffs.at(row)->checked() == it.value())
            continue;
        FileDiffInterface* diff = myDiffs.at(row).data();
        count(diff->checked(), -1);
        diff->setChecked(it.value());
        count(it.value(), 1);
        // One notification spans the lowest to the highest changed row: changes at rows 2 and 7
        // include rows 3 to 6, though they are unchanged.
        first = first < 0 ? row : qMin(first, row);
        last = qMax(last, row);
    }
    if (first < 0)
        return;
    emit dataChanged(index(first, 0), index(last, 0), {DiffModelRoleChecked});
    emitSummaryChanges(before);
}

void DiffModel::removeDiff(const QByteArray& filename)
{
    // An absent file returns before the summary is taken.
    if (rowOf(filename) < 0)
        return;
    const Summary before = summary();
    const int row = rowOf(filename);
    if (row < 0)
        return;
    beginRemoveRows(QModelIndex(), row, row);
    // Taken out between begin and end, so views see the row go in one step.
    const QSharedPointer<FileDiffInterface> old = myDiffs.takeAt(row);
    count(old->checked(), -1);
    recomputeMaxChanges();
    endRemoveRows();
    if (old->isSubmodule())
        emit hasSubmoduleChangesChanged();
    emitSummaryChanges(before);
}

bool DiffModel::countersKnown() const
{
    return myCheckedCount >= 0 && myUncheckedCount >= 0 && myPartlyCount >= 0;
}

void DiffModel::ensureCounters()
{
    // A full pass over the rows, made only while a counter is marked unknown.
    if (!countersKnown())
        countCheckedItems(myDiffs, &myCheckedCount, &myUncheckedCount, &myPartlyCount);
}

void DiffModel::count(FileDiffInterface::CheckedFlag state, int delta)
{
    // Unknown counters stay unknown; the next ensureCounters() counts from scratch.
    if (!countersKnown())
        return;
    switch (state) {
    case FileDiffInterface::CHECKED:
        myCheckedCount += delta;
        return;
    case FileDiffInterface::UNCHECKED:
        myUncheckedCount += delta;
        return;
    case FileDiffInterface::PARTLY:
        myPartlyCount += delta;
        return;
    }
    // A state that is none of the three: count again when next asked.
    myCheckedCount = -1;
}

void DiffModel::recomputeMaxChanges()
{
    myMaxChanges = 0;
    for (const QSharedPointer<FileDiffInterface>& diff : qAsConst(myDiffs))
        myMaxChanges = qMax(myMaxChanges, diff->insertions() + diff->deletions());
}

bool DiffModel::isOpen(const FileDiffInterface* diff) const
{
    if (myOpenStateProvider)
        return myOpenStateProvider->open(diff->path());
    return diff->open();
}

// Rows are in byte order unless an owner delivered them otherwise; only then is the search
// linear. Status entries of thousands of files are matched to their rows one by one.
int DiffModel::rowOf(const QByteArray& filename) const
{
    if (!mySorted)
        return findExactPosition(myDiffs, filename);
    // findPosition() returns the index after the last row not sorting above the name, so only the
    // row before it can match. Example: rows a, b, c and name b give 2, and row 1 matches; name bb
    // also gives 2, row 1 is b, and -1 is returned.
    const int row = findPosition(myDiffs, filename) - 1;
    if (row >= 0 && myDiffs.at(row)->path() == filename)
        return row;
    return -1;
}

void DiffModel::handleSetChecked(int row, FileDiffInterface::CheckedFlag checked)
{
    // Guards against ints cast from a role value.
    if (!isCheckedFlag(checked)) {
        qCritical("DiffModel::handleSetChecked(): invalid check state %i", int(checked));
        return;
    }
    FileDiffInterface* diff = myDiffs.at(row).data();
    const FileDiffInterface::CheckedFlag old = diff->checked();
    // An unchanged state emits nothing.
    if (old == checked)
        return;
    diff->setChecked(checked);
    count(old, -1);
    count(checked, 1);
    emit dataChanged(index(row, 0), index(row, 0), {DiffModelRoleChecked});
    // allCheckedChanged() follows every change; hasPartlyChanged() only when PARTLY is the old or
    // the new state.
    emit allCheckedChanged();
    if (old == FileDiffInterface::PARTLY || checked == FileDiffInterface::PARTLY)
        emit hasPartlyChanged();
}

void DiffModel::setDiffChecker(const QByteArray& filename, FileDiffInterface::CheckedFlag checked)
{
    const int row = rowOf(filename);
    // An unknown file is logged and left alone.
    if (row < 0) {
        qCritical("DiffModel::setDiffChecker(): failed to find file: '%s' and set it to %i",
                  filename.constData(), int(checked));
        return;
    }
    handleSetChecked(row, checked);
}

void DiffModel::setDiffCheckerAll(FileDiffInterface::CheckedFlag checked)
{
    if (!isCheckedFlag(checked)) {
        qCritical("DiffModel::setDiffCheckerAll(): invalid check state %i", int(checked));
        return;
    }
    for (const QSharedPointer<FileDiffInterface>& diff : qAsConst(myDiffs))
        diff->setChecked(checked);
    // Every row now has the one state, so the counters are set outright without a recount.
    myCheckedCount = checked == FileDiffInterface::CHECKED ? myDiffs.size() : 0;
    myUncheckedCount = checked == FileDiffInterface::UNCHECKED ? myDiffs.size() : 0;
    myPartlyCount = checked == FileDiffInterface::PARTLY ? myDiffs.size() : 0;
    if (!myDiffs.isEmpty())
        emit dataChanged(index(0, 0), index(myDiffs.size() - 1, 0), {DiffModelRoleChecked});
    // Emitted even when the model is empty.
    emit allCheckedChanged();
    emit hasPartlyChanged();
}

bool DiffModel::isSubmodule(const QByteArray& filename) const
{
    const int row = rowOf(filename);
    if (row < 0) {
        qCritical("DiffModel::isSubmodule(): failed to find submodule path: '%s'",
                  filename.constData());
        return false;
    }
    return myDiffs.at(row)->isSubmodule();
}

void DiffModel::getPaths(QList<QByteArray>* paths) const
{
    // Paths are appended in row order; the caller's list is not emptied first.
    for (const QSharedPointer<FileDiffInterface>& diff : myDiffs)
        paths->append(diff->path());
}

void DiffModel::getFileNames(QList<QByteArray>* paths) const
{
    for (const QSharedPointer<FileDiffInterface>& diff : myDiffs) {
        if (!diff->isSubmodule())
            paths->append(diff->path());
    }
}

void DiffModel::getSubmodules(QList<QByteArray>* paths) const
{
    for (const QSharedPointer<FileDiffInterface>& diff : myDiffs) {
        if (diff->isSubmodule())
            paths->append(diff->path());
    }
}

void DiffModel::setOpenStateProvider(OpenStateProvider* provider)
{
    if (myOpenStateProvider == provider)
        return;
    // Drops every connection from the old provider to this model.
    if (myOpenStateProvider)
        disconnect(myOpenStateProvider, nullptr, this, nullptr);
    myOpenStateProvider = provider;
    if (provider) {
        // Provider changes become dataChanged notifications for the open role.
        connect(provider, &OpenStateProvider::openChanged, this,
                [this](const QByteArray& filename) { onOpenChanged(filename); });
        connect(provider, &OpenStateProvider::openReset, this, [this] { onOpenReset(); });
    }
    // The open states now come from elsewhere.
    if (!myDiffs.isEmpty())
        emit dataChanged(index(0, 0), index(myDiffs.size() - 1, 0), {DiffModelRoleOpen});
}

void DiffModel::onOpenChanged(const QByteArray& filename)
{
    // Paths not in the model are ignored.
    const int row = rowOf(filename);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, 0), {DiffModelRoleOpen});
}

// What the provider held before it was emptied is gone, so any row may have closed.
void DiffModel::onOpenReset()
{
    if (!myDiffs.isEmpty())
        emit dataChanged(index(0, 0), index(myDiffs.size() - 1, 0), {DiffModelRoleOpen});
}

void DiffModel::setRoleData(int index, DiffModel::DiffModelRoles role, const QVariant& data)
{
    // Out-of-range rows are logged and ignored.
    if (index < 0 || index >= myDiffs.size()) {
        qCritical("DiffModel::setRoleData(): Failed to set index %i with role %i (myDiffs.size(): %i)",
                  index, int(role), int(myDiffs.size()));
        return;
    }
    FileDiffInterface* diff = myDiffs.at(index).data();
    const QModelIndex modelIndex = this->index(index, 0);
    switch (role) {
    case DiffModelRoleOpen:
        // With a provider the state is stored there, and the row keeps its own.
        if (myOpenStateProvider)
            myOpenStateProvider->setOpen(diff->path(), data.toBool());
        else
            diff->setOpen(data.toBool());
        emit dataChanged(modelIndex, modelIndex, {DiffModelRoleOpen});
        return;
    case DiffModelRoleConflict:
        diff->setConflict(data.toBool());
        emit dataChanged(modelIndex, modelIndex, {DiffModelRoleConflict});
        return;
    case DiffModelRoleChecked:
        // Any int reaches handleSetChecked(), which rejects values outside the three states.
        handleSetChecked(index, FileDiffInterface::CheckedFlag(data.toInt()));
        return;
    default:
        qCritical("DiffModel::setRoleData(): role %i not handled", int(role));
        return;
    }
}

QVariant DiffModel::roleData(int index, DiffModel::DiffModelRoles role) const
{
    if (index < 0 || index >= myDiffs.size()) {
        qCritical("DiffModel::roleData(): Failed to set index %i with role %i (myDiffs.size(): %i)",
                  index, int(role), int(myDiffs.size()));
        return QVariant();
    }
    const FileDiffInterface* diff = myDiffs.at(index).data();
    // Only the checked and open roles can be read this way.
    switch (role) {
    case DiffModelRoleChecked:
        return int(diff->checked());
    case DiffModelRoleOpen:
        return isOpen(diff);
    default:
        qCritical("DiffModel::roleData(): role %i not handled", int(role));
        return QVariant();
    }
}

void DiffModel::setRoleAll(DiffModel::DiffModelRoles role, const QVariant& data)
{
    // Only the open role can be set on all rows at once.
    if (role != DiffModelRoleOpen) {
        qCritical("DiffModel::setRoleAll(): role %i not handled", int(role));
        return;
    }
    const bool open = data.toBool();
    for (const QSharedPointer<FileDiffInterface>& diff : qAsConst(myDiffs)) {
        if (myOpenStateProvider)
            myOpenStateProvider->setOpen(diff->path(), open);
        else
            diff->setOpen(open);
    }
    if (!myDiffs.isEmpty())
        emit dataChanged(index(0, 0), index(myDiffs.size() - 1, 0), {DiffModelRoleOpen});
}

int findPosition(const FileDiffList& list, const QByteArray& filename)
{
    // Rows are kept in byte order: the first row after `filename` by halving.
    int low = 0;
    int high = list.size();
    while (low < high) {
        // Example: rows a, b, b, c and name b end at 3, after both b rows; an empty list gives 0.
        const int middle = low + (high - low) / 2;
        if (qstrcmp(list.at(middle)->path(), filename) > 0)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

int findExactPosition(const FileDiffList& list, const QByteArray& filename)
{
    // Linear; the first row with the path wins.
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i)->path() == filename)
            return i;
    }
    return -1;
}

void countCheckedItems(const FileDiffList& list, int* checked, int* unchecked, int* partly)
{
    *checked = 0;
    *unchecked = 0;
    *partly = 0;
    for (const QSharedPointer<FileDiffInterface>& diff : list) {
        // A state outside the three is counted by none of the counters.
        switch (diff->checked()) {
        case FileDiffInterface::CHECKED:
            ++*checked;
            break;
        case FileDiffInterface::UNCHECKED:
            ++*unchecked;
            break;
        case FileDiffInterface::PARTLY:
            ++*partly;
            break;
        }
    }
}

bool isValidRole(int role, const QHash<int, QByteArray>& roles)
{
    // Membership in the model's own role table decides.
    return roles.contains(role);
}
