#pragma once

#include <QPointer>
#include <QQuickItem>

// Tells QML when an object it holds (a screen, a segment) goes away.
class ObjectDestructItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QObject* objectHandle READ objectHandle WRITE setObjectHandle NOTIFY
                   objectHandleChanged)
public:
    explicit ObjectDestructItem(QQuickItem* parent = nullptr);

    QObject* objectHandle() const { return myObject; }
    void setObjectHandle(QObject* object);

signals:
    void objectHandleChanged();
    void objectDestroyed();

private:
    QPointer<QObject> myObject;
    QMetaObject::Connection myConnection;
};
