/*
 * Runs the built program as a child with the offscreen platform, waits for its "Main window shown"
 * line on standard error, ends it with a signal, and checks the settings and log files it leaves
 * behind. runOnce is the shared path for every run: it starts the child, polls standard error for
 * up to 60 s, sends the signal, requires a normal exit with code 0, and returns everything read
 * from standard error. init deletes the settings file before each test function and data row. The
 * log file is kept, and the runs counter lives across test functions, so the log test can compare
 * the log's headers against every run this process started. Both file paths come from
 * XDG_CONFIG_HOME and XDG_DATA_HOME of this process, which the child inherits.
 */
#include "testsandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <csignal>

namespace {
// The child's own log text that marks the window as up: runOnce polls standard error for it, and
// the log test also expects it inside the log file.
const QString ready = QStringLiteral("Main window shown");

QString settingsFile()
{
    // Built from the same variable the child inherits through childEnvironment, so this is the
    // file the child reads and writes.
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/tessaly/Larkspur.conf";
}

QString logFile()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/tessaly/Larkspur/logfile.txt";
}

// Starts from this process's environment, so the XDG folders match the paths above. Removing the
// logging rules and the message pattern keeps anything inherited from filtering or reformatting
// the child's messages, which the tests search as text.
QProcessEnvironment childEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("QT_LOGGING_RULES"));
    env.remove(QStringLiteral("QT_MESSAGE_PATTERN"));
    return env;
}

// Lines on standard error that speak of the interface documents.
QStringList qmlComplaints(const QString& errorOutput)
{
    QStringList complaints;
    // Case-insensitive, so "QML" and "Qml" count too; a line matching several alternatives is
    // still listed only once.
    const QRegularExpression qml(QStringLiteral("qml|qrc:|QQuick|QQml"),
                                 QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : errorOutput.split(QLatin1Char('\n')))
        if (qml.match(line).hasMatch())
            complaints << line;
    return complaints;
}
} // namespace

class tst_Startup : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void runAndEnd_data();
    void runAndEnd();
    void logFileIsAppendedByEveryRun();
    void unusableLogFolderIsFatal();

private:
    // Starts the program, waits for its window, ends it with `signalNumber`; returns stderr.
    QString runOnce(int signalNumber);
    // Raised only after the child has started, so a run whose window never appears still counts;
    // the log test relies on this total across all test functions.
    int runs = 0;
    // Holds both scratch repositories for the whole test case, since every data row uses the same
    // paths in its settings.
    QTemporaryDir repositories;
};

// Scratch repositories for the repository list: one with a commit, one with a space and a
// non-ASCII letter in its path.
void tst_Startup::initTestCase()
{
    QVERIFY(repositories.isValid());
    for (const QString& name : {QStringLiteral("repo one"), QStringLiteral("répo two")}) {
        const QString path = repositories.path() + QLatin1Char('/') + name;
        QVERIFY(QDir().mkpath(path));
        // Neither repository gets files here; only the first one gets a commit, in the three calls
        // below.
        TestSandbox::run(path, {"init", "-q"});
    }
    TestSandbox::writeFile(repositories.path() + "/repo one/a.txt", "a\n");
    TestSandbox::run(repositories.path() + "/repo one", {"add", "a.txt"});
    TestSandbox::run(repositories.path() + "/repo one", {"commit", "-q", "-m", "first"});
}

void tst_Startup::init()
{
    // Runs before every test function and every data row, so a settings file written by one run
    // never reaches the next row; rows that write no settings therefore start with none.
    QFile::remove(settingsFile());
}

