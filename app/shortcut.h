#pragma once

#include <QKeySequence>
#include <QObject>
#include <QVariant>

// An application-wide keyboard shortcut for the interface documents. It filters the key events
// of every window, fires once per press and consumes the press that fired it, unless the item
// with the keyboard claims the key (accepts a ShortcutOverride event for it).
class Shortcut : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QVariant key READ key WRITE setKey NOTIFY keyChanged)
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled NOTIFY enabledChanged)
public:
    explicit Shortcut(QObject* parent = nullptr);

    QVariant key() const { return QVariant::fromValue(myKey); }
    void setKey(const QVariant& key);
    bool isEnabled() const { return myEnabled; }
    void setEnabled(bool enabled);

signals:
    void keyChanged();
    void enabledChanged();
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QKeySequence myKey;
    bool myEnabled = true;
    bool myFired = false;
};
