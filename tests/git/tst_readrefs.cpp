/*
 * Tests ReadRefs, which turns the output of the command built by doReadRefsArgs into Ref values
 * with a type, full name, short name, date and id. Judged by the test data, each input line is "id
 * date type refname" with an empty date between two blanks. Outputs come from real temporary
 * repositories or literal text, are fed through ChunkedExecutor at every chunk size, and compared
 * as one text per ref, so splitting the input must not change the result. parseDate is checked on
 * its own, and one run goes through a real git process and the event loop.
 */
#include "chunkedexecutor.h"
#include "gitexecutor.h"
#include "gitrepofixture.h"
#include "readrefs.h"
#include "testsandbox.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace RepoFixture;

namespace {

// The reader appends to the list it is given. A finished count other than one only prints a
// warning, and the refs are still returned for comparison.
QList<ReadRefs::Ref> parse(const QByteArray& output, int chunkSize)
{
    QList<ReadRefs::Ref> refs;
    ReadRefs reader(&refs);
    QSignalSpy finished(&reader, qOverload<>(&ReadRefs::finished));
    ChunkedExecutor(output, chunkSize).feed(&reader);
    if (finished.count() != 1)
        qWarning("ReadRefs finished %d times", int(finished.count()));
    return refs;
}

// Joins the type as an integer, the full name, short name, ISO date and id with '|'. An invalid
// date gives an empty field, which is why dateless rows show "||".
QString describe(const ReadRefs::Ref& ref)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(int(ref.type))
        .arg(QString::fromUtf8(ref.fullName), QString::fromUtf8(ref.name),
             ref.date.toString(Qt::ISODate), QString::fromUtf8(ref.id));
}

QStringList describe(const QList<ReadRefs::Ref>& refs)
{
    QStringList out;
    for (const ReadRefs::Ref& ref : refs)
        out << describe(ref);
    return out;
}

// Returns a pointer into refs, which stays valid only while that list is unchanged, or null when
// no ref has that full name.
const ReadRefs::Ref* find(const QList<ReadRefs::Ref>& refs, const QByteArray& fullName)
{
    for (const ReadRefs::Ref& ref : refs) {
        if (ref.fullName == fullName)
            return &ref;
    }
    return nullptr;
}

} // namespace

class tst_ReadRefs : public QObject
{
    Q_OBJECT
private slots:
    void realRepository();
    void tagWithoutTagger();
    void lines_data();
    void lines();
    void dates_data();
    void dates();
};

// The repository gets main, a branch with slashes, an annotated and a lightweight tag, and
// origin/main after the push, which makes 5 refs.
void tst_ReadRefs::realRepository()
{
    QTemporaryDir tmp;
    const QString repo = tmp.path() + QStringLiteral("/repo");
    QDir().mkpath(repo);
    runGit(repo, QStringLiteral("init -q"));
    runGit(repo, QStringLiteral("init -q --bare ../server.git"));
    const QByteArray first = commitFile(repo, QStringLiteral("a"), "1", QStringLiteral("one"));
    runGit(repo, QStringLiteral("branch feature/with/slash"));
    runGit(repo, QStringLiteral("tag -a -m annotated v1.0"));
    runGit(repo, QStringLiteral("tag light"));
    runGit(repo, QStringLiteral("remote add origin ../server.git"));
    runGit(repo, QStringLiteral("push -q origin main"));
    const QByteArray tagObject = revParse(repo, QStringLiteral("v1.0"));

    const QByteArray output = TestSandbox::run(repo, ReadRefs::doReadRefsArgs());
    const QList<ReadRefs::Ref> refs = parse(output, 0);
    QCOMPARE(refs.size(), 5);
    // The expected date of both the commit and the annotated tag.
    const QDateTime when(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);

    const ReadRefs::Ref* slash = find(refs, "refs/heads/feature/with/slash");
    QVERIFY(slash);
    QCOMPARE(slash->type, ReadRefs::LocalBranch);
    QCOMPARE(slash->name, QByteArray("feature/with/slash"));
    QCOMPARE(slash->id, first);
    QCOMPARE(slash->date, when);
    const ReadRefs::Ref* remote = find(refs, "refs/remotes/origin/main");
    QVERIFY(remote);
    QCOMPARE(remote->type, ReadRefs::RemoteBranch);
    QCOMPARE(remote->name, QByteArray("origin/main"));
    const ReadRefs::Ref* annotated = find(refs, "refs/tags/v1.0");
    QVERIFY(annotated);
    QCOMPARE(annotated->type, ReadRefs::Tag);
    QCOMPARE(annotated->name, QByteArray("v1.0"));
    // An annotated tag's id is the tag object, not the commit it names.
    QCOMPARE(annotated->id, tagObject);
    QCOMPARE(annotated->date, when);
    const ReadRefs::Ref* light = find(refs, "refs/tags/light");
    QVERIFY(light);
    QCOMPARE(light->type, ReadRefs::Unknown); // a lightweight tag names a commit
    // An Unknown ref has an empty short name.
    QCOMPARE(light->name, QByteArray());

    const QStringList expected = describe(refs);
    // Every chunk size from 1 to the whole output must give the same list as the single feed.
    for (int size = 1; size <= output.size(); ++size)
        QCOMPARE(describe(parse(output, size)), expected);

    // And once through a real process and the event loop.
    QList<ReadRefs::Ref> live;
    ReadRefs reader(&live);
    GitExecutor executor(nullptr, ReadRefs::doReadRefsArgs(), &reader);
    QSignalSpy finished(&reader, qOverload<>(&ReadRefs::finished));
    QVERIFY(executor.start(repo));
    QVERIFY(finished.wait(30000));
    QCOMPARE(describe(live), expected);
    QVERIFY(reader.errorOutput().isEmpty());
}

