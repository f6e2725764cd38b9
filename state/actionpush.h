#pragma once

#include "appstate.h"
#include "pushmodel.h"
#include "useraction.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

class GitExecutor;
class PlainGitReader;
class WaitingScreen;

// Pushes the current branch to the remotes selected in the push model, one after the other.
// With a refspec it pushes just that to one remote: "<commit>:refs/heads/x" sets the branch x
// there, ":refs/heads/x" deletes it.
class ActionPush : public UserActionDeferrable
{
    Q_OBJECT
public:
    explicit ActionPush(AppState* state, QObject* parent = nullptr);
    ActionPush(AppState* state, const QString& remote, const QString& refspec,
               QObject* parent = nullptr);

    // Plain "--force" for every remote (only for refspec pushes).
    void setForce(bool force) { myForce = force; }
    // The remotes whose branch is to be overwritten (or deleted, or set by a refspec), each with
    // the id of the remote branch the user agreed to overwrite: git refuses when the remote has
    // moved on since (someone pushed after our last fetch), so their work is never lost. An
    // empty id: the branch must be missing there.
    void setForceWithLease(const QMap<QByteArray, QByteArray>& leases) { myLeases = leases; }
    QByteArray pushedBranch() const { return myPushedBranch; }
    bool deleting() const { return myRefspec.startsWith(QLatin1Char(':')); }
    // The remotes this push went to or goes to, in order (known once started).
    QList<QByteArray> remoteNames() const { return myAllRemotes; }
    // The git command lines run so far, as echoed.
    QStringList commandLines() const { return myCommandLines; }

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
    QString describe(const char* pushText, const char* deleteText) const;

    AppState* myState;
    QPointer<WaitingScreen> myWaitingScreen;
    // The main-state entry the push started in, with its serial: the user may close the
    // chooser (freeing the entry) before the push ends, and a new entry may take its address.
    AppState::StateInfo* myStateRef = nullptr;
    quint64 myStateSerial = 0;
    QList<QByteArray> myRemotes;
    QList<QByteArray> myAllRemotes;
    QByteArray myLocalBranch;
    QByteArray myCurrentRemote;
    QByteArray myPushedBranch;
    GitExecutor* myExecutor = nullptr;
    PlainGitReader* myReader = nullptr;
    QString myRemoteName;
    QString myRefspec;
    bool myForce = false;
    bool mySetUpstream = false;
    QMap<QByteArray, QByteArray> myLeases;
    QStringList myCommandLines;
};
