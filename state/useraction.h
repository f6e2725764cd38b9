#pragma once

#include <QObject>

#include <functional>

// A long-running operation of the controller. It reports its end once, through finished(),
// with a final status; the controller lets one action be active at a time.
class UserAction : public QObject
{
    Q_OBJECT
public:
    enum Status : int {
        StatusRunning = 0,
        StatusSuccess = 1,
        StatusCanceled = 2,
        StatusFailed = 3,
    };
    Q_ENUM(Status)

    explicit UserAction(QObject* parent = nullptr);
    ~UserAction() override;

    virtual void abort() = 0;
    virtual Status status() const { return myStatus; }
    virtual bool busy() const { return true; }

    void setStatus(Status status) { myStatus = status; }
    // Sets the status and reports the end; an action finishes once, later calls do nothing.
    void finish(Status status);
    bool isFinished() const { return myFinished; }

signals:
    void finished();
    void busyChanged();

private:
    Status myStatus = StatusRunning;
    bool myFinished = false;
};

// An action that can wait in the controller's queue until the active one has finished.
class UserActionDeferrable : public UserAction
{
    Q_OBJECT
public:
    using UserAction::UserAction;
    virtual void start() = 0;
};

// A step posted behind the active action: runs its function when started and finishes with
// the function's result before start() returns.
class UserActionDeferrableLambda : public UserActionDeferrable
{
    Q_OBJECT
public:
    UserActionDeferrableLambda(std::function<Status()> function, QObject* parent = nullptr);

    void start() override;
    void abort() override {}

private:
    std::function<Status()> myFunction;
};

class Git;

// An action that waits for one asynchronous git operation of a Git object it does not own.
class ActionGit : public UserAction
{
    Q_OBJECT
public:
    explicit ActionGit(Git* git, QObject* parent = nullptr);

    Git* git() const { return myGit; }
    void abort() override {}

public slots:
    void onFinished(bool ok);

private:
    Git* myGit;
};
