#include "logger.h"

#include "fatalexit.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTime>

#include <fstream>

QLoggingCategory Logger::locking("tessaly.locking");
QLoggingCategory Logger::diff("tessaly.diff");
QLoggingCategory Logger::scanning("tessaly.scanning");
QLoggingCategory Logger::pushing("tessaly.pushing");
QLoggingCategory Logger::ask_hook("tessaly.ask_hook");

namespace {

Q_LOGGING_CATEGORY(loggerCategory, "tessaly.Logger")

QString logPath;
QtMessageHandler previousHandler = nullptr;

QMutex& fileMutex()
{
    static QMutex mutex;
    return mutex;
}

// The path in the file system's own encoding: a home folder with characters outside Latin-1
// must not make the log file unopenable.
std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void appendToFile(QtMsgType type, const QMessageLogContext& context, const QString& line)
{
    QMutexLocker lock(&fileMutex());
    std::ofstream file(nativePath(logPath), std::ios::out | std::ios::app | std::ios::binary);
    if (!file.is_open())
        return;
    file << qFormatLogMessage(type, context, line).toLocal8Bit().toStdString() << '\n';
    file.flush();
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    const QString line = Logger::formatLine(QTime::currentTime(), text);
    if (previousHandler)
        previousHandler(type, context, line);
    appendToFile(type, context, line);
}

bool prepareLogFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty())
        return false;
    QDir dir(folder);
    if (!dir.exists() && !dir.mkpath(QStringLiteral(".")))
        return false;
    logPath = folder + QDir::separator() + QStringLiteral("logfile.txt");
    std::ofstream file(nativePath(logPath), std::ios::out | std::ios::app);
    const bool opened = file.is_open();
    file.close();
    return opened;
}

} // namespace

Logger::Logger()
{
    if (!prepareLogFile()) {
        fatalExitMsg(QStringLiteral("Fatal Error: Failed to open logfile for writing!"));
        return;
    }
    previousHandler = qInstallMessageHandler(messageHandler);
    qCDebug(loggerCategory, "Logfile path: %s", qUtf8Printable(logPath));
}

Logger::~Logger()
{
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

QString Logger::logFilePath()
{
    return logPath;
}

void Logger::applyFilterRules()
{
    QLoggingCategory::setFilterRules(QStringLiteral("tessaly.*=false\n"
                                                    "tessaly.Logging=true\n"
                                                    "tessaly.pushing=true\n"
                                                    "tessaly.ask_hook=false\n"
                                                    "vt.*.debug=false\n"
                                                    "vt.*.info=false\n"));
}

QString Logger::formatLine(const QTime& time, const QString& text)
{
    const QLatin1Char zero('0');
    return QStringLiteral("%1:%2:%3::%4 %5")
        .arg(time.hour(), 2, 10, zero)
        .arg(time.minute(), 2, 10, zero)
        .arg(time.second(), 2, 10, zero)
        .arg(time.msec(), 3, 10, zero)
        .arg(text);
}
