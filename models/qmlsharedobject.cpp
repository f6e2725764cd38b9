/*
 * Wraps one shared model for the interface. Each constructor stores a shared pointer to one kind
 * of model and records which kind it is, so object() can return that model. Because the wrapper
 * holds a strong reference, the model stays alive while the wrapper lives. When no model was
 * given, object() returns a private empty QObject instead of null.
 */
#include "qmlsharedobject.h"

#include "diffmodel.h"
#include "logmodel.h"
#include "reflist.h"

QMLSharedObject::QMLSharedObject(QObject* parent)
    : QObject(parent)
    , myPlaceholder(new QObject(this))
{
}

// A holder of no model at all is an empty one: the interface tests `valid` before it uses
// `object`.
QMLSharedObject::QMLSharedObject(const QSharedPointer<DiffModel>& diffModel, QObject* parent)
    : QObject(parent)
    , myKind(diffModel ? KindDiffModel : KindNone)
    , myDiffModel(diffModel)
    , myPlaceholder(new QObject(this))
{
}

QMLSharedObject::QMLSharedObject(const QSharedPointer<RefList>& refList, QObject* parent)
    : QObject(parent)
    , myKind(refList ? KindRefList : KindNone)
    , myRefList(refList)
    , myPlaceholder(new QObject(this))
{
}

QMLSharedObject::QMLSharedObject(const QSharedPointer<LogModel>& logModel, QObject* parent)
    : QObject(parent)
    , myKind(logModel ? KindLogModel : KindNone)
    , myLogModel(logModel)
    , myPlaceholder(new QObject(this))
{
}

// A copy gets its own placeholder: the placeholder is a child and cannot be shared.
QMLSharedObject::QMLSharedObject(const QMLSharedObject& other)
    : QObject(nullptr)
    , myKind(other.myKind)
    , myRefList(other.myRefList)
    , myDiffModel(other.myDiffModel)
    , myLogModel(other.myLogModel)
    , myPlaceholder(new QObject(this))
{
}

// Copies the kind and the models but keeps this object's own placeholder and parent.
QMLSharedObject& QMLSharedObject::operator=(const QMLSharedObject& other)
{
    if (this == &other)
        return *this;
    myKind = other.myKind;
    myRefList = other.myRefList;
    myDiffModel = other.myDiffModel;
    myLogModel = other.myLogModel;
    return *this;
}

QMLSharedObject::~QMLSharedObject() = default;

QObject* QMLSharedObject::object() const
{
    switch (myKind) {
    case KindRefList:
        return myRefList.data();
    case KindDiffModel:
        return myDiffModel.data();
    case KindLogModel:
        return myLogModel.data();
    case KindNone:
        break;
    }
    // Reached for KindNone, so the interface gets an empty object rather than null.
    return myPlaceholder;
}
