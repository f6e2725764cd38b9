#include "logmodel.h"

#include "diffmodel.h"
#include "git.h"
#include "gitexecutor.h"
#include "qmlsharedobject.h"
#include "readlog.h"
#include "reflist.h"
#include "refsprovider.h"

#include <QQmlEngine>
#include <QtDebug>

#include <algorithm>
#include <functional>
#include <memory>
#include <type_traits>

LogModel* theLogModel = nullptr;

namespace {

// The tree of no files: what a commit without parents is compared with.
const QByteArray emptyTree = QByteArrayLiteral("4b825dc642cb6eb9a060e54bf8d69288fbee4904");

QVariant holderVariant(QMLSharedObject* holder)
{
    // The interface's script engine deletes the holder when it lets go of it.
    QQmlEngine::setObjectOwnership(holder, QQmlEngine::JavaScriptOwnership);
    return QVariant::fromValue(static_cast<QObject*>(holder));
}

} // namespace

static_assert(std::is_nothrow_move_constructible<LogModel::CommitView>::value,
              "rows are moved, not copied, when the list grows");

// Tells the model of every chunk git wrote and of its end. The model takes the commits as
// they are parsed, so that the first rows show while git still writes the rest.
class LogModel::Reader : public ReadLog
{
public:
    using ReadLog::ReadLog;
    using ReadLog::finished;

    void readOutput() override
    {
        ReadLog::readOutput();
        if (onOutput)
            onOutput();
    }
    void readError() override
    {
        ReadLog::readError();
        if (onOutput)
            onOutput();
    }
    void finished(int exitCode, QProcess::ExitStatus status) override
    {
        ReadLog::finished(exitCode, status);
        if (onEnd)
            onEnd();
    }

    std::function<void()> onOutput;
    std::function<void()> onEnd;
    int taken = 0; // commits already handed to the model
};

LogModel::LogModel(RefsProvider* refsProvider, const GitEnvironment* environment, QObject* parent)
    : QAbstractItemModel(parent)
    , myEnvironment(environment)
    , myRefsProvider(refsProvider)
{
    myRoles[RoleCommitIdShort] = "commitIdShort";
    myRoles[RoleTitle] = "title";
    myRoles[RoleAuthorDate] = "authorDate";
    myRoles[RoleAuthorDateISO] = "authorDateISO";
    myRoles[RoleAuthor] = "author";
    myRoles[RoleBody] = "body";
    myRoles[RoleShadow] = "shadow";
    myRoles[RoleOpen] = "open";
    myRoles[RoleMerge] = "merge";
    myRoles[RoleBusy] = "busy";
    myRoles[RoleRefs] = "refs";
    if (refsProvider)
        connect(refsProvider, &RefsProvider::refsChanged, this, &LogModel::refreshRefs);
}

LogModel::~LogModel()
{
    // The reader must not report to a model that is half gone when git is killed with it.
    discardReader();
}

QModelIndex LogModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || column != 0 || !myReady || row < 0 || row >= int(myRows.size()))
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex LogModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int LogModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(myRows.size());
}

// The rows have one column and no children.
int LogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

Qt::ItemFlags LogModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractItemModel::flags(index);
}

const LogModel::CommitView* LogModel::commitView(int row) const
{
    if (row < 0 || row >= int(myRows.size()))
        return nullptr;
    return &myRows[size_t(row)];
}

bool LogModel::commitFromRow(int row, Commit* commit) const
{
    const CommitView* view = commitView(row);
    if (!view)
        return false;
    *commit = view->commit;
    return true;
}

QSharedPointer<DiffModel> LogModel::diffModel(int row) const
{
    const CommitView* view = commitView(row);
    return view ? view->diffModel : QSharedPointer<DiffModel>();
}

