/*
 * Tests the reader that lists submodule paths: a real repository with two submodules, one with a
 * space and a non-ASCII letter in its path, is read whole and at every chunk size. Recorded output
 * whose last entry is cut short checks that the incomplete entry is dropped with a warning.
 * parse() uses a fresh reader for each run.
 */
#include "chunkedexecutor.h"
#include "gitrepofixture.h"
#include "readsubmodulelist.h"
#include "testsandbox.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace RepoFixture;

class tst_ReadSubmoduleList : public QObject
{
    Q_OBJECT
private slots:
    void realWorkTree();
    void incompleteEntryIsNotTaken();
};

static QStringList parse(const QByteArray& output, int chunkSize)
{
    ReadSubmoduleList reader;
    ChunkedExecutor(output, chunkSize).feed(&reader);
    return reader.submodulePaths();
}

void tst_ReadSubmoduleList::realWorkTree()
{
    QTemporaryDir tmp;
    const QString sub = tmp.path() + QStringLiteral("/sub");
    const QString repo = tmp.path() + QStringLiteral("/repo");
    QDir().mkpath(sub);
    QDir().mkpath(repo);
    runGit(sub, QStringLiteral("init -q"));
    commitFile(sub, QStringLiteral("s"), "s", QStringLiteral("sub"));
    runGit(repo, QStringLiteral("init -q"));
    commitFile(repo, QStringLiteral("dir/a file.txt"), "a", QStringLiteral("file"));
    commitFile(repo, QStringLiteral("\xc3\xa9t\xc3\xa9.txt"), "b", QStringLiteral("utf-8 name"));
    // The second submodule's path is given as its own argument in a list; it has a space and a
    // UTF-8 letter.
    runGit(repo, QStringLiteral("submodule add -q ../sub lib/sub"));
    TestSandbox::run(repo, {QStringLiteral("submodule"), QStringLiteral("add"), QStringLiteral("-q"),
                            QStringLiteral("../sub"), QString::fromUtf8("mods/second s\xc3\xbc" "b")});

    const QByteArray output = TestSandbox::run(repo, ReadSubmoduleList::doReadSubmoduleListArgs());
    const QStringList expected{QStringLiteral("lib/sub"), QStringLiteral("mods/second s\u00fcb")};
    // A chunk size of 0 is tried as well as every size from one byte to the whole output.
    QCOMPARE(parse(output, 0), expected);
    for (int size = 1; size <= output.size(); ++size)
        QCOMPARE(parse(output, size), expected);
}

void tst_ReadSubmoduleList::incompleteEntryIsNotTaken()
{
    // The explicit size keeps the embedded NULs: the three entries take 55, 56 and 53 bytes, so
    // 164 is the whole literal without its terminating NUL.
    const QByteArray output("100644 0123456789012345678901234567890123456789 0\tfile\0"
                            "160000 0123456789012345678901234567890123456789 0\ta/sub\0"
                            "160000 0123456789012345678901234567890123456789 0\tcut",
                            164);
    // The cut entry must be reported with a warning matching "incomplete entry"; QTest fails on a
    // warning it does not expect.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("incomplete entry")));
    // Only the 160000 entry ending in NUL is taken; the ordinary file's entry is skipped, and so
    // is the cut one.
    QCOMPARE(parse(output, 7), QStringList{QStringLiteral("a/sub")});
}

QTEST_GUILESS_MAIN(tst_ReadSubmoduleList)
#include "tst_readsubmodulelist.moc"
