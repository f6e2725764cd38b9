/*
 * Installs a Qt message handler that redacts and timestamps every message, passes it to the
 * handler installed before it, and appends it to a private log file. The Logger constructor
 * prepares the folder and the file first, ends the program through fatalExitMsg if either fails,
 * and only then installs the handler. The destructor puts the previous handler back. The path,
 * previous handler and debug-line policy are file-level globals that the handler reads from any
 * thread, and one mutex serialises the file writes. The file is reopened with O_CREAT for each
 * line, so a removed file is created again on the next message.
 */
#include "logger.h"

#include "credentialfilter.h"
#include "fatalexit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QTime>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The categories share one prefix, which applyFilterRules switches by pattern.
QLoggingCategory Logger::locking("tessaly.locking");
QLoggingCategory Logger::diff("tessaly.diff");
QLoggingCategory Logger::scanning("tessaly.scanning");
QLoggingCategory Logger::pushing("tessaly.pushing");
QLoggingCategory Logger::ask_hook("tessaly.ask_hook");

namespace {

Q_LOGGING_CATEGORY(loggerCategory, "tessaly.Logger")

QString logPath;
QtMessageHandler previousHandler = nullptr;
// Read by the handler and set by the constructor before the handler is installed.
Logger::DebugLines debugLines = Logger::buildDebugLines;

QMutex& fileMutex()
{
    // A function-local static, constructed on first use, so it exists whenever the first message
    // arrives.
    static QMutex mutex;
    return mutex;
}

// Opened for appending, created for the user alone; a file left readable to others by an earlier
// version is made private again. The path is in the file system's own encoding: a home folder
// with characters outside Latin-1 must not make the log file unopenable.
int openLogFile()
{
    const int descriptor = ::open(QFile::encodeName(logPath).constData(),
                                  O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor >= 0)
        ::fchmod(descriptor, 0600);
    return descriptor;
}

void appendToFile(QtMsgType type, const QMessageLogContext& context, const QString& line)
{
    QMutexLocker lock(&fileMutex());
    const int descriptor = openLogFile();
    if (descriptor < 0)
        return;
    // qFormatLogMessage applies Qt's message pattern around the already timestamped line, and each
    // entry ends with a newline.
    const QByteArray text = qFormatLogMessage(type, context, line).toLocal8Bit() + '\n';
    qint64 written = 0;
    while (written < text.size()) {
        const ssize_t result = ::write(descriptor, text.constData() + written, size_t(text.size() - written));
        if (result < 0 && errno == EINTR)
            continue;
        if (result <= 0)
            break;
        written += result;
    }
    ::close(descriptor);
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    // Redaction comes first, so neither the previous handler nor the file ever gets the raw text.
    const QString line = Logger::formatLine(QTime::currentTime(), CredentialFilter::redact(text));
    if (previousHandler)
        previousHandler(type, context, line);
    // This filter applies only to the file; the previous handler above has already received the
    // debug line.
    if (type == QtDebugMsg && debugLines == Logger::DebugLinesNotToFile)
        return;
    appendToFile(type, context, line);
}

// The folder and the parents it needs are made for the user alone; the program's own folder and
// its organisation's folder above it are made private also when they exist.
bool makePrivateFolder(const QString& folder)
{
    const QString absolute = QDir(folder).absolutePath();
    QString path;
    // Each prefix is made in turn, e.g. /home, then /home/a, and so on. Folders that already exist
    // give EEXIST and keep their mode.
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    const QFileInfo info(absolute);
    const QString organisation = QCoreApplication::organizationName();
    // Of the existing ancestors, only the parent named after the organisation is tightened; the
    // home folder and others above it are left alone.
    if (!organisation.isEmpty() && info.dir().dirName() == organisation)
        ::chmod(QFile::encodeName(info.absolutePath()).constData(), 0700);
    // Only the final folder's chmod decides the result.
    return ::chmod(QFile::encodeName(absolute).constData(), 0700) == 0;
}

bool prepareLogFile()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (folder.isEmpty() || !makePrivateFolder(folder))
        return false;
    logPath = folder + QDir::separator() + QStringLiteral("logfile.txt");
    // Opened once here so that a missing permission fails at start-up rather than at the first
    // message.
    const int descriptor = openLogFile();
    if (descriptor < 0)
        return false;
    ::close(descriptor);
    return true;
}

} // namespace

Logger::Logger(DebugLines lines)
{
    // Set before the handler exists, so the very first message already follows the chosen policy.
    debugLines = lines;
    if (!prepareLogFile()) {
        fatalExitMsg(QStringLiteral("Fatal Error: Failed to open logfile for writing!"));
        return;
    }
    // The returned handler is kept so messages still reach it as well, e.g. the default one that
    // writes to standard error.
    previousHandler = qInstallMessageHandler(messageHandler);
    qCDebug(loggerCategory, "Logfile path: %s", qUtf8Printable(logPath));
}

Logger::~Logger()
{
    // Restores the handler that was active before, so later messages no longer pass through this
    // file.
    qInstallMessageHandler(previousHandler);
    previousHandler = nullptr;
}

QString Logger::logFilePath()
{
    return logPath;
}

void Logger::applyFilterRules()
{
    // Later rules override earlier ones: every category under the prefix is turned off, then two
    // are turned back on, and the ask-hook category is switched off explicitly.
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
    // Each field is zero-padded to a fixed width, e.g. 14:30:00 and 5 ms give "14:30:00::005".
    return QStringLiteral("%1:%2:%3::%4 %5")
        .arg(time.hour(), 2, 10, zero)
        .arg(time.minute(), 2, 10, zero)
        .arg(time.second(), 2, 10, zero)
        .arg(time.msec(), 3, 10, zero)
        .arg(text);
}
