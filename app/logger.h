#pragma once

#include <QLoggingCategory>
#include <QString>

// Sends every message of every thread to the previous handler (standard error) and appends it,
// with the time of day in front, to "logfile.txt" in the application-data folder.
class Logger
{
public:
    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    static QString logFilePath();
    // Silences the program's own categories except pushing, and the terminal's chatter.
    static void applyFilterRules();
    // The line as it goes to standard error and the file, e.g. "09:05:07::042 text".
    static QString formatLine(const QTime& time, const QString& text);

    static QLoggingCategory locking;
    static QLoggingCategory diff;
    static QLoggingCategory scanning;
    static QLoggingCategory pushing;
    static QLoggingCategory ask_hook;
};
