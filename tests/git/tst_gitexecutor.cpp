/*
 * Checks GitExecutor, which starts a git process, and PlainGitReader, which gathers what that
 * process writes, plus how Git reports a git that cannot be found. As in the command tests, shell
 * snippets run through throwaway aliases to control output, exit codes and crashes. The cases
 * cover the environment git receives, the split and combined output streams, long output delivered
 * in full before the end signal, crash reporting and a failing blocking wait. The no-git case
 * relaunches this same executable with an empty search path and a marker variable, and main routes
 * that child into runNoGitScenario instead of the test runner.
 */
#include "git.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "plaingitreader.h"
#include "testsandbox.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An environment that hands out a fixed map of variables, used to see which values reach git's
// child processes.
class MapEnvironment : public GitEnvironment
{
public:
    explicit MapEnvironment(QMap<QString, QString> map)
        : map(std::move(map))
    {
    }
    const QMap<QString, QString>& variables() const override { return map; }

private:
    QMap<QString, QString> map;
};

// Collects the messages logged while it lives.
class MessageCollector
{
public:
    // Installs the handler for the collector's lifetime and restores the previous one on
    // destruction; the list is static because a plain function handler has no object to write to,
    // and it is never cleared here.
    MessageCollector() { previous = qInstallMessageHandler(&MessageCollector::handler); }
    ~MessageCollector() { qInstallMessageHandler(previous); }
    static QStringList messages;

private:
    // Every message type lands in the one list as bare text, so checks match on the text alone.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; }
    QtMessageHandler previous;
};
QStringList MessageCollector::messages;

// Only the presence of this variable matters: it sends the child process into the scenario.
const char noGitScenario[] = "LARKSPUR_TEST_NO_GIT_SCENARIO";

// Runs in a child process whose search path holds no git: the path of git is cached for the
// whole run once found, so this can only be seen in a fresh process.
int runNoGitScenario(int argc, char* argv[])
{
    // The scenario needs its own application object, because main returns before creating one.
    QCoreApplication app(argc, argv);
    // Collects every log line so it can be printed back to the parent as a "log:" line.
    MessageCollector collector;
    QTextStream out(stdout);

    GitExecutor executor(EmptyEnvironment::instance(), {QStringLiteral("status")});
    // With no git on the search path, the parent expects start to report false.
    out << "start=" << (executor.start(QDir::tempPath()) ? "true" : "false") << '\n';

    Git git(EmptyEnvironment::instance(), QDir::tempPath().toUtf8());
    bool ok = true;
    // The parent expects ok false, an empty result and the error "failed to start git init".
    const QByteArray result = git.runOutSync("init", {QStringLiteral("init")}, false, &ok);
    out << "runOutSync=" << (ok ? "true" : "false") << " empty=" << (result.isEmpty() ? "true" : "false")
        << " error=" << git.errorOutput() << '\n';

    bool finished = false;
    bool finishedOk = true;
    QObject::connect(&git, &Git::finishedCommand, [&](bool ok) {
        finished = true;
        finishedOk = ok;
    });
    git.startCommand({QStringLiteral("fetch"), QStringLiteral("--all")});
    // This line is printed without any event loop turn, so the parent's expectation of
    // finished=true means the failure must be signalled before startCommand returns.
    out << "startCommand finished=" << (finished ? "true" : "false")
        << " ok=" << (finishedOk ? "true" : "false") << " error=" << git.errorOutput() << '\n';

    for (const QString& message : qAsConst(MessageCollector::messages))
        out << "log: " << message << '\n';
    // Always exits with 0; the parent reads the verdict from the printed lines.
    return 0;
}

} // namespace

class tst_GitExecutor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void environment_data();
    void environment();
    void readerGetsOutputAndExitCode();
    void longOutputArrivesWhole_data();
    void longOutputArrivesWhole();
    void crashIsReportedAsMinusOne();
    void waitForFinishedFailsOnNonZeroExit();
    void noGitOnSearchPath();

private:
    // A plain temporary directory, not a repository, which waitForFinishedFailsOnNonZeroExit
    // relies on.
    QTemporaryDir dir;
};

void tst_GitExecutor::initTestCase()
{
    QVERIFY(dir.isValid());
}

