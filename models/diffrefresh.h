#pragma once

#include "diffmodel.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

class GitEnvironment;

// The files a refresh reads again, by what may have changed about them.
struct DiffRefreshScope
{
    // All files, or those named (files or folders, relative to the work tree).
    struct Files
    {
        bool everything = false;
        QSet<QByteArray> paths;

        bool isEmpty() const { return !everything && paths.isEmpty(); }
        // The path, or a folder above it, is named.
        bool covers(const QByteArray& path) const;
        void merge(const Files& other);
        // As git pathspecs; none for all files.
        QStringList pathspecs() const;
        // Too many names for a command line become all files: reading the whole tree costs git
        // less than matching thousands of pathspecs against every file.
        void widenWhenTooBig();
    };

    // Files whose contents in the work tree may have changed.
    Files workTree;
    // Files whose staged state may have changed.
    Files index;

    bool isEmpty() const { return workTree.isEmpty() && index.isEmpty(); }
    Files either() const;
    void merge(const DiffRefreshScope& other);

    static constexpr int mostPaths = 2000;
    static constexpr int mostPathBytes = 128 * 1024;
};

// Reads the files of a scope again into the change models of one repository and gives them the
// result together, in one turn of the event loop: one `git status` and one `git diff` per model
// (two for the work tree's model when both sides changed) for all the files at once, whatever
// their number. A model that has not been read is left alone (it reads everything when first
// asked), one that is reading is waited for, and one re-armed meanwhile (cleared for a new read)
// does not take a result read for its old rows. Should any git fail, no model changes.
class DiffRefresh : public QObject
{
    Q_OBJECT
public:
    // What a model shows, which decides what it reads and takes from the status.
    enum Role {
        // The work tree against the last commit: every file's check state, untracked files.
        WorkTreeRole,
        // The index against the last commit.
        StagedRole,
        // The work tree against the index: untracked files.
        UnstagedRole,
    };
    struct Target
    {
        DiffModel* model;
        Role role;
        // The diff arguments before "--", such as "HEAD" or "--cached".
        QStringList arguments;
    };

    DiffRefresh(const GitEnvironment* environment, const QString& repositoryPath,
                const QList<Target>& targets, const DiffRefreshScope& scope,
                QObject* parent = nullptr);
    ~DiffRefresh() override;

    void start();
    const DiffRefreshScope& scope() const { return myScope; }

signals:
    void finished(bool ok);

private:
    struct Run;
    struct Reading
    {
        Target target;
        QPointer<DiffModel> model;
        quint64 generation = 0;
        QList<Run*> runs;
    };

    bool waitForReadingModels();
    void startReads();
    Run* startRun(const QStringList& arguments, bool status);
    void runEnded();
    void apply();
    void applyTo(const Reading& reading);

    const GitEnvironment* myEnvironment;
    QString myRepositoryPath;
    DiffRefreshScope myScope;
    DiffRefreshScope::Files myEither;
    QList<Target> myTargets;
    QList<Reading> myReadings;
    std::vector<std::unique_ptr<Run>> myRuns;
    Run* myStatus = nullptr;
    // Rows of untracked files whose staged state changed: the work tree's model reads them
    // again, as a file that is added shows as a diff.
    QSet<QByteArray> myNewRows;
    int myRunning = 0;
    bool myFailed = false;
    bool myStarted = false;
};