// A failure is reported with qFail and the helper still returns. The caller keeps running and gets
// whatever standard error was read so far.
QString tst_Startup::runOnce(int signalNumber)
{
    QProcess program;
    program.setProcessEnvironment(childEnvironment());
    program.start(QStringLiteral(LARKSPUR_EXECUTABLE), QStringList());
    // A 30 s limit to start; on failure nothing is counted and an empty string is returned.
    if (!program.waitForStarted(30000)) {
        QTest::qFail("larkspur did not start", __FILE__, __LINE__);
        return QString();
    }
    ++runs;
    QString errorOutput;
    QElapsedTimer timer;
    timer.start();
    // Stops on the ready text, after 60 s in total, or when the child exits. Each waitForReadyRead
    // waits at most 1 s, so the timer and the child's state are checked again at least once a
    // second.
    while (!errorOutput.contains(ready) && timer.elapsed() < 60000
           && program.state() == QProcess::Running) {
        program.waitForReadyRead(1000);
        errorOutput += QString::fromLocal8Bit(program.readAllStandardError());
    }
    // Reached both on timeout and on an early exit; the child is killed and reaped so that no
    // stray process outlives the test.
    if (!errorOutput.contains(ready)) {
        program.kill();
        program.waitForFinished();
        QTest::qFail(qPrintable("the window was never shown:\n" + errorOutput), __FILE__, __LINE__);
        return errorOutput;
    }
    ::kill(program.processId(), signalNumber);
    if (!program.waitForFinished(30000)) {
        program.kill();
        QTest::qFail("larkspur did not end on the signal", __FILE__, __LINE__);
    }
    // Output written while shutting down is appended, so QML complaints made during teardown also
    // reach the caller's check.
    errorOutput += QString::fromLocal8Bit(program.readAllStandardError());
    if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
        QTest::qFail(qPrintable(QStringLiteral("exit status %1, code %2:\n%3")
                                    .arg(program.exitStatus())
                                    .arg(program.exitCode())
                                    .arg(errorOutput)),
                     __FILE__, __LINE__);
    return errorOutput;
}

// The three signal rows feed valid settings and expect them back unchanged. The last two rows
// expect the defaults: sort order "ActivityTime", no projects and amend off.
void tst_Startup::runAndEnd_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QByteArray>("settingsBefore");
    QTest::addColumn<QString>("expectedSortOrder");
    QTest::addColumn<QStringList>("expectedProjects");
    QTest::addColumn<bool>("expectedAmend");

    // Repositories are stored as file URLs of their work trees.
    const QByteArray one = QUrl::fromLocalFile(repositories.path() + "/repo one").toString().toUtf8();
    // Turned into UTF-8 bytes because the settings store each localURL as a byte array, and the
    // row compares those bytes.
    const QByteArray two = QUrl::fromLocalFile(repositories.path() + "/répo two").toString().toUtf8();
    // INI text in the format QSettings writes: a projects array with entries 1 and 2 and size=2,
    // the URLs as @ByteArray values, and the second repository as loadedURL.
    const QByteArray valid("[General]\nRepositoryModelSortOrder=Alpha\namendLastCommit=true\n"
                           "loadedURL=" + two + "\nx=100\ny=100\n"
                           "[projects]\n1\\localURL=@ByteArray(" + one + ")\n1\\expanded=true\n"
                           "2\\localURL=@ByteArray(" + two + ")\n2\\expanded=false\nsize=2\n");
    const QStringList both{QString::fromUtf8(one), QString::fromUtf8(two)};
    QTest::newRow("SIGTERM keeps the settings") << int(SIGTERM) << valid << "Alpha" << both << true;
    QTest::newRow("SIGINT keeps the settings") << int(SIGINT) << valid << "Alpha" << both << true;
    QTest::newRow("SIGHUP keeps the settings") << int(SIGHUP) << valid << "Alpha" << both << true;
    QTest::newRow("no settings gives defaults") << int(SIGTERM) << QByteArray() << "ActivityTime"
                                                << QStringList() << false;
    // Values of the wrong kind for every key: an unreadable variant, a non-boolean flag,
    // non-numeric positions and a negative array size. The program must still start and write the
    // defaults back.
    QTest::newRow("garbage settings give defaults")
        << int(SIGTERM)
        << QByteArray("[General]\nRepositoryModelSortOrder=@Variant(\\0\\0\\0\\x7f)\namendLastCommit=banana\n"
                      "x=left\ny=@Variant(garbage)\n[projects]\nsize=-4\n")
        << "ActivityTime" << QStringList() << false;
}