void tst_GitExecutor::environment_data()
{
    QTest::addColumn<QString>("inheritedLang");
    QTest::addColumn<QVariantMap>("extra");
    QTest::addColumn<QString>("expectedLang");
    QTest::addColumn<QString>("expectedMarker");

    // An inherited LANG is replaced by C unless the map sets LANG; a map entry overrides the same
    // variable from the process, while other process variables pass through unchanged.
    QTest::newRow("LANG forced to C") << "de_DE.UTF-8" << QVariantMap() << "C" << "";
    QTest::newRow("map sets LANG") << "de_DE.UTF-8" << QVariantMap{{"LANG", "fr_FR.UTF-8"}}
                                   << "fr_FR.UTF-8" << "";
    QTest::newRow("map overrides process") << "C" << QVariantMap{{"LARKSPUR_MARKER", "from map"}}
                                           << "C" << "from map";
}

void tst_GitExecutor::environment()
{
    QFETCH(QString, inheritedLang);
    QFETCH(QVariantMap, extra);
    QFETCH(QString, expectedLang);
    QFETCH(QString, expectedMarker);

    // The child inherits this process's environment, so setting variables here controls what git
    // starts from.
    qputenv("LANG", inheritedLang.toUtf8());
    qputenv("LARKSPUR_MARKER", "from process");
    QMap<QString, QString> map;
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        map.insert(it.key(), it.value().toString());
    const MapEnvironment environment(map);

    PlainGitReader reader;
    // The alias runs env, which prints the environment of the shell that git starts.
    GitExecutor executor(&environment,
                         {QStringLiteral("-c"), QStringLiteral("alias.showenv=!env"),
                          QStringLiteral("showenv")},
                         &reader);
    QVERIFY(executor.start(dir.path()));
    int exitCode = -1;
    // The blocking wait hands back the exit code through the pointer.
    QVERIFY(executor.waitForFinished(&exitCode));
    QCOMPARE(exitCode, 0);
    reader.readOutput();

    const QList<QByteArray> lines = reader.output.split('\n');
    QVERIFY(lines.contains("LANG=" + expectedLang.toUtf8()));
    QVERIFY(lines.contains("GIT_FLUSH=0")); // git buffers its output for our readers
    // An empty expected marker means the map leaves the variable alone, so the process value must
    // come through.
    if (!expectedMarker.isEmpty())
        QVERIFY(lines.contains("LARKSPUR_MARKER=" + expectedMarker.toUtf8()));
    else
        QVERIFY(lines.contains("LARKSPUR_MARKER=from process"));
    // Removes the marker so that later tests start without it.
    qunsetenv("LARKSPUR_MARKER");
}

void tst_GitExecutor::readerGetsOutputAndExitCode()
{
    PlainGitReader reader;
    // finished is overloaded, so qOverload picks the variant that carries the exit code.
    QSignalSpy finished(&reader, qOverload<int>(&PlainGitReader::finished));
    QSignalSpy chunks(&reader, &PlainGitReader::newAllOutput);
    GitExecutor executor(EmptyEnvironment::instance(),
                         {QStringLiteral("-c"), QStringLiteral("alias.both=!echo out; echo err >&2; exit 3"),
                          QStringLiteral("both")},
                         &reader);
    QVERIFY(executor.start(dir.path()));
    QVERIFY(finished.wait(30000));
    // git passes on the alias's exit code 3.
    QCOMPARE(finished.at(0).at(0).toInt(), 3);
    QCOMPARE(reader.output, QByteArray("out\n"));
    QCOMPARE(reader.error, QByteArray("err\n"));
    // Equal sizes plus both pieces present show that allOutput holds each stream exactly once with
    // nothing extra; their order is left open.
    QCOMPARE(reader.allOutput.size(), reader.output.size() + reader.error.size());
    QVERIFY(reader.allOutput.contains("out\n") && reader.allOutput.contains("err\n"));
    QVERIFY(!chunks.isEmpty());
    QByteArray joined;
    for (const QList<QVariant>& chunk : qAsConst(chunks))
        joined += chunk.at(0).toByteArray();
    // Joining every newAllOutput chunk must rebuild allOutput, so each byte is reported exactly
    // once across the emissions.
    QCOMPARE(joined, reader.allOutput);
}

// A long output is read in pauses, not at each block git writes; none of it may get lost, and the
// end comes after all of it, through the event loop and when waited for.
void tst_GitExecutor::longOutputArrivesWhole_data()
{
    QTest::addColumn<bool>("wait");
    QTest::newRow("event loop") << false;
    QTest::newRow("waitForFinished") << true;
}

