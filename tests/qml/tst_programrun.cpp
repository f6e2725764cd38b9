#include "larkspurprocess.h"
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// The real program, started offscreen as a user starts it, taken through the views a start
// can reach from outside: the first start's guide and help, a repository handed over by a
// second start (overview, workflow chooser), a submodule, a folder that is no repository
// (message box), the console, and a selected repository that has gone from the disk. Nothing
// of it may make the interface documents complain.
namespace {

QString settingsFile()
{
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/tessaly/Larkspur.conf");
}

// Lines on standard error that speak of the interface documents or the script engine.
QStringList qmlComplaints(const QString& errorOutput)
{
    QStringList complaints;
    const QRegularExpression qml(QStringLiteral("qml|qrc:|QQuick|TypeError|ReferenceError|Binding loop"),
                                 QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : errorOutput.split(QLatin1Char('\n'))) {
        if (qml.match(line).hasMatch())
            complaints << line;
    }
    return complaints;
}

QString opened(const QString& path)
{
    return QRegularExpression::escape(QStringLiteral("Repository '") + path + QStringLiteral("' added"));
}

// A second start hands its path to the running program and ends.
bool handOver(const QString& path)
{
    LarkspurProcess second;
    return second.start({path}) && second.finish();
}

// Waits until `text` has been written `count` times on the program's standard error.
bool waitForCount(LarkspurProcess& program, const QString& text, int count)
{
    return QTest::qWaitFor([&] { return program.standardError().count(text) >= count; }, 60000);
}

const QString loaded = QStringLiteral("onFinishedUserAction(ActionLoadRepository)");

} // namespace

class tst_ProgramRun : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void walkFromOutside();

private:
    QTemporaryDir scratch;
    QString changed;
    QString gone;
    QString plain;
};

void tst_ProgramRun::initTestCase()
{
    QVERIFY(scratch.isValid());
    TestSandbox::run(scratch.path(), {"config", "--global", "protocol.file.allow", "always"});

    // A library, and a project that has it as a submodule, with changed and new files.
    const QString library = scratch.path() + "/library";
    QDir().mkpath(library);
    TestSandbox::run(library, {"init", "-q"});
    TestSandbox::writeFile(library + "/lib.txt", "library\n");
    TestSandbox::run(library, {"add", "."});
    TestSandbox::run(library, {"commit", "-q", "-m", "library"});

    changed = scratch.path() + "/project";
    QDir().mkpath(changed);
    TestSandbox::run(changed, {"init", "-q"});
    TestSandbox::writeFile(changed + "/a.txt", "one\ntwo\nthree\n");
    TestSandbox::run(changed, {"add", "."});
    TestSandbox::run(changed, {"commit", "-q", "-m", "first"});
    TestSandbox::run(changed, {"submodule", "add", "-q", library, "lib"});
    TestSandbox::run(changed, {"commit", "-q", "-m", "with the library"});
    TestSandbox::writeFile(changed + "/a.txt", "one\n2\nthree\n");
    TestSandbox::writeFile(changed + "/new.txt", "new\n");

    gone = scratch.path() + "/gone";
    QDir().mkpath(gone);
    TestSandbox::run(gone, {"init", "-q"});

    plain = scratch.path() + "/plain";
    QDir().mkpath(plain);
}

void tst_ProgramRun::walkFromOutside()
{
    QFile::remove(settingsFile());
    // A first start, with the console open as a user left it.
    TestSandbox::writeFile(settingsFile(), "[General]\nfooterOpen=true\n");
    {
        LarkspurProcess program;
        QVERIFY(program.start());
        QVERIFY2(program.waitForWindow(), qPrintable(program.standardError()));

        QVERIFY(handOver(changed));
        QVERIFY2(program.waitForLine(opened(changed)), qPrintable(program.standardError()));
        QVERIFY2(waitForCount(program, loaded, 1), qPrintable(program.standardError()));
        QVERIFY(handOver(changed + "/lib"));
        QVERIFY2(program.waitForLine(opened(changed + "/lib")), qPrintable(program.standardError()));
        QVERIFY2(waitForCount(program, loaded, 2), qPrintable(program.standardError()));
        QVERIFY(handOver(plain));
        QVERIFY2(program.waitForLine(QRegularExpression::escape(plain) + ".*not in a git repository"),
                 qPrintable(program.standardError()));
        QVERIFY(handOver(changed));
        QVERIFY2(waitForCount(program, loaded, 3), qPrintable(program.standardError()));
        // A change on disk reaches the window through the watcher.
        TestSandbox::writeFile(changed + "/b.txt", "b\n");
        // The last one stays selected; the next start finds it gone.
        QVERIFY(handOver(gone));
        QVERIFY2(program.waitForLine(opened(gone)), qPrintable(program.standardError()));
        QVERIFY2(waitForCount(program, loaded, 4), qPrintable(program.standardError()));

        QVERIFY2(program.terminate(), qPrintable(program.standardError()));
        const QString errors = program.standardError();
        QVERIFY2(qmlComplaints(errors).isEmpty(), qPrintable(errors));
    }

    QVERIFY(QDir(gone).removeRecursively());
    {
        LarkspurProcess program;
        QVERIFY(program.start());
        QVERIFY2(program.waitForWindow(), qPrintable(program.standardError()));
        QVERIFY(handOver(changed));
        QVERIFY2(program.waitForLine(opened(changed)), qPrintable(program.standardError()));
        QVERIFY2(waitForCount(program, loaded, 1), qPrintable(program.standardError()));
        QVERIFY2(program.terminate(), qPrintable(program.standardError()));
        const QString errors = program.standardError();
        QVERIFY2(qmlComplaints(errors).isEmpty(), qPrintable(errors));
    }
}

QTEST_GUILESS_MAIN(tst_ProgramRun)
#include "tst_programrun.moc"
