// Whole-tree operations in the window on the big dirty repository: "Select all", "Unselect all"
// and "Discard all" clicked in the commit view, each timed until the window's models show the
// result (every file staged, none staged, no changes left), against the same git commands run by
// a shell plus `git diff --cached`, in the same rounds. Both sides work on copies of the cached
// repository (one each, so that the window's file watcher never sees the other side's work),
// which are put back after each discard. Figures: the three ratios, the longest main-thread stall
// while the window works (bench_ui's measure, in units of 100 ms), and on every line the largest
// number of git children alive at once while the window worked (sampled from /proc, and as the
// process layer counts them).
#include "benchutil.h"
#include "benchwindow.h"

#include "appstate.h"
#include "diffmodel.h"
#include "gitprocessqueue.h"
#include "logger.h"
#include "repositorymodel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <git2.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <dirent.h>

namespace {

using namespace BenchWindow;

// The most child processes this program had at once, sampled from /proc every half millisecond
// by a thread of its own: it sees every git the window starts, however it starts them.
class ChildSampler
{
public:
    ChildSampler()
        : myThread([this] { run(); })
    {
    }
    ~ChildSampler()
    {
        myStop = true;
        myThread.join();
    }
    void reset() { myPeak = 0; }
    int peak() const { return myPeak; }

private:
    void run()
    {
        while (!myStop) {
            const int now = countChildren();
            if (now > myPeak)
                myPeak = now;
            ::usleep(500);
        }
    }
    static int countChildren()
    {
        int children = 0;
        DIR* tasks = ::opendir("/proc/self/task");
        if (!tasks)
            return 0;
        while (const dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] == '.')
                continue;
            const QByteArray name = QByteArray("/proc/self/task/") + task->d_name + "/children";
            FILE* file = std::fopen(name.constData(), "r");
            if (!file)
                continue;
            int pid = 0;
            while (std::fscanf(file, "%d", &pid) == 1)
                ++children;
            std::fclose(file);
        }
        ::closedir(tasks);
        return children;
    }

    std::atomic<bool> myStop{false};
    std::atomic<int> myPeak{0};
    std::thread myThread;
};

QByteArray git(const QString& repository, const QStringList& arguments, bool mayFail = false)
{
    QProcess process;
    process.setWorkingDirectory(repository);
    process.start(QStringLiteral("git"), arguments);
    if (!process.waitForFinished(-1) || (process.exitCode() != 0 && !mayFail)) {
        std::fprintf(stderr, "git %s failed: %s\n", qPrintable(arguments.join(' ')),
                     process.readAllStandardError().constData());
        fail("git failed");
    }
    return process.readAllStandardOutput();
}

void gitToPipe(const QString& repository, const QStringList& arguments)
{
    if (!Bench::runToDiscardingPipe(QStringLiteral("git"), arguments, repository))
        fail("git failed");
}

// The changed and untracked files of the cached repository, which a discard removes and
// restore() puts back.
struct Changes
{
    QList<QByteArray> paths;
    QStringList untracked;
};

Changes changesOf(const QString& repository)
{
    Changes changes;
    const QByteArray status = git(repository, {QStringLiteral("status"), QStringLiteral("--porcelain"),
                                               QStringLiteral("-z"), QStringLiteral("-uall")});
    for (const QByteArray& entry : status.split('\0')) {
        if (entry.size() < 4)
            continue;
        changes.paths << entry.mid(3);
        if (entry.startsWith("??"))
            changes.untracked << QString::fromUtf8(entry.mid(3));
    }
    return changes;
}

// A copied file has a new inode and change time: git would read every file of the copy again
// to compare it, on every run, until its index has the new times.
void refreshIndex(const QString& copy)
{
    git(copy, {QStringLiteral("update-index"), QStringLiteral("-q"), QStringLiteral("--refresh")}, true);
}

