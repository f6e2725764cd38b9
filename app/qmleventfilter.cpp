/*
 * Watches the key presses and releases of the object it is parented to and emits each key code.
 * When accepted is set, it also consumes those events. The document must call componentCompleted
 * to start the filter and componentDestruction to stop it.
 */
#include "qmleventfilter.h"

#include <QKeyEvent>

QMLEventFilter::QMLEventFilter(QObject* parent)
    : QObject(parent)
{
}

void QMLEventFilter::setAccepted(bool accepted)
{
    if (accepted == myAccepted)
        return;
    myAccepted = accepted;
    emit acceptedChanged();
}

void QMLEventFilter::componentCompleted()
{
    // Installs only once, and only when there is a parent to watch; a repeated call does nothing.
    if (myFiltered || !parent())
        return;
    myFiltered = parent();
    myFiltered->installEventFilter(this);
}

void QMLEventFilter::componentDestruction()
{
    if (myFiltered)
        myFiltered->removeEventFilter(this);
    myFiltered = nullptr;
}

bool QMLEventFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == myFiltered) {
        if (event->type() == QEvent::KeyPress) {
            emit keyPressed(static_cast<QKeyEvent*>(event)->key());
            // Returning true keeps the event from the parent; every other event type passes on
            // unchanged.
            return myAccepted;
        }
        if (event->type() == QEvent::KeyRelease) {
            emit keyReleased(static_cast<QKeyEvent*>(event)->key());
            return myAccepted;
        }
    }
    return QObject::eventFilter(watched, event);
}
