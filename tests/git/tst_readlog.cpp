/*
 * Tests the git log reader. It checks the arguments it builds for git log, the parsing of "name
 * <mail> seconds offset" values into local dates, and the parsing of raw commit records. Records
 * come from a real git process in a temporary repository or are fed through ChunkedExecutor in
 * pieces of every size. collect turns each run into a Parsed value with one text per commit, so
 * runs with different chunk sizes compare as text lists and the count of finished signals can be
 * checked. LogCapture swaps the Qt message handler to see what the reader logs, and the TZ test
 * restores the variable afterwards.
 */
#include "chunkedexecutor.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "gitrepofixture.h"
#include "readlog.h"
#include "testsandbox.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

// Builds a QByteArray from a string literal and keeps embedded NULs, since N counts the
// terminating NUL and N - 1 bytes are taken. For example, "HEAD\0junk" has N = 10 and gives 9
// bytes, where the const char* constructor would stop after 4.
template<int N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// Every field of a commit in one text, so that a failing comparison shows what differs.
QByteArray describe(const Commit& commit)
{
    // Dates are reduced to seconds since the epoch, so two descriptions match whenever the
    // instants match, whatever the time spec. Parents are joined by one blank.
    return "id " + commit.id + "\nparents " + commit.parents.join(' ') + "\nauthor " + commit.author
           + " @" + QByteArray::number(commit.authorDate.toSecsSinceEpoch()) + "\ncommitter "
           + commit.committer + " @" + QByteArray::number(commit.committerDate.toSecsSinceEpoch())
           + "\ngpgsig [" + commit.gpgsig + "]\nmessage [" + commit.message + "]\n";
}

// The result of one parse: the commits in reader order, their descriptions at the same indexes,
// the reader's error text, and how often finished was emitted.
struct Parsed
{
    QList<Commit> commits;
    QList<QByteArray> described;
    QByteArray errors;
    int finishedSignals = 0;
};

// Asks for indexes 0 to count() - 1. If commit() refuses an index, the commits so far are returned
// with empty errors. The error text is read only after all commits were taken.
Parsed collect(ReadLog& reader)
{
    Parsed parsed;
    for (int i = 0; i < reader.count(); ++i) {
        Commit commit;
        if (!reader.commit(i, &commit))
            return parsed;
        parsed.commits << commit;
        parsed.described << describe(commit);
    }
    parsed.errors = reader.errorOutput();
    return parsed;
}

// The spy exists before feed, so a finished signal emitted while feeding is counted. Results are
// read as soon as feed returns, without running an event loop.
Parsed parseInChunks(const QByteArray& output, int chunkSize)
{
    ReadLog reader;
    QSignalSpy finished(&reader, qOverload<>(&ReadLog::finished));
    ChunkedExecutor(output, chunkSize).feed(&reader);
    Parsed parsed = collect(reader);
    parsed.finishedSignals = finished.count();
    return parsed;
}

// Forty characters, the length git prints for a commit id.
const QByteArray id1 = QByteArray(40, 'a');
const QByteArray id2 = QByteArray(40, 'b');

// Collects what the reader logs while it lives.
class LogCapture
{
public:
    // Installs the capturing handler and keeps the one it replaces, which the destructor puts
    // back. Nesting instances therefore restores handlers in reverse order.
    LogCapture() { previous = qInstallMessageHandler(&LogCapture::handle); }
    ~LogCapture() { qInstallMessageHandler(previous); }
    // Static because the handler is a plain function with no object. It survives between tests, so
    // each test clears it after creating its capture.
    static QStringList messages;

private:
    // Type and context are ignored; only the message text is kept.
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) { messages << text; }
    QtMessageHandler previous;
};
QStringList LogCapture::messages;

