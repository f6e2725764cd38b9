/*
 * Tests DiffRefresh, which runs git for a set of changed paths and updates three already-loaded
 * change models in place, rather than reading them again from scratch. Models builds those models
 * from one repository and gives DiffRefresh matching targets. The helpers build scopes, run a
 * refresh until it emits finished, and inspect rows. Each test changes a temporary repository with
 * shell and git commands and then refreshes. It then checks row counts, check states, whether row
 * objects are reused, signal counts, and how many git processes were started. libgit2 is
 * initialised once for the whole test case and shut down after it.
 */
#include "diffmodelfixture.h"
#include "diffrefresh.h"
#include "filediffunknown.h"
#include "gitprocessqueue.h"

#include <QAbstractItemModelTester>
#include <QRegularExpression>

#include <git2.h>

#include <memory>
#include <vector>

using namespace DiffModelFixture;

namespace {

// The three change models of the staging view, each read once as loading reads them.
struct Models
{
    // Each model gets a reader with the same git arguments that targets() hands to DiffRefresh, so
    // a refresh reads what a load reads. Nothing is read here: modelsNotReadOrReading depends on
    // models that stay unread until asked.
    explicit Models(const QString& repository)
    {
        work.clear(gitDiffReader(repository, {QStringLiteral("HEAD")}));
        staged.clear(gitDiffReader(repository, {QStringLiteral("--cached")}));
        unstaged.clear(gitDiffReader(repository, {}));
    }
    // Read, and then watched as a view would: a view asks for the rows, which starts a read.
    bool readAll()
    {
        // The reads short-circuit, so if one read fails, the later models stay unread and no
        // tester is attached.
        if (!DiffModelFixture::readAll(work) || !DiffModelFixture::readAll(staged)
            || !DiffModelFixture::readAll(unstaged))
            return false;
        // Testers are attached only after loading, so they check each change that a later refresh
        // makes to the rows.
        for (DiffModel* model : {&work, &staged, &unstaged})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(model));
        return true;
    }
    // The role and argument list must match the reader given to the same model in the constructor;
    // otherwise the refresh and the first read would disagree.
    QList<DiffRefresh::Target> targets()
    {
        return {{&work, DiffRefresh::WorkTreeRole, {QStringLiteral("HEAD")}},
                {&staged, DiffRefresh::StagedRole, {QStringLiteral("--cached")}},
                {&unstaged, DiffRefresh::UnstagedRole, {}}};
    }

    DiffModel work;
    DiffModel staged;
    DiffModel unstaged;
    // Declared after the models, so the testers are destroyed before the models they watch.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
};

// Duplicate paths collapse into one set entry, and an empty list names no path in that area. For
// example, filesChanged({"b.txt"}, {"b.txt"}) marks b.txt as changed in both the work tree and the
// index.
DiffRefreshScope filesChanged(const QByteArrayList& workTree, const QByteArrayList& index)
{
    DiffRefreshScope scope;
    scope.workTree.paths = QSet<QByteArray>(workTree.begin(), workTree.end());
    scope.index.paths = QSet<QByteArray>(index.begin(), index.end());
    return scope;
}

// Only the index is marked as wholly changed; the work-tree part of the scope is left as
// constructed.
DiffRefreshScope wholeIndex()
{
    DiffRefreshScope scope;
    scope.index.everything = true;
    return scope;
}

// Runs a refresh to its end; false when it did not end, `ok` what it reported.
bool refresh(const QString& repository, const QList<DiffRefresh::Target>& targets,
             const DiffRefreshScope& scope, bool* ok = nullptr)
{
    // The run is destroyed when this function returns, so the caller only ever sees its result.
    DiffRefresh run(EmptyEnvironment::instance(), repository, targets, scope);
    QSignalSpy finished(&run, &DiffRefresh::finished);
    run.start();
    // finished may already have been emitted inside start(), so the wait only happens when the spy
    // is still empty; a timeout returns false.
    if (finished.isEmpty() && !finished.wait(gitTimeout))
        return false;
    if (ok)
        *ok = finished.at(0).at(0).toBool();
    // A second emission of finished also counts as failure.
    return finished.count() == 1;
}

