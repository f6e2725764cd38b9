/*
 * Backs the interface's branch list: one row per BranchView, each exposed through the named roles.
 * The rows are filled either from names, resolved against references already read or else through
 * Git, or from open branches grouped by commit, and sortBranchList then orders them. Only one row
 * is open at a time (myOpenRow); while a row is open every other row reports collapsed. Opening a
 * row, or its diff, first fills in the merge bases and then creates its LogModel or DiffModel.
 * Rows hand those models to the interface wrapped in holders.
 */
#include "branchlistmodel.h"

#include "diffmodel.h"
#include "logmodel.h"
#include "qmlsharedobject.h"
#include "refsprovider.h"

#include <QQmlEngine>
#include <QtDebug>

#include <algorithm>
#include <functional>
#include <numeric>

namespace {

QVariant holderVariant(QMLSharedObject* holder)
{
    // The interface's script engine deletes the holder when it lets go of it.
    QQmlEngine::setObjectOwnership(holder, QQmlEngine::JavaScriptOwnership);
    // The holder goes in as a QObject pointer so that the script engine sees an object.
    return QVariant::fromValue(static_cast<QObject*>(holder));
}

} // namespace

BranchListModel::BranchListModel(RefsProvider* refsProvider, const GitEnvironment* environment,
                                 QObject* parent)
    : QAbstractItemModel(parent)
    , myRefsProvider(refsProvider)
    , myEnvironment(environment)
{
    // These names are the properties QML delegates read; data() answers only roles present in
    // myRoles.
    myRoles[Qt::DisplayRole] = "display";
    myRoles[NameRole] = "name";
    myRoles[LogModelRole] = "logModel";
    myRoles[OpenRole] = "open";
    myRoles[NamesRole] = "names";
    myRoles[IsRemoteRole] = "isRemote";
    myRoles[DiffModelRole] = "totalDiffModel";
    myRoles[DiffOpenRole] = "totalDiffOpen";
    myRoles[DateRole] = "date";
    myRoles[CommitIdShortRole] = "commitIdShort";
    myRoles[CollapsedRole] = "collapsed";
}

BranchListModel::~BranchListModel() = default;

QModelIndex BranchListModel::index(int row, int column, const QModelIndex& parent) const
{
    // A flat list: only root-level indexes in column 0 within the row count are valid.
    if (parent.isValid() || column != 0 || row < 0 || row >= int(myRows.size()))
        return QModelIndex();
    return createIndex(row, column);
}

QModelIndex BranchListModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int BranchListModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return int(myRows.size());
}

// The rows have one column and no children.
int BranchListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

Qt::ItemFlags BranchListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return QAbstractItemModel::flags(index);
}

// A pointer into myRows, so it does not survive a refill, a clear or a sort.
const BranchListModel::BranchView* BranchListModel::branchView(int row) const
{
    if (row < 0 || row >= int(myRows.size()))
        return nullptr;
    return &myRows[size_t(row)];
}

// Null for a row out of range, or for a row that was never opened, because startLazyReadLog
// creates the model.
QSharedPointer<LogModel> BranchListModel::logModel(int row) const
{
    const BranchView* view = branchView(row);
    return view ? view->logModel : QSharedPointer<LogModel>();
}

QSharedPointer<DiffModel> BranchListModel::diffModel(int row) const
{
    const BranchView* view = branchView(row);
    return view ? view->diffModel : QSharedPointer<DiffModel>();
}

