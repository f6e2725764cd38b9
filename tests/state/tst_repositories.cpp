#include "actionloadrepository.h"
#include "controllerfixture.h"
#include "credentialfilter.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

QString makeRepo(const QString& path)
{
    QDir().mkpath(path);
    RepoFixture::runGit(path, QStringLiteral("init -q"));
    RepoFixture::commitFile(path, QStringLiteral("README"), "readme\n", QStringLiteral("first"));
    return path;
}

QString url(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

// Every message the program logs while a test runs, at every level.
QStringList loggedMessages;
QtMessageHandler previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    loggedMessages << message;
    previousHandler(type, context, message);
}

QObject* view(const char* name)
{
    return theState->getQMLObject(QString::fromLatin1(name));
}

} // namespace

class tst_Repositories : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        fixture = new ControllerFixture;
        dir = new QTemporaryDir;
    }
    void cleanup()
    {
        delete fixture;
        fixture = nullptr;
        delete dir;
        dir = nullptr;
    }

    void addAFolder();
    void addRefused_data();
    void sha256Repository();
    void addRefused();
    void addTheSameTwice();
    void createARepository();
    void createFailsCleanly();
    void cloneWithSubmodules();
    void cloneRefused_data();
    void cloneRefused();
    void cancelCreateAndClone();
    void removeAnEntry();
    void loadStates_data();
    void loadStates();
    void manyChangedFiles();
    void loadRequestsDuringALoadAreNotLost();
    void selectingAMissingFolder();
    void urlHelpers_data();
    void urlHelpers();
    void messagesSayWhatHappened_data();
    void messagesSayWhatHappened();

private:
    QString path(const QString& name) const { return dir->path() + QLatin1Char('/') + name; }

    ControllerFixture* fixture = nullptr;
    QTemporaryDir* dir = nullptr;
};

void tst_Repositories::addAFolder()
{
    const QString repo = makeRepo(path(QStringLiteral("one")));
    QSignalSpy hint(fixture->state, &AppState::hintWorkflowChooser);
    QSignalSpy loaded(fixture->state, &AppState::startLoadRepositoryFinished);
    QVERIFY(fixture->open(repo));
    QCOMPARE(theRepositoryModel->rootCount(), 1);
    QCOMPARE(theRepositoryModel->selectionName(), QStringLiteral("one"));
    QCOMPARE(fixture->state->statusLine(),
             QStringLiteral("Repository '%1' added / opened.").arg(repo));
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(hint.count(), 1); // no workflow yet: the chooser is offered
    QCOMPARE(fixture->state->branchName(), QStringLiteral("main"));
    QVERIFY(fixture->state->haveBranch());
    QCOMPARE(fixture->state->lastFolder(), url(dir->path()));
    QVERIFY(!fixture->boxOpen());
}

void tst_Repositories::addRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("plain folder") << "plain";
    QTest::newRow("bare repository") << "bare";
    QTest::newRow("missing folder") << "missing";
}

void tst_Repositories::addRefused()
{
    QFETCH(QString, kind);
    const QString folder = path(kind);
    if (kind == QLatin1String("plain"))
        QDir().mkpath(folder);
    else if (kind == QLatin1String("bare"))
        TestSandbox::run(dir->path(), {QStringLiteral("init"), QStringLiteral("-q"),
                                       QStringLiteral("--bare"), folder});
    const QString existing = makeRepo(path(QStringLiteral("existing")));
    QVERIFY(fixture->open(existing));

    fixture->state->openRepositoryFolder(url(folder));
    QCOMPARE(fixture->nextBoxText(),
             QStringLiteral("Failed to open '%1': No git repository found here.").arg(folder));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(theRepositoryModel->rootCount(), 1);
    QCOMPARE(theRepositoryModel->selectionName(), QStringLiteral("existing"));
}

