/*
 * Presents a list of UndoRecord values to views as a flat list model, one row per record. data()
 * maps each custom role, with Qt::DisplayRole sharing the text role, onto a field or derived value
 * of the record. setRecords() is the only way the rows change: it resets the model when the row
 * count differs and otherwise overwrites the records in place and reports a data change over every
 * row.
 */
#include "undolistmodel.h"

UndoListModel::UndoListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int UndoListModel::rowCount(const QModelIndex& parent) const
{
    // Only the invisible root has rows; any valid parent gets zero, as a flat list requires.
    return parent.isValid() ? 0 : myRecords.size();
}

QVariant UndoListModel::data(const QModelIndex& index, int role) const
{
    // Rejects an index from another model, a row out of range, or an index with a valid parent
    // before myRecords is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const UndoRecord& record = myRecords.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TextRole:
        return record.text;
    case IdRole:
        return record.id;
    case WhenRole:
        // The stored time is UTC and is turned into local time first, so in a zone ahead of UTC a
        // record made shortly before midnight UTC shows under the next day.
        return record.when.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    case KindRole:
        return record.kindName();
    case UndoableRole:
        return record.undoable();
    case UndoneRole:
        return record.undone;
    case SavedToRole:
        return record.savedTo;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> UndoListModel::roleNames() const
{
    return {{IdRole, "recordId"},     {TextRole, "text"},         {WhenRole, "when"},
            {KindRole, "kind"},       {UndoableRole, "undoable"}, {UndoneRole, "undone"},
            {SavedToRole, "savedTo"}};
}

// Rows are replaced where they stand, so that a view keeps its place when one entry changes
// (an undo marks it undone) or one is added at the top.
void UndoListModel::setRecords(const QList<UndoRecord>& records)
{
    const int before = myRecords.size();
    // countChanged is emitted only on a reset, because the count is unchanged otherwise.
    if (records.size() != before) {
        beginResetModel();
        myRecords = records;
        endResetModel();
        emit countChanged();
        return;
    }
    myRecords = records;
    // With no rows there is no valid range to report.
    if (before > 0)
        emit dataChanged(index(0), index(before - 1));
}