QSharedPointer<RefList> LogModel::refList(int row) const
{
    const CommitView* view = commitView(row);
    if (!view)
        return QSharedPointer<RefList>();
    if (!view->refList) {
        view->refList = QSharedPointer<RefList>(new RefList, &QObject::deleteLater);
        fillRefList(*view);
    }
    return view->refList;
}

void LogModel::fillRefList(const CommitView& view) const
{
    if (myRefsProvider)
        myRefsProvider->lookupRefs(view.commit.id, view.refList.data());
}

// Only the lists a view has asked for exist; the others are filled when they are made.
void LogModel::refreshRefs()
{
    for (const CommitView& view : myRows) {
        if (!view.refList)
            continue;
        view.refList->clear();
        fillRefList(view);
    }
}

void LogModel::ensureSplit(const CommitView& view) const
{
    if (view.split)
        return;
    Git::splitCommitMessage(view.commit.message, &view.title, &view.body);
    view.split = true;
}

// The text as rich text with every occurrence of the search text in bold. The rest is escaped:
// a message may contain markup of its own.
QString LogModel::highlighted(const QByteArray& text) const
{
    const QString plain = QString::fromUtf8(text);
    if (mySearchText.isEmpty())
        return plain.toHtmlEscaped();
    const QString bold = QStringLiteral("<b>%1</b>").arg(mySearchText.toHtmlEscaped());
    QString result;
    int start = 0;
    for (;;) {
        const int found = plain.indexOf(mySearchText, start);
        if (found < 0)
            break;
        result += plain.midRef(start, found - start).toString().toHtmlEscaped();
        result += bold;
        start = found + mySearchText.size();
    }
    result += plain.midRef(start).toString().toHtmlEscaped();
    return result;
}

QVariant LogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || !myRoles.contains(role))
        return QVariant();
    const CommitView* view = commitView(index.row());
    if (!view)
        return QVariant();
    const Commit& commit = view->commit;
    switch (role) {
    // Texts, not byte arrays: the interface would get a byte array as an ArrayBuffer.
    case RoleCommitIdShort:
        return QString::fromLatin1(commit.id.left(8));
    case RoleTitle:
        ensureSplit(*view);
        return view->highlight ? highlighted(view->title) : QString::fromUtf8(view->title);
    case RoleAuthorDate:
        return commit.authorDate.toString(Qt::TextDate);
    case RoleAuthorDateISO:
        return commit.authorDate.date().toString(Qt::ISODate);
    case RoleAuthor:
        return QString::fromUtf8(commit.author);
    case RoleBody:
        ensureSplit(*view);
        return view->highlight ? highlighted(view->body) : QString::fromUtf8(view->body);
    case RoleShadow:
        return view->shadow;
    case RoleOpen:
        return view->open;
    case RoleMerge: {
        if (commit.parents.size() < 2)
            return QString();
        QString text = QStringLiteral("Merge of");
        for (const QByteArray& parent : commit.parents)
            text += QStringLiteral(" %1").arg(QString::fromLatin1(parent.left(8)));
        if (commit.parents.size() == 2 && view->diffModel) {
            text += QStringLiteral(": Diff %1 to %2")
                        .arg(QString::fromLatin1(commit.parents.first().left(8)),
                             QString::fromLatin1(commit.id.left(8)));
        }
        return text;
    }
    case RoleBusy:
        return view->busy;
    case RoleRefs:
        return holderVariant(new QMLSharedObject(refList(index.row())));
    default:
        return QVariant();
    }
}

bool LogModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && myMore;
}

void LogModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || myComplete || !myMore)
        return;
    if (myFetchInProgress) {
        ++myPendingFetches;
        return;
    }
    startLogRead();
}

void LogModel::startReadRepository(const QByteArray& path, const QByteArray& argument)
{
    startReadRepository(path, QList<QByteArray>{argument});
}

void LogModel::startReadRepository(const QByteArray& path, const QList<QByteArray>& arguments)
{
    myRepositoryPath = path;
    myArguments = arguments;
    // An error of an earlier read is not this one's.
    myErrorOutput.clear();
    clearInternal();
    myMore = true;
    startLogRead();
}