// git can make such repositories; libgit2 cannot read them yet. The user is told why.
void tst_Repositories::sha256Repository()
{
    const QString repo = path(QStringLiteral("sha256"));
    QDir().mkpath(repo);
    TestSandbox::run(repo, {QStringLiteral("init"), QStringLiteral("-q"),
                            QStringLiteral("--object-format=sha256")});
    fixture->state->openRepositoryFolder(url(repo));
    QCOMPARE(fixture->nextBoxText(),
             QStringLiteral("Failed to open '%1': this repository uses the SHA-256 object format, "
                            "which is not supported yet")
                 .arg(repo));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(theRepositoryModel->rootCount(), 0);
}

void tst_Repositories::addTheSameTwice()
{
    const QString repo = makeRepo(path(QStringLiteral("twice")));
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->open(repo + QStringLiteral("/"))); // the same folder, written differently
    QCOMPARE(theRepositoryModel->rootCount(), 1);
    QVERIFY(!fixture->boxOpen());
}

void tst_Repositories::createARepository()
{
    const QString folder = path(QStringLiteral("new/project"));
    QSignalSpy hint(fixture->state, &AppState::hintWorkflowChooser);
    fixture->state->startCreateNewRepository();
    QCOMPARE(fixture->state->mainState(), QStringLiteral("NewRepositoryView"));
    QVERIFY(!fixture->state->repositoryEnabled()); // the view is a modal activity
    QMetaObject::invokeMethod(view("newRepositoryView"), "newRepository",
                              Q_ARG(QString, url(folder)));
    QVERIFY(fixture->waitIdle());
    QVERIFY(QDir(folder + QStringLiteral("/.git")).exists());
    QCOMPARE(theRepositoryModel->rootCount(), 1);
    QCOMPARE(theRepositoryModel->selectionName(), QStringLiteral("project"));
    QCOMPARE(fixture->state->mainState(), QStringLiteral("Overview"));
    QCOMPARE(hint.count(), 1);
    QVERIFY(fixture->state->repositoryEnabled());
}

// A creation that fails shows git's or the system's reason and registers nothing.
void tst_Repositories::createFailsCleanly()
{
    TestSandbox::writeFile(path(QStringLiteral("a-file")), "not a folder\n");
    const QString below = path(QStringLiteral("a-file/project"));
    fixture->state->startCreateNewRepository();
    QMetaObject::invokeMethod(view("newRepositoryView"), "newRepository",
                              Q_ARG(QString, url(below)));
    const QString text = fixture->nextBoxText();
    QVERIFY2(text.startsWith(QStringLiteral("Failed to create")), qPrintable(text));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(theRepositoryModel->rootCount(), 0);
    QCOMPARE(fixture->state->mainState(), QStringLiteral("GuideView"));
    QVERIFY(fixture->state->repositoryEnabled());
}

void tst_Repositories::cloneWithSubmodules()
{
    const QString library = makeRepo(path(QStringLiteral("src/library")));
    const QString app = makeRepo(path(QStringLiteral("src/app")));
    TestSandbox::run(app, {QStringLiteral("submodule"), QStringLiteral("add"), QStringLiteral("-q"),
                           library, QStringLiteral("lib")});
    TestSandbox::run(app, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"),
                           QStringLiteral("library")});
    const QString server = path(QStringLiteral("server/app.git"));
    TestSandbox::run(dir->path(), {QStringLiteral("clone"), QStringLiteral("-q"),
                                   QStringLiteral("--bare"), app, server});
    const QString target = path(QStringLiteral("clones"));
    QDir().mkpath(target);

    fixture->state->startCloneFromServer();
    QCOMPARE(fixture->state->mainState(), QStringLiteral("CloneRepositoryView"));
    QMetaObject::invokeMethod(view("cloneRepositoryView"), "cloneRepository",
                              Q_ARG(QString, url(target)), Q_ARG(QString, url(server)));
    QVERIFY(fixture->waitIdle(120000));
    QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    QCOMPARE(TestSandbox::readFile(target + QStringLiteral("/app/lib/README")), QByteArray("readme\n"));
    QCOMPARE(theRepositoryModel->rootCount(), 1);
    QCOMPARE(theRepositoryModel->selectionName(), QStringLiteral("app"));
    QCOMPARE(theRepositoryModel->rowCount(theRepositoryModel->index(0, 0)), 1); // the submodule
    QCOMPARE(fixture->state->statusLine(),
             QStringLiteral("Finished cloning '%1'").arg(url(server)));
}

