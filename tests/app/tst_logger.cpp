#include "logger.h"
#include "testsandbox.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTime>

#include <sys/stat.h>

Q_LOGGING_CATEGORY(vtParserCategory, "vt.parser")

class tst_Logger : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void formatLine_data();
    void formatLine();
    void fileGetsFilteredMessages();
    void fileIsOnlyAppended();
    void folderOutsideLatin1();
    void fileAndFolderArePrivate();
    void passwordsNeverReachTheLog();
    void releaseKeepsDebugLinesOutOfTheFile();

private:
    static QStringList fileLines();
};

void tst_Logger::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("tessaly"));
    QCoreApplication::setApplicationName(QStringLiteral("Larkspur"));
}

QStringList tst_Logger::fileLines()
{
    return QString::fromLocal8Bit(TestSandbox::readFile(Logger::logFilePath()))
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

void tst_Logger::formatLine_data()
{
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("padded") << QTime(9, 5, 7, 42) << "09:05:07::042 text %1";
    QTest::newRow("largest") << QTime(23, 59, 59, 999) << "23:59:59::999 text %1";
    QTest::newRow("midnight") << QTime(0, 0, 0, 0) << "00:00:00::000 text %1";
}

void tst_Logger::formatLine()
{
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    // A placeholder in the message text stays as it is.
    QCOMPARE(Logger::formatLine(time, QStringLiteral("text %1")), expected);
}

void tst_Logger::fileGetsFilteredMessages()
{
    {
        Logger logger;
        QCOMPARE(Logger::logFilePath(),
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/logfile.txt");
        Logger::applyFilterRules();
        qCDebug(Logger::pushing, "pushing reaches the file");
        qCDebug(Logger::scanning, "scanning is filtered");
        qCCritical(Logger::diff, "diff is filtered even when critical");
        qCDebug(Logger::ask_hook, "ask hook is filtered");
        qDebug("no category always reaches the file");
        qCDebug(vtParserCategory, "vt debug is filtered");
        qCWarning(vtParserCategory, "vt warnings reach the file");
    }
    qDebug("after the logger is gone");

    const QStringList lines = fileLines();
    const QString all = lines.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QLatin1String("Logfile path: ") + Logger::logFilePath()), qPrintable(all));
    QVERIFY(all.contains(QLatin1String("pushing reaches the file")));
    QVERIFY(all.contains(QLatin1String("no category always reaches the file")));
    QVERIFY(all.contains(QLatin1String("vt warnings reach the file")));
    for (const char* filtered : {"scanning is filtered", "diff is filtered", "ask hook is filtered",
                                 "vt debug is filtered", "after the logger is gone"})
        QVERIFY2(!all.contains(QLatin1String(filtered)), filtered);

    // Every line carries the time of day after the category decoration of Qt's default pattern.
    const QRegularExpression shape(QStringLiteral("^([a-z.A-Z_]+: )?\\d\\d:\\d\\d:\\d\\d::\\d\\d\\d \\S"));
    for (const QString& line : lines)
        QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    QVERIFY(lines.indexOf(QRegularExpression(
        QStringLiteral("^tessaly\\.pushing: \\d\\d:\\d\\d:\\d\\d::\\d{3} pushing reaches the file$"))) >= 0);
}

void tst_Logger::fileIsOnlyAppended()
{
    const QStringList before = fileLines();
    QVERIFY(!before.isEmpty());
    {
        Logger logger;
        qDebug("second run");
    }
    const QStringList after = fileLines();
    QCOMPARE(after.mid(0, before.size()), before);
    QVERIFY(after.size() > before.size());
    QVERIFY(after.last().endsWith(QLatin1String(" second run")));
}

// A data folder whose name is not Latin-1 (a user called Łukasz or 佐藤) still gets its log.
void tst_Logger::folderOutsideLatin1()
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const QString folder = TestSandbox::home() + QStringLiteral("/Łukasz 佐藤/data");
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder));
    {
        Logger logger;
        qDebug("non-Latin-1 folder");
        QVERIFY(Logger::logFilePath().startsWith(folder));
    }
    qputenv("XDG_DATA_HOME", previous);
    QVERIFY(QFile::exists(Logger::logFilePath()));
    QVERIFY(fileLines().last().endsWith(QLatin1String(" non-Latin-1 folder")));
}

namespace {
unsigned permissions(const QString& path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0xffff;
    return info.st_mode & 07777;
}
} // namespace

// The log holds what the user worked on: only its owner may read it, also when an older version
// left it (or its folders) open to others.
void tst_Logger::fileAndFolderArePrivate()
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    const QString data = TestSandbox::home() + QStringLiteral("/private-data");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    for (int run = 0; run < 2; ++run) {
        {
            Logger logger;
            qInfo("a line");
        }
        QCOMPARE(Logger::logFilePath(), folder + QStringLiteral("/logfile.txt"));
        QCOMPARE(permissions(Logger::logFilePath()), 0600u);
        QCOMPARE(permissions(folder), 0700u);
        QCOMPARE(permissions(QFileInfo(folder).absolutePath()), 0700u); // the organisation's
        // An earlier version's: readable by everybody.
        ::chmod(QFile::encodeName(Logger::logFilePath()).constData(), 0644);
        ::chmod(QFile::encodeName(folder).constData(), 0755);
        ::chmod(QFile::encodeName(QFileInfo(folder).absolutePath()).constData(), 0755);
    }
    qputenv("XDG_DATA_HOME", previous);
}

void tst_Logger::passwordsNeverReachTheLog()
{
    {
        Logger logger;
        qInfo("fatal: clone of 'http://bob:s3cret@example.org/sub.git' into submodule path 'sub' failed");
        qWarning("Submodule 'sub' (https://bob:s3cret@example.org:8443/sub.git) registered");
        qCritical("=> Send header: Authorization: Basic Ym9iOnMzY3JldA==");
    }
    const QString all = fileLines().join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QLatin1String("clone of 'http://example.org/sub.git' into")), qPrintable(all));
    QVERIFY2(all.contains(QLatin1String("(https://example.org:8443/sub.git) registered")), qPrintable(all));
    for (const char* secret : {"s3cret", "bob", "Ym9iOnMzY3JldA"})
        QVERIFY2(!all.contains(QLatin1String(secret)), secret);
}

// Commit titles and bodies are logged at debug level only; a release build's file never has them.
void tst_Logger::releaseKeepsDebugLinesOutOfTheFile()
{
    {
        Logger logger(Logger::DebugLinesNotToFile);
        qDebug("Execute commit with Title: my private title");
        qInfo("an info line stays");
    }
    const QString all = fileLines().join(QLatin1Char('\n'));
    QVERIFY(all.contains(QLatin1String("an info line stays")));
    QVERIFY(!all.contains(QLatin1String("my private title")));
    {
        Logger logger(Logger::DebugLinesToFile);
        qDebug("a debug build's debug line");
    }
    QVERIFY(fileLines().last().endsWith(QLatin1String("a debug build's debug line")));
#ifdef QT_NO_DEBUG
    QCOMPARE(Logger::buildDebugLines, Logger::DebugLinesNotToFile);
#endif
}

QTEST_MAIN(tst_Logger)
#include "tst_logger.moc"
