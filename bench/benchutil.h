#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <functional>
#include <sys/resource.h>

namespace Bench {

// Wall time of `work` in seconds: the best of `runs`, so that a one-off stall of the machine
// does not decide a figure.
inline double bestOf(int runs, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = qMin(best, timer.nsecsElapsed() / 1e9);
    }
    return best;
}

// Runs a program with its standard output going to /dev/null (the reference side of a figure).
inline bool runToNull(const QString& program, const QStringList& arguments,
                      const QString& workingDirectory)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(-1) || !process.waitForFinished(-1))
        return false;
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Peak resident set of this process so far, in MiB.
inline long peakRssMb()
{
    struct rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

inline void result(const char* figure, double ours, double reference, double goal)
{
    std::printf("RESULT %s ratio=%.3f goal=%.2f peak_rss_mb=%ld\n", figure,
                reference > 0 ? ours / reference : 0.0, goal, peakRssMb());
    std::fflush(stdout);
}

} // namespace Bench
