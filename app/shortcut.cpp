/*
 * Implements an application-wide shortcut by filtering every event that passes through the
 * application object. A matching press emits activated once and is swallowed, and the next key
 * release arms it again. Before firing, it sends the focus object a synthetic ShortcutOverride
 * event and backs off if that object accepts it.
 */
#include "shortcut.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>

Shortcut::Shortcut(QObject* parent)
    : QObject(parent)
{
    // With no application object yet, the filter is never installed and the shortcut never sees a
    // key.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void Shortcut::setKey(const QVariant& key)
{
    // Anything that cannot become a key sequence clears the shortcut, and an empty sequence never
    // fires.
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

// The item that has the keyboard may claim a key, as Qt's own shortcuts let it: by accepting
// a ShortcutOverride event. The console claims every key, a text field its editing keys.
static bool focusClaims(const QKeyEvent* keyEvent)
{
    QObject* focus = QGuiApplication::focusObject();
    if (!focus)
        return false;
    QKeyEvent claim(QEvent::ShortcutOverride, keyEvent->key(), keyEvent->modifiers(),
                    keyEvent->text(), keyEvent->isAutoRepeat(), ushort(keyEvent->count()));
    // Starts ignored, so only an explicit accept by the focus object counts as a claim.
    claim.ignore();
    QCoreApplication::sendEvent(focus, &claim);
    return claim.isAccepted();
}

bool Shortcut::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto keyEvent = static_cast<QKeyEvent*>(event);
        const int key = keyEvent->key();
        // Key codes from Shift to Alt are the modifiers themselves, so holding Ctrl before the
        // letter neither matches nor disturbs the fired flag.
        const bool modifierKey = key >= Qt::Key_Shift && key <= Qt::Key_Alt;
        if (myKey.isEmpty() || !myEnabled || modifierKey || myFired)
            break;
        // Key and modifiers form a one-key sequence, e.g. S pressed with Ctrl held gives Ctrl+S,
        // which equals a key set to "Ctrl+S".
        if (QKeySequence(key | int(keyEvent->modifiers())) == myKey && !focusClaims(keyEvent)) {
            myFired = true;
            emit activated();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease:
        // A release of any key re-arms the shortcut; until then, further presses pass through
        // without firing.
        myFired = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
