/*
 * Exercises the Git wrapper's synchronous runs, asynchronous command start, command-line parsing
 * and operation names against data tables. Most cases make git run a shell snippet through a
 * throwaway alias, so output, standard input, exit codes and signals come on demand without
 * needing a repository. Each test builds a fresh Git on EmptyEnvironment, rooted at the shared
 * temporary directory, so only files on disk can carry over between rows. Expected log lines are
 * declared with QTest::ignoreMessage before the call that logs them, because QTest fails a test
 * when a declared message never arrives.
 */
#include "git.h"
#include "gitenvironment.h"
#include "testsandbox.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Lets QList<Git::CommandPart> serve as a QTest column type for addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<Git::CommandPart>)

namespace {
// A git alias that runs a shell snippet: lets a test make git print, read or fail at will.
QStringList shellAlias(const QString& script)
{
    // With "git -c alias.t=!<script> t" git hands the script to a shell; for example the script
    // "cat" gives the arguments -c, alias.t=!cat, t.
    return {QStringLiteral("-c"), QStringLiteral("alias.t=!") + script, QStringLiteral("t")};
}

// Builds one expected word; singleQuoted defaults to false, so rows only spell it out for words
// that were wrapped in single quotes.
Git::CommandPart part(const QString& text, bool singleQuoted = false)
{
    Git::CommandPart p;
    p.text = text;
    p.singleQuoted = singleQuoted;
    return p;
}
} // namespace

class tst_GitCommand : public QObject
{
    Q_OBJECT
private slots:
    // Every Git runs inside this directory, so stop at once if it could not be created.
    void initTestCase() { QVERIFY(dir.isValid()); }
    void runOutSyncOutput_data();
    void runOutSyncOutput();
    void runOutSyncFailureKeepsStandardError();
    void runOutSyncEcho();
    void startCommand_data();
    void startCommand();
    void parseCommand_data();
    void parseCommand();
    void operations();

private:
    QTemporaryDir dir;
};

void tst_GitCommand::runOutSyncOutput_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // These rows pin the trimming rule: at most one trailing line end comes off, with CR LF
    // counting as one, so "abc\n\n" keeps one LF and "abc\n\r" loses only the CR.
    QTest::newRow("CR LF trimmed") << "printf 'abc\\r\\n'" << QByteArray() << QByteArray("abc");
    QTest::newRow("two LF lose one") << "printf 'abc\\n\\n'" << QByteArray() << QByteArray("abc\n");
    QTest::newRow("lone CR trimmed") << "printf 'abc\\r'" << QByteArray() << QByteArray("abc");
    QTest::newRow("nothing to trim") << "printf 'a b'" << QByteArray() << QByteArray("a b");
    QTest::newRow("LF CR keeps LF") << "printf 'abc\\n\\r'" << QByteArray() << QByteArray("abc\n");
    // Standard input reaches the snippet unchanged; only the final LF of what cat echoes back is
    // trimmed.
    QTest::newRow("input on stdin") << "cat" << QByteArray("line one\nline two\n")
                                    << QByteArray("line one\nline two");
    // The explicit length of 3 keeps the NUL inside the array; the last byte, 0xff, is no line
    // end, so nothing is trimmed.
    QTest::newRow("binary input") << "cat" << QByteArray("\x01\x00\xff", 3) << QByteArray("\x01\x00\xff", 3);
}

void tst_GitCommand::runOutSyncOutput()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);

    Git git(EmptyEnvironment::instance(), dir.path().toUtf8());
    bool ok = false;
    // The false argument turns echoing off; ok receives whether git succeeded.
    const QByteArray result = git.runOutSync("test", shellAlias(script), false, &ok, input);
    QVERIFY(ok);
    QCOMPARE(result, expected);
    // A successful run leaves no error output behind.
    QVERIFY(git.errorOutput().isEmpty());
}

