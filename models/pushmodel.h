/*
 * Declares the push view's model of remotes. Its rows are owned Remote pointers, filled
 * asynchronously by a read of git's config. The interface sees them through three roles and two
 * notifying properties, and it writes the check mark through setProperty. reading() is true from
 * updateRemotesList until the read has finished or has failed to start.
 */
#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QVariant>

class GitEnvironment;
class GitExecutor;
class ReadConfig;

// The repository's remotes for the push view: one row per configured remote with a check mark
// that says whether the next push goes there. A refill pre-selects the remote the current
// branch follows.
class PushModel : public QAbstractItemModel
{
    Q_OBJECT
    Q_PROPERTY(bool multipleRemotesSelected READ multipleRemotesSelected NOTIFY
                   multipleRemotesSelectedChanged)
    Q_PROPERTY(bool atLeastOneRemote READ atLeastOneRemote NOTIFY atLeastOneRemoteChanged)

public:
    enum PushModelRoles {
        // The roles start above Qt::UserRole so that they cannot clash with Qt's own roles.
        PushModelRoleSelected = Qt::UserRole + 1,
        PushModelRoleName,
        PushModelRoleURL,
    };
    Q_ENUM(PushModelRoles)

    struct Remote
    {
        QByteArray name;
        QByteArray url;
        bool selected = false;
    };

    explicit PushModel(const GitEnvironment* environment = nullptr, QObject* parent = nullptr);
    ~PushModel() override;

    QModelIndex index(int row, int column,
                      const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Starts reading the remotes of the repository at `path`; ignored while a read runs.
    void updateRemotesList(const QByteArray& path, const QByteArray& branch);
    bool reading() const { return myExecutor != nullptr; }
    // Appends copies of the checked rows; the caller's list is not cleared first.
    void getSelectedRemotes(QList<Remote>* list) const;
    Q_INVOKABLE bool hasRemote(const QByteArray& remoteName) const;
    // For the interface, which hands names over as text.
    Q_INVOKABLE bool hasRemote(const QString& remoteName) const { return hasRemote(remoteName.toUtf8()); }
    // The row of the remote with exactly this name, or -1.
    int remoteIndexForName(const QByteArray& name) const;
    using QObject::setProperty;
    // Writes one role of row `index`; only "selected" is accepted. The using declaration keeps
    // QObject's own setProperty overloads visible beside it.
    Q_INVOKABLE void setProperty(int index, const QString& role, const QVariant& value);
    // True as soon as one row exists; atLeastOneRemoteChanged notifies about it.
    bool atLeastOneRemote() const { return !myRemotes.isEmpty(); }
    bool multipleRemotesSelected() const { return myMultipleRemotesSelected; }

signals:
    void multipleRemotesSelectedChanged();
    // Emitted when a read ends, whether it succeeded or its git process could not start.
    void remotesListFinished();
    void atLeastOneRemoteChanged();

public slots:
    void addRemote(QByteArray name, QByteArray url);
    // Records the remote that a branch follows; it is used once the read finishes.
    void addDefaultRemote(QByteArray branch, QByteArray remote);
    void updateRemotesListFinished();

private:
    void trySetDefaultRemote();
    void checkMultipleRemotesSelected();
    void cleanupGetRemotesList();
    void clearRemotes();

    const GitEnvironment* myEnvironment;
    // Owned here: the rows are deleted in clearRemotes and in the destructor.
    QList<Remote*> myRemotes;
    QHash<int, QByteArray> myRoleNames;
    QByteArray myCurrentBranch;
    // Maps a branch name to its remote, as reported by the config read; it is emptied at each
    // refill.
    QMap<QByteArray, QByteArray> myBranchRemotes;
    ReadConfig* myReader = nullptr;
    // Non-null exactly while a read runs; it guards updateRemotesList and backs reading().
    GitExecutor* myExecutor = nullptr;
    // The value last signalled; the recount signals only when it differs.
    bool myMultipleRemotesSelected = false;
};

extern PushModel* thePushModel;
