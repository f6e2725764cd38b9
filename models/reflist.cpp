#include "reflist.h"

RefList::RefList(QObject* parent)
    : QAbstractListModel(parent)
{
    // The interface reads the Ref of a row as a value; as text it is its name.
    static const bool registered = [] {
        qRegisterMetaType<Ref>();
        return QMetaType::registerConverter<Ref, QString>(&Ref::displayName);
    }();
    Q_UNUSED(registered);
}

int RefList::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return visibleRows();
}

QVariant RefList::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.column() != 0 || index.row() < 0
        || index.row() >= visibleRows())
        return QVariant();
    return QVariant::fromValue(myRefs.at(index.row()));
}

QHash<int, QByteArray> RefList::roleNames() const
{
    return {{Qt::DisplayRole, QByteArrayLiteral("display")}};
}

void RefList::setExpanded(bool expanded)
{
    if (expanded == myExpanded)
        return;
    const int hidden = myRefs.size() - collapsedRows;
    if (hidden > 0) {
        if (expanded)
            beginInsertRows(QModelIndex(), collapsedRows, myRefs.size() - 1);
        else
            beginRemoveRows(QModelIndex(), collapsedRows, myRefs.size() - 1);
    }
    myExpanded = expanded;
    if (hidden > 0) {
        if (expanded)
            endInsertRows();
        else
            endRemoveRows();
    }
    emit expandedChanged();
    emit canExpandChanged();
}

void RefList::clear()
{
    const bool couldExpand = myRefs.size() > collapsedRows;
    const bool wasExpanded = myExpanded;
    beginResetModel();
    myRefs.clear();
    myExpanded = false;
    endResetModel();
    if (couldExpand)
        emit canExpandChanged();
    if (wasExpanded)
        emit expandedChanged();
}

// A view may show the list while it is refilled (the references were read again), so every
// change of the visible rows is announced.
void RefList::prepend(const Ref& ref)
{
    const int visibleBefore = visibleRows();
    if (visibleBefore < collapsedRows || myExpanded) {
        beginInsertRows(QModelIndex(), 0, 0);
        myRefs.prepend(ref);
        endInsertRows();
    } else {
        // A collapsed list keeps two rows: both show another reference now.
        myRefs.prepend(ref);
        emit dataChanged(index(0), index(collapsedRows - 1), {Qt::DisplayRole});
    }
    if (myRefs.size() == collapsedRows + 1 && !myExpanded)
        emit canExpandChanged();
}
