#include "commandline.h"
#include "gitrepofixture.h"
#include "larkspurprocess.h"
#include "testsandbox.h"
#include "windowfixture.h"

#include "appstate.h"
#include "repository.h"
#include "repositorymodel.h"
#include "useraction.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <git2.h>

namespace {

QString settingsFile()
{
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/tessaly/Larkspur.conf";
}

QString url(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

// Stands for an operation that fails after a while.
class FailingLater : public UserActionDeferrable
{
    Q_OBJECT
public:
    using UserActionDeferrable::UserActionDeferrable;
    void start() override { QTimer::singleShot(300, this, [this] { finish(StatusFailed); }); }
    void abort() override { finish(StatusCanceled); }
};

} // namespace

class tst_CommandLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void repositoryOf_data();
    void repositoryOf();
    void program_data();
    void program();
    void pathsGivenWhileAnActionRunsWaitForIt();
    void windowShowsWhyAPathCannotBeOpened();

private:
    QTemporaryDir folder;
    QString one; // a repository with a commit, a space and a non-ASCII letter in its path
    QString two;
    QString plain; // a folder in no repository
    QString bare;
    QString worktree; // a linked work tree of `one`
    QString missing;
};

void tst_CommandLine::initTestCase()
{
    QVERIFY(folder.isValid());
    git_libgit2_init();
    one = folder.path() + QStringLiteral("/répo one");
    two = folder.path() + QStringLiteral("/two");
    plain = folder.path() + QStringLiteral("/plain");
    bare = folder.path() + QStringLiteral("/bare.git");
    worktree = folder.path() + QStringLiteral("/linked");
    missing = folder.path() + QStringLiteral("/not here");
    for (const QString& path : {one, two, plain})
        QVERIFY(QDir().mkpath(path));
    TestSandbox::run(one, {"init", "-q"});
    RepoFixture::commitFile(one, "sub/deeper/file.txt", "text\n", "first");
    TestSandbox::run(two, {"init", "-q"});
    RepoFixture::commitFile(two, "a.txt", "a\n", "first");
    TestSandbox::run(folder.path(), {"init", "-q", "--bare", bare});
    TestSandbox::run(one, {"worktree", "add", "-q", "-b", "side", worktree});
    TestSandbox::writeFile(plain + "/note.txt", "not in a repository\n");
}

void tst_CommandLine::cleanupTestCase()
{
    git_libgit2_shutdown();
}

void tst_CommandLine::init()
{
    QFile::remove(settingsFile());
}

void tst_CommandLine::cleanup()
{
    if (theEngine) // a window test failed half-way
        WindowFixture::stop();
}

void tst_CommandLine::repositoryOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("workTree");
    QTest::addColumn<QString>("error");

    QTest::newRow("work tree") << one << one << QString();
    QTest::newRow("work tree with a slash") << one + "/" << one << QString();
    QTest::newRow("subfolder") << one + "/sub/deeper" << one << QString();
    QTest::newRow("file in a subfolder") << one + "/sub/deeper/file.txt" << one << QString();
    QTest::newRow("its .git folder") << one + "/.git" << one << QString();
    QTest::newRow("linked work tree") << worktree + "/sub" << worktree << QString();
    QTest::newRow("folder in no repository") << plain << QString() << "it is not in a git repository.";
    QTest::newRow("file in no repository")
        << plain + "/note.txt" << QString() << "it is not in a git repository.";
    QTest::newRow("missing") << missing << QString() << "there is no such file or folder.";
    QTest::newRow("empty") << QString() << QString() << "there is no such file or folder.";
    QTest::newRow("bare repository")
        << bare << QString() << "it is a bare repository, which has no files to work on.";
}

void tst_CommandLine::repositoryOf()
{
    QFETCH(QString, path);
    QFETCH(QString, workTree);
    QFETCH(QString, error);

    QString reason;
    QCOMPARE(CommandLine::repositoryOf(path, &reason), workTree);
    QCOMPARE(reason, error);
}

