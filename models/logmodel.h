#pragma once

#include "commit.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QJSValue>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

#include <deque>
#include <vector>

class DiffModel;
class GitEnvironment;
class GitExecutor;
class QMLSharedObject;
class RefList;
class RefsProvider;

// The commits of a `git log` as the log views show them, read 100 at a time when a view asks
// for more. Each row carries the references that point at its commit and, once the user opens
// it, the commit's diff. The main log (the upstream of the current branch) also marks the
// commits that an update would bring in and tells whether to update, push or merge.
class LogModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(UpdateState canUpdate READ canUpdate NOTIFY canUpdateChanged)
    Q_PROPERTY(bool manualFetchMore READ manualFetchMore NOTIFY manualFetchMoreChanged)
    Q_PROPERTY(bool reading READ reading NOTIFY readingChanged)
public:
    enum Roles {
        RoleCommitIdShort = Qt::UserRole + 1,
        RoleTitle,
        RoleAuthorDate,
        RoleAuthorDateISO,
        RoleAuthor,
        RoleBody,
        RoleShadow,
        RoleOpen,
        RoleMerge,
        RoleBusy,
        RoleRefs,
    };
    Q_ENUM(Roles)

    enum UpdateState {
        UpdateStateHasDiverged = -1,
        UpdateStateNoNewChanges = 0,
        UpdateStateCanUpdate = 1,
        UpdateStateCanPush = 2,
        UpdateStateNoRemote = 3,
        UpdateStateUnknown = 4,
    };
    Q_ENUM(UpdateState)

    // One row.
    struct CommitView
    {
        Commit commit;
        QSharedPointer<DiffModel> diffModel; // while the row is open
        // Made when a view first asks for them: most rows of a long log are never shown.
        mutable QSharedPointer<RefList> refList;
        mutable QByteArray title;
        mutable QByteArray body;
        mutable bool split = false; // title and body are filled
        bool shadow = false;
        bool open = false;
        bool busy = false;
        bool highlight = false;
        bool searchOpened = false;
    };

    static constexpr int batchSize = 100;
    // Commits read beyond what the views asked for before git is stopped; more are read with
    // a new git that skips the rows already read.
    static constexpr int readAhead = 10 * batchSize;
    // Diffs read at the same time for the rows that a search opens.
    static constexpr int searchDiffReads = 4;

    LogModel(RefsProvider* refsProvider, const GitEnvironment* environment,
             QObject* parent = nullptr);
    ~LogModel() override;

    // QAbstractItemModel: a flat list.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override { return myRoles; }
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Empties the model and reads `git log <arguments>` in the repository at `path`. A read
    // still running is stopped; its rows never show up here.
    void startReadRepository(const QByteArray& path, const QList<QByteArray>& arguments);
    void startReadRepository(const QByteArray& path, const QByteArray& argument);
    void clear();
    // Empty, and telling the views that the branch has no upstream to compare against.
    void clearNoRemote();

    // What git wrote to its error output during the last read; empty after a good one.
    QByteArray errorOutput() const { return myErrorOutput; }
    QByteArray repositoryPath() const { return myRepositoryPath; }
    QList<QByteArray> arguments() const { return myArguments; }

    // Automatic reading stops after every `rows` rows; startManualFetchMore() allows more.
    void setManualFetchMore(int rows);
    bool manualFetchMore() const;
    // Only the main log marks the commits an update brings in.
    void setMarkUpdateCommits(bool mark) { myMarkUpdateCommits = mark; }
    bool markUpdateCommits() const { return myMarkUpdateCommits; }

    UpdateState canUpdate() const;
    bool reading() const { return myReading; }
    // Whether the whole log has been read.
    bool complete() const { return myComplete; }
    // Whether a git process is reading for this model (also ahead of what was asked for).
    bool gitRunning() const { return myReader != nullptr; }

    bool commitFromRow(int row, Commit* commit) const;
    const CommitView* commitView(int row) const;
    QSharedPointer<DiffModel> diffModel(int row) const;
    // The row's references, made on first use; null for a row that does not exist.
    QSharedPointer<RefList> refList(int row) const;

    // LARKSPUR_EXPERIMENTAL_SEARCH is set and not empty (read once).
    static bool hasSearchFeature();

    // Holders of the row's diff, read when first asked for; empty for a row that does not
    // exist. `callback` is called once the diff has been read, unless it was read before.
    Q_INVOKABLE QMLSharedObject* startLazyReadDiff(int row);
    Q_INVOKABLE QMLSharedObject* startLazyReadDiffAfter(int row, QJSValue callback);
    Q_INVOKABLE void setRoleData(int row, LogModel::Roles role, const QVariant& data);
    // The user opened the row: the next search leaves it open.
    Q_INVOKABLE void setOpenExplicit(int row);
    Q_INVOKABLE void startManualFetchMore();
    // Highlights and opens the rows whose message or id contains `text`; returns the row of
    // the `index`-th match (modulo their number), -1 without a match.
    Q_INVOKABLE int search(const QString& text, int index = 0);

