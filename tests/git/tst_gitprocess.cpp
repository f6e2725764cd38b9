#include "credentialfilter.h"
#include "gitprocess.h"
#include "gitprocessqueue.h"

#include <QDir>

#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <memory>
#include <vector>
#include <csignal>
#include <sys/resource.h>

class tst_GitProcess : public QObject
{
    Q_OBJECT
private slots:
    void outputErrorAndExitCode();
    void bigInputAndOutputTogether();
    void writingToAChildThatEnded();
    void killedChildIsACrash_data();
    void killedChildIsACrash();
    void credentialFilter_data();
    void credentialFilter();
    void errorChannelLosesPasswords();
    void cannotStart_data();
    void cannotStart();
    void destroyingKillsTheChild();
    void environmentIsExactlyTheGivenOne();
    void lowPriorityChildIsNiced_data();
    void lowPriorityChildIsNiced();
    void queueBoundsTheChildren();
    void startsFailingForWantOfDescriptorsAreRetried();
    void waitingChildren();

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

void tst_GitProcess::killedChildIsACrash_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("terminated"); // by this program
    QTest::addColumn<QByteArray>("error");
    // git cannot say that it was killed: its messages end with that line instead.
    QTest::newRow("killed") << "echo half-way >&2; kill -KILL $$" << false
                            << QByteArray("half-way\ngit was ended by the signal SIGKILL (Killed).\n");
    QTest::newRow("crashed, last line unfinished") << "printf 'writing' >&2; kill -SEGV $$" << false
                            << QByteArray("writing\ngit was ended by the signal SIGSEGV (Segmentation fault).\n");
    QTest::newRow("terminated by the program") << "echo started; exec sleep 30" << true << QByteArray();
}

void tst_GitProcess::killedChildIsACrash()
{
    QFETCH(QString, script);
    QFETCH(bool, terminated);
    QFETCH(QByteArray, error);
    GitProcess process;
    process.setEnvironment(environment());
    QSignalSpy finished(&process, &GitProcess::finished);
    QVERIFY(process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script}, QDir::tempPath()));
    if (terminated) {
        QVERIFY(QTest::qWaitFor([&] { return !process.readAllStandardOutput().isEmpty(); }));
        process.terminate();
    }
    QVERIFY(finished.wait(30000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), -1);
    QCOMPARE(process.readAllStandardError(), error);
}

void tst_GitProcess::credentialFilter_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");
    QTest::newRow("submodule registered")
        << QByteArray("Submodule 'sub' (http://bob:s3cret@127.0.0.1:1/sub.git) registered for path 'sub'")
        << QByteArray("Submodule 'sub' (http://127.0.0.1:1/sub.git) registered for path 'sub'");
    QTest::newRow("quoted, no path") << QByteArray("fatal: unable to access 'https://bob:s3cret@host':")
                                     << QByteArray("fatal: unable to access 'https://host':");
    QTest::newRow("user only") << QByteArray("ssh://bob@host/x") << QByteArray("ssh://host/x");
    QTest::newRow("@ in the password, two addresses")
        << QByteArray("a https://bob:p@ss@h1/x b git+ssh://me:pw@h2:22 c")
        << QByteArray("a https://h1/x b git+ssh://h2:22 c");
    QTest::newRow("IPv6 host") << QByteArray("http://bob:pw@[::1]:80/x") << QByteArray("http://[::1]:80/x");
    QTest::newRow("authorization header")
        << QByteArray("=> Send header: Authorization: Basic Ym9iOnMzY3JldA==\nnext")
        << QByteArray("=> Send header: Authorization: <redacted>\nnext");
    QTest::newRow("no credentials") << QByteArray("file:///home/a@b/x https://host/a@b git@host:x.git")
                                    << QByteArray("file:///home/a@b/x https://host/a@b git@host:x.git");
    QTest::newRow("no scheme") << QByteArray("://bob:pw@host") << QByteArray("://bob:pw@host");
}

void tst_GitProcess::credentialFilter()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(CredentialFilter::redact(text), shown);
    QCOMPARE(CredentialFilter::redact(QString::fromUtf8(text)), QString::fromUtf8(shown));
    // Cut at every place, as a pipe may deliver it.
    for (int cut = 0; cut <= text.size(); ++cut) {
        CredentialFilter stream;
        QByteArray joined = stream.add(text.left(cut));
        joined += stream.add(text.mid(cut));
        joined += stream.finish();
        QCOMPARE(joined, shown);
    }
}

// What git writes on its error channel arrives without passwords, however the pipe cuts it.
void tst_GitProcess::errorChannelLosesPasswords()
{
    GitProcess process;
    process.setEnvironment(environment());
    QSignalSpy finished(&process, &GitProcess::finished);
    QVERIFY(process.start(QStringLiteral("/bin/sh"),
                          {QStringLiteral("-c"),
                           QStringLiteral("printf 'Submodule (http://bob:s3' >&2; sleep 0.2; "
                                          "printf 'cret@host/x) registered\\rnext ' >&2; sleep 0.2; "
                                          "printf 'https://bob:s3cret@h' >&2; echo 'http://u:p@data'")},
                          QDir::tempPath()));
    QByteArray error;
    QVERIFY(QTest::qWaitFor([&] {
        error += process.readAllStandardError();
        return finished.count() > 0;
    }, 30000));
    error += process.readAllStandardError();
    QCOMPARE(error, QByteArray("Submodule (http://host/x) registered\rnext https://h"));
    // Standard output is data (diffs, file contents): byte for byte as written.
    QCOMPARE(process.readAllStandardOutput(), QByteArray("http://u:p@data\n"));
}