// The real program: what it prints, how it ends and what the repository list holds when the
// program has been ended.
void tst_CommandLine::program_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("workingDirectory");
    QTest::addColumn<QStringList>("listedBefore");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QStringList>("listed");

    const QStringList none;
    const QString usage = QStringLiteral("^Usage: .*larkspur \\[options\\] \\[PATH...\\]\n(.|\n)*"
                                         "--help(.|\n)*--version(.|\n)*PATH ");
    QTest::newRow("--help") << QStringList{"--help"} << QString() << none << 0 << usage << none
                            << none << QString() << none;
    QTest::newRow("-h with a path") << QStringList{"-h", one} << QString() << none << 0 << usage
                                    << none << none << QString() << none;
    QTest::newRow("--version")
        << QStringList{"--version"} << QString() << none << 0
        << QStringLiteral("^Larkspur %1\n$").arg(QRegularExpression::escape(LARKSPUR_VERSION_TEXT))
        << none << none << QString() << none;
    QTest::newRow("unknown option") << QStringList{"--frobnicate", one} << QString() << none << 1
                                    << QString() << none << none << QString() << none;

    QTest::newRow("a repository") << QStringList{one} << QString() << none << 0 << QString()
                                  << QStringList{one} << none << one << QStringList{one};
    QTest::newRow("a subfolder of one") << QStringList{one + "/sub/deeper"} << QString() << none
                                        << 0 << QString() << QStringList{one} << none << one
                                        << QStringList{one};
    QTest::newRow("a relative subfolder") << QStringList{"sub"} << one << none << 0 << QString()
                                          << QStringList{one} << none << one << QStringList{one};
    QTest::newRow("a non-repository") << QStringList{plain} << QString() << none << 0 << QString()
                                      << none << QStringList{plain} << QString() << none;
    QTest::newRow("a missing path") << QStringList{missing} << QString() << none << 0 << QString()
                                    << none << QStringList{missing} << QString() << none;
    QTest::newRow("two paths") << QStringList{one, two} << QString() << none << 0 << QString()
                               << QStringList{one, two} << none << two << QStringList{one, two};
    QTest::newRow("two paths, the last one missing")
        << QStringList{two, missing} << QString() << none << 0 << QString() << QStringList{two}
        << QStringList{missing} << two << QStringList{two};
    QTest::newRow("listed already, another one selected")
        << QStringList{one + "/sub"} << QString() << QStringList{one, two} << 0 << QString()
        << QStringList{one} << none << one << QStringList{one, two};
}

void tst_CommandLine::program()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, workingDirectory);
    QFETCH(QStringList, listedBefore);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QStringList, opened);
    QFETCH(QStringList, refused);
    QFETCH(QString, selected);
    QFETCH(QStringList, listed);

    if (!listedBefore.isEmpty()) {
        QSettings settings(settingsFile(), QSettings::IniFormat);
        settings.beginWriteArray("projects");
        for (int i = 0; i < listedBefore.size(); ++i) {
            settings.setArrayIndex(i);
            settings.setValue("localURL", url(listedBefore.at(i)).toUtf8());
        }
        settings.endArray();
        settings.setValue("loadedURL", url(listedBefore.last()));
    }

    LarkspurProcess program;
    if (!workingDirectory.isEmpty())
        program.setWorkingDirectory(workingDirectory);
    const bool startsWindow = exitCode == 0 && output.isEmpty();
    if (!startsWindow) {
        // Help and version need no display; an unknown option is told once Qt has taken its own.
        QProcessEnvironment env = program.environment();
        if (exitCode == 0)
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(QString::fromLatin1(name));
        program.setEnvironment(env);
    }
    QVERIFY(program.start(arguments));

    if (!startsWindow) {
        QVERIFY2(program.waitForExit(), qPrintable(program.standardError()));
        QCOMPARE(program.exitCode(), exitCode);
        QVERIFY2(QRegularExpression(output).match(program.standardOutput()).hasMatch(),
                 qPrintable(program.standardOutput()));
        if (exitCode != 0)
            QVERIFY2(program.standardError().contains("Unknown option 'frobnicate'"),
                     qPrintable(program.standardError()));
        QVERIFY(!QFile::exists(settingsFile()) || !listedBefore.isEmpty());
        return;
    }

    QVERIFY2(program.waitForWindow(), qPrintable(program.standardError()));
    // Every path is answered: opened in the list or refused with its reason.
    for (const QString& path : opened)
        QVERIFY2(program.waitForLine(QRegularExpression::escape(
                     QStringLiteral("Repository '%1' added / opened.").arg(path))),
                 qPrintable(program.standardError()));
    for (const QString& path : refused)
        QVERIFY2(program.waitForLine(QRegularExpression::escape(
                     QStringLiteral("Cannot open '%1': ").arg(path))),
                 qPrintable(program.standardError()));
    QVERIFY2(program.terminate(), qPrintable(program.standardError()));
    QCOMPARE(program.standardError().count("Cannot open '"), refused.size());
    QCOMPARE(program.standardError().count("' added / opened."), opened.size());

    QSettings settings(settingsFile(), QSettings::IniFormat);
    QCOMPARE(settings.value("loadedURL").toString(), selected.isEmpty() ? QString() : url(selected));
    QStringList projects;
    const int size = settings.beginReadArray("projects");
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        projects << QString::fromUtf8(settings.value("localURL").toByteArray());
    }
    settings.endArray();
    QStringList expected;
    for (const QString& path : listed)
        expected << url(path);
    projects.sort();
    expected.sort();
    QCOMPARE(projects, expected);
}

