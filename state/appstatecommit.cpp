// The commit form (title, body, a branch made with the commit, amending the last commit), the
// checks and questions before a commit, and what follows it.

#include "appstate.h"

#include "diffmodel.h"
#include "repository.h"
#include "repositorymodel.h"
#include "terminaloutput.h"

#include <QSettings>
#include <QtDebug>

// Stores the title and emits commitTitleChanged on every call, even when the text is unchanged;
// the body and branch setters below work the same way.
void AppState::setCommitTitle(const QString& title)
{
    myCommitTitle = title;
    emit commitTitleChanged();
}

void AppState::setCommitBody(const QString& body)
{
    myCommitBody = body;
    emit commitBodyChanged();
}

void AppState::setCommitBranch(const QString& branch)
{
    myCommitBranch = branch;
    emit commitBranchChanged();
}

void AppState::setCommitBranchCheckBoxStatus(bool status)
{
    myCommitBranchCheckBoxStatus = status;
    emit commitBranchCheckBoxStatusChanged();
}

// Sets the user-choice flag to true whatever enabled is, then shows enabled. While the flag holds,
// handleCommitBranchCheckBoxStatus leaves the checkbox alone. Only a forced call there,
// clearCommit or loadCommitForm clears the flag again.
void AppState::setCommitBranchCheckboxUserChoice(bool enabled)
{
    myCommitBranchCheckboxUserChoice = true;
    setCommitBranchCheckBoxStatus(enabled);
}

// The form as the user left it, kept over a restart in the settings group "commit" (the keys
// the window used when it kept the form itself).
void AppState::saveCommitForm(QSettings* settings) const
{
    // Writes five keys into the "commit" group. loadCommitForm reads the same keys through
    // "commit/..." paths, which name the same entries without opening the group.
    settings->beginGroup(QStringLiteral("commit"));
    settings->setValue(QStringLiteral("title"), myCommitTitle);
    settings->setValue(QStringLiteral("body"), myCommitBody);
    settings->setValue(QStringLiteral("branch"), myCommitBranch);
    settings->setValue(QStringLiteral("branchChecked"), myCommitBranchCheckBoxStatus);
    settings->setValue(QStringLiteral("branchCheckBoxUserChoice"), myCommitBranchCheckboxUserChoice);
    settings->endGroup();
}

// Keys that are missing read as an empty string or false, so a first start shows an empty form
// with the checkbox off.
void AppState::loadCommitForm(const QSettings& settings)
{
    setCommitTitle(settings.value(QStringLiteral("commit/title")).toString());
    setCommitBody(settings.value(QStringLiteral("commit/body")).toString());
    setCommitBranch(settings.value(QStringLiteral("commit/branch")).toString());
    setCommitBranchCheckBoxStatus(settings.value(QStringLiteral("commit/branchChecked")).toBool());
    // Assigned directly rather than through setCommitBranchCheckboxUserChoice, because that setter
    // always stores true and would lose a saved false.
    myCommitBranchCheckboxUserChoice =
        settings.value(QStringLiteral("commit/branchCheckBoxUserChoice")).toBool();
}

// Only records which message the form holds, new or amend. ensureCommitViewReflectsAmend compares
// it with myAmendCommit to decide whether the form must be swapped.
void AppState::setCurrentViewIsAmend(bool amend)
{
    myCurrentViewIsAmend = amend;
}

bool AppState::userConfigured() const
{
    // Each call builds a fresh Git helper through makeGit; nothing is cached between calls.
    return makeGit()->userConfigured();
}

void AppState::configureUser(const QString& authorName, const QString& authorEmail,
                             bool allRepositories)
{
    // Name and e-mail go to git as UTF-8. allRepositories is passed through as the scope of the
    // setting.
    const std::unique_ptr<Git> git = makeGit();
    if (!git->configureUser(authorName.toUtf8(), authorEmail.toUtf8(), allRepositories)) {
        messageBox(QStringLiteral("Failed to store the author: ")
                   + QString::fromUtf8(git->errorOutput()));
    }
    // Runs even after a failure, so the state reflects whatever git actually stored.
    loadSettingsConfig();
}

