#include "chunkedexecutor.h"
#include "filediff.h"
#include "filedifftext.h"
#include "filediffunknown.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "readdiff.h"
#include "testsandbox.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

template<int N>
QByteArray bytes(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

QByteArray describe(const FileDiffInterface& diff)
{
    return "name [" + diff.filename().toUtf8() + "] +" + QByteArray::number(diff.insertions()) + " -"
           + QByteArray::number(diff.deletions()) + (diff.isSubmodule() ? " submodule" : "")
           + "\nheader [" + diff.diffHeader() + "]\nraw [" + diff.rawText() + "]\nhtml ["
           + diff.coloredHTMLText() + "]\n";
}

struct Read
{
    QList<QSharedPointer<FileDiffInterface>> diffs;
    QList<QByteArray> described;
    QList<int> announced; // indices of every newDiffReady, in order
    QByteArray errors;
    int finishedSignals = 0;
};

void connectReader(ReadDiff* reader, Read* read)
{
    QObject::connect(reader, &ReadDiff::newDiffReady, reader,
                     [read](ReadDiff*, const QList<int>& indices) { read->announced += indices; });
    QObject::connect(reader, qOverload<>(&ReadDiff::finished), reader,
                     [read] { ++read->finishedSignals; });
}

void takeDiffs(ReadDiff* reader, Read* read)
{
    read->diffs = reader->diffs();
    for (const auto& diff : qAsConst(read->diffs))
        read->described << describe(*diff);
    read->errors = reader->errorOutput();
}

Read readInChunks(const QByteArray& output, int chunkSize)
{
    Read read;
    ReadDiff reader;
    connectReader(&reader, &read);
    ChunkedExecutor(output, chunkSize).feed(&reader);
    takeDiffs(&reader, &read);
    return read;
}

QList<int> range(int count)
{
    QList<int> list;
    for (int i = 0; i < count; ++i)
        list << i;
    return list;
}

} // namespace

class tst_ReadDiff : public QObject
{
    Q_OBJECT
private slots:
    void arguments();
    void realChanges();
    void cutting_data();
    void cutting();
    void htmlRendering();
    void htmlEscaping_data();
    void htmlEscaping();
    void untrackedFile();
    void helpers();
};

void tst_ReadDiff::arguments()
{
    QCOMPARE(ReadDiff::doReadDiffArgs({"--cached", "--", "a b"}),
             (QStringList{"diff", "--no-color", "--cached", "--", "a b"}));
}