// One raw record with a fixed tree, author and committer. The headers go between tree and author,
// and the message follows the empty line that ends the headers. The caller indents message lines
// by four blanks as git does in raw output, and the record has no trailing NUL.
QByteArray record(const QByteArray& id, const QByteArray& headers, const QByteArray& message)
{
    return "commit " + id + "\ntree " + QByteArray(40, 'f') + "\n" + headers
           + "author A <a@x> 1700000000 +0000\ncommitter C <c@x> 1700000001 +0000\n\n" + message;
}

} // namespace

class tst_ReadLog : public QObject
{
    Q_OBJECT
private slots:
    void arguments_data();
    void arguments();
    void nameDate_data();
    void nameDate();
    void localDatesAroundOffsetChanges_data();
    void localDatesAroundOffsetChanges();
    void realHistory();
    void mergedTag();
    void headerContinuations_data();
    void headerContinuations();
    void badOutput_data();
    void badOutput();
    void indexOutOfRange();
};

void tst_ReadLog::arguments_data()
{
    QTest::addColumn<QList<QByteArray>>("extra");
    QTest::addColumn<int>("maxCount");
    QTest::addColumn<int>("skip");
    QTest::addColumn<QStringList>("expected");
    // Every expectation starts with these options and ends with "--". Negative counts are left
    // out, zero counts are passed, and extra arguments come after the count options, each cut at
    // its first NUL.
    const QStringList base{"log", "--pretty=raw", "-z", "--no-color"};
    QTest::newRow("negative counts left out")
        << QList<QByteArray>() << -1 << -5 << base + QStringList{"--"};
    QTest::newRow("zero is passed") << QList<QByteArray>() << 0 << 0
                                    << base + QStringList{"--max-count=0", "--skip=0", "--"};
    // bytes keeps the NUL, so the reader itself must cut "HEAD\0junk" to "HEAD".
    QTest::newRow("range, cut at NUL")
        << QList<QByteArray>{"main..origin/main", bytes("HEAD\0junk")} << 100 << -1
        << base + QStringList{"--max-count=100", "main..origin/main", "HEAD", "--"};
}

void tst_ReadLog::arguments()
{
    QFETCH(QList<QByteArray>, extra);
    QFETCH(int, maxCount);
    QFETCH(int, skip);
    QFETCH(QStringList, expected);
    QCOMPARE(ReadLog::doReadLogArgs(extra, maxCount, skip), expected);
}

void tst_ReadLog::nameDate_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<qint64>("seconds");
    // The seconds are taken as the instant unchanged: +0200 does not shift 1700000000. The name is
    // everything before the seconds, mail included.
    QTest::newRow("offset is not applied")
        << QByteArray("Jane Doe <jane@example.org> 1700000000 +0200") << true
        << QByteArray("Jane Doe <jane@example.org>") << qint64(1700000000);
    // A value beyond the signed 32-bit range must not wrap.
    QTest::newRow("after 2038") << QByteArray("X <x> 4102444800 -0500") << true << QByteArray("X <x>")
                                << qint64(4102444800);
    QTest::newRow("no offset") << QByteArray("X <x> 1700000000") << false << QByteArray() << qint64(0);
    QTest::newRow("seconds not a number")
        << QByteArray("X <x> soon +0000") << false << QByteArray() << qint64(0);
    QTest::newRow("nothing") << QByteArray() << false << QByteArray() << qint64(0);
}

void tst_ReadLog::nameDate()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, ok);
    QFETCH(QByteArray, name);
    QFETCH(qint64, seconds);
    QByteArray parsedName;
    QDateTime date;
    QCOMPARE(ReadLog::parseNameDate(value, &parsedName, &date), ok);
    // Name and date are checked only when parsing succeeds; nothing is expected of them on
    // failure.
    if (!ok)
        return;
    QCOMPARE(parsedName, name);
    QCOMPARE(date.toSecsSinceEpoch(), seconds);
    // The parsed date carries the local time spec, not an offset taken from the value.
    QCOMPARE(date.timeSpec(), Qt::LocalTime);
}

