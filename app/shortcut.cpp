#include "shortcut.h"

#include <QCoreApplication>
#include <QKeyEvent>

Shortcut::Shortcut(QObject* parent)
    : QObject(parent)
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void Shortcut::setKey(const QVariant& key)
{
    const QKeySequence sequence = key.canConvert<QKeySequence>() ? key.value<QKeySequence>()
                                                                  : QKeySequence();
    if (sequence == myKey)
        return;
    myKey = sequence;
    emit keyChanged();
}

void Shortcut::setEnabled(bool enabled)
{
    if (enabled == myEnabled)
        return;
    myEnabled = enabled;
    emit enabledChanged();
}

bool Shortcut::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        const bool modifierKey = key >= Qt::Key_Shift && key <= Qt::Key_Alt;
        if (myKey.isEmpty() || !myEnabled || modifierKey || myFired)
            break;
        if (QKeySequence(key | int(keyEvent->modifiers())) == myKey) {
            myFired = true;
            emit activated();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease:
        myFired = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
