/*
 * Sends text to a terminal screen, either as a log line or as input written to its pty, and after
 * a log waits in a local event loop for the screen to go quiet. The single-shot timer quits that
 * loop, and each batch of screen changes restarts it.
 */
#include "terminaloutput.h"

#include "screen.h"
#include "terminalscreen.h"
#include "vtpty.h"

#include <QEventLoop>
#include <QTimer>
#include <QtDebug>

TerminalOutput::TerminalOutput(QObject* terminal)
    : myTerminal(terminal)
    , myLoop(std::make_unique<QEventLoop>())
    , myTimer(new QTimer(myLoop.get()))
{
    myTimer->setSingleShot(true);
    myTimer->setInterval(quietMs);
    QObject::connect(myTimer, &QTimer::timeout, myLoop.get(), &QEventLoop::quit);
    // Other objects give no changes to watch; logFinish returns for them before it would wait.
    if (auto screen = qobject_cast<TerminalScreen*>(terminal)) {
        QTimer* timer = myTimer;
        QObject::connect(screen->screen(), &Screen::dispatchTextSegmentChanges, myTimer,
                         [timer] { timer->start(); });
    }
}

TerminalOutput::~TerminalOutput() = default;

void TerminalOutput::log(const QString& text, bool newline)
{
    if (auto screen = qobject_cast<TerminalScreen*>(myTerminal.data())) {
        screen->log(text, newline);
        return;
    }
    qCritical("Error, can not log to terminal: %s", qUtf8Printable(text));
}

void TerminalOutput::insert(const QString& text)
{
    auto screen = qobject_cast<TerminalScreen*>(myTerminal.data());
    if (screen && screen->screen() && screen->screen()->pty()) {
        screen->screen()->pty()->write(text.toUtf8());
        return;
    }
    qCritical("Error, can not insert terminal: %s", qUtf8Printable(text));
}

void TerminalOutput::logFinish()
{
    auto screen = qobject_cast<TerminalScreen*>(myTerminal.data());
    if (!screen) {
        qCritical("Error, can not finish terminal log");
        return;
    }
    screen->logFinish();
    // exec returns only once quietMs pass with no new changes: each change restarts the timer, so
    // steady output keeps the wait going.
    myTimer->start(quietMs);
    myLoop->exec();
}