bool AppState::headResolves() const
{
    return makeGit()->headResolves();
}

// Checks run in a fixed order: an open repository, a title that is not blank after trimming, a
// configured author, then something to commit. For example, a title of "   " trims to empty and
// only shows a message. A missing author instead starts the questions in askForUserThenCommit.
void AppState::onPressedCommit(QString title, QString body)
{
    if (!requireRepository())
        return;
    if (title.trimmed().isEmpty()) {
        messageBox(QStringLiteral("Can not commit: Please enter a commit description"));
        return;
    }
    if (!userConfigured()) {
        askForUserThenCommit(title, body);
        return;
    }
    // Reached only when not merging and no row of the working diff is checked. The staged list is
    // then the only source of changes to commit.
    if (!myMerging && !(myDiffModel && myDiffModel->hasChecked())) {
        // Amending with only a new message stages nothing: the staged list (which then holds
        // the last commit's changes) decides, once it has been read.
        DiffModel* staged = myStagingDiffModel.get();
        // Title and body are captured by value because the lambda may run later, once the staged
        // diff has been read.
        whenDiffRead(staged, [this, staged, title, body] {
            if (staged->rowCount() == 0) {
                messageBox(QStringLiteral(
                    "Can not commit: Please select something to commit first!"));
                return;
            }
            continueCommit(title, body);
        });
        return;
    }
    continueCommit(title, body);
}

// Git refuses to commit without an author; ask for one instead of showing git's complaint.
void AppState::askForUserThenCommit(const QString& title, const QString& body)
{
    // Asks two questions in a chain, the name and then the e-mail, so the second lambda carries
    // the name from the first.
    questionBox(
        QStringLiteral("Who are you?"),
        QStringLiteral("Git records an author with every commit.\nPlease enter your name:"),
        [this, title, body](QString name) {
            questionBox(
                QStringLiteral("Who are you?"),
                QStringLiteral("Please enter your e-mail address:"),
                [this, title, body, name](QString email) {
                    // Both answers must be non-blank after trimming; git will not commit without
                    // both.
                    if (name.trimmed().isEmpty() || email.trimmed().isEmpty()) {
                        messageBox(QStringLiteral("Can not commit: git needs a name and an "
                                                  "e-mail address for the author."));
                        return;
                    }
                    configureUser(name.trimmed(), email.trimmed());
                    // The check guards against a loop: if storing the author failed, the questions
                    // are not asked again. Otherwise onPressedCommit repeats every check before
                    // committing.
                    if (userConfigured())
                        onPressedCommit(title, body);
                },
                false);
        },
        false);
}

// If the model has already finished reading, then runs at once. Otherwise then runs after the next
// readingDiffFinished, and a read is started.
void AppState::whenDiffRead(DiffModel* model, std::function<void()> then)
{
    if (model->completed()) {
        then();
        return;
    }
    // A throwaway object owned by this serves as the receiver of the connection, so deleting it
    // also disconnects the lambda.
    auto context = new QObject(this);
    connect(model, &DiffModel::readingDiffFinished, context, [context, then] {
        // deleteLater takes effect only later, so a second emission could still arrive. The "done"
        // property keeps then to a single run.
        if (context->property("done").toBool())
            return;
        context->setProperty("done", true);
        context->deleteLater();
        then();
    });
    // The read starts only after the connection exists, so a finish signalled during
    // startReadingDiff itself still reaches the lambda.
    model->startReadingDiff();
}

