// The log model on a big repository: the first 100 rows of the main log against git printing
// the same 100 commits, every row of the whole history (fetched batch after batch, as a view
// scrolled to the end asks for them) against git printing the whole history, and the memory of
// the full model against the size of git's output.
// Usage: bench_logmodel <repository>
#include "benchutil.h"

#include "gitenvironment.h"
#include "logger.h"
#include "logmodel.h"
#include "readlog.h"
#include "timezone.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTimer>

#include <git2.h>

#include <cstdio>

namespace {

// Runs the event loop until `done` holds after a batch, asking for the next batch meanwhile
// when `more` is set. An event loop (not bare processEvents()) also deletes what was handed to
// deleteLater(), as in the running program.
void waitFor(LogModel* model, bool more, const std::function<bool()>& done)
{
    if (done())
        return;
    QEventLoop loop;
    QObject::connect(model, &LogModel::finished, &loop, [&] {
        if (done())
            loop.quit();
        else if (more && model->canFetchMore(QModelIndex()))
            model->fetchMore(QModelIndex());
    });
    loop.exec();
}

// Empties the model and lets the git of the last round go, outside the timing.
void settle(LogModel* model)
{
    model->clear();
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

qint64 outputSize(const QString& repo, const QStringList& arguments)
{
    QProcess git;
    git.setWorkingDirectory(repo);
    git.start(QStringLiteral("git"), arguments);
    qint64 size = 0;
    while (git.waitForReadyRead(-1))
        size += git.readAllStandardOutput().size();
    git.waitForFinished(-1);
    return size + git.readAllStandardOutput().size();
}

} // namespace

int main(int argc, char* argv[])
{
    pinLocalTimeZone(); // as the program does at start
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_logmodel <repository>\n");
        return 2;
    }
    const QString repo = QString::fromLocal8Bit(argv[1]);
    const QByteArray path = repo.toUtf8();
    git_libgit2_init();
    Logger::applyFilterRules(); // the program's own rules
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); // one line per read
    const QByteArray revision = "HEAD";
    const QStringList firstBatch = ReadLog::doReadLogArgs({revision}, LogModel::batchSize);
    const QStringList whole = ReadLog::doReadLogArgs({revision});
    Bench::phase("the first batch of the history, by git and by the log model", 600);
    const qint64 rawSize = outputSize(repo, whole);

    // The main log, as start-up makes it: marking what an update would bring.
    LogModel model(nullptr, EmptyEnvironment::instance());
    model.setMarkUpdateCommits(true);
    bool gitOk = true;

    // The sides take turns, git first, so that a burst of load meets both alike.
    QVector<double> gitFirst;
    QVector<double> oursFirst;
    int firstRows = 0;
    for (int round = 0; round < 15; ++round) {
        gitFirst.append(Bench::seconds([&] {
            gitOk &= Bench::runToNull(QStringLiteral("git"), firstBatch, repo);
        }));
        settle(&model);
        oursFirst.append(Bench::seconds([&] {
            model.startReadRepository(path, revision);
            waitFor(&model, false, [&] { return model.rowCount() > 0 || model.complete(); });
        }));
        firstRows = model.rowCount();
    }

    Bench::phase("the whole history, by git and by the log model", 900);
    QVector<double> gitAll;
    QVector<double> oursAll;
    int allRows = 0;
    for (int round = 0; round < 5; ++round) {
        gitAll.append(Bench::seconds([&] {
            gitOk &= Bench::runToNull(QStringLiteral("git"), whole, repo);
        }));
        settle(&model);
        oursAll.append(Bench::seconds([&] {
            model.startReadRepository(path, revision);
            waitFor(&model, true, [&] { return model.complete(); });
        }));
        allRows = model.rowCount();
    }
    if (!gitOk)
        std::fprintf(stderr, "git log failed\n");
    const double gitFirstMedian = Bench::median(gitFirst);
    const double oursFirstMedian = Bench::median(oursFirst);
    const double gitAllMedian = Bench::median(gitAll);
    const double oursAllMedian = Bench::median(oursAll);
    std::printf("first batch: rows=%d median of 15: git=%.4fs ours=%.4fs\n", firstRows,
                gitFirstMedian, oursFirstMedian);
    std::printf("all rows: rows=%d raw_output_mb=%.1f median of 5: git=%.3fs ours=%.3fs\n", allRows,
                rawSize / 1048576.0, gitAllMedian, oursAllMedian);
    Bench::result("logmodel_first_100", oursFirstMedian, gitFirstMedian, 1.3);
    Bench::result("logmodel_all_rows", oursAllMedian, gitAllMedian, 1.3);
    Bench::result("logmodel_memory_vs_raw_output", double(Bench::peakRssMb()), rawSize / 1048576.0, 3.0);
    git_libgit2_shutdown();
    return firstRows == LogModel::batchSize && allRows > 0 ? 0 : 1;
}
