// Staging and unstaging whole files and line ranges, and discarding local changes.

#include "appstate.h"

#include "diffmodel.h"
#include "diffrefresh.h"
#include "filedifftext.h"
#include "repository.h"
#include "repositorymodel.h"
#include "waitingscreen.h"
#include "workerthread.h"

#include <QPointer>

#include <algorithm>
#include <utility>
#include <QtDebug>

namespace {

// A patch applies part of a file's change, so a header that creates or deletes the whole file
// must name the file on both sides: otherwise `git apply` creates or removes all of it (for
// example unstaging two lines of a newly added file would drop the file from the index).
QByteArray partialPatchHeader(const QByteArray& header)
{
    // "b/name" or "\"b/name\"" becomes "a/name" or "\"a/name\"", and the other way round.
    const auto otherSide = [](QByteArray name, char from, char to) {
        const int at = name.startsWith('"') ? 1 : 0;
        if (name.size() > at + 1 && name.at(at) == from && name.at(at + 1) == '/')
            name[at] = to;
        return name;
    };
    QByteArray oldName;
    QByteArray newName;
    const QList<QByteArray> lines = header.split('\n');
    for (const QByteArray& line : lines) {
        if (line.startsWith("--- ") && line != "--- /dev/null")
            oldName = line.mid(4);
        else if (line.startsWith("+++ ") && line != "+++ /dev/null")
            newName = line.mid(4);
    }
    QByteArray result;
    for (const QByteArray& line : lines) {
        if (line.isEmpty() || line.startsWith("new file mode ")
            || line.startsWith("deleted file mode "))
            continue;
        if (line == "--- /dev/null" && !newName.isEmpty())
            result += "--- " + otherSide(newName, 'b', 'a');
        else if (line == "+++ /dev/null" && !oldName.isEmpty())
            result += "+++ " + otherSide(oldName, 'a', 'b');
        else
            result += line;
        result += '\n';
    }
    return result;
}

} // namespace

bool AppState::rowFromVariant(const QVariant& index, int* row) const
{
    bool ok = false;
    *row = index.toInt(&ok);
    return ok;
}

QByteArray AppState::pathForShownName(const QString& name) const
{
    if (myDiffModel) {
        for (int row = 0; row < myDiffModel->rowCount(); ++row) {
            const auto diff = myDiffModel->diff(row);
            if (diff->filename() == name)
                return diff->path();
        }
    }
    return name.toUtf8();
}

void AppState::onClickedDiffChecker(QVariant index)
{
    onClickedDiffCheckerModel(myDiffModel, index);
}

void AppState::onClickedDiffCheckerModel(DiffModel* model, QVariant index)
{
    int row = 0;
    if (!model || !rowFromVariant(index, &row)) {
        messageBox(QStringLiteral("Selecting file failed."));
        qCritical("AppState::onClickedDiffCheckerModel(): Error, can not get index");
        return;
    }
    const int checked =
        model->roleData(row, DiffModel::DiffModelRoleChecked).toInt();
    handleStageUnstage(model, index, checked != FileDiffInterface::CHECKED);
}

void AppState::onClickedDiffStageModel(DiffModel* model, QVariant index)
{
    handleStageUnstage(model, index, true);
}

void AppState::onClickedDiffUnStageModel(DiffModel* model, QVariant index)
{
    handleStageUnstage(model, index, false);
}

