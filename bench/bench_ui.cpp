// The window on a big dirty repository: load it, open the commit view with its thousands of
// changed files, open the largest diff and scroll it to its end, all by mouse and key events on
// the real window (offscreen), while a 10 ms timer on the main thread notes how late it fires.
// Figures: the longest stall of the main thread against the 100 ms at which users feel a
// freeze (paging through the open diff and going back to the overview included); the time of
// the walk until the largest diff shows its end against `git status` plus `git diff` of the same
// tree; and the longest stall while a single file's 10 MB diff is opened and scrolled. For the
// load that begins the walk, as bench_open has them for a start of the program: when the
// overview shows the repository's tasks and when the process with its git children has become
// idle, against `git status` plus `git log -n 100`, and the peak memory then; and the peak
// memory once the commit view shows the largest diff.
#include "benchutil.h"
#include "benchwindow.h"

#include "appstate.h"
#include "diffmodel.h"
#include "logger.h"
#include "overviewprobe.h"
#include "readdiff.h"
#include "readstatus.h"
#include "repositorymodel.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQueue>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <git2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <thread>

namespace {

using namespace BenchWindow;

// When this process with its git children has become idle, watched from a thread of its own
// every 10 ms: the thread's own processor time is not counted.
class IdleWatch
{
public:
    explicit IdleWatch(QEventLoop* wake)
        : myWake(wake)
    {
        myThread = std::thread([this] { watch(); });
    }
    ~IdleWatch()
    {
        myStop = true;
        myThread.join();
    }
    // The moment the overview was shown: idle is looked for from then on.
    void setShown(qint64 ns) { myShown = ns; }
    qint64 idleSince() const { return myIdleSince; }

private:
    static qint64 microseconds(const timeval& time)
    {
        return qint64(time.tv_sec) * 1000000 + time.tv_usec;
    }

    void watch()
    {
        const Bench::ProcessTreeCpu children(getpid());
        Bench::IdleDetector detector;
        while (!myStop) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            timespec own;
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
            rusage self = {};
            rusage reaped = {};
            getrusage(RUSAGE_SELF, &self);
            getrusage(RUSAGE_CHILDREN, &reaped);
            const qint64 used = 1000 * (microseconds(self.ru_utime) + microseconds(self.ru_stime)
                                        + microseconds(reaped.ru_utime) + microseconds(reaped.ru_stime))
                                - (qint64(own.tv_sec) * 1000000000 + own.tv_nsec)
                                + children.descendantsNs();
            if (myShown >= 0)
                detector.setNotBefore(myShown);
            const qint64 since = detector.add(Bench::monotonicNs(), used);
            if (since >= 0) {
                myIdleSince = since;
                QMetaObject::invokeMethod(myWake, "quit", Qt::QueuedConnection);
                return;
            }
        }
    }

    QEventLoop* myWake;
    std::thread myThread;
    std::atomic<bool> myStop{false};
    std::atomic<qint64> myShown{-1};
    std::atomic<qint64> myIdleSince{-1};
};

// The figures of one load, in seconds from its start.
struct Opening
{
    double shown = -1;
    double idle = -1;
    long peakMb = -1;
    long commitViewPeakMb = -1;
};

// The row of the file with the most changed lines.
int largestDiff()
{
    int best = -1;
    int most = -1;
    for (int row = 0; row < theDiffModel->rowCount(); ++row) {
        const int changes = theDiffModel->diff(row)->insertions() + theDiffModel->diff(row)->deletions();
        if (changes > most) {
            most = changes;
            best = row;
        }
    }
    return best;
}

