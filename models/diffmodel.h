#pragma once

#include "filediffinterface.h"
#include "openstateprovider.h"
#include "readstatus.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QStringList>
#include <QVariant>

#include <functional>

class GitEnvironment;
class QEventLoop;
class ReadDiff;

using FileDiffList = QList<QSharedPointer<FileDiffInterface>>;

// The changed files of one diff (the work tree, the index, a commit, a branch), one row per
// file, read lazily by a reader function that the owner installs with clear().
class DiffModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(int maxChanges READ maxChanges NOTIFY maxChangesChanged)
    Q_PROPERTY(bool hasDiff READ hasDiff NOTIFY hasDiffChanged)
    Q_PROPERTY(bool hasPartly READ hasPartly NOTIFY hasPartlyChanged)
    Q_PROPERTY(bool completed READ completed NOTIFY completedChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(FileDiffInterface::CheckedFlag allChecked READ allChecked NOTIFY allCheckedChanged)
    Q_PROPERTY(bool hasSubmoduleChanges READ hasSubmoduleChanges NOTIFY hasSubmoduleChangesChanged)
public:
    enum DiffModelRoles {
        DiffModelRoleChecked = Qt::UserRole + 1,
        DiffModelRoleOpen,
        DiffModelRoleInsertions,
        DiffModelRoleDeletions,
        DiffModelRolePath,
        DiffModelRoleDiff,
        DiffModelRoleConflict,
        DiffModelRoleType,
        DiffModelRoleIsNew,
    };
    Q_ENUM(DiffModelRoles)

    enum ItemType {
        FileItem = 0,
        SubmoduleItem = 1,
    };
    Q_ENUM(ItemType)

    // Starts reading asynchronously, delivers rows through newDiff() or addDiff() and calls
    // `done` exactly once at the end.
    using ReaderFunction = std::function<void(DiffModel* model, std::function<void(bool)> done)>;

    explicit DiffModel(QObject* parent = nullptr);
    ~DiffModel() override;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override { return myRoles; }
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Properties; the first four start reading, so a view's first look fills the model.
    int maxChanges();
    bool hasDiff();
    bool hasPartly();
    bool completed() const { return myCompleted; }
    bool busy() const { return myReadingStarted && !myCompleted; }
    FileDiffInterface::CheckedFlag allChecked();
    bool hasSubmoduleChanges() const;

    // Waits for a running reader, empties the model and installs `reader` for the next start.
    void clear(ReaderFunction reader);

    void addDiff(const QSharedPointer<FileDiffInterface>& diff);
    void replaceDiff(const QSharedPointer<FileDiffInterface>& diff);
    void removeDiff(const QByteArray& filename);
    // The rows of the files `covered` names become those of `rows` (given in any order): rows of
    // those files that `rows` lacks go, the others are replaced in place or inserted in order;
    // rows of other files are left alone. Without `covered`, all rows are replaced. Views hear
    // of runs of rows, or of one reset when the change is scattered over many places.
    void replaceRows(FileDiffList rows, const std::function<bool(const QByteArray&)>& covered);
    // Sets the check states of the files named; one notification for all of them.
    void setCheckStates(const QHash<QByteArray, FileDiffInterface::CheckedFlag>& states);
    // Raised by every clear(): rows read for an earlier generation do not belong here.
    quint64 generation() const { return myGeneration; }
    QSharedPointer<FileDiffInterface> diff(int row) const { return myDiffs.at(row); }
    // The row of the file named by these bytes, -1 when it has none.
    int rowOf(const QByteArray& filename) const;

    void setConflictFilenames(const QSet<QByteArray>& filenames) { myConflicts = filenames; }
    QSet<QByteArray> conflictFilenames() const { return myConflicts; }
    void setDiffChecker(const QByteArray& filename, FileDiffInterface::CheckedFlag checked);
    bool isSubmodule(const QByteArray& filename) const;
    bool hasChecked();

    void getPaths(QList<QByteArray>* paths) const;
    void getFileNames(QList<QByteArray>* paths) const;
    void getSubmodules(QList<QByteArray>* paths) const;

    void setOpenStateProvider(OpenStateProvider* provider);
    OpenStateProvider* openStateProvider() const { return myOpenStateProvider; }
    void clearOpenCache();

    Q_INVOKABLE void setRoleData(int index, DiffModel::DiffModelRoles role, const QVariant& data);
    Q_INVOKABLE QVariant roleData(int index, DiffModel::DiffModelRoles role) const;
    Q_INVOKABLE void setRoleAll(DiffModel::DiffModelRoles role, const QVariant& data);
    Q_INVOKABLE void setDiffCheckerAll(FileDiffInterface::CheckedFlag checked);
    Q_INVOKABLE void startReadingDiff();

signals:
    void maxChangesChanged();
    void hasDiffChanged();
    void hasPartlyChanged();
    void completedChanged();
    void busyChanged();
    void allCheckedChanged();
    void hasSubmoduleChangesChanged();
    void readingDiffFinished();

public slots:
    void newDiff(ReadDiff* reader, QList<int> indices);

private:
    // The values whose change signals a row change may owe.
    struct Summary
    {
        int maxChanges;
        bool hasDiff;
        FileDiffInterface::CheckedFlag allChecked;
        bool hasPartly;
    };

    // Without starting a read: the rows at hand are what changes.
    Summary summary();
    void emitSummaryChanges(const Summary& before);
    FileDiffInterface::CheckedFlag checkedSummary();
    void takeRow(const QSharedPointer<FileDiffInterface>& diff,
                 const QSharedPointer<FileDiffInterface>& replaced);
    void onReadingDone(quint64 generation);
    void clearModel(bool wasCompleted);
    void cacheFileOpenStates(bool replace);
    void handleDiffBeforeAdd(FileDiffInterface* diff);
    void handleSetChecked(int row, FileDiffInterface::CheckedFlag checked);
    bool countersKnown() const;
    void ensureCounters();
    void count(FileDiffInterface::CheckedFlag state, int delta);
    void recomputeMaxChanges();
    bool isOpen(const FileDiffInterface* diff) const;
    void onOpenChanged(const QByteArray& filename);
    void onOpenReset();

    FileDiffList myDiffs;
    bool mySorted = true; // myDiffs in byte order of the names, so lookups can halve
    QHash<int, QByteArray> myRoles;
    QHash<QByteArray, bool> myOpenCache;
    QPointer<OpenStateProvider> myOpenStateProvider;
    int myMaxChanges = 0;
    int myCheckedCount = -1;
    int myUncheckedCount = -1;
    int myPartlyCount = -1;
    QSet<QByteArray> myConflicts;
    ReaderFunction myReader;
    // Raised by every clear(): a completion of a reader installed before is not this one's.
    quint64 myGeneration = 0;
    bool myReadingStarted = false;
    bool myReadingFinished = false;
    bool myCompleted = false;
    bool myStartPending = false;
    // The local loops of clear() calls waiting for the running reader, innermost last.
    QList<QEventLoop*> myWaitLoops;
};