QVariant BranchListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || !myRoles.contains(role))
        return QVariant();
    const BranchView* view = branchView(index.row());
    if (!view)
        return QVariant();
    switch (role) {
    // Texts, not byte arrays: the interface would get a byte array as an ArrayBuffer.
    case Qt::DisplayRole:
    case NameRole:
        return QString::fromUtf8(view->branch.name);
    case LogModelRole:
        // Each call wraps the model in a new holder, which the script engine then owns.
        return holderVariant(new QMLSharedObject(view->logModel));
    case OpenRole:
        return myOpenRow == index.row();
    case NamesRole: {
        QStringList names;
        for (const QByteArray& name : view->names)
            names.append(QString::fromUtf8(name));
        return names;
    }
    case IsRemoteRole:
        return view->branch.isRemote;
    case DiffModelRole:
        return holderVariant(new QMLSharedObject(view->diffModel));
    case DiffOpenRole:
        return view->diffOpen;
    case DateRole:
        // An invalid date gives an empty string.
        return view->date.toLocalTime().toString(Qt::TextDate);
    case CommitIdShortRole:
        // The first 8 characters of the hex commit id.
        return QString::fromLatin1(view->branch.commitId.left(8));
    case CollapsedRole:
        // With no row open (myOpenRow is -1), no row is collapsed.
        return myOpenRow >= 0 && myOpenRow != index.row();
    default:
        return QVariant();
    }
}

void BranchListModel::setSortOrder(SortOrder order)
{
    // A reset, since any number of rows can move.
    beginResetModel();
    mySortOrder = order;
    sortBranchList();
    endResetModel();
}

// The open row stays with its branch.
void BranchListModel::sortBranchList()
{
    if (mySortOrder == SortNone || myRows.size() < 2)
        return;
    // A permutation is sorted, not the rows, so that the old row of the open branch can be mapped
    // to its new one. Example: rows [b (open, row 0), a] sorted by name give order [1, 0];
    // order[1] is 0, so openRow becomes 1.
    std::vector<size_t> order(myRows.size());
    std::iota(order.begin(), order.end(), size_t(0));
    if (mySortOrder == SortDate) {
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
            return myRows[a].date > myRows[b].date;
        });
    } else {
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
            // qstrcmp compares bytes, so uppercase ASCII names come before lowercase ones.
            return qstrcmp(myRows[a].branch.name, myRows[b].branch.name) < 0;
        });
    }
    std::vector<BranchView> sorted;
    sorted.reserve(myRows.size());
    int openRow = -1;
    for (size_t i = 0; i < order.size(); ++i) {
        if (int(order[i]) == myOpenRow)
            openRow = int(i);
        sorted.push_back(std::move(myRows[order[i]]));
    }
    myRows = std::move(sorted);
    myOpenRow = openRow;
}

void BranchListModel::setBranchList(const QStringList& names)
{
    // With no references, every name is resolved through Git.
    fillFromNames(names, QHash<QByteArray, Ref>());
}

void BranchListModel::setBranchList(const QStringList& names, const QList<Ref>& refs)
{
    QHash<QByteArray, Ref> byName;
    byName.reserve(refs.size());
    // Keyed by full name; a later reference with the same full name replaces the earlier one.
    for (const Ref& ref : refs)
        byName.insert(ref.fullName(), ref);
    fillFromNames(names, byName);
}

void BranchListModel::setBranchList(const QStringList& names, const QList<ReadRefs::Ref>& refs)
{
    QHash<QByteArray, Ref> byName;
    byName.reserve(refs.size());
    for (const ReadRefs::Ref& ref : refs)
        byName.insert(ref.fullName, Ref(ref));
    fillFromNames(names, byName);
}