void tst_Repositories::cloneRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // part of the message
    QTest::newRow("target folder not empty") << "occupied" << "already exists";
    QTest::newRow("address does not answer") << "unreachable" << "Failed to clone";
}

void tst_Repositories::cloneRefused()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const QString source = makeRepo(path(QStringLiteral("source")));
    const QString target = path(QStringLiteral("target"));
    QDir().mkpath(target);
    QString address = url(source);
    if (kind == QLatin1String("occupied")) {
        TestSandbox::writeFile(target + QStringLiteral("/source/keep.txt"), "mine\n");
    } else {
        // A server that refuses the connection, with credentials that must not be shown.
        address = QStringLiteral("http://someone:s3cret@127.0.0.1:1/nothing.git");
    }

    loggedMessages.clear();
    previousHandler = qInstallMessageHandler(recordMessage);
    fixture->state->startCloneFromServer();
    QMetaObject::invokeMethod(view("cloneRepositoryView"), "cloneRepository",
                              Q_ARG(QString, url(target)), Q_ARG(QString, address));
    const QString text = fixture->nextBoxText(120000);
    qInstallMessageHandler(previousHandler);
    QVERIFY2(text.contains(expected), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("s3cret")), qPrintable(text));
    QVERIFY(!loggedMessages.isEmpty());
    for (const QString& message : qAsConst(loggedMessages))
        QVERIFY2(!message.contains(QStringLiteral("s3cret")), qPrintable(message));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(theRepositoryModel->rootCount(), 0);
    QCOMPARE(fixture->state->mainState(), QStringLiteral("GuideView"));
    if (kind == QLatin1String("occupied")) {
        QCOMPARE(QDir(target + QStringLiteral("/source")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList{QStringLiteral("keep.txt")});
    } else {
        QCOMPARE(QDir(target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
}

void tst_Repositories::cancelCreateAndClone()
{
    fixture->state->startCreateNewRepository();
    QMetaObject::invokeMethod(view("newRepositoryView"), "cancel");
    QVERIFY(!fixture->state->hasActiveAction());
    QCOMPARE(fixture->state->mainState(), QStringLiteral("GuideView"));
    fixture->state->startCloneFromServer();
    QMetaObject::invokeMethod(view("cloneRepositoryView"), "cancel");
    QVERIFY(!fixture->state->hasActiveAction());
    QVERIFY(fixture->state->repositoryEnabled());
    // A view's signal after its action has ended reaches nobody.
    QMetaObject::invokeMethod(view("newRepositoryView"), "newRepository",
                              Q_ARG(QString, url(path(QStringLiteral("late")))));
    QVERIFY(fixture->waitIdle());
    QVERIFY(!QDir(path(QStringLiteral("late"))).exists());
}

void tst_Repositories::removeAnEntry()
{
    const QString repo = makeRepo(path(QStringLiteral("gone-from-list")));
    QVERIFY(fixture->open(repo));
    fixture->state->startRemoveLocalRepository();
    QCOMPARE(theRepositoryModel->rootCount(), 0);
    QCOMPARE(fixture->state->statusLine(), QStringLiteral("Removed 'gone-from-list'"));
    QVERIFY(QFile::exists(repo + QStringLiteral("/README"))); // the folder is not touched
    QCOMPARE(fixture->state->mainState(), QStringLiteral("GuideView"));

    fixture->state->startRemoveLocalRepository();
    QCOMPARE(fixture->nextBoxText(),
             QStringLiteral("Can not remove nothing. Please open a repository to remove first."));
}

void tst_Repositories::loadStates_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("conflict") << "conflict";
    QTest::newRow("detached head") << "detached";
    QTest::newRow("rebase in progress") << "rebase";
    QTest::newRow("no commit yet") << "empty";
}

void tst_Repositories::loadStates()
{
    QFETCH(QString, kind);
    const QString repo = path(QStringLiteral("repo"));
    QDir().mkpath(repo);
    RepoFixture::runGit(repo, QStringLiteral("init -q"));
    QByteArray expectedFile = "f.txt";
    if (kind == QLatin1String("empty")) {
        TestSandbox::writeFile(repo + QStringLiteral("/f.txt"), "staged\n");
        RepoFixture::runGit(repo, QStringLiteral("add f.txt"));
    } else {
        RepoFixture::commitFile(repo, QStringLiteral("f.txt"), "base\n", QStringLiteral("base"));
        RepoFixture::runGit(repo, QStringLiteral("checkout -q -b other"));
        RepoFixture::commitFile(repo, QStringLiteral("f.txt"), "other\n", QStringLiteral("other"));
        RepoFixture::runGit(repo, QStringLiteral("checkout -q main"));
        RepoFixture::commitFile(repo, QStringLiteral("f.txt"), "main\n", QStringLiteral("main"));
        if (kind == QLatin1String("conflict"))
            QVERIFY(RepoFixture::gitMayFail(repo, QStringLiteral("merge other")) != 0);
        else if (kind == QLatin1String("rebase"))
            QVERIFY(RepoFixture::gitMayFail(repo, QStringLiteral("rebase other")) != 0);
        else
            RepoFixture::runGit(repo, QStringLiteral("checkout -q HEAD~1"));
    }

    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    AppState* state = fixture->state;
    if (kind == QLatin1String("conflict")) {
        QVERIFY(state->merging());
        QCOMPARE(state->note(),
                 QStringLiteral("Conflicts! Please edit and commit the conflicting files:"));
        QCOMPARE(state->commitTitle(), QStringLiteral("Merge branch 'other'"));
        const int row = ControllerFixture::rowOf(theDiffModel, expectedFile);
        QVERIFY(row >= 0);
        QVERIFY(theDiffModel->data(theDiffModel->index(row, 0), DiffModel::DiffModelRoleConflict).toBool());
    } else if (kind == QLatin1String("detached")) {
        QVERIFY(!state->haveBranch());
        QCOMPARE(state->branchName().toUtf8(),
                 RepoFixture::revParse(repo, QStringLiteral("HEAD")).left(state->branchName().size()));
        QCOMPARE(theDiffModel->rowCount(), 0);
    } else if (kind == QLatin1String("rebase")) {
        QVERIFY(!state->haveBranch());
        QCOMPARE(state->note(),
                 QStringLiteral("Conflicts! Please edit and commit the conflicting files:"));
        QVERIFY(ControllerFixture::rowOf(theDiffModel, expectedFile) >= 0);
    } else {
        QVERIFY(state->haveBranch());
        QCOMPARE(ControllerFixture::rowOf(theDiffModel, expectedFile), 0);
        QCOMPARE(ControllerFixture::rowOf(state->stagingDiffModel(), expectedFile), 0);
        QCOMPARE(theDiffModel->diff(0)->checked(), FileDiffInterface::CHECKED);
    }
    QCOMPARE(state->mainState(), QStringLiteral("Overview"));
    QVERIFY(!fixture->boxOpen());
}

void tst_Repositories::manyChangedFiles()
{
    const QString repo = path(QStringLiteral("many"));
    QDir().mkpath(repo);
    RepoFixture::runGit(repo, QStringLiteral("init -q"));
    for (int i = 0; i < 2000; ++i)
        TestSandbox::writeFile(repo + QStringLiteral("/d%1/f%2.txt").arg(i % 20).arg(i), "line\n");
    RepoFixture::runGit(repo, QStringLiteral("add ."));
    RepoFixture::runGit(repo, QStringLiteral("commit -q -m all"));
    for (int i = 0; i < 2000; ++i)
        TestSandbox::writeFile(repo + QStringLiteral("/d%1/f%2.txt").arg(i % 20).arg(i), "changed\n");
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    QCOMPARE(theDiffModel->rowCount(), 2000);
    QCOMPARE(fixture->state->workDirDiffModel()->rowCount(), 2000);
    QCOMPARE(fixture->state->stagingDiffModel()->rowCount(), 0);
    QVERIFY(fixture->state->haveThingsTodo());
}

// A load asked for while one reads is queued (one at most) instead of dropped, so a change
// made meanwhile is shown; one asked for before it reads is covered by it; every request's
// finish step runs.
void tst_Repositories::loadRequestsDuringALoadAreNotLost()
{
    const QString repo = makeRepo(path(QStringLiteral("reload")));
    QVERIFY(fixture->open(repo));
    QVERIFY(fixture->readAllModels());
    QCOMPARE(theDiffModel->rowCount(), 0);

    AppState* state = fixture->state;
    QSignalSpy finished(state, &AppState::startLoadRepositoryFinished);
    int steps = 0;
    state->startLoadRepository([&steps] { ++steps; }, false);
    const QPointer<ActionLoadRepository> load =
        qobject_cast<ActionLoadRepository*>(state->activeAction());
    QVERIFY(load);
    // Before the load reads (it begins in a later turn of the event loop) a request is
    // covered by it.
    QVERIFY(!load->readingStarted());
    state->startLoadRepository([&steps] { ++steps; }, false);
    QCOMPARE(state->queuedActionCount(), 0);
    // Its git runs are not heard of here, so it cannot end meanwhile.
    for (int turn = 0; turn < 100 && load && !load->readingStarted(); ++turn)
        QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
    QVERIFY(load && load->readingStarted());

    TestSandbox::writeFile(repo + QStringLiteral("/README"), "changed while loading\n");
    state->startLoadRepository([&steps] { ++steps; }, false);
    state->startLoadRepository([&steps] { ++steps; }, true);
    QCOMPARE(state->queuedActionCount(), 1);
    QVERIFY(fixture->waitIdle());
    QCOMPARE(finished.count(), 2);
    QCOMPARE(steps, 4);
    QVERIFY(fixture->readAllModels());
    QCOMPARE(theDiffModel->rowCount(), 1);
}

void tst_Repositories::selectingAMissingFolder()
{
    const QString first = makeRepo(path(QStringLiteral("first")));
    const QString second = makeRepo(path(QStringLiteral("second")));
    QVERIFY(fixture->open(first));
    QVERIFY(fixture->open(second));
    const QModelIndex firstIndex = theRepositoryModel->getIndex(theRepositoryModel->findNode(url(first).toUtf8()));
    QVERIFY(firstIndex.isValid());
    QVERIFY(QDir(first).removeRecursively());

    fixture->state->onRepositoryItemSelected(QVariant::fromValue(firstIndex));
    QCOMPARE(fixture->nextBoxText(),
             QStringLiteral("Cannot open! 'first' has no git database at path '%1/'").arg(first));
    fixture->closeBox();
    QVERIFY(fixture->waitIdle());
    QCOMPARE(fixture->state->mainState(), QStringLiteral("UnavailableRepository"));
    QVERIFY(!fixture->state->commitEnabled());
    QCOMPARE(theRepositoryModel->rootCount(), 2); // kept: the folder may come back

    // Operations on it say so and change nothing.
    fixture->state->discardChangesSafe(QStringLiteral("."));
    QVERIFY(fixture->nextBoxText().startsWith(QStringLiteral("Cannot open! 'first'")));
}

void tst_Repositories::urlHelpers_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("chopped");
    QTest::newRow("single slash") << "/" << "/";
    QTest::newRow("no slash") << "name" << "name";
    QTest::newRow("folder url") << "file:///home/me/work" << "file:///home/me";
}

void tst_Repositories::urlHelpers()
{
    QFETCH(QString, input);
    QFETCH(QString, chopped);
    QCOMPARE(fixture->state->chopPathComponent(input), chopped);
    QCOMPARE(fixture->state->localPathFromUrl(QStringLiteral("file:///tmp/a%20b")),
             QStringLiteral("/tmp/a b"));
    QCOMPARE(CredentialFilter::redact(QStringLiteral("https://me:token@example.org:8443/x.git")),
             QStringLiteral("https://example.org:8443/x.git"));
    QCOMPARE(CredentialFilter::redact(QStringLiteral("git@example.org:x.git")),
             QStringLiteral("git@example.org:x.git"));
}

// What went wrong, in the words of whoever knows: git's reason rather than a pointer to the log,
// the real cause rather than the last thing libgit2 looked up.
void tst_Repositories::messagesSayWhatHappened_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected"); // a pattern; empty: no message at all
    QTest::addColumn<QString>("wrong");    // what the message must not say
    QTest::newRow("corrupt index") << "index" << "index file smaller than expected"
                                   << "please check logs";
    QTest::newRow("repository of another user") << "owner" << "belongs to another user.*safe\\.directory"
                                                << "was not found";
    QTest::newRow("git killed by a signal") << "signal" << "git was ended by the signal SIGKILL \\(Killed\\)"
                                            << "<nothing>";
    QTest::newRow("discard everything on an unborn branch") << "unborn" << QString() << "pathspec";
}

