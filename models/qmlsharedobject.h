#pragma once

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

class DiffModel;
class LogModel;
class RefList;

// Hands a model that the controller shares with other owners to the interface, and keeps it
// alive for as long as the interface holds the handle. Copies share the model.
class QMLSharedObject : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool valid READ valid CONSTANT)
    Q_PROPERTY(QObject* object READ object CONSTANT)
public:
    enum Kind { KindNone, KindRefList, KindDiffModel, KindLogModel };

    explicit QMLSharedObject(QObject* parent = nullptr);
    explicit QMLSharedObject(const QSharedPointer<RefList>& refList, QObject* parent = nullptr);
    explicit QMLSharedObject(const QSharedPointer<DiffModel>& diffModel, QObject* parent = nullptr);
    explicit QMLSharedObject(const QSharedPointer<LogModel>& logModel, QObject* parent = nullptr);
    QMLSharedObject(const QMLSharedObject& other);
    QMLSharedObject& operator=(const QMLSharedObject& other);
    ~QMLSharedObject() override;

    Kind kind() const { return myKind; }
    bool valid() const { return myKind != KindNone; }
    QObject* object() const;

private:
    Kind myKind = KindNone;
    QSharedPointer<RefList> myRefList;
    QSharedPointer<DiffModel> myDiffModel;
    QSharedPointer<LogModel> myLogModel;
    QObject* myPlaceholder;
};

Q_DECLARE_METATYPE(QMLSharedObject)