// Returns true for a model with no rows.
bool everyRow(DiffModel& model, Flag state)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.diff(row)->checked() != state)
            return false;
    }
    return true;
}

// Untracked files appear as FileDiffUnknown rows; rowOf gives a negative row when the path is
// absent, and the result is then false.
bool isNew(DiffModel& model, const QByteArray& path)
{
    const int row = rowOf(model, path);
    return row >= 0 && qobject_cast<const FileDiffUnknown*>(model.diff(row).data());
}

} // namespace

class tst_DiffRefresh : public QObject
{
    Q_OBJECT
private slots:
    // libgit2 must be initialised before any test runs and shut down after the last one.
    void initTestCase() { git_libgit2_init(); }
    void cleanupTestCase() { git_libgit2_shutdown(); }
    void wholeIndexInOneRead();
    void changedAndDiscardedFiles();
    void nameNotUtf8();
    void checkStates_data();
    void checkStates();
    void conflicts();
    void gitFails();
    void modelsNotReadOrReading();
    void modelChangedMeanwhile();
    void goneWhileGitRuns();
};

// Staging and unstaging every file is one status and one diff per model, however many files
// there are; the models then say what git says.
void tst_DiffRefresh::wholeIndexInOneRead()
{
    Repo repo;
    // Forty files are committed and then modified, and twenty more stay untracked, so the
    // work-tree model should show 40 + 20 = 60 rows.
    repo.sh(QStringLiteral("for i in $(seq 40); do echo $i > f$i.txt; done && git add . && "
                           "git commit -q -m files && for i in $(seq 40); do echo x >> f$i.txt; done && "
                           "for i in $(seq 20); do echo new > n$i.txt; done"));
    Models models(repo.path);
    QVERIFY(models.readAll());
    // The work tree's model shows the untracked files once the status has been read.
    QVERIFY(refresh(repo.path, models.targets(), wholeIndex()));
    // The 40 modified files plus the 20 untracked ones make 60 rows.
    QCOMPARE(models.work.rowCount(), 60);
    QVERIFY(isNew(models.work, "n1.txt"));

    repo.git(QStringLiteral("add -A"));
    // The count is taken before the refresh, so the difference is the number of git processes this
    // refresh started.
    const int started = GitProcessQueue::instance()->startedCount();
    bool ok = false;
    QVERIFY(refresh(repo.path, models.targets(), wholeIndex(), &ok));
    QVERIFY(ok);
    // Sixty staged files must still cost at most four git processes; on failure the message shows
    // the actual number.
    QVERIFY2(GitProcessQueue::instance()->startedCount() - started <= 4,
             qPrintable(QString::number(GitProcessQueue::instance()->startedCount() - started)));
    QCOMPARE(models.work.rowCount(), 60);
    QVERIFY(everyRow(models.work, FileDiffInterface::CHECKED));
    // An added file shows as a diff, whose lines can be unstaged.
    QVERIFY(!isNew(models.work, "n1.txt"));
    QVERIFY(models.work.diff(rowOf(models.work, "n1.txt"))->rawText().contains("+new"));
    QCOMPARE(models.staged.rowCount(), 60);
    // After add -A nothing is left unstaged, so every one of the 60 rows moved to the staged
    // model.
    QCOMPARE(models.unstaged.rowCount(), 0);
    QCOMPARE(models.work.allChecked(), FileDiffInterface::CHECKED);

    // Unstaging everything turns the new files back into untracked rows and clears every check.
    repo.git(QStringLiteral("reset -q"));
    QVERIFY(refresh(repo.path, models.targets(), wholeIndex(), &ok));
    QVERIFY(ok);
    QCOMPARE(models.work.rowCount(), 60);
    QVERIFY(everyRow(models.work, FileDiffInterface::UNCHECKED));
    QVERIFY(isNew(models.work, "n20.txt"));
    QCOMPARE(models.staged.rowCount(), 0);
    QCOMPARE(models.unstaged.rowCount(), 60);
    QVERIFY(isNew(models.unstaged, "n20.txt"));

    // The same again changes nothing and adds no row twice.
    QSignalSpy inserted(&models.work, &DiffModel::rowsInserted);
    QVERIFY(refresh(repo.path, models.targets(), wholeIndex()));
    QCOMPARE(models.work.rowCount(), 60);
    QCOMPARE(models.unstaged.rowCount(), 60);
    QCOMPARE(inserted.count(), 0);
}

