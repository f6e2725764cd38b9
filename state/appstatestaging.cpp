// Staging and unstaging whole files and line ranges, and discarding local changes.

#include "appstate.h"

#include "diffmodel.h"
#include "filedifftext.h"
#include "repository.h"
#include "repositorymodel.h"
#include "waitingscreen.h"

#include <QPointer>

#include <algorithm>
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

// Re-reads one file in the three change models instead of whole diffs.
// Re-reads one file in the three change models. The file's check state follows from what the
// staged and the unstaged diffs hold; only a file that neither shows (an untracked one), one in
// conflict, or one read while amending asks git's status as well. One re-read of a file runs at
// a time: a request while it runs reads the file once more afterwards, so an older answer can
// never land after a newer one.
void AppState::diffsUpdateFile(const QByteArray& path)
{
    auto running = myFileRefreshes.find(path);
    if (running != myFileRefreshes.end()) {
        running->again = true;
        return;
    }
    myFileRefreshes.insert(path, FileRefresh{QString::fromUtf8(currentPath()), false});
    ++myPendingFileUpdates;
    startFileRefresh(path);
}

void AppState::startFileRefresh(const QByteArray& path)
{
    const QString repository = myFileRefreshes.value(path).repository;
    // The runs may end after the models or the controller are gone (at shutdown).
    const QPointer<AppState> self(this);
    const bool amend = myAmendCommit;
    struct Reads
    {
        int running = 0;
        bool ok = true;
    };
    const auto reads = std::make_shared<Reads>();
    const auto oneEnded = [self, reads, repository, path, amend](bool ok) {
        reads->ok = reads->ok && ok;
        if (--reads->running > 0 || !self)
            return;
        if (reads->ok)
            self->settleCheckState(repository, path, amend);
        else
            self->fileRefreshEnded(path);
    };

    QStringList staged{QStringLiteral("--cached")};
    if (amend)
        staged << QStringLiteral("HEAD^");
    const struct
    {
        DiffModel* model;
        QStringList arguments;
    } models[] = {
        {myDiffModel, {amend ? QStringLiteral("HEAD^") : QStringLiteral("HEAD")}},
        {myWorkDirDiffModel.get(), {}},
        {myStagingDiffModel.get(), staged},
    };
    for (const auto& model : models)
        reads->running += model.model ? 1 : 0;
    for (const auto& model : models) {
        if (model.model)
            diffUpdateOneFile(this, model.model, repository, path, model.arguments, oneEnded);
    }
}

void AppState::settleCheckState(const QString& repository, const QByteArray& path, bool amend)
{
    const int row = myDiffModel ? myDiffModel->rowOf(path) : -1;
    const bool staged = myStagingDiffModel->rowOf(path) >= 0;
    const bool unstaged = myWorkDirDiffModel->rowOf(path) >= 0;
    const bool conflict = myDiffModel && myDiffModel->conflictFilenames().contains(path);
    if (!myDiffModel || (!amend && !conflict && row >= 0 && (staged || unstaged))) {
        if (myDiffModel) {
            myDiffModel->setDiffChecker(path, staged ? (unstaged ? FileDiffInterface::PARTLY
                                                                 : FileDiffInterface::CHECKED)
                                                     : FileDiffInterface::UNCHECKED);
        }
        fileRefreshEnded(path);
        return;
    }
    const QPointer<AppState> self(this);
    const auto statuses = std::make_shared<int>(2);
    const auto ended = [self, statuses, path](bool) {
        if (--*statuses == 0 && self)
            self->fileRefreshEnded(path);
    };
    diffStatusUpdateOneFile(this, myDiffModel, repository, path, setDiffModelFileStatusFull, ended);
    diffStatusUpdateOneFile(this, myWorkDirDiffModel.get(), repository, path,
                            setDiffModelFileStatusUnknown, ended);
}

void AppState::fileRefreshEnded(const QByteArray& path)
{
    auto refresh = myFileRefreshes.find(path);
    if (refresh != myFileRefreshes.end() && refresh->again
        && refresh->repository == QString::fromUtf8(currentPath())) {
        refresh->again = false;
        startFileRefresh(path);
        return;
    }
    myFileRefreshes.remove(path);
    if (--myPendingFileUpdates == 0)
        emit fileUpdatesFinished();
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
    if (!requireRepository())
        return;
    const std::unique_ptr<Git> git = makeGit();
    QList<QByteArray> paths;
    if (myDiffModel)
        myDiffModel->getPaths(&paths);
    QStringList marked;
    for (const QByteArray& path : qAsConst(paths)) {
        if (git->haveConflict(path) && git->haveConflictMarker(path))
            marked << QString::fromUtf8(path);
    }
    if (marked.isEmpty()) {
        addAllFiles(git.get(), model);
        return;
    }
    questionBox(QStringLiteral("The files %1 seem to have unresolved conflict markers.\nAre you "
                               "sure you want to add them?")
                    .arg(marked.join(QStringLiteral("', '"))),
                [this, model](bool yes) {
                    if (yes)
                        addAllFiles(makeGit().get(), model);
                });
}

void AppState::addAllFiles(Git* git, DiffModel* model)
{
    if (!git->add(QByteArray("."))) {
        messageBox(QStringLiteral("Selecting '.' failed: ") + QString::fromUtf8(git->errorOutput()));
        qInfo("AppState::addAllFiles() failed to add '.'");
        return;
    }
    Q_UNUSED(model);
    updateAllChangedFiles();
}

void AppState::resetAllFiles(DiffModel* model)
{
    if (!requireRepository())
        return;
    const std::unique_ptr<Git> git = makeGit();
    if (!git->reset(QByteArray("."))) {
        messageBox(QStringLiteral("Deselecting '.' failed: ")
                   + QString::fromUtf8(git->errorOutput()));
        qInfo("AppState::resetAllFiles() failed to reset '.'");
        return;
    }
    Q_UNUSED(model);
    updateAllChangedFiles();
}

// Every file any change model lists, and those being re-read (a file between two reads of its
// own may be missing from a list just then).
void AppState::updateAllChangedFiles()
{
    QList<QByteArray> all;
    for (DiffModel* model : {myDiffModel, myWorkDirDiffModel.get(), myStagingDiffModel.get()}) {
        if (model)
            model->getPaths(&all);
    }
    all += myFileRefreshes.keys();
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    for (const QByteArray& path : qAsConst(all))
        diffsUpdateFile(path);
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
        for (const QByteArray& file : qAsConst(files)) {
            if (isNew(file))
                untracked << file;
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

    auto finishWith = [this, action, git](bool ok) {
        action->onFinished(ok);
        git->deleteLater();
        startLoadRepository();
    };
    // What the discard drops goes to the trash first, so that it can be undone.
    if (!undoKeepDiscard(action, path, fromIndex, untracked, submodules)) {
        finishWith(false);
        return;
    }

    if (!untracked.isEmpty()) {
        const bool reset = git->reset(untracked);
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
        if (deleteOnly) {
            finishWith(true);
            return;
        }
    }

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
