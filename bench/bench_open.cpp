// Opening the big repositories with the real program as a user starts it: the Release program,
// started with settings that name the repository (and nothing else kept from an earlier run:
// no compiled interface documents in the cache, no window settings but the size), on the big
// clean and the big dirty repository in turn, five times each. Figures, from the start of the
// process: when the overview with the repository's tasks is first on the screen (the program
// says so itself, see OverviewProbe); when the program with all its git children has been idle
// for half a second from then on (read from /proc, see Bench::IdleDetector); and its peak
// resident memory. The reference
// is what git needs for the same overview, run by a shell in the same rounds: `git status
// --porcelain -u` and `git log -n 100`.
#include "benchutil.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>

namespace {

// BENCH_OPEN_ROUNDS sets fewer (or more) rounds, for a profile.
const int rounds = qEnvironmentVariableIsSet("BENCH_OPEN_ROUNDS")
                       ? qEnvironmentVariableIntValue("BENCH_OPEN_ROUNDS")
                       : 5;
constexpr int startLimitSeconds = 60;
// The goals: the overview shown within 0.3 s and the program idle by 0.5 s on the dirty
// repository (0.25 s and 0.4 s on the clean one), against git's 0.137 s (0.110 s) for the
// reference on the machine the goals were set on.
constexpr double shownGoal = 2.2;
constexpr double idleGoal = 3.6;

[[noreturn]] void fail(const QString& what)
{
    std::fprintf(stderr, "bench_open: FAILED: %s\n", qPrintable(what));
    std::exit(1);
}

struct Opening
{
    double window = -1; // seconds from the start to the first frame
    double shown = -1;  // ... to the overview with its tasks
    double idle = -1;   // ... to the start of half a second without processor time
    long peakMb = -1;
};

// The settings of a program that has been used with this one repository before.
void writeSettings(const QString& configHome, const QString& repository)
{
    const QByteArray url = QUrl::fromLocalFile(repository).toString().toUtf8();
    QDir().mkpath(configHome + QStringLiteral("/tessaly"));
    QFile file(configHome + QStringLiteral("/tessaly/Larkspur.conf"));
    if (!file.open(QIODevice::WriteOnly))
        fail(QStringLiteral("cannot write the settings in ") + configHome);
    file.write("[General]\nloadedURL=" + url + "\nshowHelpOverlay=false\nwidth=1200\nheight=800\n"
               "[projects]\n1\\localURL=@ByteArray(" + url + ")\n1\\expanded=false\nsize=1\n");
}

QByteArrayList programEnvironment(const QString& home)
{
    QByteArrayList environment;
    const QByteArrayList replaced{"XDG_CONFIG_HOME=", "XDG_CACHE_HOME=", "XDG_DATA_HOME=",
                                  "LARKSPUR_REPORT_STARTUP=", "QT_LOGGING_RULES=",
                                  "QT_QPA_PLATFORM="};
    for (char** variable = environ; *variable; ++variable) {
        const QByteArray entry(*variable);
        if (std::none_of(replaced.cbegin(), replaced.cend(),
                         [&entry](const QByteArray& name) { return entry.startsWith(name); }))
            environment << entry;
    }
    const QByteArray base = QFile::encodeName(home);
    environment << "XDG_CONFIG_HOME=" + base + "/config" << "XDG_CACHE_HOME=" + base + "/cache"
                << "XDG_DATA_HOME=" + base + "/data" << "LARKSPUR_REPORT_STARTUP=1";
    // A virtual display when there is one, else the offscreen platform.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        environment << "QT_QPA_PLATFORM=" + qgetenv("QT_QPA_PLATFORM");
    else if (qEnvironmentVariableIsEmpty("DISPLAY"))
        environment << "QT_QPA_PLATFORM=offscreen";
    return environment;
}

// One start of the program on `repository`, until it has been idle for half a second; then it
// is ended as a desktop session ends it.
Opening openOnce(const QString& program, const QString& repository, const QString& label)
{
    QTemporaryDir home;
    if (!home.isValid())
        fail(QStringLiteral("no temporary folder"));
    writeSettings(home.path() + QStringLiteral("/config"), repository);
    QByteArrayList environment = programEnvironment(home.path());
    std::vector<char*> envp;
    for (QByteArray& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    QByteArray executable = QFile::encodeName(program);
    char* argv[] = {executable.data(), nullptr};

    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0)
        fail(QStringLiteral("no pipe"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
    const QByteArray directory = QFile::encodeName(home.path());
    posix_spawn_file_actions_addchdir_np(&actions, directory.constData());
    pid_t pid = 0;
    const qint64 start = Bench::monotonicNs();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(errorPipe[1]);
    if (spawned != 0)
        fail(QStringLiteral("cannot start ") + program);

    QByteArray errors;
    auto readErrors = [&](int timeoutMs) {
        pollfd wait{errorPipe[0], POLLIN, 0};
        if (::poll(&wait, 1, timeoutMs) <= 0)
            return;
        char buffer[65536];
        const ssize_t length = ::read(errorPipe[0], buffer, sizeof buffer);
        if (length > 0)
            errors.append(buffer, int(length));
    };
    auto reported = [&errors](const char* what) -> qint64 {
        const QByteArray key = QByteArray("larkspur-startup: ") + what + ' ';
        const int at = errors.indexOf(key);
        const int end = at < 0 ? -1 : errors.indexOf('\n', at);
        return end < 0 ? -1 : errors.mid(at + key.size(), end - at - key.size()).toLongLong();
    };
    auto exited = [pid](int* status) { return ::waitpid(pid, status, WNOHANG) == pid; };

    Opening opening;
    const Bench::ProcessTreeCpu cpu(pid);
    Bench::IdleDetector idle;
    Bench::phase(qPrintable("the overview of the " + label + " repository to be shown"),
                 startLimitSeconds);
    for (;;) {
        readErrors(10);
        int status = 0;
        if (exited(&status))
            fail(QStringLiteral("the program ended while opening the %1 repository:\n%2")
                     .arg(label, QString::fromLocal8Bit(errors)));
        const qint64 shown = reported("overview");
        if (shown >= 0 && opening.shown < 0) {
            opening.shown = (shown - start) / 1e9;
            idle.setNotBefore(shown);
            Bench::phase(qPrintable("the program to be idle after opening the " + label
                                    + " repository"),
                         startLimitSeconds);
        }
        const qint64 idleSince = idle.add(Bench::monotonicNs(), cpu.usedNs());
        if (idleSince >= 0) {
            opening.idle = (idleSince - start) / 1e9;
            const qint64 window = reported("window");
            opening.window = window < 0 ? -1 : (window - start) / 1e9;
            opening.peakMb = Bench::peakRssMbOf(pid);
            break;
        }
    }

    Bench::phase("the program to end on SIGTERM", 30);
    ::kill(pid, SIGTERM);
    int status = 0;
    while (!exited(&status))
        readErrors(10);
    for (int size = -1; size != errors.size();) {
        size = errors.size();
        readErrors(0);
    }
    ::close(errorPipe[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(QStringLiteral("the program did not end cleanly on SIGTERM:\n")
             + QString::fromLocal8Bit(errors));
    // The program's own complaints (a warning of the interface, say) are worth a look.
    for (const QByteArray& line : errors.split('\n')) {
        if (line.contains("qrc:/") || line.contains("QML") || line.contains("rror"))
            std::fprintf(stderr, "bench_open: the program said: %s\n", line.constData());
    }
    return opening;
}

double referenceOnce(const QString& repository)
{
    Bench::phase("git status and git log in the reference", 60);
    bool ok = true;
    const double seconds = Bench::seconds([&] {
        ok = Bench::runToNull(QStringLiteral("sh"),
                              {QStringLiteral("-c"),
                               QStringLiteral("export GIT_OPTIONAL_LOCKS=0; git status --porcelain -u"
                                              " >/dev/null && git log -n 100 >/dev/null")},
                              repository);
    });
    if (!ok)
        fail(QStringLiteral("git failed in ") + repository);
    return seconds;
}

struct Side
{
    QString label;
    QString repository;
    QVector<double> reference;
    QVector<double> window;
    QVector<double> shown;
    QVector<double> idle;
    QVector<double> peakMb;
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench_open <clean repository> <dirty repository> <larkspur>\n");
        return 2;
    }
    const QString program = QFile::decodeName(argv[3]);
    QVector<Side> sides{{QStringLiteral("clean"), QFile::decodeName(argv[1])},
                        {QStringLiteral("dirty"), QFile::decodeName(argv[2])}};
    std::printf("platform: %s\n", !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                      ? qPrintable(qEnvironmentVariable("QT_QPA_PLATFORM"))
                                  : qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen"
                                                                           : "the display $DISPLAY");

    // Once each before timing: the first status after the repository was made refreshes its
    // index, and the files come into the page cache for both sides alike.
    for (Side& side : sides) {
        referenceOnce(side.repository);
        openOnce(program, side.repository, side.label);
    }
    for (int round = 0; round < rounds; ++round) {
        for (Side& side : sides) {
            side.reference << referenceOnce(side.repository);
            const Opening opening = openOnce(program, side.repository, side.label);
            side.window << opening.window;
            side.shown << opening.shown;
            side.idle << opening.idle;
            side.peakMb << opening.peakMb;
        }
    }
    for (const Side& side : sides) {
        std::printf("%s, median of %d: git status + log %.3fs; window %.3fs, overview shown %.3fs, "
                    "idle %.3fs, peak %.0f MB\n",
                    qPrintable(side.label), rounds, Bench::median(side.reference),
                    Bench::median(side.window), Bench::median(side.shown), Bench::median(side.idle),
                    Bench::median(side.peakMb));
    }
    for (const Side& side : sides) {
        const QByteArray figure = "open_shown_" + side.label.toLatin1();
        Bench::result(figure.constData(), Bench::median(side.shown), Bench::median(side.reference),
                      shownGoal, long(Bench::median(side.peakMb)));
    }
    for (const Side& side : sides) {
        const QByteArray figure = "open_idle_" + side.label.toLatin1();
        Bench::result(figure.constData(), Bench::median(side.idle), Bench::median(side.reference),
                      idleGoal, long(Bench::median(side.peakMb)));
    }
    for (const Side& side : sides) {
        const QByteArray figure = "open_rss_" + side.label.toLatin1() + "_mb";
        const double peak = *std::max_element(side.peakMb.cbegin(), side.peakMb.cend());
        Bench::result(figure.constData(), peak, 1, 120, long(peak));
    }
    return 0;
}