void tst_DiffRefresh::changedAndDiscardedFiles()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "a\n", QStringLiteral("a"));
    RepoFixture::commitFile(repo.path, QStringLiteral("b.txt"), "b\n", QStringLiteral("b"));
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "A\n");
    TestSandbox::writeFile(repo.path + QStringLiteral("/b.txt"), "B\n");
    Models models(repo.path);
    QVERIFY(models.readAll());
    // Row 0 of the unstaged model is opened so that a later step can check the open flag survives
    // a text refresh.
    models.unstaged.setRoleData(0, DiffModel::DiffModelRoleOpen, true);

    // Discarded: the row goes, the other rows stay as they were.
    repo.git(QStringLiteral("checkout -- b.txt"));
    // The shared pointer is kept so that the test can later check the surviving row is the same
    // object, not a rebuilt one.
    const QSharedPointer<FileDiffInterface> a = models.work.diff(0);
    QSignalSpy removed(&models.work, &DiffModel::rowsRemoved);
    QVERIFY(refresh(repo.path, models.targets(), filesChanged({"b.txt"}, {"b.txt"})));
    QCOMPARE(paths(models.work), QList<QByteArray>{"a.txt"});
    QCOMPARE(paths(models.unstaged), QList<QByteArray>{"a.txt"});
    // Exactly one removal signal: the row of b.txt goes and nothing else is reset.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(models.work.diff(0), a);

    // Edited again: the new text, and the file stays open.
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "AA\n");
    QVERIFY(refresh(repo.path, models.targets(), filesChanged({"a.txt"}, {})));
    QVERIFY(models.work.diff(0)->coloredHTMLText().contains("AA"));
    QVERIFY(models.unstaged.diff(0)->coloredHTMLText().contains("AA"));
    // The open flag set before the refresh is still on the row after its text changed.
    QCOMPARE(models.unstaged.data(models.unstaged.index(0, 0), DiffModel::DiffModelRoleOpen), QVariant(true));

    // Everything discarded: the models are empty.
    repo.git(QStringLiteral("checkout -- ."));
    // The whole work tree is named as changed, which covers the files restored by checkout -- .
    DiffRefreshScope everything;
    everything.workTree.everything = true;
    QVERIFY(refresh(repo.path, models.targets(), everything));
    QCOMPARE(models.work.rowCount(), 0);
    QCOMPARE(models.work.hasDiff(), false);
    QCOMPARE(models.unstaged.rowCount(), 0);
}

// The pathspec of a name that is not valid UTF-8 is a glob, which also matches "ata.txt": only
// the row of exactly these bytes is this file's.
void tst_DiffRefresh::nameNotUtf8()
{
    Repo repo;
    repo.write(latin1Name, "old\n");
    repo.write("ata.txt", "old\n");
    repo.git(QStringLiteral("add -A"));
    repo.git(QStringLiteral("commit -q -m files"));
    repo.write(latin1Name, "new\n");
    repo.write("ata.txt", "new\n");
    repo.git(QStringLiteral("add -- ata.txt"));
    Models models(repo.path);
    QVERIFY(models.readAll());
    // Only ata.txt was staged, so it is the only staged row before the refresh.
    QCOMPARE(paths(models.staged), QList<QByteArray>{"ata.txt"});
    const QSharedPointer<FileDiffInterface> ata = models.staged.diff(0);

    repo.git(QStringLiteral("add -A"));
    QSignalSpy dataChanged(&models.staged, &DiffModel::dataChanged);
    // The scope names only latin1Name in the index. Because its pathspec also matches ata.txt, the
    // row of ata.txt must keep its object and get no dataChanged.
    QVERIFY(refresh(repo.path, models.targets(), filesChanged({}, {latin1Name})));
    QCOMPARE(paths(models.staged), (QList<QByteArray>{"ata.txt", latin1Name}));
    QCOMPARE(models.staged.diff(0), ata);
    QCOMPARE(dataChanged.count(), 0);
    QCOMPARE(checkedOf(models.work, latin1Name), FileDiffInterface::CHECKED);

    // Everything except ata.txt is unstaged, using an exclude pathspec, so only the row of
    // latin1Name should leave the staged model.
    repo.git(QStringLiteral("reset -q -- :(exclude)ata.txt"));
    QVERIFY(refresh(repo.path, models.targets(), filesChanged({}, {latin1Name})));
    QCOMPARE(paths(models.staged), QList<QByteArray>{"ata.txt"});
    QCOMPARE(models.staged.diff(0), ata);
    QCOMPARE(checkedOf(models.work, latin1Name), FileDiffInterface::UNCHECKED);
}

