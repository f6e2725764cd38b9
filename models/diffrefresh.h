#pragma once

#include "diffmodel.h"

#include <QByteArray>
#include <QHash>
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
// result together, in one turn of the event loop: one `git status` and at most one `git diff` per
// model for all the files at once, whatever their number. Where only the index changed, the
// staged and unstaged lists of a file fully staged or not staged at all are the work tree's own
// diff of it, which the work tree's model already holds: they are taken from there, and only
// files staged in part are read. A model that has not been read is left alone (it reads
// everything when first asked), one that is reading is waited for, and one re-armed meanwhile
// (cleared for a new read) does not take a result read for its old rows. Should any git fail, no
// model changes.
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
        // The model compares with the last commit, as `git status` does (not so while amending):
        // its rows can be taken from the work tree's model.
        bool againstHead = true;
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
        // The model has been read (or is reading): it takes part.
        bool active = false;
        // Rows of files whose staged state alone changed come from the work tree's model.
        bool derives = false;
    };

    bool waitForReadingModels();
    void startReads();
    void startSecondReads();
    void read(Reading* reading, const QStringList& arguments, const DiffRefreshScope::Files& files);
    // The file's staged state changed but not its contents in the work tree.
    bool indexOnly(const QByteArray& path) const;
    Run* startRun(const QStringList& arguments, bool status);
    void runEnded();
    void apply();
    void applyTo(const Reading& reading);
    FileDiffList derivedRows(const Reading& reading, DiffModel* workTreeModel) const;

    const GitEnvironment* myEnvironment;
    QString myRepositoryPath;
    DiffRefreshScope myScope;
    DiffRefreshScope::Files myEither;
    // The files whose staged state changed but whose work-tree contents did not.
    DiffRefreshScope::Files myIndexOnly;
    QList<Target> myTargets;
    QList<Reading> myReadings;
    std::vector<std::unique_ptr<Run>> myRuns;
    Run* myStatus = nullptr;
    QHash<QByteArray, const ReadStatus::FileStatus*> myStatuses;
    // Rows of the work tree's model that showed untracked files among myIndexOnly.
    QSet<QByteArray> myNewRows;
    // Files of myIndexOnly whose lists cannot be taken from the work tree's model.
    QSet<QByteArray> myUnderived;
    int myRunning = 0;
    bool mySecondReads = false;
    bool myFailed = false;
    bool myStarted = false;
    bool myEnding = false;
};
