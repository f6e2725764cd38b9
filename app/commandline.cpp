/*
 * Parses the command line and turns path arguments into repositories to open. answerBeforeStart
 * parses the raw argv before any GUI application exists and prints help or version through a
 * temporary QCoreApplication. Otherwise a later parse supplies paths() to openPaths. openPaths
 * postpones itself while the AppState reports an active action. It then resolves each path to a
 * work tree with repositoryOf through libgit2 and asks the state to open it as a file URL,
 * reporting paths without a repository in the state's message box.
 */
#include "commandline.h"

#include "appstate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <git2.h>

#include <cstdio>
#include <memory>

#ifndef LARKSPUR_VERSION
// With no version defined by the build, --version prints "unknown".
#define LARKSPUR_VERSION "unknown"
#endif

// The option members are initialised from parser, so parser must stay declared before them in the
// class, as it is.
CommandLine::CommandLine()
    : helpOption(parser.addHelpOption())
    , versionOption(parser.addVersionOption())
{
    parser.setApplicationDescription(
        QStringLiteral("Git client that guides you through your branching workflow.\n\n"
                       "Each PATH names a repository, or a folder or file inside one: its "
                       "repository is added to the list and the last one is selected. When "
                       "Larkspur runs already, the paths go to its window."));
    parser.addPositionalArgument(QStringLiteral("PATH"),
                                 QStringLiteral("Repository, or folder or file inside one, to open."),
                                 QStringLiteral("[PATH...]"));
}

CommandLine::Request CommandLine::parse(const QStringList& arguments)
{
    // Cleared first so that a failed, help or version parse leaves no paths from an earlier call.
    absolutePaths.clear();
    if (!parser.parse(arguments))
        return parser.isSet(helpOption) ? ShowHelp : Invalid;
    if (parser.isSet(helpOption))
        return ShowHelp;
    if (parser.isSet(versionOption))
        return ShowVersion;
    const QDir current = QDir::current();
    for (const QString& path : parser.positionalArguments())
        absolutePaths << (path.isEmpty() ? path : QDir::cleanPath(current.absoluteFilePath(path)));
    return Run;
}

QString CommandLine::errorText() const
{
    return parser.errorText();
}

QString CommandLine::helpText() const
{
    return parser.helpText();
}

QString CommandLine::version()
{
    return QStringLiteral(LARKSPUR_VERSION);
}

int CommandLine::answerBeforeStart(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    CommandLine commandLine;
    const Request request = commandLine.parse(arguments);
    // Invalid also gives -1, leaving the error to the later parse that runs with the full
    // application.
    if (request != ShowHelp && request != ShowVersion)
        return -1;
    // A core application reaches no display; the usage line takes the program's name from it.
    QCoreApplication app(argc, argv);
    // Set after the application object exists and before answer, since the usage line and the
    // version line read this name.
    QCoreApplication::setApplicationName(QStringLiteral("Larkspur"));
    QCoreApplication::setApplicationVersion(version());
    return commandLine.answer(request);
}

int CommandLine::answer(Request request) const
{
    switch (request) {
    case ShowHelp:
        std::fputs(qPrintable(helpText()), stdout);
        return 0;
    case ShowVersion:
        // Prints the name and version, e.g. a name followed by "unknown" when no version was built
        // in.
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(version()));
        return 0;
    case Invalid:
        std::fprintf(stderr, "larkspur: %s\nTry 'larkspur --help' for more information.\n",
                     qPrintable(errorText()));
        // Run reaches the end with exit code 0 and prints nothing.
        return 1;
    case Run:
        break;
    }
    return 0;
}

void CommandLine::openPaths(AppState* state, const QStringList& paths)
{
    if (paths.isEmpty() || !state)
        return;
    // While an action runs, the call re-arms itself on hasActiveActionChanged. The connection sits
    // in a shared_ptr that the lambda holds, so the lambda can disconnect itself. The queued
    // connection runs the retry from the event loop, after the emitting code has returned.
    if (state->hasActiveAction()) {
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(
            state, &AppState::hasActiveActionChanged, state,
            [state, paths, connection] {
                // The signal also fires when an action starts; only the change back to idle goes
                // on.
                if (state->hasActiveAction())
                    return;
                QObject::disconnect(*connection);
                // The repeated call may find another action started meanwhile and wait again.
                openPaths(state, paths);
            },
            Qt::QueuedConnection);
        return;
    }
    for (const QString& path : paths) {
        QString error;
        const QString workTree = repositoryOf(path, &error);
        if (workTree.isEmpty()) {
            // For example, "Cannot open '/tmp/x': it is not in a git repository.", logged and
            // shown in the message box.
            const QString message = QStringLiteral("Cannot open '%1': %2").arg(path, error);
            qWarning("%s", qUtf8Printable(message));
            state->messageBox(message);
            continue;
        }
        // Queued behind one another, each selects its repository: the last one stays selected.
        state->openRepositoryFolder(QUrl::fromLocalFile(workTree).toString());
    }
}

QString CommandLine::repositoryOf(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists()) {
        *error = QStringLiteral("there is no such file or folder.");
        return QString();
    }
    // For a file, discovery starts from the folder that holds it.
    const QString start = info.isDir() ? info.absoluteFilePath() : info.absolutePath();

    git_repository* opened = nullptr;
    // Flags 0 with no ceiling directories let libgit2 search upward through the parent folders for
    // the repository.
    const int code = git_repository_open_ext(&opened, QFile::encodeName(start).constData(), 0, nullptr);
    // Owned by the unique_ptr so every return below frees it; when opening failed, the pointer is
    // null and the deleter is not called.
    std::unique_ptr<git_repository, decltype(&git_repository_free)> repository(opened,
                                                                               git_repository_free);
    if (code == GIT_ENOTFOUND) {
        *error = QStringLiteral("it is not in a git repository.");
        return QString();
    }
    if (code < 0) {
        // For example a repository of another user that git does not trust (safe.directory).
        const git_error* last = git_error_last();
        *error = last && last->message ? QString::fromUtf8(last->message)
                                       : QStringLiteral("the repository cannot be read.");
        // The log line carries the libgit2 code and error class next to the message; klass is
        // logged as 0 when there is no error record.
        qInfo("CommandLine::repositoryOf(), libgit error: %d/%d: %s", code, last ? last->klass : 0,
              qUtf8Printable(*error));
        return QString();
    }
    // A bare repository has no work directory, and libgit2 returns null for it.
    const char* workDirectory = git_repository_workdir(repository.get());
    if (!workDirectory) {
        *error = QStringLiteral("it is a bare repository, which has no files to work on.");
        return QString();
    }
    QString workTree = QFile::decodeName(workDirectory);
    // libgit2 gives the work directory with a trailing slash, so "/home/a/repo/" becomes
    // "/home/a/repo"; the size check keeps "/" intact.
    while (workTree.size() > 1 && workTree.endsWith(QLatin1Char('/')))
        workTree.chop(1);
    return workTree;
}