void tst_DiffRefresh::checkStates_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("staged");
    QTest::addColumn<bool>("unstaged");
    // The flags are stored as plain ints because the data column is int; checkStates turns them
    // back with Flag(state).
    const int partly = FileDiffInterface::PARTLY;
    const int checked = FileDiffInterface::CHECKED;
    const int unchecked = FileDiffInterface::UNCHECKED;
    QTest::newRow("staged and unstaged hunks")
        << "sed -i 's/^1$/one/' f.txt && git add f.txt && sed -i 's/^20$/twenty/' f.txt"
        << QByteArray("f.txt") << partly << true << true;
    QTest::newRow("all staged") << "sed -i 's/^1$/one/' f.txt && git add f.txt" << QByteArray("f.txt")
                                << checked << true << false;
    QTest::newRow("nothing staged") << "sed -i 's/^1$/one/' f.txt" << QByteArray("f.txt") << unchecked
                                    << false << true;
    QTest::newRow("deletion staged") << "git rm -q f.txt" << QByteArray("f.txt") << checked << true << false;
    // A new file is staged and then appended to, so part of it is staged and part is not.
    QTest::newRow("added, then changed") << "seq 3 > n.txt && git add n.txt && echo 4 >> n.txt"
                                         << QByteArray("n.txt") << partly << true << true;
    QTest::newRow("untracked") << "seq 3 > n.txt" << QByteArray("n.txt") << unchecked << false << true;
}

void tst_DiffRefresh::checkStates()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, file);
    QFETCH(int, state);
    QFETCH(bool, staged);
    QFETCH(bool, unstaged);

    Repo repo;
    // f.txt holds the numbers 1 to 20, one per line, so each row's sed pattern ^1$ or ^20$ matches
    // exactly one line.
    repo.sh(QStringLiteral("seq 20 > f.txt && git add f.txt && git commit -q -m f"));
    Models models(repo.path);
    QVERIFY(models.readAll());
    repo.sh(script);
    // The file is named as changed in both the work tree and the index, as a watcher would report
    // it after the script.
    QVERIFY(refresh(repo.path, models.targets(), filesChanged({file}, {file})));
    QCOMPARE(checkedOf(models.work, file), Flag(state));
    QCOMPARE(rowOf(models.staged, file) >= 0, staged);
    QCOMPARE(rowOf(models.unstaged, file) >= 0, unstaged);
    // hasPartly must be true only for the rows whose expected state is PARTLY.
    QCOMPARE(models.work.hasPartly(), state == FileDiffInterface::PARTLY);
}