void tst_GitCommand::runOutSyncFailureKeepsStandardError()
{
    Git git(EmptyEnvironment::instance(), dir.path().toUtf8());
    bool ok = true;
    // The failing run logs its name and its standard error at info level; the text must match
    // exactly, or QTest reports a missing message.
    QTest::ignoreMessage(QtInfoMsg, "Git::failing(), error: went wrong\n");
    const QByteArray result =
        git.runOutSync("failing", shellAlias(QStringLiteral("echo partial; echo went wrong >&2; exit 2")),
                       false, &ok);
    QVERIFY(!ok);
    QVERIFY(result.isEmpty()); // never partial output on failure
    // The error output holds the raw standard error, trailing line end included and not trimmed,
    // while the "partial" line on standard output is dropped.
    QCOMPARE(git.errorOutput(), QByteArray("went wrong\n"));

    // The next successful run starts from an empty error.
    git.runOutSync("test", shellAlias(QStringLiteral("true")), false, &ok);
    // The same Git object is reused so the reset of its error output can be seen.
    QVERIFY(ok);
    QVERIFY(git.errorOutput().isEmpty());
}

void tst_GitCommand::runOutSyncEcho()
{
    Git git(EmptyEnvironment::instance(), dir.path().toUtf8());
    QSignalSpy output(&git, &Git::output);
    const QStringList arguments = shellAlias(QStringLiteral("echo hello"));
    // With echo off, the output signal must not fire at all.
    git.runOutSync("quiet", arguments, false);
    QCOMPARE(output.count(), 0);

    git.runOutSync("loud", arguments, true);
    // With echo on, the first emission is the command line and later ones carry the snippet's
    // output; the test requires only at least two emissions.
    QVERIFY(output.count() >= 2);
    QCOMPARE(output.at(0).at(0).toString(), QStringLiteral("git ") + arguments.join(' ') + '\n');
    // allOutput keeps the echoed command line and the output "hello\n" with its line end intact.
    QCOMPARE(git.allOutput(), (QStringLiteral("git ") + arguments.join(' ') + "\nhello\n").toUtf8());
}

void tst_GitCommand::startCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("expectedOk");
    QTest::addColumn<QByteArray>("expectedError");
    QTest::addColumn<QByteArray>("expectedOutput");

    // "init -q repo" prints nothing, so allOutput holds only the echoed command line.
    QTest::newRow("success") << QStringList{"init", "-q", "repo"} << true << QByteArray()
                             << QByteArray("git init -q repo\n");
    const QStringList failing = shellAlias("echo oops >&2; exit 1");
    // On a non-zero exit the error output becomes a "Failed to run '...'" message, while the
    // snippet's "oops" shows up in allOutput after the command line.
    QTest::newRow("non-zero exit") << failing << false
                                   << ("Failed to run '" + failing.join(' ') + "'").toUtf8()
                                   << ("git " + failing.join(' ') + "\noops\n").toUtf8();
    const QStringList crashing = shellAlias("kill -KILL $PPID");
    // $PPID is the git process that started the shell, so git itself dies by SIGKILL and a line
    // naming the signal ends allOutput.
    QTest::newRow("killed by a signal") << crashing << false
                                        << ("Failed to run '" + crashing.join(' ') + "'").toUtf8()
                                        << ("git " + crashing.join(' ')
                                            + "\ngit was ended by the signal SIGKILL (Killed).\n").toUtf8();
}

void tst_GitCommand::startCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, expectedOk);
    QFETCH(QByteArray, expectedError);
    QFETCH(QByteArray, expectedOutput);

    Git git(EmptyEnvironment::instance(), dir.path().toUtf8());
    QSignalSpy finished(&git, &Git::finishedCommand);
    // Failing rows log from onFinishedCommand; only the prefix is matched, because the rest of the
    // message varies.
    if (!expectedOk)
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Git::onFinishedCommand\\("));
    // Only the killing row also logs a critical error from the executor.
    if (arguments.contains(QStringLiteral("alias.t=!kill -KILL $PPID")))
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^GitExecutor::errorOccurred\\("));
    git.startCommand(arguments);
    // The finished signal arrives through the event loop; allow up to 30 seconds.
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toBool(), expectedOk);
    QCOMPARE(git.errorOutput(), expectedError);
    QCOMPARE(git.allOutput(), expectedOutput);
    QTest::qWait(10); // one event-loop turn: the signal must not come twice
    QCOMPARE(finished.count(), 1);
}