// Everything read so far goes, and so does a git still running: its output belongs to the
// rows just thrown away.
void LogModel::clearInternal()
{
    beginResetModel();
    discardReader();
    myPending.clear();
    myHistoryEnded = false;
    ++myGeneration;
    myRows.clear();
    myDiffReadsRunning.clear();
    myDiffReadsQueued.clear();
    myUpdateIndex = -1;
    myUpdateState = 0;
    myHeadKnown = false;
    myHeadId.clear();
    myNoRemote = false;
    myReady = false;
    myMore = false;
    myComplete = false;
    myFetchInProgress = false;
    myPendingFetches = 0;
    myFoundRow = -1;
    endResetModel();
    cacheCanUpdateState();
    setReading(false);
}

void LogModel::clear()
{
    clearInternal();
    emit update();
    emit canUpdateChanged();
    emit manualFetchMoreChanged();
}

void LogModel::clearNoRemote()
{
    clearInternal();
    myNoRemote = true;
    cacheCanUpdateState();
    emit update();
    emit canUpdateChanged();
    emit manualFetchMoreChanged();
}

void LogModel::setReading(bool reading)
{
    if (reading == myReading)
        return;
    myReading = reading;
    emit readingChanged();
}

// One batch is asked for. It comes from the commits git has already given, or from the git
// still running, or from a new one that skips what has been read.
void LogModel::startLogRead()
{
    if (myFetchInProgress)
        return;
    myFetchInProgress = true;
    setReading(true);
    if (int(myPending.size()) >= batchSize || myHistoryEnded) {
        // Delivered from the event loop, as a batch read by git would be: a view that asks
        // for more in its reaction to new rows does not nest here.
        const quint64 generation = myGeneration;
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (generation == myGeneration)
                    deliverWhenReady();
            },
            Qt::QueuedConnection);
        return;
    }
    if (!myReader)
        startGit();
}

bool LogModel::startGit()
{
    const int skip = int(myRows.size() + myPending.size());
    myReader = new Reader(this);
    myReader->onOutput = [this] { readerOutput(); };
    myReader->onEnd = [this] { readingFinished(); };
    myExecutor = new GitExecutor(myEnvironment,
                                 ReadLog::doReadLogArgs(myArguments, -1, skip > 0 ? skip : -1),
                                 myReader, this);
    myExecutor->setBackground();
    if (myExecutor->start(QString::fromUtf8(myRepositoryPath)))
        return true;

    qCritical("LogModel::startLogRead(): Error failed to start git");
    discardReader();
    myErrorOutput = "Failed to start git";
    // Nothing more can be read until the next start; a view asking again would only fail again.
    myMore = false;
    myFetchInProgress = false;
    myPendingFetches = 0;
    setReading(false);
    emit update();
    emit finished();
    return false;
}

void LogModel::takeReaderCommits()
{
    if (!myReader)
        return;
    const int count = myReader->count();
    for (int i = myReader->taken; i < count; ++i) {
        Commit commit;
        myReader->commit(i, &commit);
        myPending.push_back(std::move(commit));
    }
    myReader->taken = count;
}

void LogModel::readerOutput()
{
    takeReaderCommits();
    if (!myReader->errorOutput().isEmpty()) {
        failRead(myReader->errorOutput());
        return;
    }
    deliverWhenReady();
}

// Git has ended.
void LogModel::readingFinished()
{
    if (!myReader) {
        qCritical("LogModel::readingFinished(): Error no log reader!");
        return;
    }
    takeReaderCommits();
    const QByteArray errors = myReader->errorOutput();
    discardReader();
    if (!errors.isEmpty()) {
        failRead(errors);
        return;
    }
    myHistoryEnded = true;
    deliverWhenReady();
}

