#include "gitprocess.h"

#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <sys/resource.h>

class tst_GitProcess : public QObject
{
    Q_OBJECT
private slots:
    void outputErrorAndExitCode();
    void bigInputAndOutputTogether();
    void writingToAChildThatEnded();
    void killedChildIsACrash();
    void cannotStart_data();
    void cannotStart();
    void destroyingKillsTheChild();
    void environmentIsExactlyTheGivenOne();
    void lowPriorityChildIsNiced_data();
    void lowPriorityChildIsNiced();

private:
    static QStringList environment() { return QProcessEnvironment::systemEnvironment().toStringList(); }
};

void tst_GitProcess::outputErrorAndExitCode()
{
    GitProcess process;
    process.setEnvironment(environment());
    QSignalSpy finished(&process, &GitProcess::finished);
    QVERIFY(process.start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3")},
                          QDir::tempPath()));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 3);
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("out\n"));
    QCOMPARE(process.readAllStandardError(), QByteArray("err\n"));
    QVERIFY(!process.isRunning());
}

// More input than a pipe holds, to a child that answers with more than a pipe holds: neither
// side may wait for the other.
void tst_GitProcess::bigInputAndOutputTogether()
{
    QByteArray input;
    for (int i = 0; i < 200000; ++i)
        input += "line " + QByteArray::number(i) + '\n';
    GitProcess process;
    process.setEnvironment(environment());
    QVERIFY(process.start(QStringLiteral("/bin/cat"), {}, QDir::tempPath()));
    process.write(input);
    process.closeWriteChannel();
    QByteArray output;
    connect(&process, &GitProcess::readyReadStandardOutput, this,
            [&] { output += process.readAllStandardOutput(); });
    QVERIFY(process.waitForFinished(60000));
    output += process.readAllStandardOutput();
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(output.size(), input.size());
    QCOMPARE(output, input);
}

void tst_GitProcess::writingToAChildThatEnded()
{
    GitProcess process;
    process.setEnvironment(environment());
    QVERIFY(process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 1")},
                          QDir::tempPath()));
    QVERIFY(process.waitForFinished(30000));
    // The pipe has no reader any more: the write fails quietly instead of raising SIGPIPE.
    process.write(QByteArray(1 << 20, 'x'));
    process.closeWriteChannel();
    QCOMPARE(process.exitCode(), 1);

    // The same while the child ends in the middle of a big input.
    GitProcess early;
    early.setEnvironment(environment());
    QVERIFY(early.start(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("head -c 10 >/dev/null; exit 2")},
                        QDir::tempPath()));
    early.write(QByteArray(4 << 20, 'y'));
    early.closeWriteChannel();
    QVERIFY(early.waitForFinished(30000));
    QCOMPARE(early.exitCode(), 2);
}

void tst_GitProcess::killedChildIsACrash()
{
    GitProcess process;
    process.setEnvironment(environment());
    QSignalSpy finished(&process, &GitProcess::finished);
    QVERIFY(process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -KILL $$")},
                          QDir::tempPath()));
    QVERIFY(finished.wait(30000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), -1);
}

void tst_GitProcess::cannotStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::newRow("no such program") << "/nonexistent/git" << QDir::tempPath();
    QTest::newRow("no such folder") << "/bin/true" << "/nonexistent/folder";
}

void tst_GitProcess::cannotStart()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    GitProcess process;
    process.setEnvironment(environment());
    QSignalSpy finished(&process, &GitProcess::finished);
    QVERIFY(!process.start(program, {}, folder));
    QVERIFY(!process.errorString().isEmpty());
    QVERIFY(!process.isRunning());
    QCOMPARE(finished.count(), 0);
}

void tst_GitProcess::destroyingKillsTheChild()
{
    pid_t child = 0;
    {
        GitProcess process;
        process.setEnvironment(environment());
        QVERIFY(process.start(QStringLiteral("/bin/sh"),
                              {QStringLiteral("-c"), QStringLiteral("echo $$; exec sleep 30")},
                              QDir::tempPath()));
        QByteArray output;
        QVERIFY(QTest::qWaitFor([&] {
            output += process.readAllStandardOutput();
            return output.endsWith('\n');
        }));
        child = pid_t(output.trimmed().toInt());
        QVERIFY(child > 0);
        QVERIFY(!process.waitForFinished(100)); // it sleeps
        QVERIFY(process.isRunning());
    }
    // Killed and reaped by the destructor: the process id is gone, not a zombie.
    QCOMPARE(::kill(child, 0), -1);
    QCOMPARE(errno, ESRCH);
}

void tst_GitProcess::environmentIsExactlyTheGivenOne()
{
    GitProcess process;
    process.setEnvironment({QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("ONLY_THIS=1")});
    QVERIFY(process.start(QStringLiteral("/usr/bin/env"), {}, QDir::tempPath()));
    QVERIFY(process.waitForFinished(30000));
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    QVERIFY(lines.contains("ONLY_THIS=1"));
    QVERIFY(lines.contains("PATH=/usr/bin:/bin"));
    QCOMPARE(lines.size(), 3); // the two and the empty rest
}


void tst_GitProcess::lowPriorityChildIsNiced_data()
{
    QTest::addColumn<bool>("low");
    QTest::addColumn<int>("added");
    QTest::newRow("background") << true << 10;
    QTest::newRow("normal") << false << 0;
}

void tst_GitProcess::lowPriorityChildIsNiced()
{
    QFETCH(bool, low);
    QFETCH(int, added);
    errno = 0;
    const int own = ::getpriority(PRIO_PROCESS, 0);
    QCOMPARE(errno, 0);
    GitProcess process;
    process.setEnvironment(environment());
    process.setLowPriority(low);
    // The child reports its niceness only once told to, which is after start() has returned.
    QVERIFY(process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("read x; nice")},
                          QDir::tempPath()));
    process.write("go\n");
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput().trimmed().toInt(), qMin(own + added, 19));
}

QTEST_MAIN(tst_GitProcess)
#include "tst_gitprocess.moc"