// Created at start-up for the work tree of the selected repository.
extern DiffModel* theDiffModel;

// Adds an entry of `git status` to a model; true when the entry was handled.
using DiffStatusApplier = std::function<bool(DiffModel* model, const QString& repositoryPath,
                                             const ReadStatus::FileStatus& status)>;

// The index of the first row whose name's bytes sort after `filename`; an equal row, if any,
// is the one before.
int findPosition(const FileDiffList& list, const QByteArray& filename);
// The index of the row named exactly `filename`, -1 when there is none.
int findExactPosition(const FileDiffList& list, const QByteArray& filename);
void countCheckedItems(const FileDiffList& list, int* checked, int* unchecked, int* partly);
bool isValidRole(int role, const QHash<int, QByteArray>& roles);

// The check state a file's status entry gives: nothing, all or part of it staged. False for an
// entry that says neither (a file changed and then deleted, for one): its state stays.
bool checkStateFromStatus(const ReadStatus::FileStatus& status,
                          FileDiffInterface::CheckedFlag* state);

// Shows an untracked file as a wholly new one, unchecked; false for any other entry.
bool setDiffModelFileStatusUnknown(DiffModel* model, const QString& repositoryPath,
                                   const ReadStatus::FileStatus& status);
// Also derives the check state of a tracked file from what is staged of it.
bool setDiffModelFileStatusFull(DiffModel* model, const QString& repositoryPath,
                                const ReadStatus::FileStatus& status);

// Reads the diff of the range from..to into `model`; `done` gets whether git succeeded.
void startLazyReadDiff(const GitEnvironment* environment, const QString& repositoryPath,
                       DiffModel* model, const QByteArray& from, const QByteArray& to,
                       std::function<void(bool)> done);
