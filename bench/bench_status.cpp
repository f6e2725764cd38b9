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

    // The first status after the repository was made refreshes the index; neither side pays it.
    Bench::runToNull(QStringLiteral("git"), arguments, repo);

    int files = 0;
    double reference = 0;
    double ours = 0;
    // Alternate the two sides so that both see the same state of the caches.
    for (int round = 0; round < 3; ++round) {
        const double git = Bench::bestOf(1, [&] { Bench::runToNull(QStringLiteral("git"), arguments, repo); });
        const double read = Bench::bestOf(1, [&] { files = readStatus(repo, arguments); });
        reference = round == 0 ? git : qMin(reference, git);
        ours = round == 0 ? read : qMin(ours, read);
    }
    std::printf("files=%d git=%.3fs ours=%.3fs\n", files, reference, ours);
    Bench::result("status", ours, reference, 1.10);
    return files > 0 ? 0 : 1;
}
