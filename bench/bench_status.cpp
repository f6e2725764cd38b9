// `git status --porcelain -z -u` of a big dirty repository through ReadStatus, against git
// writing the same output to /dev/null.
#include "benchutil.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "readstatus.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>

namespace {

int readStatus(const QString& repo, const QStringList& arguments)
{
    ReadStatus reader;
    QEventLoop loop;
    QObject::connect(&reader, qOverload<>(&ReadStatus::finished), &loop, &QEventLoop::quit);
    GitExecutor executor(EmptyEnvironment::instance(), arguments, &reader);
    if (!executor.start(repo))
        return -1;
    loop.exec();
    return reader.statuses().size();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_status <repository>\n");
        return 2;
    }
    const QString repo = QString::fromLocal8Bit(argv[1]);
    const QStringList arguments = ReadStatus::doReadStatusArgs();

    Bench::phase("git status, by git and through our reader", 600);
    // The first status after the repository was made refreshes the index; neither side pays it.
    Bench::runToNull(QStringLiteral("git"), arguments, repo);

    int files = 0;
    const QVector<double> medians = Bench::alternate(
        7, {[&] { Bench::runToNull(QStringLiteral("git"), arguments, repo); },
            [&] { files = readStatus(repo, arguments); }});
    const double reference = medians.at(0);
    const double ours = medians.at(1);
    std::printf("files=%d median of 7: git=%.3fs ours=%.3fs\n", files, reference, ours);
    Bench::result("status", ours, reference, 1.10);
    return files > 0 ? 0 : 1;
}
