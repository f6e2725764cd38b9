#pragma once

#include "undostore.h"

#include <QAbstractListModel>

// The recent undoable operations of the loaded repository, newest first, for the settings
// area. Roles: "recordId", "text", "when" (local time as text), "kind" ("discard", "branch",
// "stash", "push"), "undoable", "undone", "savedTo" (where discarded files went).
class UndoListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)
public:
    enum Roles {
        IdRole = Qt::UserRole + 1,
        TextRole,
        WhenRole,
        KindRole,
        UndoableRole,
        UndoneRole,
        SavedToRole,
    };

    explicit UndoListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setRecords(const QList<UndoRecord>& records);
    const QList<UndoRecord>& records() const { return myRecords; }

signals:
    void countChanged();

private:
    QList<UndoRecord> myRecords;
};