// Anything on git's error output spoils the read: the model is emptied and keeps the text.
void LogModel::failRead(const QByteArray& errors)
{
    qCritical("LogModel::readingFinished(): %s", errors.constData());
    clear();
    myErrorOutput = errors;
    emit finished();
}

void LogModel::deliverWhenReady()
{
    if (myFetchInProgress) {
        const quint64 generation = myGeneration;
        if (int(myPending.size()) >= batchSize)
            deliverBatch(batchSize);
        else if (myHistoryEnded)
            deliverBatch(int(myPending.size()));
        else if (!myReader)
            startGit();
        if (generation != myGeneration)
            return;
    }
    // Nobody asked for the rest yet: git stops once it is far enough ahead.
    if (!myFetchInProgress && myReader && int(myPending.size()) >= readAhead)
        discardReader();
}

void LogModel::deliverBatch(int count)
{
    const quint64 generation = myGeneration;
    if (count != batchSize) {
        myMore = false;
        myComplete = true;
    }
    const int first = int(myRows.size());
    if (myManualThreshold >= 0 && first + count >= myManualThreshold)
        myMore = false;

    if (count > 0) {
        beginInsertRows(QModelIndex(), first, first + count - 1);
        for (int i = 0; i < count; ++i) {
            CommitView view;
            view.commit = std::move(myPending.front());
            myPending.pop_front();
            view.shadow = myMarkUpdateCommits;
            myRows.push_back(std::move(view));
        }
        myReady = true;
        if (myMarkUpdateCommits)
            markUpdateCommits(first);
        endInsertRows();
        if (generation != myGeneration)
            return;
        if (cacheCanUpdateState())
            emit canUpdateChanged();
        emit manualFetchMoreChanged();
        if (generation != myGeneration)
            return;
    }
    if (myComplete) {
        discardReader();
        myPending.clear();
    }

    emit update();
    if (generation != myGeneration)
        return;
    myFetchInProgress = false;
    setReading(false);
    if (myPendingFetches > 0) {
        --myPendingFetches;
        fetchMore(QModelIndex());
    }
    emit finished();
}

void LogModel::discardReader()
{
    if (!myReader)
        return;
    // Deleting the executor kills git if it still runs; the reader hears nothing of it.
    myReader->onOutput = nullptr;
    myReader->onEnd = nullptr;
    myReader->deleteLater();
    myExecutor->deleteLater();
    myReader = nullptr;
    myExecutor = nullptr;
}

// Compares HEAD with the newest commit of the log (the upstream's tip) once per read, and finds
// HEAD's row among the new ones. New rows come shadowed (contained in HEAD): those above HEAD's
// row, or all when HEAD is not listed and does not contain the upstream, are what an update
// brings in and are shown in full. Rows of earlier batches never change: they are above HEAD's
// row wherever it turns up.
void LogModel::markUpdateCommits(int firstNewRow)
{
    if (!myHeadKnown) {
        myHeadKnown = true;
        const Git git(myEnvironment, myRepositoryPath);
        if (git.headResolves())
            myHeadId = git.ref2Oid(QByteArrayLiteral("HEAD"));
        if (!myHeadId.isEmpty() && !myRows.empty()) {
            const QByteArray& newest = myRows.front().commit.id;
            if (git.isFastForwardOid(myHeadId, newest))
                myUpdateState = 1;
            if (git.isFastForwardOid(newest, myHeadId))
                myUpdateState = 2;
        }
    }
    if (myHeadId.isEmpty())
        return;
    const int rows = int(myRows.size());
    // Everything the upstream has, HEAD has too.
    if (myUpdateState == 1)
        return;
    if (myUpdateIndex < 0) {
        for (int row = firstNewRow; row < rows; ++row) {
            if (myRows[size_t(row)].commit.id == myHeadId) {
                myUpdateIndex = row;
                break;
            }
        }
    }
    for (int row = firstNewRow; row < rows; ++row)
        myRows[size_t(row)].shadow = myUpdateIndex >= 0 && row >= myUpdateIndex;
}

