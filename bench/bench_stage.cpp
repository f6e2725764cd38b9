// Staging one line range of one file in a big dirty repository, including re-reading that file
// in the change models, against `git apply --cached` of the same patch plus `git diff` of the
// file. After each run the file is unstaged again (not timed).
#include "benchutil.h"

#include "appstate.h"
#include "diffmodel.h"
#include "logmodel.h"
#include "filedifftext.h"
#include "logger.h"
#include "openstateprovider.h"
#include "projecticonchangehandler.h"
#include "repositorymodel.h"
#include "timezone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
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

// Every change of the index also wakes the status-icon scanner (a full `git status`) a moment
// later; each side is timed when that has passed, so neither pays for the other's scan.
void settle()
{
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 400)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    waitFor([] { return !theProjectIconsHandler->running(); }, "the status icon's scan");
}

bool readModel(DiffModel* model)
{
    model->startReadingDiff();
    waitFor([model] { return model->completed(); }, "a change model to be read");
    return model->rowCount() > 0;
}

// A tracked file whose unstaged diff adds a few lines: the first one is staged.
int pickFile(DiffModel* workDir)
{
    for (int row = 0; row < workDir->rowCount(); ++row) {
        const auto diff = workDir->diff(row);
        if (!diff->isSubmodule() && !diff->rawText().isEmpty() && diff->insertions() >= 1
            && diff->insertions() + diff->deletions() < 20)
            return row;
    }
    return -1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_stage <repository>\n");
        return 2;
    }
    const QString repo = QString::fromLocal8Bit(argv[1]);
    pinLocalTimeZone();
    git_libgit2_init();
    Logger::applyFilterRules();

    theProjectIconsHandler = new ProjectIconChangeHandler;
    theDiffModel = new DiffModel;
    theDiffModel->setOpenStateProvider(new OpenStateProvider(theDiffModel));
    theState = new AppState;
    theRepositoryModel = new RepositoryModel(theState);
    theLogModel = new LogModel(theState->refsProvider(), theState);
    theLogModel->setMarkUpdateCommits(true);
    theState->finishInit(theDiffModel, theLogModel, theRepositoryModel);
    theState->openRepositoryFolder(QUrl::fromLocalFile(repo).toString());
    waitFor([] { return !theState->hasActiveAction(); }, "the repository to be added and loaded");
    DiffModel* workDir = theState->workDirDiffModel();
    readModel(theState->stagingDiffModel()); // nothing staged yet: may stay empty
    if (!readModel(theDiffModel) || !readModel(workDir)) {
        std::fprintf(stderr, "bench_stage: no changes in %s\n", qPrintable(repo));
        return 1;
    }
    const int row = pickFile(workDir);
    if (row < 0) {
        std::fprintf(stderr, "bench_stage: no small change in %s\n", qPrintable(repo));
        return 1;
    }
    const auto diff = workDir->diff(row);
    const QByteArray path = diff->path();
    const QString file = QString::fromUtf8(path);
    const QByteArray raw = diff->rawText();
    // The first added line, as the view's selection gives it (character positions).
    const int line = ('\n' + raw).indexOf("\n+");
    const int start = QString::fromUtf8(raw.left(line)).size();
    const int end = start + 1;
    const QByteArray patch = diff->diffHeader() + createPatchFromRange(raw, line, line + 1, false);

    const auto unstage = [&] {
        Bench::runToNull(QStringLiteral("git"), {QStringLiteral("reset"), QStringLiteral("-q"),
                                                 QStringLiteral("--"), file},
                         repo);
    };
    QVector<double> oursTimes;
    QVector<double> gitTimes;
    for (int round = 0; round < 9; ++round) {
        settle();
        Bench::phase("git apply and git diff of the reference", 300);
        gitTimes.append(Bench::seconds([&] {
            QProcess apply;
            apply.setWorkingDirectory(repo);
            apply.start(QStringLiteral("git"), {QStringLiteral("apply"), QStringLiteral("--cached"),
                                                QStringLiteral("--whitespace=nowarn")});
            apply.write(patch);
            apply.closeWriteChannel();
            apply.waitForFinished(-1);
            Bench::runToNull(QStringLiteral("git"),
                             {QStringLiteral("diff"), QStringLiteral("--no-color"),
                              QStringLiteral("--"), file},
                             repo);
        }));
        unstage();

        theState->diffsUpdateFile(path);
        waitFor([] { return !theState->updatingFiles(); }, "the file to be read again");
        int current = -1;
        for (int r = 0; r < workDir->rowCount(); ++r) {
            if (workDir->diff(r)->path() == path)
                current = r;
        }
        if (current < 0) {
            std::fprintf(stderr, "bench_stage: the file left the list\n");
            return 1;
        }
        settle();
        oursTimes.append(Bench::seconds([&] {
            theState->applyRange(workDir, current, start, end, false, true);
            waitFor([] { return !theState->updatingFiles(); }, "the staged line range");
        }));
        unstage();
    }
    const double reference = Bench::median(gitTimes);
    const double measured = Bench::median(oursTimes);
    std::printf("file=%s median of 9: git=%.3fs ours=%.3fs\n", path.constData(), reference,
                measured);
    Bench::result("stage", measured, reference, 1.2);

    delete theState;
    delete theLogModel;
    delete theDiffModel;
    delete theRepositoryModel;
    delete theProjectIconsHandler;
    git_libgit2_shutdown();
    return 0;
}
