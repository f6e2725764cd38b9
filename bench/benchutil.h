#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace Bench {

// Wall time of `work` in seconds: the best of `runs`. A comparison of two sides takes
// alternate() instead, so that both sides meet the same load.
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

inline double seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

inline double median(QVector<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    return values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
}

// The median wall time of each side of a comparison over `rounds` rounds, the sides taking
// turns within every round (git, ours, git, ours, ...): a burst of load on the shared machine
// then lands on both sides alike instead of on one block of runs.
inline QVector<double> alternate(int rounds, const QVector<std::function<void()>>& sides)
{
    QVector<QVector<double>> times(sides.size());
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < sides.size(); ++side)
            times[side].append(seconds(sides.at(side)));
    }
    QVector<double> medians;
    for (const QVector<double>& side : times)
        medians.append(median(side));
    return medians;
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

// Runs a program with its standard output going into a pipe that this process reads and throws
// away, 64 KiB at a time: what any program that reads a child over a pipe pays at the least.
// `variables` ("NAME=value") replace or add to the environment.
inline bool runToDiscardingPipe(const QString& program, const QStringList& arguments,
                                const QString& workingDirectory,
                                const QStringList& variables = QStringList())
{
    QByteArrayList argumentBytes{program.toLocal8Bit()};
    for (const QString& argument : arguments)
        argumentBytes.append(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    QByteArrayList environmentBytes;
    for (const QString& variable : variables)
        environmentBytes.append(variable.toLocal8Bit());
    for (char** variable = environ; *variable; ++variable) {
        const QByteArray entry(*variable);
        const QByteArray name = entry.left(entry.indexOf('=') + 1);
        const bool replaced = std::any_of(variables.begin(), variables.end(), [&name](const QString& given) {
            return given.toLocal8Bit().startsWith(name);
        });
        if (!replaced)
            environmentBytes.append(entry);
    }
    std::vector<char*> envp;
    for (QByteArray& variable : environmentBytes)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    const QByteArray directory = workingDirectory.toLocal8Bit();
    posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return false;
    }
    static char buffer[65536];
    for (;;) {
        const ssize_t length = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (length > 0)
            continue;
        if (length < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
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