// Decides from the repository state whether to commit at once or only after a yes. The states are:
// no commit yet, on a branch (merging or under workflow rules), a detached head during an
// operation, and a plain detached head. A no simply drops the commit; the form keeps its text.
void AppState::continueCommit(const QString& title, const QString& body)
{
    const std::unique_ptr<Git> git = makeGit();
    const auto commit = [this, title, body] { doCommit(title, body); };
    const auto commitOnYes = [commit](bool yes) {
        if (yes)
            commit();
    };

    // HEAD does not resolve, so the repository has no commit yet.
    if (!git->headResolves()) {
        if (myCommitBranchCheckBoxStatus) {
            questionBox(QStringLiteral(
                            "Are you sure you want to create a custom branch?\nYou are currently "
                            "creating a new repo. You are freeto create a new branch, but usually "
                            "you would startwith 'master' and continue from there.\n\nIf you "
                            "continue I am not sure whether I can help you afterwards."),
                        commitOnYes);
        } else {
            commit();
        }
        return;
    }

    if (myHaveBranch) {
        if (myMerging) {
            if (myCommitBranchCheckBoxStatus) {
                questionBox(QStringLiteral(
                                "Are you sure you want to create a branch? You are currently "
                                "merging a conflict.\nIt is adviseable to abort the merge before "
                                "creating a new branch.\n\nIf you continue I am not sure whether "
                                "I can help you afterwards."),
                            commitOnYes);
            } else {
                commit();
            }
        } else if (!handleCommitWorkflow(git.get(), commit)) {
            commit();
        }
        return;
    }

    // From here on HEAD is detached.
    const Git::GitOperation operation = git->activeOperation();
    if (Git::isDetachedHeadCommitSafeOperation(operation)) {
        if (myCommitBranchCheckBoxStatus) {
            questionBox(QStringLiteral("Are you sure you want to create a branch? You are "
                                       "currently %1, so its normal to be on a detached "
                                       "head.\n\nIf you continue I am not sure whether I can "
                                       "help you afterwards.")
                            .arg(Git::operationName(operation)),
                        commitOnYes);
        } else {
            commit();
        }
        return;
    }
    // With the checkbox on, doCommit first creates the branch and commits onto it, so no question
    // is needed.
    if (myCommitBranchCheckBoxStatus) {
        commit();
        return;
    }
    questionBox(QStringLiteral(
                    "Are you sure you do not want to create a branch? You are currently on a "
                    "detached head. That means if you switch to a different commit / branch / "
                    "... your changes will be lost!\n\nIf you continue I am not sure whether I "
                    "can help you afterwards."),
                commitOnYes);
}

// Returns true only when it showed a question, whose yes then runs commit; the caller must not
// commit itself in that case. Example: a feature-branch workflow on a stable branch with the
// checkbox off asks. The same workflow on a non-stable branch with the checkbox off returns false.
bool AppState::handleCommitWorkflow(Git* git, std::function<void()> commit)
{
    const auto commitOnYes = [commit](bool yes) {
        if (yes)
            commit();
    };
    switch (git->workflow()) {
    case Git::WorkflowNone:
        return false;
    case Git::WorkflowFeatureBranch:
    case Git::WorkflowGitFlow:
        if (currentIsStableBranch()) {
            if (myCommitBranchCheckBoxStatus)
                return false;
            questionBox(QStringLiteral("Are you sure you want to skip creating a branch? Enable "
                                       "the branch checkbox and enter a branchname if unsure"),
                        commitOnYes);
            return true;
        }
        if (!myCommitBranchCheckBoxStatus)
            return false;
        questionBox(QStringLiteral("Are you sure you want to create a branch? You are already on "
                                   "a feature branch. If unsure disable the branch checkbox."),
                    commitOnYes);
        return true;
    case Git::RedeveruZadeduRed:
        if (!myCommitBranchCheckBoxStatus)
            return false;
        questionBox(QStringLiteral("Are you sure you want to create a branch? Disable the branch "
                                   "checkbox if unsure"),
                    commitOnYes);
        return true;
    }
    // Reached only for a workflow value outside the cases listed above.
    return false;
}