// Dates in local time are what QDateTime makes of the instant, also where the clocks change and
// an hour of local time occurs twice, and where Qt does not follow the C library.
void tst_ReadLog::localDatesAroundOffsetChanges_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("change"); // an instant at which the zone's offset changes

    QTest::newRow("Berlin, clocks back") << QByteArray(":Europe/Berlin") << qint64(1698541200);
    QTest::newRow("Berlin, clocks forward") << QByteArray(":Europe/Berlin") << qint64(1711846800);
    QTest::newRow("New York, clocks back") << QByteArray(":America/New_York") << qint64(1699164000);
    QTest::newRow("Lord Howe, half an hour back") << QByteArray(":Australia/Lord_Howe") << qint64(1712415600);
    QTest::newRow("Kwajalein, a day back in 1969") << QByteArray(":Pacific/Kwajalein") << qint64(-7988400);
    QTest::newRow("Berlin, start of 1970") << QByteArray(":Europe/Berlin") << qint64(0);
    QTest::newRow("Berlin, 2038") << QByteArray(":Europe/Berlin") << qint64(0x7fffffff);
    QTest::newRow("Berlin, 2100") << QByteArray(":Europe/Berlin") << qint64(4102444800);
}

void tst_ReadLog::localDatesAroundOffsetChanges()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, change);
    // The old TZ is kept as a QByteArray. isNull tells "unset" from "set to empty", so it can be
    // restored exactly.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", zone);
    ::tzset();
    // Thirty hours each side of the change in steps of 300 seconds: 2 * 108000 / 300 + 1 = 721
    // instants, which cover the repeated or skipped hour.
    for (qint64 seconds = change - 30 * 3600; seconds <= change + 30 * 3600; seconds += 300) {
        QByteArray name;
        QDateTime date;
        // The offset is +0000, so only TZ decides the local representation.
        QVERIFY(ReadLog::parseNameDate("A <a> " + QByteArray::number(seconds) + " +0000", &name, &date));
        const QDateTime expected = QDateTime::fromSecsSinceEpoch(seconds);
        QCOMPARE(date.toSecsSinceEpoch(), expected.toSecsSinceEpoch());
        QCOMPARE(date.timeSpec(), Qt::LocalTime);
        // Instants in a repeated hour share the same wall time, so the ISO text and the offset are
        // compared as well as the seconds.
        QCOMPARE(date.toString(Qt::ISODate), expected.toString(Qt::ISODate));
        QCOMPARE(date.offsetFromUtc(), expected.offsetFromUtc());
    }
    if (previous.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    ::tzset();
}