// Adds `repository` and walks to the end of its largest diff in the commit view; gives the
// number of changed files. `walkSeconds` gets the walk's own time, from adding the repository
// until the largest diff shows its end: what follows (paging through it, the overview again)
// counts for the stalls only.
int walkRepository(const QString& repository, double* walkSeconds = nullptr,
                   Opening* opening = nullptr)
{
    QElapsedTimer walk;
    walk.start();
    const qint64 start = Bench::monotonicNs();
    std::atomic<qint64> shown{-1};
    OverviewProbe probe(window(), [&shown](qint64 ns) { shown = ns; });
    if (qEnvironmentVariableIsSet("BENCH_PHASES")) {
        QObject::connect(theState, &AppState::startLoadRepositoryStarted, [] { mark("(load started)"); });
        QObject::connect(theState, &AppState::startLoadRepositoryFinished, [] { mark("(load finished)"); });
        QObject::connect(theRepositoryModel, &RepositoryModel::selectionChanged, [] { mark("(selected)"); });
        QObject::connect(theState, &AppState::mainStateChanged,
                         [] { mark(qPrintable("(state " + theState->mainState() + ")")); });
        QObject::connect(theDiffModel, &DiffModel::readingDiffFinished, [] { mark("(diff read)"); });
    }
    addRepository(repository);
    // Until the overview is shown and the process idle, the main thread only runs the event
    // loop: it never polls. The walk's time does not count this wait.
    qint64 waitedNs = 0;
    if (opening) {
        const qint64 waitStart = Bench::monotonicNs();
        QEventLoop loop;
        IdleWatch idle(&loop);
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, [] { fail("the process was not idle after the load"); });
        limit.start(60000);
        QTimer shownCheck;
        QObject::connect(&shownCheck, &QTimer::timeout, [&] {
            if (shown >= 0) {
                idle.setShown(shown);
                shownCheck.stop();
            }
        });
        shownCheck.start(20);
        loop.exec();
        if (shown < 0)
            fail("the overview was not shown");
        opening->shown = (shown - start) / 1e9;
        opening->idle = (idle.idleSince() - start) / 1e9;
        opening->peakMb = Bench::peakRssMbOf(getpid());
        waitedNs = Bench::monotonicNs() - waitStart;
    }
    enterCommitView();
    waitForFrame();
    mark("commit view with all files");

    // Scroll the file list to the largest diff, open it, go into its lines and to its end.
    const int row = largestDiff();
    const QString path = theDiffModel->diff(row)->filename();
    QObject* list = item(QStringLiteral("changesDisplayList"));
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 0));
    waitForFrame();
    click(QStringLiteral("fileRow_") + path);
    waitUntil([&path] {
        QQuickItem* lines = item(QStringLiteral("lines_") + path);
        return lines && lines->parentItem()->property("linesReady").toBool();
    }, "the diff did not open");
    waitForFrame();
    mark("largest diff open");
    if (opening)
        opening->commitViewPeakMb = Bench::peakRssMbOf(getpid());
    key(Qt::Key_Return);
    key(Qt::Key_End);
    waitForFrame();
    mark("at its end");
    if (walkSeconds)
        *walkSeconds = (walk.nsecsElapsed() - waitedNs) / 1e9;
    for (int page = 0; page < 10; ++page) {
        key(Qt::Key_PageUp);
        waitForFrame();
    }
    for (int page = 0; page < 10; ++page) {
        key(Qt::Key_PageDown);
        waitForFrame();
    }
    mark("paged up and down");
    QQuickItem* fileItem = item(QStringLiteral("lines_") + path)->parentItem();
    if (fileItem->property("cursorLine").toInt() != fileItem->property("lineCount").toInt() - 1)
        fail("the end of the diff was not reached");
    return theDiffModel->rowCount();
}

void runGit(const QString& repository, const QStringList& arguments)
{
    Bench::phase(qPrintable("git " + arguments.join(QLatin1Char(' '))), 300);
    if (!Bench::runToNull(QStringLiteral("git"), arguments, repository))
        fail("git failed");
}