// The git commands with which the window's discard keeps what it drops for an undo: the list
// of changed tracked files, the index entries, their blobs under a tree and a commit, and the
// reference that holds it (the copies of the files themselves are no git work).
void keepForUndo(const QString& repository, int round)
{
    QSet<QByteArray> changed;
    for (const QByteArray& path :
         git(repository, {QStringLiteral("diff"), QStringLiteral("--name-only"), QStringLiteral("-z"),
                          QStringLiteral("--no-renames"), QStringLiteral("HEAD"), QStringLiteral("--")})
             .split('\0'))
        changed.insert(path);
    const QByteArray entries = git(repository, {QStringLiteral("ls-files"), QStringLiteral("-s"),
                                                QStringLiteral("-z")});
    QByteArray tree;
    QSet<QByteArray> blobs;
    for (const QByteArray& entry : entries.split('\0')) {
        const int tab = entry.indexOf('\t');
        const QList<QByteArray> fields = entry.left(tab).split(' ');
        if (tab < 0 || fields.size() != 3 || !changed.contains(entry.mid(tab + 1))
            || blobs.contains(fields.at(1)))
            continue;
        blobs.insert(fields.at(1));
        tree += "100644 blob " + fields.at(1) + '\t' + fields.at(1) + '\0';
    }
    QProcess mktree;
    mktree.setWorkingDirectory(repository);
    mktree.start(QStringLiteral("git"), {QStringLiteral("mktree"), QStringLiteral("-z")});
    mktree.write(tree);
    mktree.closeWriteChannel();
    mktree.waitForFinished(-1);
    const QString treeId = QString::fromLatin1(mktree.readAllStandardOutput().trimmed());
    const QByteArray commit = git(repository, {QStringLiteral("commit-tree"), treeId, QStringLiteral("-m"),
                                               QStringLiteral("Kept by the benchmark")})
                                  .trimmed();
    QProcess update;
    update.setWorkingDirectory(repository);
    update.start(QStringLiteral("git"), {QStringLiteral("update-ref"), QStringLiteral("--stdin")});
    update.write("create refs/larkspur/undo/bench-" + QByteArray::number(round) + "/discard/index "
                 + commit + '\n');
    update.closeWriteChannel();
    update.waitForFinished(-1);
}

// Puts the changed and untracked files of `original` back into `copy`, with nothing staged (as
// in the original).
void restore(const QString& original, const QString& copy, const Changes& changes)
{
    namespace fs = std::filesystem;
    const fs::path from = QFile::encodeName(original).toStdString();
    const fs::path to = QFile::encodeName(copy).toStdString();
    const auto put = [&](const std::string& relative) {
        const fs::path source = from / relative;
        const fs::path target = to / relative;
        std::error_code error;
        if (!fs::exists(source, error)) {
            fs::remove(target, error);
            return;
        }
        fs::create_directories(target.parent_path(), error);
        fs::copy_file(source, target, fs::copy_options::overwrite_existing, error);
        if (error)
            fail("cannot restore a file of the copy");
        fs::last_write_time(target, fs::last_write_time(source));
    };
    for (const QByteArray& path : changes.paths)
        put(path.toStdString());
    git(copy, {QStringLiteral("reset"), QStringLiteral("-q")});
    refreshIndex(copy);
}

QString copyRepository(const QString& original, const QString& copy)
{
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), original, copy}) != 0)
        fail("cannot copy the repository");
    refreshIndex(copy);
    return copy;
}

bool everyRow(DiffModel* model, FileDiffInterface::CheckedFlag state)
{
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->diff(row)->checked() != state)
            return false;
    }
    return true;
}

// A model the window has read (or is reading) must hold `rows` rows; one it never asked for
// does not count.
bool readModelHolds(DiffModel* model, int rows)
{
    if (model->busy())
        return false;
    return !model->completed() || model->rowCount() == rows;
}

bool windowIdle()
{
    return !theState->hasActiveAction() && theState->queuedActionCount() == 0
           && !theState->updatingFiles();
}

// Runs the event loop until `done` holds, at most `seconds`; false on time-out.
bool waitAtMost(const std::function<bool()>& done, int seconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000LL)
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

int checkedRows(FileDiffInterface::CheckedFlag state)
{
    int rows = 0;
    for (int row = 0; row < theDiffModel->rowCount(); ++row)
        rows += theDiffModel->diff(row)->checked() == state ? 1 : 0;
    return rows;
}