// A file in conflict is marked as such and is not checked; resolved and staged, it is no longer.
void tst_DiffRefresh::conflicts()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("f.txt"), "base\n", QStringLiteral("base"));
    RepoFixture::commitFile(repo.path, QStringLiteral("other.txt"), "o\n", QStringLiteral("other"));
    // The side branch starts from the commit before other.txt, and it and main then change f.txt
    // differently, so the merge conflicts only on f.txt.
    repo.git(QStringLiteral("checkout -q -b side HEAD~1"));
    RepoFixture::commitFile(repo.path, QStringLiteral("f.txt"), "side\n", QStringLiteral("side"));
    repo.git(QStringLiteral("checkout -q main"));
    RepoFixture::commitFile(repo.path, QStringLiteral("f.txt"), "main\n", QStringLiteral("main"));
    // gitMayFail reports the exit code instead of failing the test; a non-zero code confirms the
    // conflict.
    QVERIFY(RepoFixture::gitMayFail(repo.path, QStringLiteral("merge -q side")) != 0);
    // other.txt is changed without conflict, giving a row whose conflict role must be false.
    TestSandbox::writeFile(repo.path + QStringLiteral("/other.txt"), "changed\n");
    Models models(repo.path);
    QVERIFY(models.readAll());

    QVERIFY(refresh(repo.path, models.targets(), filesChanged({"f.txt", "other.txt"}, {"f.txt", "other.txt"})));
    QCOMPARE(models.work.conflictFilenames(), QSet<QByteArray>{"f.txt"});
    QCOMPARE(models.work.data(models.work.index(rowOf(models.work, "f.txt"), 0), DiffModel::DiffModelRoleConflict),
             QVariant(true));
    QCOMPARE(models.work.data(models.work.index(rowOf(models.work, "other.txt"), 0), DiffModel::DiffModelRoleConflict),
             QVariant(false));
    QCOMPARE(checkedOf(models.work, "f.txt"), FileDiffInterface::UNCHECKED);

    TestSandbox::writeFile(repo.path + QStringLiteral("/f.txt"), "resolved\n");
    repo.git(QStringLiteral("add f.txt"));
    // After the resolution is staged, a whole-index refresh must clear the conflict mark and check
    // the row.
    QVERIFY(refresh(repo.path, models.targets(), wholeIndex()));
    QCOMPARE(models.work.conflictFilenames(), QSet<QByteArray>());
    QCOMPARE(models.work.data(models.work.index(rowOf(models.work, "f.txt"), 0), DiffModel::DiffModelRoleConflict),
             QVariant(false));
    QCOMPARE(checkedOf(models.work, "f.txt"), FileDiffInterface::CHECKED);
}

// A git that fails is no answer: the models stay as they were and the owner hears of it.
void tst_DiffRefresh::gitFails()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "a\n", QStringLiteral("a"));
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "A\n");
    Models models(repo.path);
    QVERIFY(models.readAll());
    // a.txt is checked beforehand, so if it is still checked afterwards, the failed run applied
    // nothing.
    models.work.setDiffChecker("a.txt", FileDiffInterface::CHECKED);

    // With .git renamed, git finds no repository and fails.
    QVERIFY(QDir(repo.path).rename(QStringLiteral(".git"), QStringLiteral("gone")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^DiffRefresh: ")));
    // ok starts true, so reading false afterwards proves the refresh reported failure.
    bool ok = true;
    QVERIFY(refresh(repo.path, models.targets(), filesChanged({"a.txt"}, {"a.txt"}), &ok));
    QVERIFY(!ok);
    QCOMPARE(paths(models.work), QList<QByteArray>{"a.txt"});
    QCOMPARE(checkedOf(models.work, "a.txt"), FileDiffInterface::CHECKED);

    // A folder that is gone: git does not even start.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^GitExecutor::errorOccurred")));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^DiffRefresh: cannot start")));
    ok = true;
    // The repository path does not exist, so the git process cannot start at all.
    QVERIFY(refresh(repo.path + QStringLiteral("/missing"), models.targets(), filesChanged({"a.txt"}, {}), &ok));
    QVERIFY(!ok);
    QCOMPARE(paths(models.work), QList<QByteArray>{"a.txt"});
}

// A model nobody has read is left alone: its first read will show the files (and it must not
// show a file twice then). A model that is reading is waited for.
void tst_DiffRefresh::modelsNotReadOrReading()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "a\n", QStringLiteral("a"));
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "A\n");
    Models models(repo.path);
    // Only the work model is read. Staged is put into a read held open by HeldReader, and unstaged
    // is never read.
    QVERIFY(DiffModelFixture::readAll(models.work));
    HeldReader held;
    models.staged.clear(held.function());
    models.staged.startReadingDiff();
    QVERIFY(models.staged.busy());

    repo.git(QStringLiteral("add a.txt"));
    DiffRefresh run(EmptyEnvironment::instance(), repo.path, models.targets(), filesChanged({"a.txt"}, {"a.txt"}));
    QSignalSpy finished(&run, &DiffRefresh::finished);
    run.start();
    // While the staged model is still reading, the refresh must not finish.
    QTest::qWait(200);
    QCOMPARE(finished.count(), 0);
    // Releasing the held read with success lets the refresh go on and finish.
    held.done(true);
    QVERIFY(finished.wait(gitTimeout));
    // After the held read completes, the staged model shows a.txt exactly once.
    QCOMPARE(paths(models.staged), QList<QByteArray>{"a.txt"});
    QCOMPARE(checkedOf(models.work, "a.txt"), FileDiffInterface::CHECKED);
    // The unread model is neither reading nor complete and has no rows, so the refresh did not
    // touch it.
    QVERIFY(!models.unstaged.busy() && !models.unstaged.completed());
    QCOMPARE(models.unstaged.rowCount(), 0);
}