void tst_GitExecutor::longOutputArrivesWhole()
{
    QFETCH(bool, wait);
    QByteArray expected;
    // The same 300000 lines seq prints, 1,988,895 bytes in all.
    for (int i = 1; i <= 300000; ++i)
        expected += QByteArray::number(i) + '\n';

    PlainGitReader reader;
    QSignalSpy finished(&reader, qOverload<int>(&PlainGitReader::finished));
    QByteArray seenAtEnd;
    // Captures the output at the moment the end is signalled, proving that everything arrived
    // before the signal and not just eventually.
    connect(&reader, qOverload<int>(&PlainGitReader::finished), &reader,
            [&] { seenAtEnd = reader.output; });
    GitExecutor executor(EmptyEnvironment::instance(),
                         {QStringLiteral("-c"), QStringLiteral("alias.count=!seq 1 300000; echo done >&2"),
                          QStringLiteral("count")},
                         &reader);
    QVERIFY(executor.start(dir.path()));
    // Either path must end with exactly one finished signal.
    if (wait)
        QVERIFY(executor.waitForFinished());
    else
        QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 1);
    // Sizes are compared first so that a short read fails with readable numbers before the full
    // byte comparison.
    QCOMPARE(seenAtEnd.size(), expected.size());
    QVERIFY(seenAtEnd == expected);
    // The standard error line is written after all of seq's output, so it arriving checks that the
    // second stream is complete too.
    QCOMPARE(reader.error, QByteArray("done\n"));
}

void tst_GitExecutor::crashIsReportedAsMinusOne()
{
    // The collector must be in place before the crash; the static list is cleared of messages from
    // earlier tests.
    MessageCollector collector;
    MessageCollector::messages.clear();
    PlainGitReader reader;
    QSignalSpy finished(&reader, qOverload<int>(&PlainGitReader::finished));
    // The alias's shell kills its parent, the git process itself.
    GitExecutor executor(EmptyEnvironment::instance(),
                         {QStringLiteral("-c"), QStringLiteral("alias.crash=!kill -KILL $PPID"),
                          QStringLiteral("crash")},
                         &reader);
    QVERIFY(executor.start(dir.path()));
    QVERIFY(finished.wait(30000));
    // A crash is reported as exit code -1 instead of any real code.
    QCOMPARE(finished.at(0).at(0).toInt(), -1);
    // The logged text carries the numeric QProcess error, here Crashed.
    QVERIFY(MessageCollector::messages.contains(
        QStringLiteral("GitExecutor::errorOccurred(%1)").arg(int(QProcess::Crashed))));
}

void tst_GitExecutor::waitForFinishedFailsOnNonZeroExit()
{
    GitExecutor executor(EmptyEnvironment::instance(), {QStringLiteral("rev-parse"), QStringLiteral("HEAD")});
    QVERIFY(executor.start(dir.path())); // not a repository: git exits with 128
    int exitCode = 0;
    // The blocking wait returns false on a non-zero exit, yet still fills in the exit code.
    QVERIFY(!executor.waitForFinished(&exitCode));
    QCOMPARE(exitCode, 128);
}

void tst_GitExecutor::noGitOnSearchPath()
{
    QTemporaryDir emptyBin;
    // A copy of the system environment whose PATH is an empty directory, so no git can be found.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), emptyBin.path());
    env.insert(QString::fromLatin1(noGitScenario), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(env);
    // Relaunches this test binary with no arguments; the marker variable diverts it into the
    // scenario.
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    const QString out = QString::fromUtf8(child.readAllStandardOutput());

    // On failure, QVERIFY2 prints the child's whole output.
    QVERIFY2(out.contains(QLatin1String("start=false\n")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("runOutSync=false empty=true error=failed to start git init\n")),
             qPrintable(out));
    QVERIFY2(out.contains(QLatin1String(
                 "startCommand finished=true ok=false error=failed to start git fetch --all\n")),
             qPrintable(out));
    // Each of the three failure paths must also leave its own log line.
    QVERIFY2(out.contains(QLatin1String("log: Error: GitExecutor::start() failed, git exe not found!\n")),
             qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("log: Git::init(): failed to start 'git init'\n")), qPrintable(out));
    QVERIFY2(out.contains(QLatin1String("log: Git::startCommand(): failed to start 'fetch --all'\n")),
             qPrintable(out));
}

int main(int argc, char* argv[])
{
    // Checked before any application object exists, because the scenario creates its own.
    if (qEnvironmentVariableIsSet(noGitScenario))
        return runNoGitScenario(argc, argv);
    QCoreApplication app(argc, argv);
    tst_GitExecutor test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_gitexecutor.moc"