void BranchListModel::fillFromNames(const QStringList& names, const QHash<QByteArray, Ref>& refs)
{
    beginResetModel();
    myRows.clear();
    myOpenRow = -1;
    // One Git for the whole loop.
    const Git git(myEnvironment, myRepositoryPath);
    myRows.reserve(size_t(names.size()));
    for (const QString& name : names) {
        BranchView view;
        view.branch.name = name.toUtf8();
        // The full name tells a remote branch from a local one of the same short name and
        // finds the commit when the row is opened. Among the references read, a name is
        // resolved by git's rules, in git's order.
        const Ref* known = nullptr;
        if (!refs.isEmpty()) {
            const QByteArray& given = view.branch.name;
            // Example: for "main", "refs/tags/main" is tried before "refs/heads/main", so a tag
            // named main wins over a branch of that name.
            for (const QByteArray& candidate :
                 {given, "refs/" + given, "refs/tags/" + given, "refs/heads/" + given,
                  "refs/remotes/" + given, "refs/remotes/" + given + "/HEAD"}) {
                const auto found = refs.constFind(candidate);
                // A reference of Unknown type does not end the search; the next candidate is
                // tried.
                if (found != refs.constEnd() && found->type() != Ref::Unknown) {
                    known = &found.value();
                    break;
                }
            }
        }
        if (known) {
            view.branch.fullName = known->fullName();
            view.date = known->date();
        } else {
            // Each name with no match costs a lookup through Git, and an unresolvable one leaves
            // fullName as Git returns it.
            view.branch.fullName = git.refResolveDWIM(view.branch.name);
            // A version tag names a tag object, which has no commit date of its own.
            if (!view.branch.fullName.startsWith("refs/tags/"))
                view.date = git.commitDateTime(view.branch.fullName);
        }
        // Derived from the full name, so a name that did not resolve counts as local.
        view.branch.isRemote = view.branch.fullName.startsWith("refs/remotes/");
        myRows.push_back(std::move(view));
    }
    sortBranchList();
    endResetModel();
}

void BranchListModel::setBranchList(const QList<Git::OpenBranch>& branches)
{
    beginResetModel();
    myRows.clear();
    myOpenRow = -1;
    // Sorting by commit id puts the branches on one commit next to each other; the stable sort
    // keeps their given order within a group, and rows come out in commit-id order unless a sort
    // order is set.
    QList<Git::OpenBranch> byCommit = branches;
    std::stable_sort(byCommit.begin(), byCommit.end(),
                     [](const Git::OpenBranch& a, const Git::OpenBranch& b) {
                         return a.commitId < b.commitId;
                     });
    const Git git(myEnvironment, myRepositoryPath);
    for (int first = 0; first < byCommit.size();) {
        int end = first + 1;
        while (end < byCommit.size() && byCommit.at(end).commitId == byCommit.at(first).commitId)
            ++end;
        BranchView view;
        view.branch = byCommit.at(first);
        for (int i = first; i < end; ++i) {
            const Git::OpenBranch& branch = byCommit.at(i);
            view.names.append(branch.name);
            // The first local branch of a group becomes the row's branch; a group of remote
            // branches only keeps its first one. Example: origin/main and main on one commit give
            // one row named main, with names [origin/main, main].
            if (view.branch.isRemote && !branch.isRemote)
                view.branch = branch;
        }
        // The references read last know the dates of the branches they still have where
        // they were; the others are looked up.
        const Ref* known = myRefsProvider && myRefsProvider->repositoryPath() == myRepositoryPath
                               ? myRefsProvider->refNamed(view.branch.fullName)
                               : nullptr;
        // The provider's date is used only when the reference still names this commit.
        view.date = known && known->id() == view.branch.commitId
                        ? known->date()
                        : git.commitDateTime(view.branch.fullName);
        myRows.push_back(std::move(view));
        first = end;
    }
    sortBranchList();
    myOpenRow = -1;
    endResetModel();
}

void BranchListModel::clear()
{
    beginResetModel();
    // With the path cleared, opening a row creates no log or diff model until a path is set again.
    myRepositoryPath.clear();
    myRows.clear();
    mySortOrder = SortNone;
    myOpenRow = -1;
    endResetModel();
}

void BranchListModel::setRoleData(int row, BranchListModel::Roles role, const QVariant& data)
{
    if (row < 0 || row >= int(myRows.size()))
        return;
    switch (role) {
    case OpenRole: {
        // Opening a row takes the open mark from any other row, so every row's open and collapsed
        // values can change and all rows are reported.
        if (data.toBool()) {
            myOpenRow = row;
            startLazyReadLog(row);
        } else if (myOpenRow == row) {
            myOpenRow = -1;
        }
        if (!myRows.empty())
            emit dataChanged(index(0, 0), index(int(myRows.size()) - 1, 0), {OpenRole, CollapsedRole});
        return;
    }
    case DiffOpenRole:
        // The diff model is created on the first call, whether the diff is opened or closed, and
        // kept after that.
        myRows[size_t(row)].diffOpen = data.toBool();
        startLazyReadDiff(row);
        emit dataChanged(index(row, 0), index(row, 0), {DiffOpenRole});
        return;
    default:
        qDebug("BranchListModel::setRoleData(): role not implemented");
        // Other roles are not written; the signal only makes views read the unchanged value again.
        emit dataChanged(index(row, 0), index(row, 0), {role});
        return;
    }
}

