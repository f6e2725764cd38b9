// The whole history of a big repository through GitExecutor and ReadLog, against git writing
// the same output to /dev/null and against git writing it into a pipe that is only drained (the
// least any reader of git over a pipe pays); and the memory the commits take against the raw
// output.
#include "benchutil.h"
#include "gitenvironment.h"
#include "gitexecutor.h"
#include "readlog.h"
#include "timezone.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>

namespace {

int readHistory(const QString& repo, const QStringList& arguments)
{
    ReadLog reader;
    QEventLoop loop;
    QObject::connect(&reader, qOverload<>(&ReadLog::finished), &loop, &QEventLoop::quit);
    GitExecutor executor(EmptyEnvironment::instance(), arguments, &reader);
    if (!executor.start(repo))
        return -1;
    loop.exec();
    return reader.count();
}

// Bytes git writes, counted without keeping them.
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
        std::fprintf(stderr, "usage: bench_log <repository>\n");
        return 2;
    }
    const QString repo = QString::fromLocal8Bit(argv[1]);
    const QStringList arguments = ReadLog::doReadLogArgs({});
    Bench::phase("git log of the whole history, by git and through our reader", 900);
    const qint64 rawSize = outputSize(repo, arguments);

    int commits = 0;
    bool gitOk = true;
    // The pipe gets git's output as our executor gets it: buffered, in the C locale.
    const QStringList pipeVariables{QStringLiteral("GIT_FLUSH=0"), QStringLiteral("LANG=C")};
    const QVector<double> medians = Bench::alternate(
        7, {[&] { gitOk &= Bench::runToNull(QStringLiteral("git"), arguments, repo); },
            [&] {
                gitOk &= Bench::runToDiscardingPipe(QStringLiteral("git"), arguments, repo,
                                                    pipeVariables);
            },
            [&] { commits = readHistory(repo, arguments); }});
    if (!gitOk)
        std::fprintf(stderr, "git log failed\n");
    const double toNull = medians.at(0);
    const double toPipe = medians.at(1);
    const double ours = medians.at(2);
    std::printf("commits=%d raw_output_mb=%.1f median of 7: git=%.3fs git_to_pipe=%.3fs ours=%.3fs\n",
                commits, rawSize / 1048576.0, toNull, toPipe, ours);
    Bench::result("log", ours, toNull, 1.15);
    Bench::result("log_vs_pipe", ours, toPipe, 1.05);
    Bench::result("log_memory_vs_raw_output", double(Bench::peakRssMb()), rawSize / 1048576.0, 2.5);
    return commits > 0 ? 0 : 1;
}