void tst_Repositories::messagesSayWhatHappened()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QFETCH(QString, wrong);
    const QString repo = path(QStringLiteral("repo"));
    if (kind == QLatin1String("unborn")) {
        QDir().mkpath(repo);
        RepoFixture::runGit(repo, QStringLiteral("init -q"));
    } else {
        makeRepo(repo);
    }

    if (kind == QLatin1String("index")) {
        // What a crash while git wrote it, or a full disk, leaves.
        QFile index(repo + QStringLiteral("/.git/index"));
        QVERIFY(index.open(QIODevice::ReadWrite));
        QVERIFY(index.resize(20));
        index.close();
        fixture->state->openRepositoryFolder(url(repo));
    } else if (kind == QLatin1String("owner")) {
        if (::geteuid() != 0)
            QSKIP("Only root can give a repository to another user.");
        QVERIFY(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), repo}) == 0);
        fixture->state->openRepositoryFolder(url(repo));
    } else if (kind == QLatin1String("signal")) {
        // A hook that takes git down with it, as the out-of-memory killer would.
        TestSandbox::writeFile(repo + QStringLiteral("/.git/hooks/pre-commit"), "#!/bin/sh\nkill -KILL $PPID\n");
        QFile::setPermissions(repo + QStringLiteral("/.git/hooks/pre-commit"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        TestSandbox::writeFile(repo + QStringLiteral("/README"), "changed\n");
        RepoFixture::runGit(repo, QStringLiteral("add README"));
        QVERIFY(fixture->open(repo));
        QVERIFY(fixture->readAllModels());
        fixture->state->setCommitTitle(QStringLiteral("Killed on the way"));
        fixture->state->onPressedCommit(QStringLiteral("Killed on the way"), QString());
    } else {
        TestSandbox::writeFile(repo + QStringLiteral("/new.txt"), "untracked\n");
        QVERIFY(fixture->open(repo));
        QVERIFY(fixture->readAllModels());
        fixture->state->discardChangesSafe(QStringLiteral("."));
        QCOMPARE(fixture->nextBoxText(), QStringLiteral("Do you want to discard/delete all local changes/untracked files?"));
        fixture->answer(true);
    }

    QVERIFY(fixture->waitIdle());
    if (expected.isEmpty()) {
        QVERIFY2(!fixture->boxOpen(), qPrintable(fixture->boxText()));
    } else {
        const QString text = fixture->boxTitle() + QLatin1Char('\n') + fixture->nextBoxText();
        QVERIFY2(text.contains(QRegularExpression(expected)), qPrintable(text));
        QVERIFY2(!text.contains(wrong), qPrintable(text));
        fixture->closeBox();
    }
    if (kind == QLatin1String("unborn")) {
        QVERIFY(!QFile::exists(repo + QStringLiteral("/new.txt")));
        QVERIFY(!fixture->state->statusLine().contains(wrong));
    }
    if (kind == QLatin1String("signal"))
        QCOMPARE(fixture->state->commitTitle(), QStringLiteral("Killed on the way")); // kept
}

QTEST_MAIN(tst_Repositories)
#include "tst_repositories.moc"