// Rows move when sorted, so the log model's update looks its row up by pointer each time instead
// of capturing a row number.
int BranchListModel::rowOfLogModel(const LogModel* model) const
{
    for (size_t row = 0; row < myRows.size(); ++row) {
        if (myRows[row].logModel.data() == model)
            return int(row);
    }
    return -1;
}

// A branch is compared with the base it was found against; a row filled from names has none
// and shows the whole history of its commit.
void BranchListModel::ensureMergeBases(BranchView* view)
{
    Git::OpenBranch& branch = view->branch;
    if (branch.haveMergeBases)
        return;
    const Git git(myEnvironment, myRepositoryPath);
    if (branch.commitId.isEmpty())
        branch.commitId = git.ref2Oid(branch.fullName.isEmpty() ? branch.name : branch.fullName);
    // The merge bases stay empty then, and haveMergeBases stops this from being tried again.
    if (branch.base.isEmpty() || branch.commitId.isEmpty()) {
        branch.haveMergeBases = true;
        return;
    }
    git.ensureMergeBasesForOpenBranch(&branch);
}

void BranchListModel::startLazyReadLog(int row)
{
    BranchView& view = myRows[size_t(row)];
    if (view.logModel || myRepositoryPath.isEmpty())
        return;
    // deleteLater as the deleter, so the model is deleted from the event loop, not while one of
    // its own signals is running.
    QSharedPointer<LogModel> model(new LogModel(myRefsProvider.data(), myEnvironment),
                                   &QObject::deleteLater);
    view.logModel = model;
    const LogModel* raw = model.data();
    connect(raw, &LogModel::update, this, [this, raw] {
        const int changed = rowOfLogModel(raw);
        if (changed >= 0)
            emit dataChanged(index(changed, 0), index(changed, 0), {LogModelRole});
    });
    ensureMergeBases(&view);
    // The commit, then each merge base excluded with '^'. Example: commit c with bases b1 and b2
    // gives [c, ^b1, ^b2]; no bases give [c] alone.
    QList<QByteArray> arguments{view.branch.commitId};
    for (const QByteArray& base : qAsConst(view.branch.mergeBases))
        arguments.append('^' + base);
    model->startReadRepository(myRepositoryPath, arguments);
}

void BranchListModel::startLazyReadDiff(int row)
{
    BranchView& view = myRows[size_t(row)];
    if (view.diffModel || myRepositoryPath.isEmpty())
        return;
    QSharedPointer<DiffModel> model(new DiffModel, &QObject::deleteLater);
    view.diffModel = model;
    ensureMergeBases(&view);
    // With no or several merge bases there is no one diff to show: the model stays empty.
    if (view.branch.mergeBases.size() == 1) {
        // Copies, so that the reader does not depend on this model or on the row, which may have
        // moved or gone by the time it runs.
        const GitEnvironment* environment = myEnvironment;
        const QString path = QString::fromUtf8(myRepositoryPath);
        const QByteArray from = view.branch.mergeBases.first();
        const QByteArray to = view.branch.commitId;
        model->clear([environment, path, from, to](DiffModel* target, std::function<void(bool)> done) {
            ::startLazyReadDiff(environment, path, target, from, to, std::move(done));
        });
    } else {
        // Reports completion at once, so the model finishes with nothing in it.
        model->clear([](DiffModel*, std::function<void(bool)> done) { done(true); });
    }
    model->startReadingDiff();
    // Lets the delegate fetch the model that was just created.
    emit dataChanged(index(row, 0), index(row, 0), {DiffModelRole});
}
