/*
 * QML item that holds an object pointer and emits objectDestroyed when that object is destroyed.
 */
#include "objectdestructitem.h"

ObjectDestructItem::ObjectDestructItem(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void ObjectDestructItem::setObjectHandle(QObject* object)
{
    if (object == myObject)
        return;
    // Stops watching the previous object first.
    disconnect(myConnection);
    myObject = object;
    if (object)
        myConnection = connect(object, &QObject::destroyed, this,
                               &ObjectDestructItem::objectDestroyed);
    emit objectHandleChanged();
}