void AppState::handleStageUnstage(DiffModel* model, const QVariant& index, bool stage)
{
    if (!requireRepository())
        return;
    int row = 0;
    if (!model || !rowFromVariant(index, &row)) {
        messageBox(QStringLiteral("Selecting file failed."));
        qCritical("AppState::onClickedDiffChecker(): Error, can not get index");
        return;
    }
    // A delegate that is being removed during a re-read may report row -1.
    if (row < 0 || row >= model->rowCount()) {
        messageBox(QStringLiteral("Selecting file outside diff failed."));
        qCritical("AppState::onClickedDiffChecker(): Error, trying to access index %i but we "
                  "only have %i diffs",
                  row, model->rowCount());
        return;
    }
    const QByteArray path = model->diff(row)->path();
    const std::unique_ptr<Git> git = makeGit();

    if (stage) {
        if (git->haveConflict(path) && git->haveConflictMarker(path)) {
            questionBox(QStringLiteral("The file '%1' seems to have unresolved conflict "
                                       "markers.\nAre you sure you want to add it?")
                            .arg(QString::fromUtf8(path)),
                        [this, row, path](bool yes) {
                            if (yes)
                                addOneFile(row, path);
                        });
            return;
        }
        addOneFile(row, path);
        return;
    }

    const QByteArray revision =
        model == myStagingDiffModel.get() && myAmendCommit ? QByteArray("HEAD^") : QByteArray();
    if (git->reset(path, revision)) {
        diffsUpdateFile(path);
        return;
    }
    messageBox(QStringLiteral("Deselecting '%1' failed: ").arg(QString::fromUtf8(path))
               + QString::fromUtf8(git->errorOutput()));
    qInfo("AppState::onClickedDiffChecker(%i) failed to reset '%s'", row, path.constData());
}

void AppState::addOneFile(int index, const QByteArray& path)
{
    const std::unique_ptr<Git> git = makeGit();
    if (git->add(path)) {
        diffsUpdateFile(path);
        return;
    }
    messageBox(QStringLiteral("Selecting '%1' failed: ").arg(QString::fromUtf8(path))
               + QString::fromUtf8(git->errorOutput()));
    qInfo("AppState::onClickedDiffChecker(%i) failed to add '%s'", index, path.constData());
}

void AppState::diffsUpdateFile(const QByteArray& path)
{
    DiffRefreshScope scope;
    scope.workTree.paths.insert(path);
    scope.index.paths.insert(path);
    refreshFiles(scope);
}

// One refresh runs at a time; what is asked for meanwhile is read together after it, so an
// older answer never lands after a newer one and a burst of requests costs one more read.
void AppState::refreshFiles(const DiffRefreshScope& scope)
{
    // Changes the watcher has seen of these files are read now (this program's own among them).
    myChangeCollector->forget(scope);
    myPendingRefresh.merge(scope);
    if (!myRefresh)
        startNextRefresh();
}

void AppState::startNextRefresh()
{
    const QByteArray path = currentPath();
    if (myPendingRefresh.isEmpty() || path.isEmpty()) {
        myPendingRefresh = DiffRefreshScope();
        emit fileUpdatesFinished();
        return;
    }
    myRefresh = new DiffRefresh(this, QString::fromUtf8(path), myRefreshTargets,
                                std::exchange(myPendingRefresh, DiffRefreshScope()), this);
    connect(myRefresh, &DiffRefresh::finished, this, [this, refresh = myRefresh.data()] {
        refresh->deleteLater();
        if (myRefresh == refresh)
            myRefresh = nullptr;
        startNextRefresh();
    });
    myRefresh->start();
}

