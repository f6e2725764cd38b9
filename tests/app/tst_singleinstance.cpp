#include "gitrepofixture.h"
#include "larkspurprocess.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

QString settingsFile()
{
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/tessaly/Larkspur.conf";
}

QString logFile()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/tessaly/Larkspur/logfile.txt";
}

QString url(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

QStringList listedProjects()
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QStringList projects;
    const int size = settings.beginReadArray("projects");
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        projects << QString::fromUtf8(settings.value("localURL").toByteArray());
    }
    settings.endArray();
    projects.sort();
    return projects;
}

QString selected()
{
    return QSettings(settingsFile(), QSettings::IniFormat).value("loadedURL").toString();
}

} // namespace

class tst_SingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void secondStartHandsOverItsPaths();
    void secondStartWithoutPathsOnlyRaises();
    void startAfterACrashRunsAlone();
    void separateSettingsRunSeparately();

private:
    QTemporaryDir folder;
    QString one;
    QString two;
};

void tst_SingleInstance::initTestCase()
{
    QVERIFY(folder.isValid());
    one = folder.path() + QStringLiteral("/one");
    two = folder.path() + QStringLiteral("/two");
    for (const QString& path : {one, two}) {
        QVERIFY(QDir().mkpath(path + "/sub"));
        TestSandbox::run(path, {"init", "-q"});
        RepoFixture::commitFile(path, "sub/a.txt", "a\n", "first");
    }
}

void tst_SingleInstance::init()
{
    QFile::remove(settingsFile());
    QFile::remove(logFile());
}

// The second start hands over what it was given and ends; only the first one writes the
// repository list, once, when it ends.
void tst_SingleInstance::secondStartHandsOverItsPaths()
{
    LarkspurProcess first;
    QVERIFY(first.start({one}));
    QVERIFY2(first.waitForWindow(), qPrintable(first.standardError()));
    QVERIFY(first.waitForLine(QRegularExpression::escape(url(one) + "' added / opened.")));

    LarkspurProcess second;
    second.setWorkingDirectory(two);
    QVERIFY(second.start({"sub", one + "/missing"})); // relative to the second's own folder
    QVERIFY2(second.finish(30000), qPrintable(second.standardError()));
    QCOMPARE(second.standardOutput(), QString());
    QVERIFY2(!second.standardError().contains("Main window shown"), qPrintable(second.standardError()));

    QVERIFY(first.waitForLine("Another start handed over 2 path\\(s\\)"));
    QVERIFY2(first.waitForLine(QRegularExpression::escape(url(two) + "' added / opened.")),
             qPrintable(first.standardError()));
    QVERIFY(first.waitForLine(QRegularExpression::escape("Cannot open '" + one + "/missing': there is no such file or folder.")));
    QVERIFY2(!QFile::exists(settingsFile()), "the settings were written before the first start ended");

    QVERIFY2(first.terminate(), qPrintable(first.standardError()));
    QCOMPARE(listedProjects(), (QStringList{url(one), url(two)}));
    QCOMPARE(selected(), url(two));
    // The second start kept out of the log as well: one run wrote it.
    QCOMPARE(TestSandbox::readFile(logFile()).count("Logfile path: "), 1);
}

void tst_SingleInstance::secondStartWithoutPathsOnlyRaises()
{
    LarkspurProcess first;
    QVERIFY(first.start({one}));
    QVERIFY2(first.waitForWindow(), qPrintable(first.standardError()));

    LarkspurProcess second;
    QVERIFY(second.start());
    QVERIFY2(second.finish(30000), qPrintable(second.standardError()));
    QVERIFY(first.waitForLine("Another start handed over 0 path\\(s\\)"));

    QVERIFY2(first.terminate(), qPrintable(first.standardError()));
    QCOMPARE(listedProjects(), QStringList{url(one)});
    QCOMPARE(selected(), url(one));
}

// The kernel drops the lock of a process that dies; the socket file it leaves does not make
// the next start wait for an answer that never comes.
void tst_SingleInstance::startAfterACrashRunsAlone()
{
    LarkspurProcess crashing;
    QVERIFY(crashing.start());
    QVERIFY2(crashing.waitForWindow(), qPrintable(crashing.standardError()));
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    const QStringList sockets = QDir(runtime).entryList({"larkspur-*.socket"}, QDir::System);
    QCOMPARE(sockets.size(), 1);
    QCOMPARE(QFileInfo(runtime + "/" + sockets.first()).permissions() & 0x0077, QFileDevice::Permissions());
    crashing.crash();
    QVERIFY(QFileInfo::exists(runtime + "/" + sockets.first()));

    LarkspurProcess next;
    QVERIFY(next.start({two}));
    QVERIFY2(next.waitForWindow(), qPrintable(next.standardError()));
    QVERIFY(next.waitForLine(QRegularExpression::escape(url(two) + "' added / opened.")));

    // It took over the socket: a third start reaches it.
    LarkspurProcess third;
    QVERIFY(third.start({one}));
    QVERIFY2(third.finish(30000), qPrintable(third.standardError()));
    QVERIFY(next.waitForLine(QRegularExpression::escape(url(one) + "' added / opened.")));
    QVERIFY2(next.terminate(), qPrintable(next.standardError()));
    QCOMPARE(listedProjects(), (QStringList{url(one), url(two)}));
}

// The lock guards one settings store: a start with settings of its own is a program of its own.
void tst_SingleInstance::separateSettingsRunSeparately()
{
    LarkspurProcess first;
    QVERIFY(first.start());
    QVERIFY2(first.waitForWindow(), qPrintable(first.standardError()));

    QTemporaryDir otherConfig;
    LarkspurProcess other;
    QProcessEnvironment env = other.environment();
    env.insert("XDG_CONFIG_HOME", otherConfig.path());
    other.setEnvironment(env);
    QVERIFY(other.start({two}));
    QVERIFY2(other.waitForWindow(), qPrintable(other.standardError()));
    QVERIFY2(other.terminate(), qPrintable(other.standardError()));
    QVERIFY2(first.terminate(), qPrintable(first.standardError()));
    QVERIFY(!first.standardError().contains("Another start handed over"));

    QCOMPARE(listedProjects(), QStringList());
    QSettings otherSettings(otherConfig.path() + "/tessaly/Larkspur.conf", QSettings::IniFormat);
    QCOMPARE(otherSettings.value("loadedURL").toString(), url(two));
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