// Builds root, a commit with an indented body, three branches from it, a --no-ff merge of one and
// an octopus merge of two and three. A hand-made signed commit goes on top of main, which makes 8
// commits.
void tst_ReadLog::realHistory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString repo = dir.path();
    using TestSandbox::run;
    using TestSandbox::writeFile;

    run(repo, {"init", "-q"});
    writeFile(repo + "/f", "1\n");
    run(repo, {"add", "f"});
    run(repo, {"commit", "-q", "-m", "root"});
    const QByteArray root = run(repo, {"rev-parse", "HEAD"}).trimmed();

    writeFile(repo + "/f", "2\n");
    // The message comes from standard input through -F -, which keeps its indented lines.
    run(repo, {"commit", "-q", "-a", "-F", "-"},
        "subject line\n\nfirst body line\n    indented by four\n\tindented by a tab\n\nlast\n");
    const QByteArray withBody = run(repo, {"rev-parse", "HEAD"}).trimmed();

    QByteArrayList tips;
    for (const char* branch : {"one", "two", "three"}) {
        run(repo, {"checkout", "-q", "-b", branch, QString::fromUtf8(withBody)});
        writeFile(repo + '/' + branch, "x\n");
        run(repo, {"add", branch});
        run(repo, {"commit", "-q", "-m", branch});
        tips << run(repo, {"rev-parse", "HEAD"}).trimmed();
    }
    run(repo, {"checkout", "-q", "main"});
    run(repo, {"merge", "-q", "--no-ff", "-m", "merge one", "one"});
    const QByteArray merge = run(repo, {"rev-parse", "HEAD"}).trimmed();
    // Merging two branches at once makes a commit with three parents.
    run(repo, {"merge", "-q", "-m", "octopus", "two", "three"});
    const QByteArray octopus = run(repo, {"rev-parse", "HEAD"}).trimmed();

    // A signed commit, written by hand: no key is needed to store one.
    const QByteArray tree = run(repo, {"rev-parse", "HEAD^{tree}"}).trimmed();
    // Continuation lines of gpgsig begin with one blank, and " \n" is an empty signature line.
    // Author and committer carry different offsets, so each date is checked independently.
    const QByteArray raw = "tree " + tree + "\nparent " + octopus
                           + "\nauthor Ann Author <ann@example.org> 1700000000 +0200\n"
                             "committer Cy Committer <cy@example.org> 1700003600 -0130\n"
                             "gpgsig -----BEGIN PGP SIGNATURE-----\n \n iQEzBAABCAAdFiEE\n =Ab12\n"
                             " -----END PGP SIGNATURE-----\n\nsigned subject\n\n    indented\n";
    const QByteArray signedId =
        run(repo, {"hash-object", "-t", "commit", "-w", "--stdin"}, raw).trimmed();
    // main now points at the signed commit, so the log starts there.
    run(repo, {"update-ref", "refs/heads/main", QString::fromUtf8(signedId)});

    ReadLog reader;
    QSignalSpy finished(&reader, qOverload<>(&ReadLog::finished));
    GitExecutor executor(EmptyEnvironment::instance(), ReadLog::doReadLogArgs({}), &reader);
    QVERIFY(executor.start(repo));
    // Waits in the event loop for up to 30 seconds for the process to end.
    QVERIFY(finished.wait(30000));
    const Parsed parsed = collect(reader);
    QVERIFY(parsed.errors.isEmpty());
    QCOMPARE(parsed.commits.size(), 8);

    const Commit& signedCommit = parsed.commits.at(0);
    QCOMPARE(signedCommit.id, signedId);
    QCOMPARE(signedCommit.parents, QList<QByteArray>{octopus});
    QCOMPARE(signedCommit.author, QByteArray("Ann Author <ann@example.org>"));
    // Equal as instants to fromSecsSinceEpoch, since the +0200 offset is not applied.
    QCOMPARE(signedCommit.authorDate, QDateTime::fromSecsSinceEpoch(1700000000));
    QCOMPARE(signedCommit.committer, QByteArray("Cy Committer <cy@example.org>"));
    QCOMPARE(signedCommit.committerDate.toSecsSinceEpoch(), qint64(1700003600));
    // The blank that starts each continuation line is removed, and every line keeps its line feed,
    // the empty one included.
    QCOMPARE(signedCommit.gpgsig, QByteArray("-----BEGIN PGP SIGNATURE-----\n\niQEzBAABCAAdFiEE\n"
                                             "=Ab12\n-----END PGP SIGNATURE-----\n"));
    // git's four-blank indent is removed from each line; the line's own four blanks stay.
    QCOMPARE(signedCommit.message, QByteArray("signed subject\n\n    indented\n"));

    QCOMPARE(parsed.commits.at(1).id, octopus);
    QCOMPARE(parsed.commits.at(1).parents, (QList<QByteArray>{merge, tips.at(1), tips.at(2)}));
    QVERIFY(parsed.commits.at(1).gpgsig.isEmpty());
    QCOMPARE(parsed.commits.at(2).id, merge);
    QCOMPARE(parsed.commits.at(2).parents, (QList<QByteArray>{withBody, tips.at(0)}));
    // The merge was made by git with the identity the sandbox commits under.
    QCOMPARE(parsed.commits.at(2).author, QByteArray("Test User <test@example.org>"));

    // The remaining commits share one date, so their order is git's choice.
    QMap<QByteArray, Commit> byId;
    for (const Commit& commit : parsed.commits)
        byId.insert(commit.id, commit);
    const Commit bodyCommit = byId.value(withBody);
    QCOMPARE(bodyCommit.parents, QList<QByteArray>{root});
    QCOMPARE(bodyCommit.message, QByteArray("subject line\n\nfirst body line\n    indented by four\n"
                                            "\tindented by a tab\n\nlast\n"));
    QVERIFY(byId.contains(root));
    QVERIFY(byId.value(root).parents.isEmpty());
    QCOMPARE(byId.value(root).message, QByteArray("root\n"));

    // The same output cut at every position.
    const QByteArray output = run(repo, ReadLog::doReadLogArgs({}));
    for (int chunkSize = 1; chunkSize <= output.size(); ++chunkSize) {
        const Parsed chunked = parseInChunks(output, chunkSize);
        QCOMPARE(chunked.described, parsed.described);
        QCOMPARE(chunked.finishedSignals, 1);
    }

    // The window of a page of the history.
    const Parsed page = parseInChunks(run(repo, ReadLog::doReadLogArgs({}, 2, 1)), 4096);
    QCOMPARE(page.described, parsed.described.mid(1, 2));
}