// Cleared for a new read while the refresh ran, or gone: the model takes nothing.
void tst_DiffRefresh::modelChangedMeanwhile()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "a\n", QStringLiteral("a"));
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "A\n");
    // On the heap, so the models can be destroyed while the second refresh is running.
    auto models = std::make_unique<Models>(repo.path);
    QVERIFY(models->readAll());
    // The testers are removed so that no tester asks the cleared model for rows, which would start
    // a read through the held reader.
    models->testers.clear();

    DiffRefresh run(EmptyEnvironment::instance(), repo.path, models->targets(), filesChanged({"a.txt"}, {"a.txt"}));
    QSignalSpy finished(&run, &DiffRefresh::finished);
    run.start();
    HeldReader held;
    // The work model is cleared after the refresh started, so the refresh must not put its result
    // into it.
    models->work.clear(held.function());
    QVERIFY(finished.wait(gitTimeout));
    QCOMPARE(models->work.rowCount(), 0);
    // The held reader was never called, so the refresh did not start a read of the cleared model
    // either.
    QCOMPARE(held.calls, 0);

    DiffRefresh second(EmptyEnvironment::instance(), repo.path, models->targets(), filesChanged({"a.txt"}, {}));
    QSignalSpy secondFinished(&second, &DiffRefresh::finished);
    second.start();
    // The models are destroyed while git runs; the refresh must still finish with no model to
    // write to.
    models.reset();
    QVERIFY(secondFinished.wait(gitTimeout));
}

// Gone while its git runs (the window closing): the runs are ended without reaching a model,
// and nothing is told.
void tst_DiffRefresh::goneWhileGitRuns()
{
    Repo repo;
    RepoFixture::commitFile(repo.path, QStringLiteral("a.txt"), "a\n", QStringLiteral("a"));
    TestSandbox::writeFile(repo.path + QStringLiteral("/a.txt"), "A\n");
    Models models(repo.path);
    QVERIFY(models.readAll());
    repo.git(QStringLiteral("add a.txt"));

    auto run = std::make_unique<DiffRefresh>(EmptyEnvironment::instance(), repo.path, models.targets(),
                                             filesChanged({"a.txt"}, {"a.txt"}));
    QSignalSpy finished(run.get(), &DiffRefresh::finished);
    run->start();
    // A git process is still running at this point, so the next reset destroys the refresh
    // mid-run.
    QVERIFY(GitProcessQueue::instance()->running() > 0);
    run.reset();
    // Destroyed before it finished, the refresh never emits finished.
    QCOMPARE(finished.count(), 0);
    // a.txt is staged in git, but the models still show the state from before the refresh.
    QCOMPARE(checkedOf(models.work, "a.txt"), FileDiffInterface::UNCHECKED);
    QCOMPARE(paths(models.staged), QList<QByteArray>());
}

// A QCoreApplication-based main is enough, because the models are only driven through signals and
// testers, without any widgets.
QTEST_GUILESS_MAIN(tst_DiffRefresh)
#include "tst_diffrefresh.moc"
