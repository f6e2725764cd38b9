#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

class AppState;

// The program's arguments: --help, --version and the repositories to open, the way gitk and
// similar tools take the folder they are given.
class CommandLine
{
public:
    enum Request { Run, ShowHelp, ShowVersion, Invalid };

    CommandLine();

    // Reads `arguments` (the program's name first). The paths are made absolute against the
    // current folder, so that they mean the same in the instance they may be handed to.
    Request parse(const QStringList& arguments);
    QStringList paths() const { return absolutePaths; }
    QString errorText() const;
    // Needs the application object (for the program's name in the usage line).
    QString helpText() const;

    static QString version();

    // Answers --help and --version from the raw arguments, before the application object that
    // would need a display exists; the exit code, or -1 when the program is to start. Options
    // of Qt's own (-platform, -style) look unknown here, so anything else is left to parse().
    static int answerBeforeStart(int argc, char* argv[]);

    // Prints the answer to a request other than Run; the exit code.
    int answer(Request request) const;

    // Adds the repository of each path to the list unless it is there and selects the last;
    // a path with no repository is reported in the window's message box. Waits for the
    // action that runs, since a failing action drops whatever is queued behind it.
    static void openPaths(AppState* state, const QStringList& paths);

    // The work tree of the repository that holds `path` (a folder or a file); empty, with
    // `error` saying why, when there is none.
    static QString repositoryOf(const QString& path, QString* error);

private:
    QCommandLineParser parser;
    QCommandLineOption helpOption;
    QCommandLineOption versionOption;
    QStringList absolutePaths;
};