// A merge of a signed tag carries the tag in a "mergetag" header, whose continuation lines hold
// the tag's text: lines of an indented tag message begin with more blanks than one.
void tst_ReadLog::mergedTag()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString repo = dir.path();
    using TestSandbox::run;
    using TestSandbox::writeFile;

    run(repo, {"init", "-q"});
    writeFile(repo + "/f", "1\n");
    run(repo, {"add", "f"});
    run(repo, {"commit", "-q", "-m", "root"});
    run(repo, {"checkout", "-q", "-b", "side"});
    writeFile(repo + "/g", "2\n");
    run(repo, {"add", "g"});
    run(repo, {"commit", "-q", "-m", "side"});
    run(repo, {"tag", "-a", "-F", "-", "v1"},
        "Release v1\n\n    four blanks\n  two blanks\n\tone tab\n\nend\n");
    run(repo, {"checkout", "-q", "main"});
    writeFile(repo + "/h", "3\n");
    run(repo, {"add", "h"});
    run(repo, {"commit", "-q", "-m", "main"});
    run(repo, {"merge", "-q", "--no-ff", "--no-edit", "v1"});

    // The merge as git writes it for a signed tag: the tag object, each line behind a blank,
    // between the committer and the message. No key is needed to store one.
    const QByteArray merge = run(repo, {"cat-file", "commit", "HEAD"});
    // The first empty line ends the headers. The message starts two bytes later, and headersEnd +
    // 1 keeps the last header's line feed.
    const int headersEnd = merge.indexOf("\n\n");
    QVERIFY(headersEnd > 0);
    const QByteArray message = merge.mid(headersEnd + 2);
    // Merging an annotated tag puts its message in the merge message, so the line with four blanks
    // appears there too.
    QVERIFY(message.contains("\n    four blanks\n"));
    QByteArray tag = run(repo, {"cat-file", "tag", "v1"});
    QVERIFY(tag.endsWith("\nend\n"));
    // The final line feed is dropped first, so the replacement does not leave a blank-only line at
    // the end. One line feed is added back after.
    tag.chop(1);
    const QByteArray mergetag = "mergetag " + tag.replace('\n', "\n ") + '\n';
    // Each tag line gains one blank, so four blanks become five inside the header.
    QVERIFY(mergetag.contains("\n     four blanks\n"));
    const QByteArray withTag = merge.left(headersEnd + 1) + mergetag + '\n' + message;
    const QByteArray mergeId =
        run(repo, {"hash-object", "-t", "commit", "-w", "--stdin"}, withTag).trimmed();
    run(repo, {"update-ref", "refs/heads/main", QString::fromUtf8(mergeId)});
    // git itself prints the hand-written header, so the reader sees it in real output.
    QVERIFY(run(repo, {"log", "--pretty=raw", "-1"}).contains("\nmergetag object "));

    // The capture must exist before the reader parses, and messages is cleared because it is
    // shared across tests.
    LogCapture log;
    LogCapture::messages.clear();
    ReadLog reader;
    QSignalSpy finished(&reader, qOverload<>(&ReadLog::finished));
    GitExecutor executor(EmptyEnvironment::instance(), ReadLog::doReadLogArgs({}, 1), &reader);
    QVERIFY(executor.start(repo));
    QVERIFY(finished.wait(30000));
    const Parsed parsed = collect(reader);
    QVERIFY(parsed.errors.isEmpty());
    QCOMPARE(parsed.commits.size(), 1);
    const Commit& commit = parsed.commits.at(0);
    QCOMPARE(commit.id, mergeId);
    QCOMPARE(commit.parents.size(), 2);
    // The second parent is the commit the tag points at, not the tag object.
    QCOMPARE(commit.parents.at(1), RepoFixture::revParse(repo, "v1^{commit}"));
    QCOMPARE(commit.message, message);
    QVERIFY(commit.gpgsig.isEmpty());
    // No message naming ReadLog::parseCommit is logged, so the mergetag header is taken without
    // complaint.
    QCOMPARE(LogCapture::messages.filter("ReadLog::parseCommit"), QStringList());

    const QByteArray output = run(repo, ReadLog::doReadLogArgs({}, 1));
    for (int chunkSize = 1; chunkSize <= output.size(); ++chunkSize)
        QCOMPARE(parseInChunks(output, chunkSize).described, parsed.described);
}