LogModel::UpdateState LogModel::canUpdate() const
{
    if (myNoRemote)
        return UpdateStateNoRemote;
    if (!myReady)
        return UpdateStateUnknown;
    if (myUpdateState == 1)
        return UpdateStateCanPush;
    if (myUpdateState == 2)
        return UpdateStateCanUpdate;
    if (myUpdateIndex < 0)
        return UpdateStateHasDiverged;
    return myUpdateIndex == 0 ? UpdateStateNoNewChanges : UpdateStateCanUpdate;
}

bool LogModel::cacheCanUpdateState()
{
    const UpdateState state = canUpdate();
    if (state == myCachedCanUpdate)
        return false;
    myCachedCanUpdate = state;
    return true;
}

void LogModel::setManualFetchMore(int rows)
{
    myManualStep = rows;
    myManualThreshold = rows;
    emit manualFetchMoreChanged();
}

bool LogModel::manualFetchMore() const
{
    return myManualThreshold >= 0 && int(myRows.size()) >= myManualThreshold && !myComplete;
}

void LogModel::startManualFetchMore()
{
    myMore = true;
    myManualThreshold += myManualStep;
    fetchMore(QModelIndex());
}

QMLSharedObject* LogModel::startLazyReadDiff(int row)
{
    return startLazyReadDiffAfter(row, QJSValue());
}

QMLSharedObject* LogModel::startLazyReadDiffAfter(int row, QJSValue callback)
{
    const CommitView* view = commitView(row);
    if (!view)
        return new QMLSharedObject;
    QSharedPointer<DiffModel> model = view->diffModel;
    if (!model)
        model = createDiffModel(row, callback, false, true);
    return new QMLSharedObject(model);
}

QSharedPointer<DiffModel> LogModel::createDiffModel(int row, const QJSValue& callback, bool queued,
                                                    bool notify)
{
    CommitView& view = myRows[size_t(row)];
    view.busy = true;
    QSharedPointer<DiffModel> model(new DiffModel, &QObject::deleteLater);
    view.diffModel = model;

    const Commit& commit = view.commit;
    // Against the first parent, as git shows a merge with --first-parent; an octopus shows
    // nothing (its range is empty).
    const QByteArray from = commit.parents.isEmpty()    ? emptyTree
                            : commit.parents.size() <= 2 ? commit.parents.first()
                                                         : commit.id;
    const QByteArray to = commit.id;
    const GitEnvironment* environment = myEnvironment;
    const QString path = QString::fromUtf8(myRepositoryPath);
    model->clear([environment, path, from, to](DiffModel* target, std::function<void(bool)> done) {
        ::startLazyReadDiff(environment, path, target, from, to, std::move(done));
    });
    const quint64 generation = myGeneration;
    DiffModel* raw = model.data();
    // Once: the callback (a script function) is let go as soon as it has been called.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(raw, &DiffModel::readingDiffFinished, this,
                          [this, generation, row, raw, callback, connection] {
                              disconnect(*connection);
                              diffRead(generation, row, raw, callback);
                          });
    startDiffRead(raw, queued);
    if (notify)
        emitRowChanged(row, {RoleBusy});
    return model;
}

// A row's own request reads at once; the rows a search opens wait for their turn, so that a
// search matching hundreds of commits does not start hundreds of gits.
void LogModel::startDiffRead(DiffModel* model, bool queued)
{
    if (!queued) {
        model->startReadingDiff();
        return;
    }
    myDiffReadsQueued.append(model);
    startQueuedDiffReads();
}

void LogModel::startQueuedDiffReads()
{
    while (myDiffReadsRunning.size() < searchDiffReads && !myDiffReadsQueued.isEmpty()) {
        const QPointer<DiffModel> model = myDiffReadsQueued.takeFirst();
        // A view may have started it meanwhile by looking at it.
        if (!model || model->busy() || model->completed())
            continue;
        myDiffReadsRunning.insert(model);
        model->startReadingDiff();
    }
}