void tst_GitCommand::parseCommand_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<QList<Git::CommandPart>>("expected");

    using L = QList<Git::CommandPart>;
    // Each space closes the current word even when it is empty, so "a  b" has an empty middle
    // word, yet an empty last word is dropped, as the "a b " and "a \"\"" rows show.
    QTest::newRow("two spaces give an empty word") << "a  b" << true << L{part("a"), part(""), part("b")};
    QTest::newRow("double quotes keep the space") << "meld \"my file\"" << true
                                                  << L{part("meld"), part("my file")};
    QTest::newRow("single quotes mark the word") << "x 'my file'" << true
                                                 << L{part("x"), part("my file", true)};
    // Outside quotes a backslash takes the next character literally, so the escaped space stays
    // inside the word.
    QTest::newRow("backslash joins at a space") << "a\\ b c" << true << L{part("a b"), part("c")};
    QTest::newRow("trailing space adds no word") << "a b " << true << L{part("a"), part("b")};
    QTest::newRow("double quote inside single") << "'say \"hi\"'" << true << L{part("say \"hi\"", true)};
    QTest::newRow("single quote inside double") << "\"it's\"" << true << L{part("it's")};
    QTest::newRow("escaped quote and backslash") << "\\\"a\\\\" << true << L{part("\"a\\")};
    QTest::newRow("backslash is plain inside single quotes") << "sh -c 'printf \"a\\n\"'" << true
                                                             << L{part("sh"), part("-c"), part("printf \"a\\n\"", true)};
    // Inside double quotes \$ loses its backslash, while \n keeps both characters, giving a\n$b.
    QTest::newRow("backslash before a letter stays inside double quotes") << "\"a\\n\\$b\"" << true
                                                                          << L{part("a\\n$b")};
    // An unclosed quote makes the result false, yet the words read so far are still returned, the
    // last one marked as single quoted when that was the unclosed quote.
    QTest::newRow("unclosed double quote") << "a \"b c" << false << L{part("a"), part("b c")};
    QTest::newRow("unclosed single quote") << "a 'b" << false << L{part("a"), part("b", true)};
    QTest::newRow("dangling backslash") << "a\\" << false << L{part("a")};
    // An empty line counts as complete and yields no words.
    QTest::newRow("empty line") << "" << true << L{};
    QTest::newRow("quoted empty word is dropped at the end") << "a \"\"" << true << L{part("a")};
    QTest::newRow("non-ASCII") << "öffne 'Ärger datei'" << true
                               << L{part("öffne"), part("Ärger datei", true)};
}

void tst_GitCommand::parseCommand()
{
    QFETCH(QString, line);
    QFETCH(bool, complete);
    QFETCH(QList<Git::CommandPart>, expected);

    QList<Git::CommandPart> parts;
    // The return value tells whether the line ended outside any quote and escape; the words are
    // then checked one by one.
    QCOMPARE(Git::parseCommand(line, &parts), complete);
    QCOMPARE(parts.size(), expected.size());
    for (int i = 0; i < parts.size(); ++i) {
        QCOMPARE(parts.at(i).text, expected.at(i).text);
        QCOMPARE(parts.at(i).singleQuoted, expected.at(i).singleQuoted);
    }
}

void tst_GitCommand::operations()
{
    // Walks the enum by integer value from OperationNone to OperationRevert, so every value in
    // that range is covered.
    for (int value = Git::OperationNone; value <= Git::OperationRevert; ++value) {
        const auto op = Git::GitOperation(value);
        // Only the integer values 1 and 3 are expected to count as safe for committing on a
        // detached head.
        QCOMPARE(Git::isDetachedHeadCommitSafeOperation(op), value == 1 || value == 3);
        const QString sentence =
            QStringLiteral("You are currently %1, are you sure?").arg(Git::operationName(op));
        // Every name must be non-empty, and slotting it into the sentence must leave no %1 behind.
        QVERIFY(!Git::operationName(op).isEmpty());
        QVERIFY(!sentence.contains(QLatin1String("%1")));
    }
    // Spot checks of the exact wording for three operations.
    QCOMPARE(Git::operationName(Git::OperationMerge), QStringLiteral("merging"));
    QCOMPARE(Git::operationName(Git::OperationApplyMailboxOrRebase),
             QStringLiteral("applying a mailbox or rebasing"));
    QCOMPARE(Git::operationName(Git::OperationCherryPick), QStringLiteral("cherry picking"));
}

// A core application without widgets gives QSignalSpy and the waits their event loop.
QTEST_GUILESS_MAIN(tst_GitCommand)
#include "tst_gitcommand.moc"