// A failing action drops whatever waits behind it, so the paths wait for the running one.
void tst_CommandLine::pathsGivenWhileAnActionRunsWaitForIt()
{
    WindowFixture::installMessageHandler();
    QVERIFY(WindowFixture::start());
    QVERIFY(QTest::qWaitFor([] { return !theState->hasActiveAction(); }, 60000));

    theState->postActiveAction(new FailingLater(theState));
    QVERIFY(theState->hasActiveAction());
    CommandLine::openPaths(theState, {one});
    QVERIFY(!theRepositoryModel->selection().isValid());
    QTRY_VERIFY_WITH_TIMEOUT(theRepositoryModel->selection().isValid(), 60000);
    QCOMPARE(QString::fromUtf8(theRepositoryModel->repository()->localURL()), url(one));
    WindowFixture::stop();
    QVERIFY2(WindowFixture::complaints().isEmpty(), qPrintable(WindowFixture::complaints().join('\n')));
}

// The reasons reach the window's message box, one after the other, and the repository among
// the paths is still opened.
void tst_CommandLine::windowShowsWhyAPathCannotBeOpened()
{
    QVERIFY(WindowFixture::start());
    QVERIFY(QTest::qWaitFor([] { return !theState->hasActiveAction(); }, 60000));

    QTest::ignoreMessage(QtWarningMsg, qPrintable("Cannot open '" + missing + "': there is no such file or folder."));
    QTest::ignoreMessage(QtWarningMsg, qPrintable("Cannot open '" + plain + "': it is not in a git repository."));
    CommandLine::openPaths(theState, {missing, two, plain});

    QObject* box = WindowFixture::object(QStringLiteral("messageBox"));
    QVERIFY(box);
    QTRY_VERIFY(box->property("open").toBool());
    QCOMPARE(box->property("text").toString(),
             "Cannot open '" + missing + "': there is no such file or folder.");
    theState->messageBoxClose();
    QTRY_COMPARE(box->property("text").toString(),
                 "Cannot open '" + plain + "': it is not in a git repository.");
    QTRY_VERIFY(box->property("open").toBool());
    theState->messageBoxClose();
    QTRY_VERIFY(!box->property("open").toBool());

    QTRY_VERIFY_WITH_TIMEOUT(theRepositoryModel->selection().isValid(), 60000);
    QCOMPARE(QString::fromUtf8(theRepositoryModel->repository()->localURL()), url(two));
    WindowFixture::stop();
    QVERIFY2(WindowFixture::complaints().isEmpty(), qPrintable(WindowFixture::complaints().join('\n')));
}

QTEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
