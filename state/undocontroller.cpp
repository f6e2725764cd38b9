/*
 * Keeps undo records for the current repository. After an operation, settle works out in a worker
 * thread what it left, and keep stores the record, lists it and offers it for a while. refresh
 * runs at each repository load, expires old records and drops an offer made for another
 * repository. The offer is one record's id, text and repository, cleared by a single-shot timer or
 * by clearOffer.
 */
#include "undocontroller.h"

#include "appstate.h"
#include "undolistmodel.h"
#include "useraction.h"
#include "workerthread.h"

#include <QQmlEngine>
#include <QTimer>

UndoController::UndoController(AppState* state)
    : QObject(state)
    , myState(state)
    , myModel(new UndoListModel(this))
    , myOfferTimer(new QTimer(this))
{
    // The model is a child of this controller; C++ ownership stops the QML engine from deleting
    // it.
    QQmlEngine::setObjectOwnership(myModel, QQmlEngine::CppOwnership);
    myOfferTimer->setSingleShot(true);
    connect(myOfferTimer, &QTimer::timeout, this, &UndoController::clearOffer);
    connect(this, &UndoController::offerChanged, state, &AppState::undoOfferChanged);
    // Every load of a repository is the moment old undo data goes.
    connect(state, &AppState::startLoadRepositoryStarted, this, &UndoController::refresh);
}

void UndoController::clearOffer()
{
    myOfferTimer->stop();
    // Clearing nothing emits nothing, so a clear after a timeout or a load causes no extra change
    // signal.
    if (myOfferedId.isEmpty())
        return;
    myOfferedId.clear();
    myOfferText.clear();
    myOfferRepository.clear();
    emit offerChanged();
}

void UndoController::offer(const UndoRecord& record)
{
    myOfferedId = record.id;
    myOfferText = record.text;
    myOfferRepository = myState->currentPath();
    myOfferTimer->start(myOfferTimeout);
    emit offerChanged();
}

void UndoController::settleWhenDone(UserAction* action, const UndoRecord& record, Settle happened,
                                    std::function<void(const UndoRecord&)> offered)
{
    // An unfinished action settles when it finishes; a null or already finished one settles on the
    // next turn of the event loop.
    if (action && !action->isFinished()) {
        connect(action, &UserAction::finished, this,
                [this, record, happened, offered] { settle(record, happened, offered); });
        return;
    }
    // A synchronous operation ends before the event loop runs again.
    QTimer::singleShot(0, this, [this, record, happened, offered] {
        settle(record, happened, offered);
    });
}

// What the operation left is looked at in a thread of its own (a discard reads every file it
// wrote); the record is stored and offered back here.
void UndoController::settle(const UndoRecord& original, const Settle& happened,
                            const std::function<void(const UndoRecord&)>& offered)
{
    const QByteArray repository = myState->currentPath();
    const auto record = std::make_shared<UndoRecord>(original);
    // Shared by both lambdas: the worker may change the record and sets took, and the second
    // lambda reads both.
    const auto took = std::make_shared<bool>(false);
    const QMap<QString, QString> variables = myState->variables();
    runInWorker(
        this,
        [record, took, variables, repository, happened] {
            const CopiedEnvironment environment(variables);
            UndoStore store(&environment, repository);
            if (!store.isValid())
                return;
            *took = happened(&store, record.get());
            // When happened takes nothing, the refs the record kept are deleted in one update-ref
            // --stdin batch, one "delete <ref>" line each; two kept refs give two lines.
            if (*took)
                return;
            QByteArray deletions;
            for (const UndoRecord::Ref& ref : qAsConst(record->refs)) {
                if (!ref.kept.isEmpty())
                    deletions += "delete " + ref.kept + '\n';
            }
            if (!deletions.isEmpty())
                store.git({QStringLiteral("update-ref"), QStringLiteral("--stdin")}, nullptr,
                          deletions);
        },
        [this, record, took, repository, offered] {
            // Nothing is saved or offered when the store was not valid or happened declined.
            if (*took)
                keep(repository, *record, offered);
        });
}

void UndoController::keep(const QByteArray& repository, const UndoRecord& record,
                          const std::function<void(const UndoRecord&)>& offered)
{
    UndoStore store(myState, repository);
    // A failed save tells the user and neither lists nor offers the record.
    if (!store.saveRecord(record)) {
        myState->messageBox(QStringLiteral("Could not note how to undo '%1': %2")
                                .arg(record.text, store.lastError()));
        return;
    }
    myModel->setRecords(store.records());
    myListedRepository = store.workTree();
    offer(record);
    if (offered)
        offered(record);
}

void UndoController::refresh()
{
    const QByteArray repository = myState->currentPath();
    // An offer made in another repository is withdrawn; one from this repository stays.
    if (repository != myOfferRepository)
        clearOffer();
    if (repository.isEmpty()) {
        myModel->setRecords({});
        return;
    }
    UndoStore store(myState, repository);
    store.expire();
    myModel->setRecords(store.records());
    myListedRepository = repository;
}
