#pragma once

#include "git.h"
#include "ref.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSharedPointer>
#include <QStringList>
#include <QVariant>

#include <vector>

class DiffModel;
class GitEnvironment;
class LogModel;
class RefsProvider;

// A list of branches for the branch views: all branches, the open ones, the stable ones or the
// version tags. The user can open one row at a time to see the branch's own commits, and ask
// for its whole diff since it left its base.
class BranchListModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    enum Roles {
        NameRole = Qt::UserRole + 1,
        LogModelRole,
        OpenRole,
        NamesRole,
        IsRemoteRole,
        DiffModelRole,
        DiffOpenRole,
        DateRole,
        CommitIdShortRole,
        CollapsedRole,
    };
    Q_ENUM(Roles)

    enum SortOrder {
        SortNone = 0,
        SortDate = 1, // newest first
        SortName = 2, // byte order
    };
    Q_ENUM(SortOrder)

    // One row.
    struct BranchView
    {
        QList<QByteArray> names; // the branches on this commit, for rows of open branches
        Git::OpenBranch branch;  // the one the row stands for
        QSharedPointer<LogModel> logModel;
        QSharedPointer<DiffModel> diffModel;
        bool diffOpen = false;
        QDateTime date;
    };

    BranchListModel(RefsProvider* refsProvider, const GitEnvironment* environment,
                    QObject* parent = nullptr);
    ~BranchListModel() override;

    // QAbstractItemModel: a flat list.
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override { return myRoles; }

    // The repository every git command of the rows runs in.
    void setRepository(const QByteArray& path) { myRepositoryPath = path; }
    QByteArray repositoryPath() const { return myRepositoryPath; }
    void setSortOrder(SortOrder order);
    SortOrder sortOrder() const { return mySortOrder; }

    // One row per name (a branch, a remote branch's full name or a tag), dated by its commit.
    void setBranchList(const QStringList& names);
    // The same, with the names found among the references just read (the date of a tag is
    // its tagger's); only names not among them are looked up in the repository.
    void setBranchList(const QStringList& names, const QList<Ref>& refs);
    void setBranchList(const QStringList& names, const QList<ReadRefs::Ref>& refs);
    // One row per commit: branches on the same commit share it, a local one standing for them.
    void setBranchList(const QList<Git::OpenBranch>& branches);
    // Empty, without a repository and unsorted.
    void clear();

    int openRow() const { return myOpenRow; }
    const BranchView* branchView(int row) const;
    QSharedPointer<LogModel> logModel(int row) const;
    QSharedPointer<DiffModel> diffModel(int row) const;

    // OpenRole opens (true) or closes a row; DiffOpenRole shows or hides its whole diff.
    Q_INVOKABLE void setRoleData(int row, BranchListModel::Roles role, const QVariant& data);

private:
    void fillFromNames(const QStringList& names, const QHash<QByteArray, Ref>& refs);
    void sortBranchList();
    void startLazyReadLog(int row);
    void startLazyReadDiff(int row);
    void ensureMergeBases(BranchView* view);
    int rowOfLogModel(const LogModel* model) const;

    QPointer<RefsProvider> myRefsProvider;
    const GitEnvironment* myEnvironment;
    QHash<int, QByteArray> myRoles;
    QByteArray myRepositoryPath;
    std::vector<BranchView> myRows;
    SortOrder mySortOrder = SortNone;
    int myOpenRow = -1;
};