void AppState::doCommit(const QString& title, const QString& body)
{
    // Checked again because doCommit can run after a question, when the repository may be gone.
    if (!requireRepository())
        return;
    const std::unique_ptr<Git> git = makeGit();
    const QString shownTitle = title.trimmed();
    // The report is chosen in this order: amend first, then branch name, then detached HEAD. For
    // example, amending with the title " Fix " gives "Amended the last commit: 'Fix'." A new
    // branch replaces this report further down.
    QString report = myAmendCommit ? QStringLiteral("Amended the last commit: '%1'.").arg(shownTitle)
                     : myHaveBranch
                         ? QStringLiteral("Committed '%1' on '%2'.").arg(shownTitle, myBranchName)
                         : QStringLiteral("Committed '%1' on a detached HEAD.").arg(shownTitle);
    if (myCommitBranchCheckBoxStatus) {
        if (myCommitBranch.trimmed().isEmpty()) {
            messageBox(QStringLiteral("Can not commit: Please enter a branchname."));
            return;
        }
        // nameRefusal returns an empty string when the trimmed name is acceptable, and the reason
        // otherwise. The same trimmed name is used for the check and for the creation.
        const QString refused =
            Git::nameRefusal(myCommitBranch.trimmed().toUtf8(), Git::BranchName);
        if (!refused.isEmpty()) {
            messageBox(QStringLiteral("Can not commit"), refused);
            return;
        }
        qDebug("Creating branch: %s", qUtf8Printable(myCommitBranch));
        // git's output during branch creation goes to the terminal; terminalOutFinish closes that
        // block before the result is checked.
        connect(git.get(), &Git::output, this, &AppState::terminalOut);
        const bool created = git->createBranch(myCommitBranch.trimmed().toUtf8());
        terminalOutFinish();
        if (!created) {
            messageBox(QStringLiteral("Failed to create a branch, can not commit!"),
                       QString::fromUtf8(git->errorOutput()));
            return;
        }
        report = QStringLiteral("Committed '%1' on the new branch '%2'.")
                     .arg(shownTitle, myCommitBranch.trimmed());
    }

    qDebug("Execute commit with \nTitle: %s\nBody: %s", qUtf8Printable(title),
           qUtf8Printable(body));
    // Builds the message as the title, then a blank line and the body if there is one. For
    // example, "Fix" and "Details" become "Fix\n\nDetails".
    QByteArray message = title.toUtf8();
    if (!body.isEmpty())
        message += "\n\n" + body.toUtf8();
    QByteArray filtered;
    // git receives the filtered result, not message itself.
    Git::filterCommitComments(message, &filtered);

    QByteArray output;
    if (!git->commit(filtered, &output, myAmendCommit)) {
        // The form keeps what the user typed.
        messageBox(QStringLiteral("Failed to execute commit!"),
                   QString::fromUtf8(git->errorOutput()));
        return;
    }
    if (QObject* terminal = myRepositoryModel->terminal()) {
        TerminalOutput out(terminal);
        out.log(QStringLiteral("git commit"), false);
        // The last byte of git's output is dropped before it is logged.
        out.log(QString::fromUtf8(output.left(output.size() - 1)), true);
        out.logFinish();
    }
    // The form is cleared only after a successful commit. handleAfterCommit waits for the next
    // finished diff read, so it is set up before the reload starts.
    clearCommit();
    handleAfterCommit();
    // Said once the views show the commit.
    startLoadRepository([this, report] { showStatusText(report); }, true);
}

void AppState::clearCommit()
{
    // Empties the form and leaves amend mode. The user-choice flag is cleared so workflow rules
    // may set the checkbox again; the checkbox status itself is left as it is.
    setCommitTitle(QString());
    setCommitBody(QString());
    setCommitBranch(QString());
    myAmendCommit = false;
    myCurrentViewIsAmend = false;
    emit amendCommitChanged();
    myCommitBranchCheckboxUserChoice = false;
}

