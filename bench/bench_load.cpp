// Loading a big dirty repository: from the start of the loading action to the moment the models
// hold what the overview shows, against the git commands that give the same information run back
// to back by a shell. The benchmark reads what the overview reads whenever the controller says
// it changed, as the window's bindings do; a model the overview does not ask for is not read.
#include "benchutil.h"

#include "appstate.h"
#include "diffmodel.h"
#include "logmodel.h"
#include "logger.h"
#include "openstateprovider.h"
#include "projecticonchangehandler.h"
#include "readdiff.h"
#include "readrefs.h"
#include "readstatus.h"
#include "repositorymodel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QUrl>

#include <git2.h>

#include <cstdio>
#include <functional>

namespace {

// Runs an event loop until `done` holds. An event loop (not bare processEvents()) also deletes
// what was handed to deleteLater(), as in the running program.
void waitFor(const std::function<bool()>& done, const char* what)
{
    Bench::phase(what, 300);
    if (done())
        return;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start();
    loop.exec();
}

// The overview's bindings: what it reads, again whenever what it reads says it changed.
void followOverview()
{
    const auto read = [] {
        theState->haveThingsTodo();
        theState->stagingDiffModel()->hasDiff();
        theDiffModel->hasDiff();
    };
    QObject::connect(theState, &AppState::haveThingsTodoChanged, read);
    QObject::connect(theDiffModel, &DiffModel::hasDiffChanged, read);
    QObject::connect(theState->stagingDiffModel(), &DiffModel::hasDiffChanged, read);
    read();
}

void loadOnce()
{
    theState->startLoadRepository();
    waitFor([] { return theState->overviewRead(); }, "the load to read what the overview shows");
}

QString shellLine(const QStringList& arguments)
{
    QStringList quoted;
    for (const QString& argument : arguments)
        quoted << QLatin1Char('\'') + argument + QLatin1Char('\'');
    return QStringLiteral("git ") + quoted.join(QLatin1Char(' ')) + QStringLiteral(" >/dev/null");
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_load <repository>\n");
        return 2;
    }
    const QString repo = QString::fromLocal8Bit(argv[1]);
    git_libgit2_init();
    Logger::applyFilterRules(); // the program's own rules: no debug chatter

    theProjectIconsHandler = new ProjectIconChangeHandler;
    theDiffModel = new DiffModel;
    theDiffModel->setOpenStateProvider(new OpenStateProvider(theDiffModel));
    theState = new AppState;
    theRepositoryModel = new RepositoryModel(theState);
    theLogModel = new LogModel(theState->refsProvider(), theState);
    theLogModel->setMarkUpdateCommits(true);
    theState->finishInit(theDiffModel, theLogModel, theRepositoryModel);

    // Adding the repository loads it once; the first status also refreshes the index.
    followOverview();
    theState->openRepositoryFolder(QUrl::fromLocalFile(repo).toString());
    waitFor([] { return theState->overviewRead(); }, "the repository to be added and loaded");
    if (!theRepositoryModel->selectionNode()) {
        std::fprintf(stderr, "bench_load: %s is not a repository\n", qPrintable(repo));
        return 1;
    }
    loadOnce();
    if (qEnvironmentVariableIsSet("BENCH_PHASES")) {
        QElapsedTimer timer;
        auto mark = [&timer](const char* what) {
            std::fprintf(stderr, "%6lld ms %s\n", timer.elapsed(), what);
        };
        QObject::connect(theState, &AppState::startLoadRepositoryFinished, [&] { mark("refs"); });
        QObject::connect(theDiffModel, &DiffModel::readingDiffFinished, [&] { mark("work tree"); });
        QObject::connect(theState->stagingDiffModel(), &DiffModel::readingDiffFinished,
                         [&] { mark("staged"); });
        QObject::connect(theDiffModel, &DiffModel::rowsInserted, [&] {
            static bool first = true;
            if (first)
                mark("first rows");
            first = false;
        });
        timer.start();
        loadOnce();
        mark("done");
        return 0;
    }

    const QString script =
        QStringList{shellLine(ReadRefs::doReadRefsArgs()),
                    shellLine(ReadDiff::doReadDiffArgs({QStringLiteral("HEAD")})),
                    shellLine(ReadStatus::doReadStatusArgs()),
                    shellLine(ReadDiff::doReadDiffArgs({QStringLiteral("--cached")}))}
            .join(QStringLiteral(" && "));
    const QVector<double> medians = Bench::alternate(
        7, {[&] {
                Bench::phase("the git commands of the reference", 300);
                Bench::runToNull(QStringLiteral("sh"), {QStringLiteral("-c"), script}, repo);
            },
            [&] { loadOnce(); }});
    const double reference = medians.at(0);
    const double ours = medians.at(1);
    const int files = theDiffModel->rowCount();
    std::printf("files=%d median of 7: git=%.3fs ours=%.3fs\n", files, reference, ours);
    Bench::result("load", ours, reference, 1.2);

    delete theState;
    delete theLogModel;
    delete theDiffModel;
    delete theRepositoryModel;
    delete theProjectIconsHandler;
    git_libgit2_shutdown();
    return files > 0 ? 0 : 1;
}
