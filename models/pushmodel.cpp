/*
 * Fills and serves the push view's list of remotes. updateRemotesList starts a background git run
 * whose output a ReadConfig reader turns into signals. addRemote appends one row per remote as
 * they arrive, and addDefaultRemote records which remote each branch follows. When the reader
 * finishes, the remote the current branch follows is checked, the multiple-selection flag is
 * recounted, and the reader and executor are released so that a new read can start. While
 * myExecutor is set, further refill requests are ignored.
 */
#include "pushmodel.h"

#include "credentialfilter.h"
#include "git.h"
#include "gitexecutor.h"
#include "readconfig.h"

#include <QtDebug>

// Starts null; nothing in this file assigns it.
PushModel* thePushModel = nullptr;

PushModel::PushModel(const GitEnvironment* environment, QObject* parent)
    : QAbstractItemModel(parent)
    , myEnvironment(environment)
{
    // roleNames hands this table out, so the interface can address each role by these names.
    myRoleNames.insert(PushModelRoleSelected, "selected");
    myRoleNames.insert(PushModelRoleName, "name");
    myRoleNames.insert(PushModelRoleURL, "url");
}

PushModel::~PushModel()
{
    // A read still running ends without us: its reader must not call back into a freed model.
    if (myReader)
        disconnect(myReader, nullptr, this, nullptr);
    // Deleted at once here, because the model itself is going. cleanupGetRemotesList uses
    // deleteLater because it runs inside the reader's own finished signal.
    delete myExecutor;
    delete myReader;
    qDeleteAll(myRemotes);
}

QModelIndex PushModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only top-level rows in column 0 exist. The internal pointer of each index is the row's
    // Remote.
    if (parent.isValid() || column != 0 || row < 0 || row >= myRemotes.size())
        return QModelIndex();
    return createIndex(row, column, myRemotes.at(row));
}

QModelIndex PushModel::parent(const QModelIndex&) const
{
    return QModelIndex();
}

int PushModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no row has children.
    if (parent.isValid())
        return 0;
    return myRemotes.size();
}

int PushModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 1;
}

// Names and addresses go to the interface as text; an address loses any user name and password
// in it, which the push view has no reason to show.
QVariant PushModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() != 0 || index.row() >= myRemotes.size())
        return QVariant();
    const Remote* remote = myRemotes.at(index.row());
    switch (role) {
    case PushModelRoleSelected:
        return remote->selected;
    case PushModelRoleName:
        // Names and addresses are kept as the UTF-8 bytes read from git's config.
        return QString::fromUtf8(remote->name);
    case PushModelRoleURL:
        return CredentialFilter::redact(QString::fromUtf8(remote->url));
    default:
        return QVariant();
    }
}

Qt::ItemFlags PushModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Valid rows get the default flags. The check mark is written through setProperty, since
    // setData is not overridden.
    return QAbstractItemModel::flags(index);
}

QHash<int, QByteArray> PushModel::roleNames() const
{
    return myRoleNames;
}

void PushModel::updateRemotesList(const QByteArray& path, const QByteArray& branch)
{
    // Only one read runs at a time: myExecutor is non-null from here until cleanupGetRemotesList.
    if (myExecutor)
        return;
    clearRemotes();
    // Also when there were no rows: another repository's upstreams must not pre-select here.
    myBranchRemotes.clear();
    // Kept for trySetDefaultRemote, which runs once the read has finished.
    myCurrentBranch = branch;

    myReader = new ReadConfig(this);
    connect(myReader, &ReadConfig::newRemote, this, &PushModel::addRemote);
    connect(myReader, &ReadConfig::newBranchRemote, this, &PushModel::addDefaultRemote);
    // qOverload<> picks the finished signal that takes no arguments.
    connect(myReader, qOverload<>(&ReadConfig::finished), this,
            &PushModel::updateRemotesListFinished);
    myExecutor = new GitExecutor(myEnvironment, ReadConfig::doReadConfigArgs(), myReader);
    myExecutor->setBackground();
    // A failed start takes the same cleanup as a finished read, so remotesListFinished is still
    // emitted and reading() turns false.
    if (!myExecutor->start(QString::fromUtf8(path))) {
        qCritical("Error: PushModel::getRemotesList(), failed to start git to retrieve remote list.");
        cleanupGetRemotesList();
    }
}

