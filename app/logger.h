#pragma once

#include <QLoggingCategory>
#include <QString>

// Sends every message of every thread to the previous handler (standard error) and appends it,
// with the time of day in front, to "logfile.txt" in the application-data folder. Passwords in
// addresses never reach either (see CredentialFilter); the file and its folder are the user's
// alone (0600, 0700).
class Logger
{
public:
    // Debug lines name what the user works on (commit titles and bodies, branch names): a
    // release build keeps them out of the file, which outlives the session; standard error
    // still gets them.
    enum DebugLines { DebugLinesToFile, DebugLinesNotToFile };
#ifdef QT_NO_DEBUG
    static constexpr DebugLines buildDebugLines = DebugLinesNotToFile;
#else
    static constexpr DebugLines buildDebugLines = DebugLinesToFile;
#endif

    explicit Logger(DebugLines debugLines = buildDebugLines);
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