// After a commit that leaves nothing to commit in a repository with a workflow, the workflow's
// next step is publishing it: the push view opens.
void AppState::handleAfterCommit()
{
    // The push starts only when a workflow exists, a diff model exists and that model shows no
    // remaining diff.
    sheduleWorkflowCommitPrepare([this](bool haveWorkflow) {
        if (!haveWorkflow || !myDiffModel || myDiffModel->hasDiff())
            return;
        postActiveAction([this] {
            onStartPush(false);
            return UserAction::StatusSuccess;
        });
    });
}

void AppState::sheduleWorkflowCommitPrepare(std::function<void(bool)> callback)
{
    // At most one preparation waits at a time. A call while one is pending is ignored together
    // with its callback, and without a diff model nothing happens at all.
    if (myWorkflowCommitPrepareContext || !myDiffModel)
        return;
    myWorkflowCommitPrepareContext = new QObject(this);
    QObject* context = myWorkflowCommitPrepareContext;
    connect(myDiffModel, &DiffModel::readingDiffFinished, context, [this, context, callback] {
        // The pointer is cleared when the lambda runs, so a repeated emission before deleteLater
        // takes effect returns here.
        if (myWorkflowCommitPrepareContext != context)
            return; // already ran
        myWorkflowCommitPrepareContext = nullptr;
        context->deleteLater();
        const Git::WorkflowType workflow = makeGit()->workflow();
        // With a workflow, the checkbox follows the workflow rules unless the user chose it. For
        // RedeveruZadeduRed outside a merge, all files are also added automatically.
        if (workflow != Git::WorkflowNone) {
            handleCommitBranchCheckBoxStatus(workflow, false);
            if (!myMerging && workflow == Git::RedeveruZadeduRed)
                addAllFilesAutomatic();
        }
        if (callback)
            callback(workflow != Git::WorkflowNone);
    });
}

// force first drops the user's choice. Without force, a user choice wins and nothing changes.
// Without a commit, or on a branch while merging, the checkbox goes off. Feature-branch and
// GitFlow turn it on only on a stable branch, RedeveruZadeduRed turns it off, and WorkflowNone
// leaves it unchanged.
void AppState::handleCommitBranchCheckBoxStatus(Git::WorkflowType workflow, bool force)
{
    if (force)
        myCommitBranchCheckboxUserChoice = false;
    else if (myCommitBranchCheckboxUserChoice)
        return;

    const std::unique_ptr<Git> git = makeGit();
    if (!git->headResolves()) {
        setCommitBranchCheckBoxStatus(false);
        return;
    }
    if (git->headIsBranch()) {
        if (myMerging) {
            setCommitBranchCheckBoxStatus(false);
            return;
        }
        switch (workflow) {
        case Git::WorkflowFeatureBranch:
        case Git::WorkflowGitFlow:
            setCommitBranchCheckBoxStatus(currentIsStableBranch());
            break;
        case Git::RedeveruZadeduRed:
            setCommitBranchCheckBoxStatus(false);
            break;
        case Git::WorkflowNone:
            break;
        }
        return;
    }
    // On a detached head the checkbox is on, except during an operation where a detached head is
    // normal.
    setCommitBranchCheckBoxStatus(!Git::isDetachedHeadCommitSafeOperation(git->activeOperation()));
}

