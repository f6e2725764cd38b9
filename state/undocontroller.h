#pragma once

#include "undostore.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <utility>

class AppState;
class QTimer;
class UndoListModel;
class UserAction;

// Keeps the undo list of the loaded repository current, and the one operation offered for
// undoing in the status line for a few seconds after it ran. Records are written by the
// operations (appstateundo.cpp) through settle().
class UndoController : public QObject
{
    Q_OBJECT
public:
    static constexpr int defaultOfferMs = 10000;

    explicit UndoController(AppState* state);

    UndoListModel* model() const { return myModel; }
    QString offeredId() const { return myOfferedId; }
    QString offerText() const { return myOfferText; }
    void setOfferTimeout(int milliseconds) { myOfferTimeout = milliseconds; }
    void clearOffer();

    // Ends an operation's recording when `action` has finished (at once, queued, without one):
    // `happened` looks whether the operation took place and completes the record; the record is
    // then stored and offered, or, when it did not happen, its references go.
    using Settle = std::function<bool(UndoStore* store, UndoRecord* record)>;
    void settleWhenDone(UserAction* action, const UndoRecord& record, Settle happened,
                        std::function<void(const UndoRecord&)> offered = nullptr);
    // A record kept before an operation that is yet to start.
    void setPending(const UndoRecord& record) { myPending = record; }
    UndoRecord takePending() { return std::exchange(myPending, UndoRecord()); }
    // Drops expired records and references of the repository, and reads its list again.
    void refresh();

signals:
    void offerChanged();

private:
    void settle(const UndoRecord& record, const Settle& happened,
                const std::function<void(const UndoRecord&)>& offered);
    void keep(const QByteArray& repository, const UndoRecord& record,
              const std::function<void(const UndoRecord&)>& offered);
    void offer(const UndoRecord& record);

    AppState* myState;
    UndoListModel* myModel;
    QTimer* myOfferTimer;
    int myOfferTimeout = defaultOfferMs;
    QString myOfferedId;
    QString myOfferText;
    QByteArray myOfferRepository;
    QByteArray myListedRepository;
    UndoRecord myPending;
};
