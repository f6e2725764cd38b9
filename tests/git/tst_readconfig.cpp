/*
 * Tests the reader of git configuration output. A real repository gets remotes, branch remotes, a
 * value with a line feed inside and a key without a value, and git's output is then parsed whole
 * and cut into every chunk size; every run must give the same signals. The parse helper turns one
 * run's signals into text lines in the order they were emitted, so a whole run compares as one
 * list. A second test feeds output whose last record is cut short: the leftover bytes must be
 * logged as an error, and finished must still be emitted.
 */
#include "chunkedexecutor.h"
#include "gitrepofixture.h"
#include "readconfig.h"
#include "testsandbox.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace RepoFixture;

namespace {

// Every signal of one run, in order, as text.
QStringList parse(const QByteArray& output, int chunkSize)
{
    QStringList events;
    ReadConfig reader;
    QObject::connect(&reader, &ReadConfig::newRemote, [&events](const QByteArray& name, const QByteArray& url) {
        events << QStringLiteral("remote %1 = %2").arg(QString::fromUtf8(name), QString::fromUtf8(url));
    });
    QObject::connect(&reader, &ReadConfig::newBranchRemote, [&events](const QByteArray& branch, const QByteArray& remote) {
        events << QStringLiteral("branch %1 -> %2").arg(QString::fromUtf8(branch), QString::fromUtf8(remote));
    });
    QObject::connect(&reader, qOverload<>(&ReadConfig::finished), [&events]() { events << QStringLiteral("finished"); });
    // Every signal must arrive while feed runs, because events is returned right after it.
    ChunkedExecutor(output, chunkSize).feed(&reader);
    return events;
}

} // namespace

class tst_ReadConfig : public QObject
{
    Q_OBJECT
private slots:
    void realConfiguration();
    void leftoverIsLogged_data();
    void leftoverIsLogged();
};

void tst_ReadConfig::realConfiguration()
{
    QTemporaryDir tmp;
    const QString repo = tmp.path();
    runGit(repo, QStringLiteral("init -q"));
    runGit(repo, QStringLiteral("remote add origin ../server.git"));
    runGit(repo, QStringLiteral("remote add my.fork ../fork.git"));
    runGit(repo, QStringLiteral("remote add up https://example.org/a.git"));
    runGit(repo, QStringLiteral("config branch.main.remote origin"));
    runGit(repo, QStringLiteral("config branch.feature/x.remote my.fork"));
    runGit(repo, QStringLiteral("config branch.release.1.remote origin"));
    // The value is passed as its own argument, so the line feed inside it reaches git as a real
    // line feed.
    TestSandbox::run(repo, {QStringLiteral("config"), QStringLiteral("user.description"), QStringLiteral("two\nlines")});
    // A key without a value ("[x] flag") is printed without a line feed.
    QFile config(repo + QStringLiteral("/.git/config"));
    QVERIFY(config.open(QIODevice::Append));
    config.write("[x]\n\tflag\n");
    config.close();

    const QByteArray output = TestSandbox::run(repo, ReadConfig::doReadConfigArgs());
    // Checks that git really printed the valueless key in that form, so the parser is tested on
    // it.
    QVERIFY(output.contains(QByteArray("x.flag\0", 7)));
    // Remote and branch names holding a dot (my.fork, release.1) give no signal, while a dotted
    // remote given as a branch's value is reported. The multi-line value and the valueless key
    // give no signal either.
    const QStringList expected{
        QStringLiteral("remote origin = ../server.git"),
        QStringLiteral("remote up = https://example.org/a.git"),
        QStringLiteral("branch main -> origin"),
        QStringLiteral("branch feature/x -> my.fork"),
        QStringLiteral("finished"),
    };
    // Chunk size 0 is run as well as every size from 1 up to the whole output, so no cut position
    // may change the result.
    QCOMPARE(parse(output, 0), expected);
    for (int size = 1; size <= output.size(); ++size)
        QCOMPARE(parse(output, size), expected);
}

void tst_ReadConfig::leftoverIsLogged_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("log");

    // Explicit lengths keep the NUL that ends each record. Here 12 key bytes, a line feed, 2 value
    // bytes and the NUL make 16, and the cut key adds 8, giving 24.
    QTest::newRow("in key") << QByteArray("remote.a.url\n/x\0remote.b", 24)
                            << "Error: ReadConfig::finished() with leftover bytes 'remote.b' in current key";
    // The second record stops inside its value: 16 + 12 + 1 + 2 = 31 bytes. The message still
    // quotes the key bytes.
    QTest::newRow("in value") << QByteArray("remote.a.url\n/x\0remote.b.url\n/y", 31)
                              << "Error: ReadConfig::finished() with leftover bytes 'remote.b.url' in current value";
}

void tst_ReadConfig::leftoverIsLogged()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, log);
    for (int size = 1; size <= output.size(); ++size) {
        // Each run logs one error, so the expected message is registered again before every parse.
        QTest::ignoreMessage(QtCriticalMsg, qPrintable(log));
        // The cut record gives no signal, but finished is still emitted.
        QCOMPARE(parse(output, size), (QStringList{QStringLiteral("remote a = /x"), QStringLiteral("finished")}));
    }
}

QTEST_GUILESS_MAIN(tst_ReadConfig)
#include "tst_readconfig.moc"