// Old tags and tags written by import tools have no tagger line, so git prints no date for them.
void tst_ReadRefs::tagWithoutTagger()
{
    QTemporaryDir tmp;
    const QString repo = tmp.path();
    runGit(repo, QStringLiteral("init -q"));
    const QByteArray commit = commitFile(repo, QStringLiteral("a"), "1", QStringLiteral("one"));
    // git tag and git mktag insist on a tagger today; the object is written as it stands.
    const QByteArray tagObject = TestSandbox::run(
        repo, {"hash-object", "-t", "tag", "-w", "--stdin", "--literally"},
        "object " + commit + "\ntype commit\ntag v0.9\n\nimported\n").trimmed();
    // The ref is set by hand because the tag object was written directly.
    runGit(repo, QStringLiteral("update-ref refs/tags/v0.9 ") + QString::fromLatin1(tagObject));
    runGit(repo, QStringLiteral("tag -a -m annotated v1.0"));
    const QByteArray tree = revParse(repo, QStringLiteral("HEAD^{tree}"));
    // A ref under refs/tags that names a tree, not a tag object.
    runGit(repo, QStringLiteral("update-ref refs/tags/tree ") + QString::fromLatin1(tree));

    const QByteArray output = TestSandbox::run(repo, ReadRefs::doReadRefsArgs());
    // With no tagger, git prints an empty date, so the id is followed by two blanks.
    QVERIFY(output.contains(tagObject + "  tag refs/tags/v0.9\n"));
    const QList<ReadRefs::Ref> refs = parse(output, 0);
    QCOMPARE(refs.size(), 4);
    const ReadRefs::Ref* old = find(refs, "refs/tags/v0.9");
    QVERIFY(old);
    QCOMPARE(old->type, ReadRefs::Tag);
    QCOMPARE(old->name, QByteArray("v0.9"));
    QCOMPARE(old->id, tagObject);
    QVERIFY(!old->date.isValid());
    const ReadRefs::Ref* annotated = find(refs, "refs/tags/v1.0");
    QVERIFY(annotated);
    QCOMPARE(annotated->type, ReadRefs::Tag);
    QCOMPARE(annotated->date, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC));
    const ReadRefs::Ref* treeRef = find(refs, "refs/tags/tree");
    QVERIFY(treeRef);
    QCOMPARE(treeRef->type, ReadRefs::Unknown); // names a tree, not a tag object
    QCOMPARE(treeRef->id, tree);
    QVERIFY(find(refs, "refs/heads/main"));

    const QStringList expected = describe(refs);
    for (int size = 1; size <= output.size(); ++size)
        QCOMPARE(describe(parse(output, size)), expected);
}

