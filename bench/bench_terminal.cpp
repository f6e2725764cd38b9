// Throughput of the terminal's parser and screen against tmux on the same bytes.
//
//   bench_terminal [plain-file dense-file]
//
// Without files it writes 100 MB of plain text and 100 MB of text dense with colour and cursor
// sequences into a temporary folder. Ours: the time to feed a file through Screen::readData at
// 80 x 24. tmux: the time until a detached session of the same size has read the whole file
// (cat on its pane returns once tmux has taken every byte off the pseudo-terminal).
#include "benchutil.h"

#include "screen.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Each generated input is cut to exactly 100 MiB (104,857,600 bytes), while the MB/s figures
// printed in main divide by 1e6.
constexpr qint64 FileSize = 100LL * 1024 * 1024;
constexpr int Width = 80;
constexpr int Height = 24;

const char* const words[] = {"commit", "branch", "merge", "the", "a", "repository", "fetch",
                             "origin/main", "src/vt/parser.cpp", "|", "+++", "---", "42",
                             "Author:", "2024-01-01", "rebase", "of", "and", "file", "changed"};

QByteArray plainLine(QRandomGenerator& random)
{
    QByteArray line;
    // The target length is 20 to 139 bytes. Whole words and spaces are appended until the line
    // reaches it, so a line may run past it by one word.
    const int length = int(random.bounded(20, 140));
    while (line.size() < length) {
        line += words[random.bounded(int(sizeof(words) / sizeof(words[0])))];
        line += ' ';
    }
    // The line ends in CR LF because the tmux pane runs with output post-processing off and the
    // bytes go to the screen as they are; a bare LF would not return the cursor to column 1.
    return line + "\r\n";
}

QByteArray denseLine(QRandomGenerator& random)
{
    QByteArray line;
    // Each line has 3 to 9 parts, each an escape sequence followed by a word.
    const int parts = int(random.bounded(3, 10));
    for (int i = 0; i < parts; ++i) {
        switch (random.bounded(6)) {
        case 0:
            line += "\x1b[" + QByteArray::number(30 + random.bounded(8)) + 'm';
            break;
        case 1:
            line += "\x1b[1;" + QByteArray::number(40 + random.bounded(8)) + 'm';
            break;
        case 2:
            line += "\x1b[38;5;" + QByteArray::number(random.bounded(256)) + 'm';
            break;
        case 3:
            // The cursor position is row 1 to 24 and column 1 to 80, so it stays inside the 80 x
            // 24 screen.
            line += "\x1b[" + QByteArray::number(1 + random.bounded(Height)) + ';'
                + QByteArray::number(1 + random.bounded(Width)) + 'H';
            break;
        case 4:
            line += "\x1b[K";
            break;
        default:
            line += "\x1b[m";
            break;
        }
        line += words[random.bounded(int(sizeof(words) / sizeof(words[0])))];
    }
    return line + "\r\n";
}

bool writeInput(const QString& path, QByteArray (*makeLine)(QRandomGenerator&))
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The fixed seed makes both generated files the same on every run.
    QRandomGenerator random(1234);
    QByteArray block;
    qint64 written = 0;
    while (written < FileSize) {
        block.clear();
        // Whole lines are gathered into blocks of at least 1 MiB. The last block is truncated so
        // the total is exactly FileSize, which can cut its final line or escape sequence short.
        while (block.size() < (1 << 20))
            block += makeLine(random);
        block.truncate(int(qMin<qint64>(block.size(), FileSize - written)));
        if (file.write(block) != block.size())
            return false;
        written += block.size();
    }
    return true;
}

