#pragma once

#include "appstate.h"
#include "readrefs.h"
#include "useraction.h"

#include <QList>

#include <functional>

class GitExecutor;

// Brings the selected repository into the models: the derived state first, then the change
// models re-armed (they read when the interface asks), then the references.
class ActionLoadRepository : public UserActionDeferrable
{
    Q_OBJECT
public:
    ActionLoadRepository(AppState* state, QObject* parent = nullptr);

    // Another request made before this load ran: its finish step runs with this load's.
    void addRequest(std::function<void()> finished, bool reset);
    // Until the load has armed the models and asked for the references, a new request is
    // covered by it.
    bool readingStarted() const { return myReadingStarted; }

    void start() override;
    void abort() override;

private slots:
    void refsReadingFinished();
    void logReadingFinished();

private:
    void startReading();
    void finishRequests();
    void scheduleStatusIcon();
    void finishLoad();

    AppState* myState;
    QList<std::function<void()>> myFinishSteps;
    bool myResetRequested = false;
    bool myReadingStarted = false;
    QList<ReadRefs::Ref> myRefs;
    QSet<QByteArray> myConflicts;
    ReadRefs* myRefsReader = nullptr;
    GitExecutor* myRefsExecutor = nullptr;
};
