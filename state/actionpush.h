#pragma once

#include "appstate.h"
#include "useraction.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>

class GitExecutor;
class PlainGitReader;
class WaitingScreen;

// Pushes to remotes one after the other. With a refspec it pushes just that to one remote
// (":branch" deletes the branch there).
class ActionPush : public UserActionDeferrable
{
    Q_OBJECT
public:
    ActionPush(AppState* state, const QString& remote, const QString& refspec,
               QObject* parent = nullptr);

    void setForce(bool force) { myForce = force; }
    QByteArray pushedBranch() const { return myPushedBranch; }

    void start() override;
    void abort() override;

    void startPush();

signals:
    void output(QString string);

public slots:
    void openWaitingScreen();
    void finishedOne(int exitCode);

private:
    void startNext();
    void showStatusLineCurrentPush();
    void done(const QString& text);
    QString describe(const char* text) const;

    AppState* myState;
    QPointer<WaitingScreen> myWaitingScreen;
    // The main-state entry the push started in; guarded, as the user may close the chooser
    // (and free the entry) before the push ends.
    AppState::StateInfo* myStateRef = nullptr;
    QList<QByteArray> myRemotes;
    QByteArray myLocalBranch;
    QByteArray myCurrentRemote;
    QByteArray myPushedBranch;
    GitExecutor* myExecutor = nullptr;
    PlainGitReader* myReader = nullptr;
    QString myRemoteName;
    QString myRefspec;
    bool myForce = false;
};