void AppState::setAmendCommit(bool amend)
{
    const std::unique_ptr<Git> git = makeGit();
    // Both facts are read even when amend is being turned off, but they only matter when turning
    // it on.
    const bool isMerge = git->commitIsMerge("HEAD");
    const bool published = git->commitIsOnStableRemote("HEAD");
    if (amend && (isMerge || published)) {
        QString text;
        if (isMerge)
            text += QStringLiteral("The last commit is a merge commit.\n\n");
        if (published) {
            text += QStringLiteral(
                "The last commit is already pushed to a stable branch. Such a branch should only "
                "be rewritten in very exceptional situations, which usually requires project "
                "owner status and you will need to notify all users.\n\n");
        }
        text += QStringLiteral("If you want to proceed please do so on your own risk.");
        questionBoxGuide(QStringLiteral("Are you sure you want to amend the last commit?"), text,
                         false, true, [this](bool yes) {
                             // Only a yes turns amend on; a no leaves the mode as it was.
                             if (yes)
                                 myAmendCommit = true;
                             emit amendCommitChanged();
                             ensureCommitViewReflectsAmend();
                         });
        // Until the answer the interface must show the mode that holds.
        emit amendCommitChanged();
        return;
    }
    myAmendCommit = amend;
    emit amendCommitChanged();
    ensureCommitViewReflectsAmend();
}

// Nothing happens when the form already matches the mode. Entering amend saves the new-commit form
// under "newCommit" and fills the form with HEAD's message; leaving amend restores that saved
// form.
void AppState::ensureCommitViewReflectsAmend()
{
    if (myCurrentViewIsAmend == myAmendCommit)
        return;
    if (myAmendCommit) {
        saveCommitMessage(QStringLiteral("newCommit"));
        QByteArray message;
        makeGit()->readCommitMessage("HEAD", &message);
        QByteArray title;
        QByteArray body;
        Git::splitCommitMessage(message, &title, &body);
        setCommitTitle(QString::fromUtf8(title));
        setCommitBody(QString::fromUtf8(body));
        // The setter always stores true, so this marks the checkbox as the user's choice. Workflow
        // rules then leave it off while amending.
        setCommitBranchCheckboxUserChoice(false);
        setCommitBranchCheckBoxStatus(false);
        setCommitBranch(QString());
    } else {
        loadCommitMessage(QStringLiteral("newCommit"));
    }
    setCurrentViewIsAmend(myAmendCommit);
    // With a repository path open, the diffs are invalidated so the views are read again for the
    // new mode.
    if (!currentPath().isEmpty())
        invalidateDiffs(false);
}

void AppState::saveCommitMessage(const QString& group)
{
    // Uses the default QSettings, with keys separate from those of saveCommitForm.
    QSettings settings;
    settings.beginGroup(group);
    settings.setValue(QStringLiteral("commitTitle"), myCommitTitle);
    settings.setValue(QStringLiteral("commitBody"), myCommitBody);
    settings.setValue(QStringLiteral("commitBranchCheckBoxUserChoice"),
                      myCommitBranchCheckboxUserChoice);
    settings.setValue(QStringLiteral("commitBranchCheckBoxStatus"), myCommitBranchCheckBoxStatus);
    settings.setValue(QStringLiteral("commitBranchName"), myCommitBranch);
    settings.endGroup();
}

void AppState::loadCommitMessage(const QString& group)
{
    QSettings settings;
    settings.beginGroup(group);
    setCommitTitle(settings.value(QStringLiteral("commitTitle")).toString());
    setCommitBody(settings.value(QStringLiteral("commitBody")).toString());
    setCommitBranchCheckboxUserChoice(
        settings.value(QStringLiteral("commitBranchCheckBoxUserChoice")).toBool());
    setCommitBranchCheckBoxStatus(
        settings.value(QStringLiteral("commitBranchCheckBoxStatus")).toBool());
    setCommitBranch(settings.value(QStringLiteral("commitBranchName")).toString());
    settings.endGroup();
}

// The message git prepared for a merge (UTF-8, as git writes it).
void AppState::setCommitFromMergeMessage()
{
    QByteArray title;
    QByteArray body;
    // Only title and body are replaced; the branch, the checkbox and amend mode are left as they
    // are.
    Git::splitCommitMessage(makeGit()->mergeMessage(), &title, &body);
    setCommitTitle(QString::fromUtf8(title));
    setCommitBody(QString::fromUtf8(body));
}
