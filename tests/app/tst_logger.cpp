#include "logger.h"
#include "testsandbox.h"

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTime>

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

QTEST_MAIN(tst_Logger)
#include "tst_logger.moc"