void LogModel::diffRead(quint64 generation, int row, DiffModel* model, QJSValue callback)
{
    if (myDiffReadsRunning.remove(model))
        startQueuedDiffReads();
    if (generation != myGeneration || row >= int(myRows.size())
        || myRows[size_t(row)].diffModel.data() != model)
        return; // the row was closed or the log read again meanwhile
    myRows[size_t(row)].busy = false;
    emitRowChanged(row, {RoleBusy, RoleMerge});
    emit diffModelChanged(row);
    if (callback.isCallable())
        callback.call();
}

// A closed commit's diff is let go: a long log opened commit by commit would otherwise keep
// every diff it ever showed.
void LogModel::releaseDiff(CommitView* view)
{
    if (!view->diffModel)
        return;
    DiffModel* model = view->diffModel.data();
    myDiffReadsQueued.removeAll(model);
    if (myDiffReadsRunning.remove(model))
        startQueuedDiffReads();
    view->diffModel.reset();
    view->busy = false;
}

void LogModel::emitRowChanged(int row, const QVector<int>& roles)
{
    const QModelIndex changed = index(row, 0);
    if (changed.isValid())
        emit dataChanged(changed, changed, roles);
}

void LogModel::setRoleData(int row, LogModel::Roles role, const QVariant& data)
{
    if (role != RoleOpen) {
        qDebug("LogModel::setRoleData() unimplemented role");
        emitRowChanged(row, {role});
        return;
    }
    if (row < 0 || row >= int(myRows.size()))
        return;
    CommitView& view = myRows[size_t(row)];
    view.open = data.toBool();
    if (!view.open && view.diffModel) {
        releaseDiff(&view);
        emitRowChanged(row, {RoleOpen, RoleBusy, RoleMerge});
        return;
    }
    emitRowChanged(row, {RoleOpen});
}

void LogModel::setOpenExplicit(int row)
{
    if (row >= 0 && row < int(myRows.size()))
        myRows[size_t(row)].searchOpened = false;
}

int LogModel::search(const QString& text, int index)
{
    mySearchText = text;
    mySearchBytes = text.toUtf8();
    myFoundRow = -1;

    QVector<int> changed;
    const int rows = int(myRows.size());
    for (int row = 0; row < rows; ++row) {
        CommitView& view = myRows[size_t(row)];
        if (view.searchOpened) {
            view.open = false;
            view.searchOpened = false;
            view.highlight = false;
            releaseDiff(&view);
            changed.append(row);
        } else if (view.highlight) {
            view.highlight = false;
            changed.append(row);
        }
    }

    QVector<int> matches;
    if (!text.isEmpty()) {
        for (int row = 0; row < rows; ++row) {
            CommitView& view = myRows[size_t(row)];
            if (!view.commit.message.contains(mySearchBytes)
                && !view.commit.id.contains(mySearchBytes))
                continue;
            view.highlight = true;
            // A row the user opened stays the user's: the next search does not close it.
            if (!view.open) {
                view.open = true;
                view.searchOpened = true;
            }
            if (!view.diffModel)
                createDiffModel(row, QJSValue(), true, false);
            matches.append(row);
            changed.append(row);
        }
        if (!matches.isEmpty()) {
            const int count = matches.size();
            myFoundRow = matches.at(((index % count) + count) % count);
        }
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (int row : qAsConst(changed))
        emitRowChanged(row, {RoleOpen, RoleTitle, RoleBody, RoleBusy, RoleMerge});
    return myFoundRow;
}

bool LogModel::hasSearchFeature()
{
    static const bool enabled = !qEnvironmentVariableIsEmpty("LARKSPUR_EXPERIMENTAL_SEARCH");
    return enabled;
}