void tst_Startup::runAndEnd()
{
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, settingsBefore);
    QFETCH(QString, expectedSortOrder);
    QFETCH(QStringList, expectedProjects);
    QFETCH(bool, expectedAmend);

    // A null array means no file is written, so the program starts with no settings at all,
    // because init removed them.
    if (!settingsBefore.isNull())
        TestSandbox::writeFile(settingsFile(), settingsBefore);
    const QString errorOutput = runOnce(signalNumber);
    QVERIFY2(qmlComplaints(errorOutput).isEmpty(), qPrintable(errorOutput));
    // Even the row that started with no settings must end with a file, so the program has to write
    // its settings during the run.
    QVERIFY(QFile::exists(settingsFile()));

    // In QSettings' INI reading, keys in the [General] group are top-level keys, so they are read
    // without a group prefix.
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("RepositoryModelSortOrder").toString(), expectedSortOrder);
    QCOMPARE(settings.value("amendLastCommit").toBool(), expectedAmend);
    QStringList projects;
    // Returns the stored size key, or 0 when it is missing; the garbage row expects the program to
    // have replaced the negative size.
    const int size = settings.beginReadArray("projects");
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        // Stored as bytes, so they are decoded from UTF-8 to compare with the row's strings.
        projects << QString::fromUtf8(settings.value("localURL").toByteArray());
    }
    settings.endArray();
    QCOMPARE(projects, expectedProjects);
}

// Each run must append one "Logfile path: " header and keep the earlier log text in front. The
// final count ties the header total to every run this process started, so the log must hold no
// headers before the first run of the test case.
void tst_Startup::logFileIsAppendedByEveryRun()
{
    const QByteArray before = TestSandbox::readFile(logFile());
    const int runsBefore = runs;
    runOnce(SIGTERM);
    runOnce(SIGTERM);
    const QByteArray after = TestSandbox::readFile(logFile());
    // The earlier content must remain a prefix, so a run may only append and never truncate or
    // rewrite the log.
    QVERIFY(after.startsWith(before));
    QCOMPARE(after.count("Logfile path: "), before.count("Logfile path: ") + runs - runsBefore);
    QCOMPARE(after.count("Logfile path: "), runs);
    // The ready text goes to the log file as well as to standard error.
    QVERIFY(after.contains(ready.toUtf8()));
}

void tst_Startup::unusableLogFolderIsFatal()
{
    // The data folder lies below a regular file: it can be neither found nor made, even by root.
    QTemporaryDir dir;
    TestSandbox::writeFile(dir.path() + "/file", "not a folder");
    QProcessEnvironment env = childEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + "/file/data");

    // A separate program, run with a data folder that cannot exist. It reports on standard output
    // the message box it would show, as title, text, icon and buttons lines.
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(FATALPROBE_EXECUTABLE), QStringList());
    // 60 s for the probe to start, fail and abort.
    QVERIFY(probe.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(probe.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(probe.readAllStandardError());
    QCOMPARE(probe.exitStatus(), QProcess::CrashExit); // qFatal aborts
    QCOMPARE(out, QStringLiteral("title=Fatal Error\ntext=Fatal Error: Failed to open logfile for writing!\n"
                                 "icon=%1\nbuttons=1\n")
                      .arg(3 /* QMessageBox::Critical */));
    // Apart from the offscreen platform's own notes, the fatal text is all there is.
    QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // SkipEmptyParts drops the empty piece after the final newline, so only real lines remain to
    // compare.
    lines.removeAll(QStringLiteral("This plugin does not support propagateSizeHints()"));
    QCOMPARE(lines, QStringList{QStringLiteral("Fatal Error: Failed to open logfile for writing!")});
    // Nothing was created along the way, since no folder can exist below a regular file.
    QVERIFY(!QFile::exists(dir.path() + "/file/data"));
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
