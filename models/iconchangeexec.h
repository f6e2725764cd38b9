#pragma once

#include "repositorymodel.h"

#include <QObject>
#include <QPointer>
#include <QString>

class GitExecutor;
class ReadStatus;

// The status scan of one repository: `git status` and a look at its branch against the
// tracking branch, turned into the repository's status icon.
class IconChangeExec : public QObject
{
    Q_OBJECT
public:
    // Shows the node as queued ("spinner") until its scan ends.
    IconChangeExec(RepositoryModel::Node* node, RepositoryModel* model, QObject* parent = nullptr);
    // A scanner for another node of the same model.
    IconChangeExec(RepositoryModel::Node* node, const IconChangeExec* other,
                   QObject* parent = nullptr);
    ~IconChangeExec() override;

    RepositoryModel::Node* node() const { return myNode; }
    RepositoryModel* model() const { return myModel; }

    // Ends in finished(), also when the scan cannot run.
    void start();
    // Ends a running scan without a result and without finished().
    void stop();
    bool isRunning() const { return myExecutor != nullptr; }
    void cleanupExec();

    // The icon for a finished `git status`, given its exit, its records and the repository,
    // and why (the icon's tool tip).
    struct Status
    {
        int icon;
        QString reason;
    };
    static Status statusFor(bool statusOk, bool changes, const QByteArray& path);

signals:
    void finished();

public slots:
    void done();

private:
    QPointer<RepositoryModel> myModel;
    RepositoryModel::Node* myNode;
    GitExecutor* myExecutor = nullptr;
    ReadStatus* myReader = nullptr;
};