signals:
    void update();
    void canUpdateChanged();
    void diffModelChanged(int row);
    void finished();
    void manualFetchMoreChanged();
    void readingChanged();

private slots:
    void readingFinished();

private:
    class Reader;

    void clearInternal();
    void startLogRead();
    bool startGit();
    void readerOutput();
    void takeReaderCommits();
    void deliverWhenReady();
    void deliverBatch(int count);
    void failRead(const QByteArray& errors);
    void discardReader();
    void setReading(bool reading);
    void markUpdateCommits(int firstNewRow);
    bool cacheCanUpdateState();
    void refreshRefs();
    void fillRefList(const CommitView& view) const;
    void ensureSplit(const CommitView& view) const;
    QString highlighted(const QByteArray& text) const;
    QSharedPointer<DiffModel> createDiffModel(int row, const QJSValue& callback, bool queued,
                                              bool notify);
    void diffRead(quint64 generation, int row, DiffModel* model, QJSValue callback);
    void startDiffRead(DiffModel* model, bool queued);
    void startQueuedDiffReads();
    void releaseDiff(CommitView* view);
    void emitRowChanged(int row, const QVector<int>& roles);

    const GitEnvironment* myEnvironment;
    QPointer<RefsProvider> myRefsProvider;
    QHash<int, QByteArray> myRoles;

    QByteArray myRepositoryPath;
    QList<QByteArray> myArguments;
    std::vector<CommitView> myRows;
    QByteArray myErrorOutput;

    // The running git, and the commits it gave that are not rows yet.
    Reader* myReader = nullptr;
    GitExecutor* myExecutor = nullptr;
    std::deque<Commit> myPending;
    bool myHistoryEnded = false; // the last git ran to the end of the log
    // Raised whenever the rows are thrown away: work started for earlier rows is dropped.
    quint64 myGeneration = 0;

    bool myReady = false;
    bool myNoRemote = false;
    bool myMore = false;
    bool myComplete = false;
    bool myFetchInProgress = false;
    int myPendingFetches = 0;
    int myManualThreshold = -1;
    int myManualStep = 0;
    bool myReading = false;

    bool myMarkUpdateCommits = false;
    bool myHeadKnown = false;
    QByteArray myHeadId;
    int myUpdateState = 0; // 1: HEAD contains the newest commit, 2: the newest contains HEAD
    int myUpdateIndex = -1;
    UpdateState myCachedCanUpdate = UpdateStateUnknown;

    QString mySearchText;
    QByteArray mySearchBytes;
    int myFoundRow = -1;

    QSet<DiffModel*> myDiffReadsRunning;
    QList<QPointer<DiffModel>> myDiffReadsQueued;
};

// The log of the current branch's upstream, created at start-up.
extern LogModel* theLogModel;
