/*
 * A static Sandbox object made before the tests run creates a private folder below /tmp with a
 * home and XDG folders, points the environment at them and writes a global git configuration, then
 * deletes the folder at exit. Every git and other program the tests start inherits that
 * environment, so none sees the user's own configuration. The TestSandbox functions run programs
 * and read and write files, reporting failures through QTest.
 */
#include "testsandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class Sandbox
{
public:
    Sandbox()
    {
        // mkdtemp fills in the X characters in place; without the folder no test could be
        // isolated, so failure aborts.
        char pattern[] = "/tmp/larkspur-test-XXXXXX";
        const char* dir = ::mkdtemp(pattern);
        if (!dir)
            std::abort();
        root = dir;
        const std::string home = root + "/home";
        std::filesystem::create_directories(home);
        for (const char* sub : {"/config", "/data", "/cache", "/state", "/runtime"})
            std::filesystem::create_directories(root + "/xdg" + sub);
        // The runtime folder is made readable by its owner alone.
        std::filesystem::permissions(root + "/xdg/runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);

        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root + "/xdg/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root + "/xdg/data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root + "/xdg/cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (root + "/xdg/state").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (root + "/xdg/runtime").c_str(), 1);
        ::unsetenv("XDG_CONFIG_DIRS");
        ::unsetenv("XDG_DATA_DIRS");
        // GIT_CONFIG_NOSYSTEM and the global file below keep all other configuration out;
        // GIT_TERMINAL_PROMPT=0 makes git fail instead of asking for credentials, and fixed author
        // and committer dates make commit ids repeat from run to run.
        const std::string gitConfig = home + "/.gitconfig";
        ::setenv("GIT_CONFIG_GLOBAL", gitConfig.c_str(), 1);
        ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
        ::unsetenv("GIT_DIR");
        ::unsetenv("GIT_WORK_TREE");
        ::setenv("GIT_TERMINAL_PROMPT", "0", 1);
        ::setenv("GIT_AUTHOR_DATE", "2024-01-02T03:04:05Z", 1);
        ::setenv("GIT_COMMITTER_DATE", "2024-01-02T03:04:05Z", 1);

        if (FILE* f = std::fopen(gitConfig.c_str(), "w")) {
            // Sets the commit identity, "main" as the first branch, allows the file protocol and
            // silences the detached-head advice.
            std::fputs("[user]\n\tname = Test User\n\temail = test@example.org\n"
                       "[init]\n\tdefaultBranch = main\n"
                       "[protocol \"file\"]\n\tallow = always\n"
                       "[advice]\n\tdetachedHead = false\n",
                       f);
            std::fclose(f);
        }
    }

    ~Sandbox()
    {
        std::error_code ignored;
        // The error_code overload reports failure instead of throwing, so the destructor cannot
        // throw at exit.
        std::filesystem::remove_all(root, ignored);
    }

    std::string root;
};

// A const object at namespace scope, built during static initialisation before main and destroyed
// after it returns.
const Sandbox sandbox;

} // namespace

namespace TestSandbox {

QString home()
{
    return QString::fromLocal8Bit(qgetenv("HOME"));
}

QByteArray runProgram(const QString& program, const QString& workingDirectory,
                      const QStringList& arguments, const QByteArray& input,
                      const QProcessEnvironment& environment)
{
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    // An empty environment leaves the child with this process's environment, which is the
    // sandboxed one.
    if (!environment.isEmpty())
        process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        QTest::qFail(qPrintable(QStringLiteral("cannot start %1").arg(program)), __FILE__, __LINE__);
        return QByteArray();
    }
    // Input is written before the write channel closes, so a program reading stdin sees the data
    // and then its end.
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(120000);
    const QByteArray out = process.readAllStandardOutput();
    // A crash or non-zero exit records a QTest failure with the error text, but the caller keeps
    // running and still gets the output.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString message = QStringLiteral("%1 %2 failed in %3: %4")
                                    .arg(program, arguments.join(QLatin1Char(' ')), workingDirectory,
                                         QString::fromLocal8Bit(process.readAllStandardError()));
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    }
    return out;
}

QByteArray run(const QString& workingDirectory, const QStringList& gitArguments,
               const QByteArray& input)
{
    return runProgram(QStringLiteral("git"), workingDirectory, gitArguments, input);
}

void writeFile(const QString& path, const QByteArray& contents)
{
    // Creates any missing parent folders first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // On failure QVERIFY2 records it and returns from this function, so nothing is written.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(contents);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file gives an empty result, the same as an empty file.
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace TestSandbox
