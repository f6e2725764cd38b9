#pragma once

#include "ref.h"

#include <QAbstractListModel>
#include <QList>

// The references of one commit as its log row shows them: the first two, or all of them once
// the user expands the list.
class RefList : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(bool canExpand READ canExpand NOTIFY canExpandChanged)
    Q_PROPERTY(bool expanded READ expanded WRITE setExpanded NOTIFY expandedChanged)
public:
    // Rows shown while the list is collapsed.
    static constexpr int collapsedRows = 2;

    explicit RefList(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    bool canExpand() const { return myRefs.size() > collapsedRows && !myExpanded; }
    bool expanded() const { return myExpanded; }
    void setExpanded(bool expanded);

    void clear();
    void prepend(const Ref& ref);

    // Every reference, also those a collapsed list hides.
    const QList<Ref>& refs() const { return myRefs; }
    int count() const { return myRefs.size(); }

signals:
    void canExpandChanged();
    void expandedChanged();

private:
    int visibleRows() const { return myExpanded ? myRefs.size() : qMin(myRefs.size(), collapsedRows); }

    QList<Ref> myRefs;
    bool myExpanded = false;
};