void tst_ReadDiff::realChanges()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString repo = dir.path() + "/repo";
    using TestSandbox::run;
    using TestSandbox::writeFile;

    // A repository to take in as a submodule.
    const QString library = dir.path() + "/library";
    run(dir.path(), {"init", "-q", library});
    writeFile(library + "/lib.txt", "1\n");
    run(library, {"add", "lib.txt"});
    run(library, {"commit", "-q", "-m", "lib"});

    QByteArray twenty;
    for (int i = 0; i < 20; ++i)
        twenty += "line " + QByteArray::number(i) + '\n';
    run(dir.path(), {"init", "-q", repo});
    writeFile(repo + "/changed.txt", "a\nb");
    writeFile(repo + "/deleted.txt", "x\ny\n");
    writeFile(repo + "/old name.txt", twenty);
    writeFile(repo + "/pure.txt", twenty + "pure\n");
    writeFile(repo + "/bin.dat", bytes("\0\1\2\3"));
    writeFile(repo + "/script.sh", "echo\n");
    writeFile(repo + "/dashes.txt", "keep\n-- sql comment\n");
    writeFile(repo + "/tab\tname", "t\n");
    run(repo, {"add", "-A"});
    run(repo, {"submodule", "add", "-q", library, "sub"});
    run(repo, {"commit", "-q", "-m", "base"});

    writeFile(library + "/lib.txt", "2\n");
    run(library, {"commit", "-q", "-am", "lib 2"});
    run(repo + "/sub", {"pull", "-q"});
    run(repo, {"submodule", "add", "-q", library, "sub2"});
    writeFile(repo + "/changed.txt", "a\nc");
    writeFile(repo + "/new.txt", "1\n2\n3\n");
    QVERIFY(QFile::remove(repo + "/deleted.txt"));
    run(repo, {"mv", "old name.txt", "new name.txt"});
    writeFile(repo + "/new name.txt", twenty + "added\n");
    run(repo, {"mv", "pure.txt", "pure renamed.txt"});
    writeFile(repo + "/bin.dat", bytes("\0\1\2\4"));
    QVERIFY(QFile::setPermissions(repo + "/script.sh",
                                  QFile::permissions(repo + "/script.sh") | QFile::ExeOwner));
    writeFile(repo + "/dashes.txt", "keep\n++ counter\n");
    writeFile(repo + "/tab\tname", "t2\n");
    run(repo, {"add", "-A"});

    const QStringList arguments = ReadDiff::doReadDiffArgs({"--cached", "-M"});
    Read read;
    ReadDiff reader;
    connectReader(&reader, &read);
    QSignalSpy finished(&reader, qOverload<>(&ReadDiff::finished));
    GitExecutor executor(EmptyEnvironment::instance(), arguments, &reader);
    QVERIFY(executor.start(repo));
    QVERIFY(finished.wait(30000));
    takeDiffs(&reader, &read);

    QCOMPARE(read.finishedSignals, 1);
    QCOMPARE(read.announced, range(read.diffs.size()));
    QMap<QString, QSharedPointer<FileDiffInterface>> byName;
    for (const auto& diff : qAsConst(read.diffs))
        byName.insert(diff->filename(), diff);
    QCOMPARE(byName.keys(), (QStringList{".gitmodules", "bin.dat", "changed.txt", "dashes.txt",
                                         "deleted.txt", "new name.txt", "new.txt",
                                         "pure renamed.txt", "script.sh", "sub", "sub2",
                                         "tab\tname"}));

    struct Expected
    {
        const char* name;
        int insertions;
        int deletions;
        bool submodule;
        const char* rawPart; // a line the raw text must hold
    };
    const Expected expected[] = {
        {"changed.txt", 1, 1, false, "\\ No newline at end of file\n+c\n"},
        {"new.txt", 3, 0, false, "new file mode 100644\n@@ -0,0 +1,3 @@\n"},
        {"deleted.txt", 0, 2, false, "deleted file mode 100644\n"},
        {"new name.txt", 1, 0, false, "rename from old name.txt\nrename to new name.txt\n"},
        {"pure renamed.txt", 0, 0, false, "similarity index 100%\n"},
        {"bin.dat", 0, 0, false, "Binary files a/bin.dat and b/bin.dat differ\n"},
        {"script.sh", 0, 0, false, "old mode 100644\nnew mode 100755\n"},
        {"dashes.txt", 1, 1, false, "--- sql comment\n+++ counter\n"},
        {"tab\tname", 1, 1, false, "-t\n+t2\n"},
        {"sub", 1, 1, true, "-Subproject commit "},
        {"sub2", 1, 0, true, "new file mode 160000\n"},
    };
    for (const Expected& file : expected) {
        const auto diff = byName.value(QString::fromUtf8(file.name));
        QVERIFY2(diff, file.name);
        QVERIFY2(diff->insertions() == file.insertions && diff->deletions() == file.deletions
                     && diff->isSubmodule() == file.submodule
                     && diff->rawText().contains(file.rawPart),
                 describe(*diff).constData());
        QVERIFY(!diff->rawText().contains("\nindex "));
        QVERIFY(diff->diffHeader().startsWith("diff --git "));
    }
    QCOMPARE(byName.value("dashes.txt")->diffHeader(),
             QByteArray("diff --git a/dashes.txt b/dashes.txt\n--- a/dashes.txt\n+++ b/dashes.txt\n"));
    QVERIFY(byName.value("tab\tname")->diffHeader().contains("+++ \"b/tab\\tname\"\n"));

    // The same output cut at every position.
    const QByteArray output = run(repo, arguments);
    for (int chunkSize = 1; chunkSize <= output.size(); ++chunkSize) {
        const Read chunked = readInChunks(output, chunkSize);
        QCOMPARE(chunked.described, read.described);
        QCOMPARE(chunked.announced, read.announced);
        QCOMPARE(chunked.finishedSignals, 1);
    }
}

// How output is cut into pieces, whatever the chunk size.
void tst_ReadDiff::cutting_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QStringList>("names");

    const QByteArray x = "diff --git a/x b/x\nindex 1..2 100644\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-1\n+2\n";
    const QByteArray z = "diff --git a/z b/z\nindex 1..2 100644\n--- a/z\n+++ b/z\n@@ -1 +1 @@\n-diff\n+*\n";
    QTest::newRow("two files") << x + z << QStringList{"x", "z"};
    QTest::newRow("notice between files is dropped")
        << x + "* Unmerged path y\n" + z << QStringList{"x", "z"};
    QTest::newRow("text before the first file is dropped")
        << "warning: something\n" + x << QStringList{"x"};
    QTest::newRow("no diff line") << QByteArray("garbage\n\xff\0\n*\n", 14) << QStringList();
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("header without names") << QByteArray("diff\ndiff --git \n") + z
                                          << QStringList{"", "", "z"};
    QTest::newRow("no final line feed") << x + z.chopped(1) << QStringList{"x", "z"};
}

void tst_ReadDiff::cutting()
{
    QFETCH(QByteArray, output);
    QFETCH(QStringList, names);
    for (int chunkSize = 1; chunkSize <= output.size() + 1; ++chunkSize) {
        const Read read = readInChunks(output, chunkSize);
        QStringList parsedNames;
        for (const auto& diff : read.diffs)
            parsedNames << diff->filename();
        QCOMPARE(parsedNames, names);
        QCOMPARE(read.announced, range(names.size()));
        QCOMPARE(read.finishedSignals, 1);
    }
}

