// The working-tree diff of a big dirty repository through ReadDiff, with a FileDiff built for
// every piece as the views would ask for them, against git writing it to /dev/null.
#include "benchutil.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "readdiff.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>

namespace {

struct Result
{
    int files = 0;
    qint64 rawBytes = 0;
};

Result readDiff(const QString& repo, const QStringList& arguments)
{
    Result result;
    ReadDiff reader;
    QEventLoop loop;
    // The diff model takes the pieces as they are announced, while git still writes.
    QObject::connect(&reader, &ReadDiff::newDiffReady, &loop,
                     [&result](ReadDiff* diff, const QList<int>&) {
                         result.files = diff->diffs().size();
                     });
    QObject::connect(&reader, qOverload<>(&ReadDiff::finished), &loop, &QEventLoop::quit);
    GitExecutor executor(EmptyEnvironment::instance(), arguments, &reader);
    if (!executor.start(repo))
        return result;
    loop.exec();
    const auto diffs = reader.diffs();
    result.files = diffs.size();
    for (const auto& diff : diffs)
        result.rawBytes += diff->rawText().size();
    return result;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_diff <repository>\n");
        return 2;
    }
    const QString repo = QString::fromLocal8Bit(argv[1]);
    const QStringList arguments = ReadDiff::doReadDiffArgs({});

    Bench::phase("the working-tree diff, by git and through our reader", 900);
    Bench::runToNull(QStringLiteral("git"), arguments, repo);
    Result result;
    const QVector<double> medians = Bench::alternate(
        5, {[&] { Bench::runToNull(QStringLiteral("git"), arguments, repo); },
            [&] {
                result = readDiff(repo, arguments);
                // File diffs are released through the event loop.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }});
    const double reference = medians.at(0);
    const double ours = medians.at(1);
    std::printf("files=%d hunk_mb=%.1f median of 5: git=%.3fs ours=%.3fs\n", result.files,
                result.rawBytes / 1048576.0, reference, ours);
    Bench::result("diff", ours, reference, 1.5);
    return result.files > 0 ? 0 : 1;
}