// Up to the empty line that ends the headers, a line beginning with a blank continues the
// header before it, however many blanks follow.
void tst_ReadLog::headerContinuations_data()
{
    // headers is inserted between committer and the empty line, gpgsig is the expected signature,
    // and unknownLogged is how many messages name the x-custom header.
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("gpgsig");
    QTest::addColumn<int>("unknownLogged");

    QTest::newRow("mergetag with an indented message")
        << QByteArray("mergetag object " + id2 + "\n type commit\n tag v1\n \n     indented\n \tTAB\n")
        << QByteArray() << 0;
    // Only the first blank of a continuation is removed, so "     AAAA" keeps four blanks.
    QTest::newRow("signature line with four blanks")
        << QByteArray("gpgsig -----BEGIN-----\n     AAAA\n -----END-----\n")
        << QByteArray("-----BEGIN-----\n    AAAA\n-----END-----\n") << 0;
    // An unknown header is reported once, however many continuation lines it has.
    QTest::newRow("unknown header, indented continuation")
        << QByteArray("x-custom one\n     two\n three\n") << QByteArray() << 1;
    // Continuation lines belong to the header just before them, so the mergetag text does not leak
    // into gpgsig.
    QTest::newRow("mergetag then signature")
        << QByteArray("mergetag object " + id2 + "\n     text\ngpgsig A\n B\n")
        << QByteArray("A\nB\n") << 0;
}

void tst_ReadLog::headerContinuations()
{
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, gpgsig);
    QFETCH(int, unknownLogged);

    // No NUL follows, so the record ends with the output. The "    \n" message line becomes an
    // empty line once the indent is removed.
    const QByteArray output = "commit " + id1 + "\ntree " + QByteArray(40, 'f') + "\nparent " + id2
                              + "\nauthor A <a@x> 1700000000 +0000\ncommitter C <c@x> 1700000001 +0000\n"
                              + headers + "\n    subject\n    \n    body\n";
    LogCapture log;
    LogCapture::messages.clear();
    // Chunks of 7 bytes split the headers and their continuations across pieces.
    const Parsed parsed = parseInChunks(output, 7);
    QVERIFY(parsed.errors.isEmpty());
    QCOMPARE(parsed.commits.size(), 1);
    QCOMPARE(parsed.commits.at(0).message, QByteArray("subject\n\nbody\n"));
    QCOMPARE(parsed.commits.at(0).gpgsig, gpgsig);
    QCOMPARE(parsed.commits.at(0).parents, QList<QByteArray>{id2});
    QCOMPARE(LogCapture::messages.filter("a header 'x-custom'").size(), unknownLogged);
}

