#pragma once

#include <QQuickItem>
#include <QString>

class Screen;

// The Qt Quick item of one terminal: owns its Screen and lets the application write its own
// output between the shell's prompts.
class TerminalScreen : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(Screen* screen READ screen CONSTANT)
    Q_PROPERTY(bool inputEnabled READ inputEnabled WRITE setInputEnabled NOTIFY
                   inputEnabledChanged)
public:
    explicit TerminalScreen(QQuickItem* parent = nullptr);
    ~TerminalScreen() override;

    Screen* screen() const { return myScreen; }
    bool inputEnabled() const { return myInputEnabled; }
    void setInputEnabled(bool enabled);
    bool userHasTyped() const { return myUserHasTyped; }

    Q_INVOKABLE void start(const QString& workingDirectory);
    // Shows `text` as if the shell had written it (the shell does not see it).
    Q_INVOKABLE void log(const QString& text, bool newline = false);
    // Asks the shell for a fresh prompt below what was logged.
    Q_INVOKABLE void logFinish();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

signals:
    void inputEnabledChanged();
    void aboutToBeDestroyed(TerminalScreen* screen);

protected:
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void clearTypedInput();

    Screen* myScreen;
    bool myInputEnabled = true;
    bool myUserHasTyped = false;
};
