// The status icons of 200 registered repositories (5,000 files each, a quarter of them with
// changes) computed by the scanner queue, against a shell loop running the same `git status`
// over the same repositories.
#include "benchutil.h"
#include "gitenvironment.h"
#include "iconchangeexec.h"
#include "logger.h"
#include "projecticonchangehandler.h"
#include "readstatus.h"
#include "recursivefilewatcher.h"
#include "repositorymodel.h"
#include "statusicons.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QUrl>
#include <QVector>

#include <git2.h>

#include <cstdio>

namespace {

constexpr int repositoryCount = 200;
constexpr int filesPerRepository = 5000;
constexpr int rounds = 5;

bool run(const QString& program, const QStringList& arguments, const QString& directory)
{
    QProcess process;
    process.setWorkingDirectory(directory);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
           && process.exitCode() == 0;
}

QString repositoryPath(const QString& cache, int i)
{
    return QStringLiteral("%1/repo%2").arg(cache).arg(i, 3, 10, QLatin1Char('0'));
}

// One repository made by make-repo, cloned 200 times; every fourth clone gets changed and new
// files. Kept in the cache for the next run.
bool makeRepositories(const QString& cache, const QString& makeRepo)
{
    const QString done = cache + QStringLiteral("/.larkspur-bench-done");
    if (QFile::exists(done))
        return true;
    QDir(cache).removeRecursively();
    QDir().mkpath(cache);
    std::fprintf(stderr, "Making %d repositories of %d files in %s\n", repositoryCount,
                 filesPerRepository, qPrintable(cache));
    const QString origin = cache + QStringLiteral("/origin");
    if (!run(QStringLiteral("python3"),
             {makeRepo, origin, QStringLiteral("--commits"), QStringLiteral("20"), QStringLiteral("--files"),
              QString::number(filesPerRepository)},
             cache))
        return false;
    for (int i = 0; i < repositoryCount; ++i) {
        const QString path = repositoryPath(cache, i);
        if (!run(QStringLiteral("git"), {QStringLiteral("clone"), QStringLiteral("-q"), origin, path}, cache))
            return false;
        if (i % 4 == 0) {
            for (int f = 0; f < 20; ++f) {
                QFile file(QStringLiteral("%1/src/d%2/s00/file%3.txt")
                               .arg(path)
                               .arg(f % 37, 2, 10, QLatin1Char('0'))
                               .arg(f, 6, 10, QLatin1Char('0')));
                if (file.open(QIODevice::Append))
                    file.write("local change\n");
            }
            QDir().mkpath(path + QStringLiteral("/new"));
            for (int f = 0; f < 10; ++f) {
                QFile file(QStringLiteral("%1/new/untracked%2.txt").arg(path).arg(f));
                if (file.open(QIODevice::WriteOnly))
                    file.write("new\n");
            }
        }
        // The index as the user's own git leaves it, with fresh file times.
        run(QStringLiteral("git"), {QStringLiteral("status"), QStringLiteral("-s")}, path);
    }
    QFile marker(done);
    return marker.open(QIODevice::WriteOnly);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_repolist <cache folder> <make-repo script>\n");
        return 2;
    }
    git_libgit2_init();
    Logger::applyFilterRules(); // as the program runs: no debug lines of each scan
    const QString cache = QString::fromLocal8Bit(argv[1]);
    Bench::phase("the 200 repositories of the list to be made", 1800);
    if (!makeRepositories(cache, QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "making the repositories failed\n");
        return 1;
    }

    QStringList paths;
    for (int i = 0; i < repositoryCount; ++i)
        paths << repositoryPath(cache, i);

    Bench::phase("the repositories to be registered and their folders watched", 600);
    // Registered as start-up registers them: the scanner queue watching every work tree.
    RepositoryModel model(EmptyEnvironment::instance());
    ProjectIconChangeHandler handler;
    QElapsedTimer registering;
    registering.start();
    QList<RepositoryModel::Node*> nodes;
    for (const QString& path : paths) {
        RepositoryModel::Node* node =
            model.addNode(QUrl::fromLocalFile(path).toString().toUtf8(), nullptr);
        nodes << node;
        handler.addIconChanger(new IconChangeExec(node, &model));
    }
    while (handler.watcher()->isWalking())
        QCoreApplication::processEvents();
    std::printf("registered %d repositories, %d folders watched, in %.2fs\n", int(nodes.size()),
                handler.watcher()->watchCount(), registering.nsecsElapsed() / 1e9);

    auto scanAll = [&] {
        for (RepositoryModel::Node* node : qAsConst(nodes))
            handler.invalidateNode(node);
        QEventLoop loop;
        QObject::connect(&handler, &ProjectIconChangeHandler::allFinished, &loop, &QEventLoop::quit);
        handler.start(0);
        if (handler.running())
            loop.exec();
    };
    // The same git work per repository on both sides; optional locks off on both, as the
    // scanner runs it.
    QStringList loop{QStringLiteral("-c"),
                     QStringLiteral("for r in \"$@\"; do (cd \"$r\" && GIT_OPTIONAL_LOCKS=0 git %1) "
                                    "|| exit 1; done")
                         .arg(ReadStatus::doReadStatusArgs().join(QLatin1Char(' '))),
                     QStringLiteral("sh")};
    loop << paths;
    bool referenceOk = true;
    auto shellLoop = [&] {
        referenceOk = run(QStringLiteral("/bin/sh"), loop, cache) && referenceOk;
    };

    Bench::phase("the status icons of the 200 repositories, by a shell loop and by the scanner", 900);
    // Both sides once before timing, then in turns, so that both meet the same caches and load.
    shellLoop();
    scanAll();
    const QVector<double> medians = Bench::alternate(rounds, {shellLoop, scanAll});
    const double referenceMedian = medians.at(0);
    const double oursMedian = medians.at(1);

    int check = 0;
    int changed = 0;
    for (RepositoryModel::Node* node : qAsConst(nodes)) {
        const int icon = node->repository.statusIconIndex();
        check += icon == StatusIcons::Check;
        changed += icon == StatusIcons::ExclamationTriangle;
    }
    std::printf("icons: %d check, %d exclamation_triangle (expected %d and %d)\n", check, changed,
                repositoryCount - repositoryCount / 4, repositoryCount / 4);
    std::printf("medians of %d rounds: shell loop %.3fs, scanner %.3fs\n", rounds, referenceMedian,
                oursMedian);
    Bench::result("repolist", oursMedian, referenceMedian, 1.10);
    const bool iconsRight = check == repositoryCount - repositoryCount / 4
                            && changed == repositoryCount / 4;
    return referenceOk && iconsRight ? 0 : 1;
}