double ours(const QString& path)
{
    return Bench::bestOf(2, [&]() {
        // Each timed run builds a new Screen, so no run inherits the state of the one before.
        Screen screen;
        screen.setWidth(Width);
        screen.setHeight(Height);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return;
        for (;;) {
            // Reading stops at the first empty chunk, which comes at the end of the file.
            const QByteArray chunk = file.read(64 * 1024);
            if (chunk.isEmpty())
                break;
            screen.readData(chunk);
        }
        // The pending screen changes are dispatched once after all the input, so that work is
        // inside the timed run.
        screen.dispatchChanges();
    });
}

bool runTmux(const QString& socket, const QStringList& arguments)
{
    QProcess process;
    // The socket given with -S keeps the benchmark on a tmux server of its own, and -f /dev/null
    // loads no user configuration.
    process.start(QStringLiteral("tmux"),
                  QStringList{QStringLiteral("-S"), socket, QStringLiteral("-f"),
                              QStringLiteral("/dev/null")}
                      + arguments);
    return process.waitForFinished(-1) && process.exitCode() == 0;
}

double reference(const QString& path, const QString& folder)
{
    const QString socket = QDir(folder).filePath(QStringLiteral("tmux.sock"));
    // The counter gives each run a new session and channel name (bench1, bench2).
    int session = 0;
    bool ok = true;
    const double seconds = Bench::bestOf(2, [&]() {
        const QString name = QStringLiteral("bench%1").arg(++session);
        // The pane's terminal is set to raw with no echo and no output processing; after cat it
        // signals the channel named after the session. The sleep keeps the pane open until
        // kill-session ends it.
        const QString command =
            QStringLiteral("stty raw -echo -opost; cat '%1'; tmux -S '%2' wait-for -S %3; sleep 600")
                .arg(path, socket, name);
        // The timed part creates the detached session and then blocks on the channel until the
        // pane signals it. Once a call has failed, the && chain starts no further sessions.
        ok = ok
            && runTmux(socket, {QStringLiteral("new-session"), QStringLiteral("-d"),
                                QStringLiteral("-s"), name, QStringLiteral("-x"),
                                QString::number(Width), QStringLiteral("-y"),
                                QString::number(Height), command})
            && runTmux(socket, {QStringLiteral("wait-for"), name});
        runTmux(socket, {QStringLiteral("kill-session"), QStringLiteral("-t"), name});
    });
    // This ends the private server after all runs.
    runTmux(socket, {QStringLiteral("kill-server")});
    // On failure the result is 0, which the printf in main guards against dividing by.
    return ok ? seconds : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Turning the vt logging categories off keeps log output out of the parser's timing.
    QLoggingCategory::setFilterRules(QStringLiteral("vt.*=false"));
    QTemporaryDir folder;
    QString plain;
    QString dense;
    // With two file arguments they are used as given, and the temporary folder then only holds the
    // tmux socket.
    if (argc >= 3) {
        plain = QString::fromLocal8Bit(argv[1]);
        dense = QString::fromLocal8Bit(argv[2]);
    } else {
        plain = folder.filePath(QStringLiteral("plain.txt"));
        dense = folder.filePath(QStringLiteral("dense.txt"));
        if (!writeInput(plain, plainLine) || !writeInput(dense, denseLine)) {
            std::fprintf(stderr, "bench_terminal: cannot write the inputs in %s\n",
                         qPrintable(folder.path()));
            return 1;
        }
    }

    const struct {
        const char* figure;
        QString path;
    } inputs[] = {{"terminal_plain_100mb", plain}, {"terminal_dense_100mb", dense}};
    for (const auto& input : inputs) {
        Bench::phase(std::string(input.figure) + " through our terminal and through tmux", 900);
        const double size = QFileInfo(input.path).size();
        const double our = ours(input.path);
        const double theirs = reference(input.path, folder.path());
        std::printf("%s: ours %.2f s (%.1f MB/s), tmux %.2f s (%.1f MB/s)\n", input.figure, our,
                    size / our / 1e6, theirs, theirs > 0 ? size / theirs / 1e6 : 0.0);
        Bench::result(input.figure, our, theirs, 1.0);
    }
    return 0;
}
