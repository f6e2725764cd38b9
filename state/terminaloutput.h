#pragma once

#include <QPointer>
#include <QString>

#include <memory>

class QEventLoop;
class QObject;
class QTimer;

// Writes the program's own git output into the terminal of the selected repository, between
// the shell's prompts.
class TerminalOutput
{
public:
    explicit TerminalOutput(QObject* terminal);
    ~TerminalOutput();
    TerminalOutput(const TerminalOutput&) = delete;
    TerminalOutput& operator=(const TerminalOutput&) = delete;

    void log(const QString& text, bool newline);
    void insert(const QString& text);
    // Asks the shell for a new prompt and waits until the terminal has been quiet for 100 ms,
    // so that the next operation's output does not mix with the prompt.
    void logFinish();

    static constexpr int quietMs = 100;

private:
    QPointer<QObject> myTerminal;
    std::unique_ptr<QEventLoop> myLoop;
    QTimer* myTimer; // owned by myLoop
};