void tst_ReadRefs::lines_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("expected");

    const QByteArray id(40, 'a');
    // Everything after the type is the name, doubled blanks included. In these rows, 1 is a local
    // branch, 3 a tag and 0 Unknown.
    QTest::newRow("name with blanks") << QByteArray(id + " 2024-01-02 03:04:05 +0000 commit refs/heads/with  two blanks\n")
                                      << QStringList{QStringLiteral("1|refs/heads/with  two blanks|with  two blanks|2024-01-02T03:04:05Z|") + QString::fromLatin1(id)};
    QTest::newRow("tag with blank") << QByteArray(id + " 2024-01-02 03:04:05 +0000 tag refs/tags/v 1\n")
                                    << QStringList{QStringLiteral("3|refs/tags/v 1|v 1|2024-01-02T03:04:05Z|") + QString::fromLatin1(id)};
    // The tag type alone does not make a Tag: the name must be under refs/tags. The date is still
    // kept.
    QTest::newRow("tag type outside refs/tags") << QByteArray(id + " 2024-01-02 03:04:05 +0000 tag refs/heads/odd\n")
                                                << QStringList{QStringLiteral("0|refs/heads/odd||2024-01-02T03:04:05Z|") + QString::fromLatin1(id)};
    QTest::newRow("other namespace") << QByteArray(id + " 2024-01-02 03:04:05 +0000 commit refs/stash\n")
                                     << QStringList{QStringLiteral("0|refs/stash||2024-01-02T03:04:05Z|") + QString::fromLatin1(id)};
    // Only lines ending in a line feed are parsed, so the last one is dropped at every chunk size.
    QTest::newRow("last line without line feed dropped")
        << QByteArray(id + " 2024-01-02 03:04:05 +0000 commit refs/heads/a\n" + id + " 2024-01-02 03:04:05 +0000 commit refs/heads/b")
        << QStringList{QStringLiteral("1|refs/heads/a|a|2024-01-02T03:04:05Z|") + QString::fromLatin1(id)};
    // A line with no fields gives an Unknown ref whose id is the whole line.
    QTest::newRow("garbage line is unknown") << QByteArray("garbage\n" + id + " 2024-01-02 03:04:05 +0000 commit refs/heads/a\n")
                                             << QStringList{QStringLiteral("0||||garbage"),
                                                            QStringLiteral("1|refs/heads/a|a|2024-01-02T03:04:05Z|") + QString::fromLatin1(id)};
    QTest::newRow("no date") << QByteArray(id + "  tag refs/tags/old\n" + id + "  tree refs/tags/t\n")
                             << QStringList{QStringLiteral("3|refs/tags/old|old||") + QString::fromLatin1(id),
                                            QStringLiteral("0|refs/tags/t|||") + QString::fromLatin1(id)};
    QTest::newRow("no date, name with blank") << QByteArray(id + "  tag refs/tags/a b\n")
                                              << QStringList{QStringLiteral("3|refs/tags/a b|a b||") + QString::fromLatin1(id)};
    QTest::newRow("empty") << QByteArray() << QStringList();
}

void tst_ReadRefs::lines()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, expected);
    // Sizes go one past the output length, so one chunk larger than the whole output is tried, and
    // empty output is fed once.
    for (int size = 1; size <= output.size() + 1; ++size)
        QCOMPARE(describe(parse(output, size)), expected);
}

void tst_ReadRefs::dates_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QDateTime>("expected");

    QTest::newRow("UTC") << QByteArray("2024-01-02 03:04:05 +0000") << QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // East of UTC the offset is subtracted: 03:04:05 at +0130 is 01:34:05 UTC.
    QTest::newRow("east") << QByteArray("2024-01-02 03:04:05 +0130") << QDateTime(QDate(2024, 1, 2), QTime(1, 34, 5), Qt::UTC);
    // West of UTC it is added: 03:04:05 at -0800 is 11:04:05 UTC.
    QTest::newRow("west") << QByteArray("2024-01-02 03:04:05 -0800") << QDateTime(QDate(2024, 1, 2), QTime(11, 4, 5), Qt::UTC);
    QTest::newRow("no zone") << QByteArray("2024-01-02 03:04:05") << QDateTime();
    QTest::newRow("empty") << QByteArray() << QDateTime();
    QTest::newRow("bad month") << QByteArray("2024-13-02 03:04:05 +0000") << QDateTime();
}

void tst_ReadRefs::dates()
{
    QFETCH(QByteArray, text);
    QFETCH(QDateTime, expected);
    const QDateTime parsed = ReadRefs::parseDate(text);
    QCOMPARE(parsed.isValid(), expected.isValid());
    // Compared in UTC, so a parsed date kept with another time spec still matches the same
    // instant.
    if (expected.isValid())
        QCOMPARE(parsed.toUTC(), expected);
}

QTEST_GUILESS_MAIN(tst_ReadRefs)
#include "tst_readrefs.moc"
