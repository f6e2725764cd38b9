/*
 * Hosts one Screen in a Qt Quick item, passes committed input-method text to it as keys, and lets
 * the application print its own lines into the terminal without the shell seeing them. log and
 * logFinish first interrupt any line the user has half typed, tracked through the
 * userInputReceived and userInputClear signals connected in start.
 */
#include "terminalscreen.h"

#include "screen.h"

#include <QInputMethodEvent>

TerminalScreen::TerminalScreen(QQuickItem* parent)
    : QQuickItem(parent)
    , myScreen(new Screen(this))
{
}

TerminalScreen::~TerminalScreen()
{
    // Emitted in the destructor body, before the child Screen is deleted.
    emit aboutToBeDestroyed(this);
}

void TerminalScreen::setInputEnabled(bool enabled)
{
    if (enabled == myInputEnabled)
        return;
    myInputEnabled = enabled;
    emit inputEnabledChanged();
}

void TerminalScreen::start(const QString& workingDirectory)
{
    // One shell per terminal: a second start would connect everything twice.
    if (myScreen->pty())
        return;
    myScreen->start(workingDirectory);
    setFlag(ItemAcceptsInputMethod, true);
    connect(myScreen, &Screen::userInputReceived, this, [this]() { myUserHasTyped = true; });
    connect(myScreen, &Screen::userInputClear, this, [this]() { myUserHasTyped = false; });
}

void TerminalScreen::clearTypedInput()
{
    if (!myUserHasTyped)
        return;
    // Control-C makes the shell drop the half typed line before the logged text appears.
    myScreen->sendKey(QStringLiteral("^C"), Qt::Key_C, Qt::ControlModifier);
    // The interrupt itself counts as a key; the line is empty now, and a second interrupt
    // for the next log line would only print another prompt.
    myUserHasTyped = false;
}

void TerminalScreen::log(const QString& text, bool newline)
{
    clearTypedInput();
    if (newline)
        myScreen->readData(QByteArrayLiteral("\r\n"));
    QByteArray bytes = text.toUtf8();
    // Each line feed becomes CR LF so that every logged line starts again at column 0.
    bytes.replace("\n", "\r\n");
    myScreen->readData(bytes);
}

void TerminalScreen::logFinish()
{
    clearTypedInput();
    // The Return goes to the shell, which answers with a new prompt below the logged text.
    myScreen->sendKey(QStringLiteral("\r\n"), Qt::Key_Return, Qt::NoModifier);
}

QVariant TerminalScreen::inputMethodQuery(Qt::InputMethodQuery query) const
{
    switch (query) {
    case Qt::ImEnabled:
        return myInputEnabled;
    case Qt::ImHints:
        return int(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    default:
        return QQuickItem::inputMethodQuery(query);
    }
}

void TerminalScreen::inputMethodEvent(QInputMethodEvent* event)
{
    // Events without committed text, such as preedit only, are accepted but send nothing.
    if (myInputEnabled && !event->commitString().isEmpty())
        myScreen->sendKey(event->commitString(), 0, Qt::NoModifier);
    event->accept();
}