// Output that git would not print keeps the commits around it and leaves an error text.
void tst_ReadLog::badOutput_data()
{
    // output is what the reader is fed, ids are the commits expected back in order, and error says
    // whether the fixed error text must appear.
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<QByteArray>>("ids");
    QTest::addColumn<bool>("error");

    using L = QList<QByteArray>;
    const QByteArray good = record(id2, "", "    fine\n");
    // An unknown header such as encoding is skipped without error, and both commits are kept.
    QTest::newRow("unknown header is skipped")
        << record(id1, "encoding ISO-8859-1\n", "    text\n") + '\0' + good << L{id1, id2} << false;
    // Empty records between NULs and a trailing NUL are ignored without error.
    QTest::newRow("empty records") << bytes("\0\0") + good + '\0' << L{id2} << false;
    QTest::newRow("tree without value")
        << "commit " + id1 + "\ntree \n" + '\0' + good << L{id2} << true;
    QTest::newRow("parent without value")
        << record(id1, "parent \n", "    m\n") + '\0' + good << L{id2} << true;
    QTest::newRow("author without date")
        << "commit " + id1 + "\ntree t\nauthor Someone\n" + '\0' + good << L{id2} << true;
    QTest::newRow("committer without prefix value")
        << "commit " + id1 + "\ntree t\ncommitter \n" + '\0' + good << L{id2} << true;
    // A parent header may not continue onto a blank-led line, so the whole record is dropped.
    QTest::newRow("continuation after a parent")
        << record(id1, "parent " + id2 + "\n more\n", "    m\n") + '\0' + good << L{id2} << true;
    // A message line indented by other than four blanks makes the record invalid.
    QTest::newRow("message line without indent")
        << record(id1, "", "    m\n  two blanks\n") + '\0' + good << L{id2} << true;
    QTest::newRow("garbage bytes") << bytes("\x01\xfe\x02garbage\n") + '\0' + good << L{id2} << true;
    // A last record that stops inside its headers counts as an error, while the good one before it
    // is kept.
    QTest::newRow("record cut short") << good + '\0' + "commit " + id1 + "\ntree abc\n" << L{id2}
                                      << true;
    QTest::newRow("no line feed at all") << QByteArray("commit abc") << L() << true;
}

void tst_ReadLog::badOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(QList<QByteArray>, ids);
    QFETCH(bool, error);

    // Every chunk size must give the same ids, the same error state and one finished signal.
    for (int chunkSize = 1; chunkSize <= output.size(); ++chunkSize) {
        const Parsed parsed = parseInChunks(output, chunkSize);
        QList<QByteArray> parsedIds;
        for (const Commit& commit : parsed.commits)
            parsedIds << commit.id;
        QCOMPARE(parsedIds, ids);
        QCOMPARE(parsed.errors.isEmpty(), !error);
        if (error)
            QCOMPARE(parsed.errors,
                     QByteArray("Error parsing commit from log (See logfile for details)."));
        QCOMPARE(parsed.finishedSignals, 1);
    }
}

void tst_ReadLog::indexOutOfRange()
{
    ReadLog reader;
    // A single record with no trailing NUL is still parsed.
    ChunkedExecutor(record(id1, "", "    m\n"), 100).feed(&reader);
    QCOMPARE(reader.count(), 1);
    Commit commit;
    commit.id = "untouched";
    // Out-of-range indexes return false and leave the target commit as it was.
    QVERIFY(!reader.commit(-1, &commit));
    QVERIFY(!reader.commit(1, &commit));
    QCOMPARE(commit.id, QByteArray("untouched"));
    QVERIFY(reader.commit(0, &commit));
    QCOMPARE(commit.id, id1);
}

// Creates a QCoreApplication-based main, so the test needs no GUI. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(tst_ReadLog)
#include "tst_readlog.moc"