void tst_ReadDiff::htmlRendering()
{
    const FileDiff diff("diff --git a/f b/f\nindex 1..2 100644\n--- a/f\n+++ b/f\n"
                        "@@ -1,3 +1,3 @@\n a\n b\n-c<\n+d&\"\n");
    QCOMPARE(diff.coloredHTMLText(),
             QByteArray("<pre><font color=\"#aaaaff\">@@ -1,3 +1,3 @@\n</font>"
                        "<font color=\"#bfbfbf\"> a\n b\n</font>"
                        "<font color=\"#ff8080\">-c&lt;\n</font>"
                        "<font color=\"#80ff80\">+d&amp;&quot;\n</font></pre>"));
    QCOMPARE(diff.rawText(), QByteArray("@@ -1,3 +1,3 @@\n a\n b\n-c<\n+d&\"\n"));
    QCOMPARE(diff.filename(), QStringLiteral("f"));

    const FileDiff notice("diff --git a/g b/g\nold mode 100644\nnew mode 100755\n");
    QCOMPARE(notice.coloredHTMLText(), QByteArray("<pre><font color=\"#ff80ff\">old mode 100644\n"
                                                  "new mode 100755\n</font></pre>"));
}

void tst_ReadDiff::htmlEscaping_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QByteArray("+int a = 1;") << QByteArray("+int a = 1;");
    QTest::newRow("specials") << QByteArray("<a href=\"x\">&</a>")
                              << QByteArray("&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;");
    QTest::newRow("cut at NUL") << bytes("ab<\0<cd") << QByteArray("ab&lt;");
    QTest::newRow("UTF-8 kept") << QByteArray("+\xc3\xa4<") << QByteArray("+\xc3\xa4&lt;");
    QTest::newRow("invalid UTF-8 replaced") << QByteArray("+\xff&") << QByteArray("+\xef\xbf\xbd&amp;");
}

void tst_ReadDiff::htmlEscaping()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, escaped);
    QCOMPARE(htmlEscape(line), escaped);
}

void tst_ReadDiff::untrackedFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    TestSandbox::writeFile(dir.path() + "/notes.txt", "one <b>\ntwo\n");
    TestSandbox::writeFile(dir.path() + "/image.bin", bytes("\x89PNG\0\0\0\rIHDR\0\0"));

    const FileDiffUnknown text(dir.path(), "notes.txt");
    QCOMPARE(text.filename(), QStringLiteral("notes.txt"));
    QCOMPARE(text.coloredHTMLText(),
             QByteArray("<font color=\"#aaaaff\">New file</font></br><pre><font color=\"#80ff80\">"
                        "one &lt;b&gt;\ntwo\n</font></pre>"));
    QCOMPARE(text.insertions(), 2);
    QCOMPARE(text.deletions(), 0);
    QVERIFY(text.rawText().isEmpty());
    QCOMPARE(text.checked(), FileDiffInterface::UNCHECKED);

    const FileDiffUnknown binary(dir.path(), "image.bin");
    QCOMPARE(binary.coloredHTMLText(),
             QByteArray("<font color=\"#aaaaff\">New file (binary data)</font></br>"));

    const FileDiffUnknown missing(dir.path(), "missing.txt");
    QVERIFY(missing.coloredHTMLText().startsWith("<pre><font color=\"#ff80ff\">Error reading from file '"));
    QVERIFY(missing.coloredHTMLText().contains("missing.txt'"));
}

void tst_ReadDiff::helpers()
{
    const QByteArray text = "ab\n@@ -1 +1 @@\n-x\n+y\n@@ -5,2 +5,2 @@\n z\n";
    QCOMPARE(indexOfLineStartsWith(text, "ab"), 0);
    QCOMPARE(indexOfLineStartsWith(text, "@@"), 3);
    QCOMPARE(indexOfLineStartsWith(text, "@@", 4), 21);
    QCOMPARE(indexOfLineStartsWith(text, "b"), -1);
    QCOMPARE(findHunkHeader(text, 0), 3);
    QCOMPARE(findHunkHeader(text, 3), 3);
    QCOMPARE(findHunkHeader(text, 19), 3);
    QCOMPARE(findHunkHeader(text, 21), 21);
    QCOMPARE(findHunkHeader(text, 30), 21);
    QCOMPARE(findHunkHeader("no hunk\n", 3), -1);
    QCOMPARE(getNextLine(text, 3), QByteArray("@@ -1 +1 @@\n"));
    QCOMPARE(getNextLine("last", 2), QByteArray("st"));
    QByteArray field = "untouched";
    QVERIFY(splitField("a,b,c", &field, ',', 2));
    QCOMPARE(field, QByteArray("c"));
    QVERIFY(!splitField("a,b,c", &field, ',', 3));
    QCOMPARE(field, QByteArray("c"));

    QByteArray name;
    int end = 0;
    QVERIFY(unquote_filename("\"a/t\\tb\" \"b/t\\tb\"", &name, &end));
    QCOMPARE(name, QByteArray("a/t\tb"));
    QCOMPARE(end, 9);
    QVERIFY(!unquote_filename("\"a/open", &name, &end));
    QVERIFY(!unquote_filename("\"a/x\\", &name, &end));
}

QTEST_GUILESS_MAIN(tst_ReadDiff)
#include "tst_readdiff.moc"