// A repository whose one file has a diff of about 10 MB: every line of a 5 MB file changed.
QString makeBigFileDiff(const QString& folder)
{
    const QString repository = folder + QStringLiteral("/bigfile");
    QDir().mkpath(repository);
    runGit(repository, {QStringLiteral("init"), QStringLiteral("-q")});
    QByteArray before;
    QByteArray after;
    for (int line = 0; line < 120000; ++line) {
        const QByteArray number = QByteArray::number(line);
        before += "a line of the file as it was, number " + number + "\n";
        after += "a line of the file as it is now, number " + number + "\n";
    }
    QFile file(repository + QStringLiteral("/big.txt"));
    if (!file.open(QIODevice::WriteOnly) || file.write(before) != before.size())
        fail("cannot write the big file");
    file.close();
    runGit(repository, {QStringLiteral("add"), QStringLiteral("big.txt")});
    runGit(repository, {QStringLiteral("-c"), QStringLiteral("user.name=Bench"), QStringLiteral("-c"),
                        QStringLiteral("user.email=bench@example.org"), QStringLiteral("commit"),
                        QStringLiteral("-q"), QStringLiteral("-m"), QStringLiteral("big")});
    if (!file.open(QIODevice::WriteOnly) || file.write(after) != after.size())
        fail("cannot write the big file");
    file.close();
    return repository;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_ui <repository>\n");
        return 2;
    }
    QTemporaryDir home;
    useOwnFolders(home);
    QApplication app(argc, argv);
    nameApplication();
    const QString repository = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    git_libgit2_init();
    Logger::applyFilterRules(); // the program's own rules: no debug chatter

    const QStringList status = ReadStatus::doReadStatusArgs();
    const QStringList diff = ReadDiff::doReadDiffArgs({QStringLiteral("HEAD")});
    const QStringList overviewStatus{QStringLiteral("status"), QStringLiteral("--porcelain"),
                                     QStringLiteral("-u")};
    const QStringList overviewLog{QStringLiteral("log"), QStringLiteral("-n"), QStringLiteral("100")};

    // The two sides take turns, so that a burst of load on the machine meets both alike.
    StallMeter meter;
    theMeter = &meter;
    double worstStall = 0;
    int files = 0;
    const int rounds = 3;
    QVector<double> reference;
    QVector<double> ours;
    QVector<double> openReference;
    QVector<double> shown;
    QVector<double> idle;
    Opening first;
    for (int round = 0; round < rounds; ++round) {
        reference.append(Bench::seconds([&] {
            runGit(repository, status);
            runGit(repository, diff);
        }));
        openReference.append(Bench::seconds([&] {
            runGit(repository, overviewStatus);
            runGit(repository, overviewLog);
        }));
        startWindow();
        meter.start();
        double walkSeconds = 0;
        Opening opening;
        files = walkRepository(repository, &walkSeconds, &opening);
        ours.append(walkSeconds);
        shown.append(opening.shown);
        idle.append(opening.idle);
        // The memory of the first load and walk, as a new start of the program has it.
        if (round == 0)
            first = opening;
        worstStall = qMax(worstStall, meter.stop());
        stopLarkspur();
    }
    const double referenceTime = Bench::median(reference);
    const double ourTime = Bench::median(ours);
    std::printf("files=%d median of %d: git status + git diff=%.3fs walk=%.3fs longest stall=%.0fms\n",
                files, rounds, referenceTime, ourTime, worstStall);
    std::printf("load, median of %d: git status + git log -n 100=%.3fs overview shown=%.3fs "
                "idle=%.3fs; peak memory %ld MB, with the largest diff open %ld MB\n",
                rounds, Bench::median(openReference), Bench::median(shown), Bench::median(idle),
                first.peakMb, first.commitViewPeakMb);
    Bench::result("ui_stall", worstStall / 100, 1, 1.0);
    Bench::result("ui_walk", ourTime, referenceTime, 1.5);
    Bench::result("ui_open_shown", Bench::median(shown), Bench::median(openReference), 2.2,
                  first.peakMb);
    Bench::result("ui_open_idle", Bench::median(idle), Bench::median(openReference), 3.6,
                  first.peakMb);
    Bench::result("ui_open_rss_mb", first.peakMb, 1, 120, first.peakMb);
    Bench::result("ui_commit_view_rss_mb", first.commitViewPeakMb, 1, 200, first.commitViewPeakMb);

    // One file with a diff of 10 MB, opened and scrolled to its end.
    const QString big = makeBigFileDiff(home.path());
    startWindow();
    meter.start();
    walkRepository(big);
    const double bigStall = meter.stop();
    stopLarkspur();
    std::printf("10 MB file diff: longest stall=%.0fms\n", bigStall);
    Bench::result("ui_stall_10mb_file_diff", bigStall / 100, 1, 1.0);

    git_libgit2_shutdown();
    return 0;
}
