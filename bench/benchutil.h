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
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <string>
#include <thread>
#include <vector>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
extern char* program_invocation_short_name;

namespace Bench {

// Every benchmark ends in bounded time: each phase names what it waits for and how long it may
// take, and a phase that outlasts its limit ends the benchmark with a failure naming it, so that
// a hang never passes as a missing figure.
class Watchdog
{
public:
    static Watchdog& instance()
    {
        static Watchdog* watchdog = new Watchdog; // never destroyed: its thread outlives main()
        return *watchdog;
    }

    void phase(const std::string& what, int limitSeconds)
    {
        std::lock_guard<std::mutex> lock(myMutex);
        myWhat = what;
        myLimit = limitSeconds;
        myDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(limitSeconds);
        if (!myThread.joinable())
            myThread = std::thread([this] { watch(); });
        myChanged.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(myMutex);
        for (;;) {
            const auto deadline = myDeadline;
            if (myChanged.wait_until(lock, deadline) == std::cv_status::timeout
                && deadline == myDeadline) {
                std::fprintf(stderr, "%s: FAILED: no result after %d s waiting for %s\n",
                             program_invocation_short_name, myLimit, myWhat.c_str());
                std::fflush(stderr);
                std::fflush(stdout);
                _exit(3);
            }
        }
    }

    std::mutex myMutex;
    std::condition_variable myChanged;
    std::thread myThread;
    std::string myWhat;
    int myLimit = 0;
    std::chrono::steady_clock::time_point myDeadline;
};

// The benchmark waits for `what` next, for at most `limitSeconds`.
inline void phase(const std::string& what, int limitSeconds = 600)
{
    Watchdog::instance().phase(what, limitSeconds);
}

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

// `extra` ("name=value ...") follows the standard fields on the line.
inline void result(const char* figure, double ours, double reference, double goal, long peakMb,
                   const QByteArray& extra = QByteArray())
{
    std::printf("RESULT %s ratio=%.3f goal=%.2f peak_rss_mb=%ld%s%s\n", figure,
                reference > 0 ? ours / reference : 0.0, goal, peakMb, extra.isEmpty() ? "" : " ",
                extra.constData());
    std::fflush(stdout);
}

inline void result(const char* figure, double ours, double reference, double goal,
                   const QByteArray& extra = QByteArray())
{
    result(figure, ours, reference, goal, peakRssMb(), extra);
}

// Nanoseconds on the monotonic clock, the one another process can report its moments in.
inline qint64 monotonicNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The peak resident set of a running process so far, in MiB (VmHWM); -1 when it cannot be read.
inline long peakRssMbOf(pid_t pid)
{
    FILE* file = std::fopen(QByteArray("/proc/" + QByteArray::number(pid) + "/status").constData(), "r");
    if (!file)
        return -1;
    long kb = -1;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) {
            kb = std::strtol(line + 6, nullptr, 10);
            break;
        }
    }
    std::fclose(file);
    return kb < 0 ? -1 : kb / 1024;
}

// The processor time a process and all its descendants have used so far, in nanoseconds: its
// own threads, the children it has reaped, and the descendants still running. /proc counts it in
// the kernel's clock ticks (10 ms).
class ProcessTreeCpu
{
public:
    explicit ProcessTreeCpu(pid_t root)
        : myRoot(root)
    {
    }

    qint64 usedNs() const { return ticks(true) * tickNs(); }
    // Without the root's own time: its descendants that still run.
    qint64 descendantsNs() const { return ticks(false) * tickNs(); }

    static qint64 tickNs() { return 1000000000LL / sysconf(_SC_CLK_TCK); }

private:
    qint64 ticks(bool withRoot) const
    {
        struct Entry
        {
            pid_t pid;
            pid_t parent;
            qint64 ticks;
        };
        std::vector<Entry> entries;
        DIR* proc = opendir("/proc");
        if (!proc)
            return 0;
        while (const dirent* entry = readdir(proc)) {
            const pid_t pid = pid_t(std::strtol(entry->d_name, nullptr, 10));
            if (pid <= 0)
                continue;
            pid_t parent = 0;
            qint64 ticks = 0;
            if (readStat(pid, &parent, &ticks))
                entries.push_back({pid, parent, ticks});
        }
        closedir(proc);
        // The descendants: the root, then whoever has a parent among those found.
        std::vector<pid_t> tree{myRoot};
        qint64 total = 0;
        for (size_t at = 0; at < tree.size(); ++at) {
            for (const Entry& entry : entries) {
                if (entry.pid == tree[at] && (at > 0 || withRoot))
                    total += entry.ticks;
                else if (entry.parent == tree[at])
                    tree.push_back(entry.pid);
            }
        }
        return total;
    }

    // utime, stime, cutime and cstime of /proc/<pid>/stat, and the parent.
    static bool readStat(pid_t pid, pid_t* parent, qint64* ticks)
    {
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        char buffer[1024];
        const ssize_t length = ::read(fd, buffer, sizeof buffer - 1);
        ::close(fd);
        if (length <= 0)
            return false;
        buffer[length] = 0;
        // "pid (comm) state ppid ..." where comm may hold blanks and parentheses.
        const char* at = std::strrchr(buffer, ')');
        if (!at)
            return false;
        at += 2;
        char state = 0;
        long long fields[14] = {};
        if (std::sscanf(at, "%c %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld %lld",
                        &state, &fields[0], &fields[1], &fields[2], &fields[3], &fields[4],
                        &fields[5], &fields[6], &fields[7], &fields[8], &fields[9], &fields[10],
                        &fields[11], &fields[12], &fields[13])
            != 15)
            return false;
        *parent = pid_t(fields[0]);
        // ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime stime cutime cstime
        *ticks = fields[10] + fields[11] + fields[12] + fields[13];
        return true;
    }

    pid_t myRoot;
};

// Finds when a program went idle: the first moment, not before the one set (until it is set,
// samples are only kept), from which the program with all its children used less than 5 ms of
// processor time (1% of a core) in half a second. With /proc's clock ticks of 10 ms that means
// none at all.
class IdleDetector
{
public:
    static constexpr qint64 windowNs = 500000000;
    static constexpr qint64 allowanceNs = 5000000;

    void setNotBefore(qint64 notBefore) { myNotBefore = notBefore; }

    // A sample of the clock and of the processor time used so far; gives the moment idle
    // began once half a second of it has been seen, else -1.
    qint64 add(qint64 timeNs, qint64 cpuNs)
    {
        mySamples.push_back({timeNs, cpuNs});
        if (myNotBefore < 0)
            return -1;
        while (myStart < mySamples.size()
               && (mySamples[myStart].time < myNotBefore
                   || cpuNs - mySamples[myStart].cpu >= allowanceNs))
            ++myStart;
        if (myStart < mySamples.size() && timeNs - mySamples[myStart].time >= windowNs)
            return mySamples[myStart].time;
        return -1;
    }

private:
    struct Sample
    {
        qint64 time;
        qint64 cpu;
    };
    std::vector<Sample> mySamples;
    size_t myStart = 0;
    qint64 myNotBefore = -1;
};

} // namespace Bench