struct Figure
{
    const char* name;
    QVector<double> ours;
    QVector<double> reference;
    int maxChildren = 0;
    bool timedOut = false;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_bulk <repository>\n");
        return 2;
    }
    QTemporaryDir home;
    useOwnFolders(home);
    QApplication app(argc, argv);
    nameApplication();
    git_libgit2_init();
    Logger::applyFilterRules();

    const QString original = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int rounds = qEnvironmentVariableIsSet("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3;
    const int timeoutSeconds = qEnvironmentVariableIsSet("BENCH_OP_TIMEOUT")
                                   ? qEnvironmentVariableIntValue("BENCH_OP_TIMEOUT")
                                   : 600;
    Bench::phase("the copies of the repository", 600);
    const Changes changes = changesOf(original);
    const QString ours = copyRepository(original, home.path() + QStringLiteral("/ours"));
    const QString reference = copyRepository(original, home.path() + QStringLiteral("/reference"));

    ChildSampler sampler;
    StallMeter meter;
    theMeter = &meter;
    Bench::phase("the window to show the repository's changes", 600);
    startWindow();
    addRepository(ours);
    enterCommitView();
    waitUntil(windowIdle, "the window did not settle");
    const int files = theDiffModel->rowCount();
    if (qEnvironmentVariableIsSet("BENCH_PHASES")) {
        QObject::connect(GitProcessQueue::instance(), &GitProcessQueue::commandEnded,
                         [] { mark("(a command ended)"); });
        QObject::connect(theState, &AppState::fileUpdatesFinished, [] { mark("(files read again)"); });
        QObject::connect(theState, &AppState::hasActiveActionChanged, [] {
            mark(theState->hasActiveAction() ? "(action started)" : "(action ended)");
        });
        QObject::connect(theDiffModel, &DiffModel::allCheckedChanged, [] { mark("(check marks)"); });
        QObject::connect(theState->stagingDiffModel(), &DiffModel::rowsInserted,
                         [] { mark("(staged rows in)"); });
        QObject::connect(theState->stagingDiffModel(), &DiffModel::rowsRemoved,
                         [] { mark("(staged rows out)"); });
    }
    std::printf("files=%d untracked=%d rounds=%d\n", files, int(changes.untracked.size()), rounds);
    std::fflush(stdout);

    Figure stage{"bulk_stage_all"};
    Figure unstage{"bulk_unstage_all"};
    Figure discard{"bulk_discard_all"};
    double worstStall = 0;
    // Discarding with git alone, without keeping anything for an undo: for comparison only.
    QVector<double> bareDiscard;

    // One of our sides: click, then time until `done`; a side that does not get there in time
    // is reported, and the window is brought back to the repository's real state by a reload.
    const auto ourSide = [&](Figure* figure, const QString& button, bool confirm,
                             const std::function<bool()>& done) {
        QElapsedTimer clock;
        const auto startClock = [&] {
            sampler.reset();
            GitProcessQueue::instance()->resetPeak();
            meter.start();
            clock.start();
        };
        Bench::phase(std::string(figure->name) + " in the window", timeoutSeconds + 120);
        if (confirm) {
            click(button);
            click(QStringLiteral("messageBoxYes"), startClock);
        } else {
            click(button, startClock);
        }
        const bool reached = waitAtMost(done, timeoutSeconds);
        figure->ours.append(clock.nsecsElapsed() / 1e9);
        worstStall = qMax(worstStall, meter.stop());
        // The queue counts every child it starts; the sampler sees any child at all.
        figure->maxChildren = qMax(figure->maxChildren,
                                   qMax(sampler.peak(), GitProcessQueue::instance()->peakRunning()));
        if (!reached) {
            figure->timedOut = true;
            std::printf("%s: not reached after %d s: %d of %d rows checked, %d unchecked, %d partly; "
                        "staged list %d rows; max children %d\n",
                        figure->name, timeoutSeconds, checkedRows(FileDiffInterface::CHECKED),
                        theDiffModel->rowCount(), checkedRows(FileDiffInterface::UNCHECKED),
                        checkedRows(FileDiffInterface::PARTLY),
                        theState->stagingDiffModel()->rowCount(), sampler.peak());
            std::fflush(stdout);
        }
        return reached;
    };
    const auto reload = [&] {
        Bench::phase("the window's reload of the repository", 300);
        waitAtMost(windowIdle, timeoutSeconds);
        key(Qt::Key_F5);
        waitUntil([&] {
            return windowIdle() && theDiffModel->completed() && theDiffModel->rowCount() == files;
        }, "the reload did not show the changes again");
    };

    for (int round = 0; round < rounds; ++round) {
        Bench::phase("the git commands of the reference", 300);
        // Select all.
        stage.reference.append(Bench::seconds([&] {
            git(reference, {QStringLiteral("add"), QStringLiteral("-A")});
            gitToPipe(reference, {QStringLiteral("diff"), QStringLiteral("--cached")});
        }));
        if (!ourSide(&stage, QStringLiteral("changesDisplaySelectAll"), false, [&] {
                return windowIdle() && theDiffModel->rowCount() == files
                       && everyRow(theDiffModel, FileDiffInterface::CHECKED)
                       && readModelHolds(theState->stagingDiffModel(), files)
                       && readModelHolds(theState->workDirDiffModel(), 0);
            })) {
            git(ours, {QStringLiteral("add"), QStringLiteral("-A")});
            reload();
        }

        // Unselect all.
        Bench::phase("the git commands of the reference", 300);
        unstage.reference.append(Bench::seconds([&] {
            git(reference, {QStringLiteral("reset"), QStringLiteral("-q")});
            gitToPipe(reference, {QStringLiteral("diff"), QStringLiteral("--cached")});
        }));
        if (!ourSide(&unstage, QStringLiteral("changesDisplaySelectAll"), false, [&] {
                return windowIdle() && theDiffModel->rowCount() == files
                       && everyRow(theDiffModel, FileDiffInterface::UNCHECKED)
                       && readModelHolds(theState->stagingDiffModel(), 0)
                       && readModelHolds(theState->workDirDiffModel(), files);
            })) {
            git(ours, {QStringLiteral("reset"), QStringLiteral("-q")});
            reload();
        }

        // Discard all.
        Bench::phase("the git commands of the reference", 300);
        const auto discardByGit = [&] {
            git(reference, {QStringLiteral("checkout"), QStringLiteral("-q"), QStringLiteral("HEAD"),
                            QStringLiteral("--"), QStringLiteral(".")});
            git(reference, QStringList{QStringLiteral("clean"), QStringLiteral("-fq"), QStringLiteral("--")}
                               + changes.untracked);
            gitToPipe(reference, {QStringLiteral("diff"), QStringLiteral("--cached")});
        };
        discard.reference.append(Bench::seconds([&] {
            keepForUndo(reference, round);
            discardByGit();
        }));
        restore(original, reference, changes);
        bareDiscard.append(Bench::seconds(discardByGit));
        restore(original, reference, changes);
        ourSide(&discard, QStringLiteral("changesDisplayDiscardAll"), true, [] {
            return windowIdle() && theDiffModel->completed() && theDiffModel->rowCount() == 0;
        });
        restore(original, ours, changes);
        reload();
    }
    stopLarkspur();

    std::printf("medians of %d: ", rounds);
    for (const Figure* figure : {&stage, &unstage, &discard}) {
        std::printf("%s git=%.3fs ours=%.3fs%s  ", figure->name, Bench::median(figure->reference),
                    Bench::median(figure->ours), figure->timedOut ? " (not reached)" : "");
    }
    std::printf("longest stall=%.0fms\n", worstStall);
    std::printf("discard by git alone, nothing kept for an undo: %.3fs (ours %.2f times that)\n",
                Bench::median(bareDiscard), Bench::median(discard.ours) / Bench::median(bareDiscard));
    int maxChildren = 0;
    for (const Figure* figure : {&stage, &unstage, &discard}) {
        maxChildren = qMax(maxChildren, figure->maxChildren);
        Bench::result(figure->name, Bench::median(figure->ours), Bench::median(figure->reference),
                      1.5, "max_children=" + QByteArray::number(figure->maxChildren));
    }
    Bench::result("bulk_stall", worstStall / 100, 1, 1.0,
                  "max_children=" + QByteArray::number(maxChildren));
    git_libgit2_shutdown();
    return 0;
}