// A remote with several addresses ("remote.x.url" given twice) is one remote: one row, the
// first address.
void PushModel::addRemote(QByteArray name, QByteArray url)
{
    if (remoteIndexForName(name) >= 0)
        return;
    const int row = myRemotes.size();
    beginInsertRows(QModelIndex(), row, row);
    // New rows start unchecked; trySetDefaultRemote checks at most one of them after the read
    // ends.
    myRemotes.append(new Remote{name, url, false});
    endInsertRows();
    emit atLeastOneRemoteChanged();
}

void PushModel::addDefaultRemote(QByteArray branch, QByteArray remote)
{
    // insert replaces an existing entry, so if a branch is reported more than once, the last
    // remote wins.
    myBranchRemotes.insert(branch, remote);
}

void PushModel::updateRemotesListFinished()
{
    // Order matters: the pre-selection must be in place before the checked rows are counted.
    trySetDefaultRemote();
    checkMultipleRemotesSelected();
    cleanupGetRemotesList();
}

void PushModel::trySetDefaultRemote()
{
    // Example: on branch main, with main mapped to origin, the row named origin is checked. A
    // branch with no entry, or whose remote is not among the rows, leaves every row unchecked.
    const auto found = myBranchRemotes.constFind(myCurrentBranch);
    if (found == myBranchRemotes.constEnd())
        return;
    const int row = remoteIndexForName(found.value());
    if (row < 0)
        return;
    myRemotes.at(row)->selected = true;
    const QModelIndex changed = index(row, 0);
    emit dataChanged(changed, changed, {PushModelRoleSelected});
}

void PushModel::cleanupGetRemotesList()
{
    // deleteLater, because this runs from the reader's finished signal and the reader must not be
    // freed under it.
    if (myExecutor)
        myExecutor->deleteLater();
    if (myReader)
        myReader->deleteLater();
    myExecutor = nullptr;
    myReader = nullptr;
    // Emitted after a finished read and after a failed start alike.
    emit remotesListFinished();
}

void PushModel::clearRemotes()
{
    if (myRemotes.isEmpty())
        return;
    // A full reset rather than row removals, since every row goes at once.
    beginResetModel();
    myCurrentBranch.clear();
    myBranchRemotes.clear();
    qDeleteAll(myRemotes);
    myRemotes.clear();
    endResetModel();
    emit atLeastOneRemoteChanged();
}

void PushModel::getSelectedRemotes(QList<Remote>* list) const
{
    // Copies of the checked rows, in row order, appended after whatever the list already holds.
    for (const Remote* remote : myRemotes) {
        if (remote->selected)
            list->append(*remote);
    }
}

bool PushModel::hasRemote(const QByteArray& remoteName) const
{
    return remoteIndexForName(remoteName) >= 0;
}

int PushModel::remoteIndexForName(const QByteArray& name) const
{
    // A linear search by exact byte comparison, so names differing only in case are different
    // remotes.
    for (int row = 0; row < myRemotes.size(); ++row) {
        if (myRemotes.at(row)->name == name)
            return row;
    }
    return -1;
}

void PushModel::setProperty(int index, const QString& role, const QVariant& value)
{
    // Only the selected role can be written. Any other role, or a row out of range, is logged and
    // ignored.
    if (role != QLatin1String("selected") || index < 0 || index >= myRemotes.size()) {
        qCritical("Error PushModel::setProperty(): got called on index %i with unimplemented role '%s'",
                  index, qUtf8Printable(role));
        return;
    }
    myRemotes.at(index)->selected = value.toBool();
    // The recount runs first, so multipleRemotesSelectedChanged goes out before the row's
    // dataChanged.
    checkMultipleRemotesSelected();
    const QModelIndex changed = this->index(index, 0);
    emit dataChanged(changed, changed, {PushModelRoleSelected});
}

void PushModel::checkMultipleRemotesSelected()
{
    // Example: two checked rows give a count of 2, so multiple is true. Unchecking one gives 1,
    // and the flag turns false with another signal.
    int count = 0;
    for (const Remote* remote : myRemotes)
        count += remote->selected ? 1 : 0;
    const bool multiple = count > 1;
    // The signal goes out only when the flag flips, not on every recount.
    if (multiple == myMultipleRemotesSelected)
        return;
    myMultipleRemotesSelected = multiple;
    emit multipleRemotesSelectedChanged();
}
