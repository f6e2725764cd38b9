#pragma once

#include "useraction.h"

#include <QString>

#include <memory>

class AppState;
class Git;

// Clones a repository (with its submodules) into a folder chosen in the clone view, then adds
// it to the list. The action stays active while the view is shown.
class ActionCloneRepository : public UserAction
{
    Q_OBJECT
public:
    explicit ActionCloneRepository(AppState* state, QObject* parent = nullptr);
    ~ActionCloneRepository() override;

    void abort() override;
    bool busy() const override { return myBusy; }

public slots:
    void onCloneRepository(QString pathUrl, QString remoteAddress);
    void onCancel();

private:
    void onCloneFinished(bool ok, const QString& pathUrl, const QString& remoteAddress);

    AppState* myState;
    std::unique_ptr<Git> myGit;
    bool myBusy = false;
};