void tst_GitProcess::cannotStart_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("queued");
    QTest::newRow("no such program") << "/nonexistent/git" << QDir::tempPath() << false;
    QTest::newRow("no such folder") << "/bin/true" << "/nonexistent/folder" << false;
    QTest::newRow("queued, no such program") << "/nonexistent/git" << QDir::tempPath() << true;
    QTest::newRow("queued, no such folder") << "/bin/true" << "/nonexistent/folder" << true;
}

// A child that waits its turn but has room is started at once, and says so as one that does not.
void tst_GitProcess::cannotStart()
{
    QFETCH(QString, program);
    QFETCH(QString, folder);
    QFETCH(bool, queued);
    GitProcess process;
    process.setEnvironment(environment());
    process.setQueued(queued);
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

namespace {

int openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::System).size();
}

// Children that each print their number after a short while, started in line.
struct Batch
{
    explicit Batch(int size, const QString& command = QStringLiteral("sleep 0.05; echo $0"))
    {
        for (int i = 0; i < size; ++i) {
            auto process = std::make_unique<GitProcess>();
            process->setEnvironment(QProcessEnvironment::systemEnvironment().toStringList());
            process->setQueued(true);
            QObject::connect(process.get(), &GitProcess::finished, process.get(),
                             [this, i, child = process.get()](int exitCode) {
                                 ++ended;
                                 if (exitCode == 0 && child->readAllStandardOutput() == QByteArray::number(i) + '\n')
                                     ++succeeded;
                             });
            started += process->start(QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"), command, QString::number(i)},
                                      QDir::tempPath())
                           ? 1
                           : 0;
            processes.push_back(std::move(process));
        }
    }
    std::vector<std::unique_ptr<GitProcess>> processes;
    int started = 0;
    int ended = 0;
    int succeeded = 0;
};

} // namespace

void tst_GitProcess::queueBoundsTheChildren()
{
    GitProcessQueue* queue = GitProcessQueue::instance();
    QVERIFY(queue->defaultLimit() >= 4 && queue->defaultLimit() <= 8);
    queue->setLimit(3);
    queue->resetPeak();
    Batch batch(12);
    QCOMPARE(batch.started, 12);
    QCOMPARE(queue->running(), 3);
    QCOMPARE(queue->waiting(), 9);
    QTRY_COMPARE_WITH_TIMEOUT(batch.ended, 12, 30000);
    QCOMPARE(batch.succeeded, 12);
    QCOMPARE(queue->peakRunning(), 3);
    QCOMPARE(queue->waiting(), 0);
    QCOMPARE(queue->running(), 0);
    queue->setLimit(queue->defaultLimit());
}

// With only a few descriptors to spare, starts fail with EMFILE: the children wait and start as
// others end, and every one of them runs.
void tst_GitProcess::startsFailingForWantOfDescriptorsAreRetried()
{
    GitProcessQueue* queue = GitProcessQueue::instance();
    queue->setLimit(8);
    rlimit saved;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    // Room for one child (three pipes and a pidfd), not for two.
    rlimit lowered = saved;
    lowered.rlim_cur = rlim_t(openDescriptors() + 9);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    Batch batch(10);
    ::setrlimit(RLIMIT_NOFILE, &saved); // the retries find the room the ending children free
    QCOMPARE(batch.started, 10);
    QVERIFY(queue->waiting() > 0);
    QTRY_COMPARE_WITH_TIMEOUT(batch.ended, 10, 30000);
    QCOMPARE(batch.succeeded, 10);
    QCOMPARE(queue->waiting(), 0);
    queue->setLimit(queue->defaultLimit());
}

void tst_GitProcess::waitingChildren()
{
    GitProcessQueue* queue = GitProcessQueue::instance();
    queue->setLimit(1);
    Batch first(1, QStringLiteral("read x; echo $0"));
    QCOMPARE(queue->running(), 1);

    // Terminated before its turn: it never starts and ends as a crash, not as a failed start.
    GitProcess stopped;
    stopped.setQueued(true);
    QSignalSpy stoppedEnd(&stopped, &GitProcess::finished);
    QVERIFY(stopped.start(QStringLiteral("/bin/true"), {}, QDir::tempPath()));
    QVERIFY(stopped.isWaiting());
    stopped.terminate();
    QVERIFY(!stopped.isWaiting());
    QVERIFY(stoppedEnd.wait(5000));
    QCOMPARE(stopped.exitStatus(), QProcess::CrashExit);
    QVERIFY(!stopped.startFailed());

    // Gone before its turn: it leaves the line.
    {
        GitProcess gone;
        gone.setQueued(true);
        QVERIFY(gone.start(QStringLiteral("/bin/true"), {}, QDir::tempPath()));
        QCOMPARE(queue->waiting(), 1);
    }
    QCOMPARE(queue->waiting(), 0);

    // Waited for: it starts out of turn rather than wait for the running one.
    GitProcess awaited;
    awaited.setEnvironment(environment());
    awaited.setQueued(true);
    QVERIFY(awaited.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo now")},
                          QDir::tempPath()));
    QVERIFY(awaited.isWaiting());
    QVERIFY(awaited.waitForFinished(30000));
    QCOMPARE(awaited.readAllStandardOutput(), QByteArray("now\n"));

    first.processes.front()->write("\n");
    first.processes.front()->closeWriteChannel();
    QTRY_COMPARE(first.succeeded, 1);
    queue->setLimit(queue->defaultLimit());
}

QTEST_MAIN(tst_GitProcess)
#include "tst_gitprocess.moc"