void AppState::whenFilesUpdated(std::function<void()> then)
{
    if (!updatingFiles()) {
        then();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(this, &AppState::fileUpdatesFinished, this, [connection, then] {
        disconnect(*connection);
        then();
    });
}

void AppState::applyRange(DiffModel* model, int index, int selectionStart, int selectionEnd,
                          bool revert, bool cache)
{
    if (!model || index < 0 || index >= model->rowCount()) {
        messageBox(QStringLiteral("Selecting file outside diff failed."));
        return;
    }
    if (!requireRepository())
        return;
    const QSharedPointer<FileDiffInterface> diff = model->diff(index);
    if (diff->conflict()) {
        messageBox(QStringLiteral("Can not apply from file with conflict. Please resolve first."));
        return;
    }
    const QByteArray raw = diff->rawText();
    const QByteArray hunks = createPatchFromRange(raw, bytePosition(raw, selectionStart),
                                                  bytePosition(raw, selectionEnd), revert);
    const QByteArray path = diff->path();
    if (hunks.isEmpty()) {
        diffsUpdateFile(path);
        return;
    }
    const QByteArray patch = partialPatchHeader(diff->diffHeader()) + hunks;
    // Reverting lines in the work tree drops them: the file goes to the trash first.
    if (revert && !cache && !undoKeepLines(path))
        return;

    const std::unique_ptr<Git> git = makeGit();
    connect(git.get(), &Git::output, this, &AppState::terminalOut);
    if (!git->apply(patch, revert, cache)) {
        messageBox(QString::fromUtf8(git->errorOutput()), QString::fromUtf8(git->allOutput()));
        qDebug("AppState::applyRange(): Failed to apply: \n%s", patch.constData());
    }
    terminalOutFinish();
    diffsUpdateFile(path);
}

void AppState::addAllFiles(DiffModel* model)
{
    Q_UNUSED(model); // everything is staged, whichever list asked
    if (!requireRepository())
        return;
    // The files in conflict, from one pass over the index, and only while the lists know of
    // any (loading and every refresh keep them current); only those files are read for markers.
    QSet<QByteArray> conflicts;
    const std::unique_ptr<Git> git = makeGit();
    if (myDiffModel && !myDiffModel->conflictFilenames().isEmpty())
        git->filenamesWithConflict(&conflicts);
    QStringList marked;
    if (myDiffModel && !conflicts.isEmpty()) {
        for (int row = 0; row < myDiffModel->rowCount(); ++row) {
            const QByteArray path = myDiffModel->diff(row)->path();
            if (conflicts.contains(path) && git->haveConflictMarker(path))
                marked << QString::fromUtf8(path);
        }
    }
    if (marked.isEmpty()) {
        startWholeIndexChange(true);
        return;
    }
    questionBox(QStringLiteral("The files %1 seem to have unresolved conflict markers.\nAre you "
                               "sure you want to add them?")
                    .arg(marked.join(QStringLiteral("', '"))),
                [this](bool yes) {
                    if (yes)
                        startWholeIndexChange(true);
                });
}

void AppState::addAllFiles(Git* git, DiffModel* model)
{
    Q_UNUSED(model);
    const bool ok = git->add(QByteArray("."));
    if (!ok) {
        messageBox(QStringLiteral("Selecting '.' failed: ") + QString::fromUtf8(git->errorOutput()));
        qInfo("AppState::addAllFiles() failed to add '.'");
    }
    DiffRefreshScope everything;
    everything.index.everything = true;
    refreshFiles(everything);
}

void AppState::resetAllFiles(DiffModel* model)
{
    Q_UNUSED(model);
    if (!requireRepository())
        return;
    startWholeIndexChange(false);
}

// Stages or unstages everything in one git run that the window does not wait for; the lists
// then follow in one refresh of the whole tree, also when git failed halfway.
void AppState::startWholeIndexChange(bool stage)
{
    ActionGit* action = startGitAction();
    if (!action)
        return;
    Git* git = action->git();
    const QString text = stage ? QStringLiteral("Staging all changes...")
                               : QStringLiteral("Unstaging all changes...");
    showStatusText(text);
    new WaitingScreen(action, WaitingScreen::defaultDelayMs, text);
    connect(action, &UserAction::finished, this,
            [this] { showStatusText(QStringLiteral("Ready.")); });
    const auto done = [this, action, git, stage](bool ok) {
        if (!ok) {
            messageBox((stage ? QStringLiteral("Selecting '.' failed: ")
                              : QStringLiteral("Deselecting '.' failed: "))
                       + QString::fromUtf8(git->errorOutput()));
            qInfo(stage ? "AppState::addAllFiles() failed to add '.'"
                        : "AppState::resetAllFiles() failed to reset '.'");
        }
        DiffRefreshScope everything;
        everything.index.everything = true;
        refreshFiles(everything);
        whenFilesUpdated([action, git, ok] {
            action->onFinished(ok);
            git->deleteLater();
        });
    };
    if (stage)
        git->startAdd({QByteArray(".")}, done);
    else
        git->startReset({QByteArray(".")}, done);
}

void AppState::addAllFilesAutomatic()
{
    const std::unique_ptr<Git> git = makeGit();
    if (!git->haveConflict())
        addAllFiles(git.get(), myDiffModel);
}

// Discards only what it can name, after asking. "." stands for every change.
void AppState::discardChangesSafe(const QString& shownPath, bool fromIndex)
{
    if (!requireRepository())
        return;
    const QByteArray path = shownPath == QLatin1String(".") ? QByteArray(".")
                                                              : pathForShownName(shownPath);
    const std::unique_ptr<Git> git = makeGit();
    // From the work-tree list the index is what stays: a file is "new" there when the index
    // does not have it, and the list's own files are the ones to discard. A staged new file
    // must survive, as every staged change does.
    DiffModel* listed = fromIndex ? myWorkDirDiffModel.get() : myDiffModel;
    const auto isNew = [&git, fromIndex](const QByteArray& file) {
        return fromIndex ? !git->isInIndex(file) : !git->isTrackedFile(file);
    };
    QList<QByteArray> untracked;
    QList<QByteArray> submodules;
    bool deleteOnly = false;
    bool submodule = false;
    QString question;

    if (path != ".") {
        if (isNew(path)) {
            untracked << path;
            deleteOnly = true;
        }
        if (listed && listed->isSubmodule(path)) {
            submodules << path;
            submodule = true;
        }
        const QString shown = QString::fromUtf8(path);
        if (submodule)
            question = QStringLiteral("Do you want to revert submodule '%1'?").arg(shown);
        else if (deleteOnly)
            question = QStringLiteral("Do you want to delete '%1'?").arg(shown);
        else
            question = QStringLiteral("Do you want to discard all local changes to '%1'?").arg(shown);
    } else {
        QList<QByteArray> files;
        if (listed) {
            listed->getFileNames(&files);
            listed->getSubmodules(&submodules);
        }
        // One read of the index or of the last commit's tree for all of them.
        if (fromIndex) {
            const QList<QByteArray> inIndex = git->filesInIndex(files);
            const QSet<QByteArray> indexed(inIndex.begin(), inIndex.end());
            for (const QByteArray& file : qAsConst(files)) {
                if (!indexed.contains(file))
                    untracked << file;
            }
        } else {
            untracked = git->filesNotInHead(files);
        }
        question = fromIndex ? QStringLiteral("Do you want to discard/delete all unstaged "
                                              "changes/untracked files? Staged changes stay.")
                             : QStringLiteral("Do you want to discard/delete all local "
                                              "changes/untracked files?");
    }

    questionBox(question, [=](bool yes) {
        if (yes)
            startDiscard(path, fromIndex, untracked, submodules, deleteOnly, submodule);
    });
}

void AppState::startDiscard(const QByteArray& path, bool fromIndex,
                            const QList<QByteArray>& untracked,
                            const QList<QByteArray>& submodules, bool deleteOnly, bool submodule)
{
    ActionGit* action = startGitAction();
    if (!action)
        return;
    Git* git = action->git();
    const QString text = QStringLiteral("Discarding changes...");
    showStatusText(text);
    new WaitingScreen(action, WaitingScreen::defaultDelayMs, text);
    connect(action, &UserAction::finished, this,
            [this] { showStatusText(QStringLiteral("Ready.")); });
    connect(git, &Git::output, this, &AppState::terminalOut);

    // What the discard touched is read again, also when it failed halfway, so that the lists
    // show what really happened.
    DiffRefreshScope touched;
    touched.workTree.everything = path == ".";
    if (!touched.workTree.everything) {
        touched.workTree.paths = QSet<QByteArray>{path}
                                 + QSet<QByteArray>(untracked.begin(), untracked.end())
                                 + QSet<QByteArray>(submodules.begin(), submodules.end());
    }
    touched.index = touched.workTree;
    auto finishWith = [this, action, git, touched](bool ok) {
        refreshFiles(touched);
        whenFilesUpdated([action, git, ok] {
            action->onFinished(ok);
            git->deleteLater();
        });
    };
    const auto checkout = [this, git, path, fromIndex, submodules, submodule, finishWith] {
        if (submodule) {
            // Reverting a submodule means checking out the commit the superproject records.
            startUpdateSubmodules(git, submodules, finishWith);
            return;
        }
        // On an unborn branch the index is all there is to restore from; when it holds nothing
        // (the new files were all removed above), git would only say that "." matches no file.
        if (path == "." && !git->headResolves() && git->indexIsEmpty()) {
            finishWith(true);
            return;
        }
        // Discarding everything from the work-tree list keeps what is staged.
        startCheckoutPath(git, path, fromIndex, [this, git, submodules, finishWith](bool ok) {
            if (ok && !submodules.isEmpty())
                startUpdateSubmodules(git, submodules, finishWith);
            else
                finishWith(ok);
        });
    };
    const auto clean = [this, git, untracked, deleteOnly, checkout, finishWith](bool reset) {
        terminalOutFinish();
        if (!reset)
            qCritical("AppState::checkoutFileSafe(): failed to reset index");
        const bool cleaned = reset && git->clean(untracked);
        terminalOutFinish();
        if (reset && !cleaned)
            qCritical("AppState::checkoutFileSafe(): failed to clean untracked files");
        if (!cleaned) {
            messageBox(QStringLiteral("Failed to remove untracked files"));
            finishWith(false);
            return;
        }
        if (deleteOnly)
            finishWith(true);
        else
            checkout();
    };
    // Files the last commit lacks that were added to the index leave it first (`git reset`),
    // then all of them go (`git clean`). The reset reads and writes the whole index, so it
    // runs only for files that are in it.
    const QByteArray repository = currentPath();
    const QMap<QString, QString> variables = myVariables;
    const auto removeUntracked = [this, git, untracked, clean, checkout, repository, variables] {
        if (untracked.isEmpty()) {
            checkout();
            return;
        }
        const auto added = std::make_shared<QList<QByteArray>>();
        runInWorker(
            this,
            [untracked, repository, variables, added] {
                const CopiedEnvironment environment(variables);
                *added = Git(&environment, repository).filesInIndex(untracked);
            },
            [git, added, clean] {
                if (added->isEmpty())
                    clean(true);
                else
                    git->startReset(*added, clean);
            });
    };
    // What the discard drops goes to the trash first, so that it can be undone.
    undoKeepDiscard(action, path, fromIndex, untracked, submodules,
                    [removeUntracked, finishWith](bool kept) {
                        if (kept)
                            removeUntracked();
                        else
                            finishWith(false);
                    });
}

void AppState::startCheckoutPath(Git* git, const QByteArray& path, bool fromIndex,
                                 std::function<void(bool)> then)
{
    const QByteArray revision = fromIndex ? QByteArray() : checkoutRevision();
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(git, &Git::finishedCheckout, this,
                          [this, git, path, then, connection](bool ok) {
                              disconnect(*connection);
                              if (!ok) {
                                  messageBox(QStringLiteral("Failed to checkout '%1': %2")
                                                 .arg(QString::fromUtf8(path),
                                                      QString::fromLatin1(git->allOutput())));
                              }
                              terminalOutFinish();
                              then(ok);
                          });
    git->startCheckout(revision, path);
}

// What a discard restores from: the last commit (nothing on an unborn branch, where the
// index is all there is). Never the branch's name: git reads a branch "-f" as an option and "-"
// as the branch checked out before, and would restore another branch's files.
QByteArray AppState::checkoutRevision() const
{
    const std::unique_ptr<Git> git = makeGit();
    if (!git->headResolves())
        return QByteArray();
    return QByteArray("HEAD");
}
