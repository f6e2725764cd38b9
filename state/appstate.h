#pragma once

#include "branchlistmodel.h"
#include "changecollector.h"
#include "diffmodel.h"
#include "diffrefresh.h"
#include "logmodel.h"
#include "refsprovider.h"
#include "git.h"
#include "gitenvironment.h"
#include "useraction.h"

#include <QAbstractItemModel>
#include <QByteArray>
#include <QHash>
#include <QJSValue>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QElapsedTimer>

#include <functional>
#include <memory>
#include <vector>

class ActionPush;
class AskHookServer;
class QSettings;
class QStandardItemModel;
class QTimer;
class LambdaWrapper;
class QThread;
class RecursiveFileWatcher;
class RepositoryModel;
class TerminalOutput;
class UndoController;
struct UndoRecord;
class UserActionDeferrable;

// The controller: the one object the interface talks to besides the models ("theState").
// It keeps which view the main area shows, the status line, which controls are enabled, the
// in-window message and question boxes, and runs every user operation. Its implementation is
// split by family over several source files (appstate*.cpp).
class AppState : public QObject, public GitEnvironment
{
    Q_OBJECT

    Q_PROPERTY(QString mainState READ mainState NOTIFY mainStateChanged)
    Q_PROPERTY(QString mainStateBase READ mainStateBase NOTIFY mainStateBaseChanged)
    Q_PROPERTY(QString chooserState READ chooserState NOTIFY chooserStateChanged)
    Q_PROPERTY(QString versionString READ versionString CONSTANT)
    Q_PROPERTY(QString statusLine READ statusLine WRITE setStatusLine NOTIFY statusLineChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressName READ progressName WRITE setProgressName NOTIFY
                   progressNameChanged)
    Q_PROPERTY(QString branchName READ branchName NOTIFY branchNameChanged)
    Q_PROPERTY(bool haveBranch READ haveBranch NOTIFY haveBranchChanged)
    Q_PROPERTY(QString commitTitle READ commitTitle WRITE setCommitTitle NOTIFY commitTitleChanged)
    Q_PROPERTY(QString commitBody READ commitBody WRITE setCommitBody NOTIFY commitBodyChanged)
    Q_PROPERTY(QString commitBranch READ commitBranch WRITE setCommitBranch NOTIFY
                   commitBranchChanged)
    Q_PROPERTY(bool commitBranchCheckBoxStatus READ commitBranchCheckBoxStatus WRITE
                   setCommitBranchCheckBoxStatus NOTIFY commitBranchCheckBoxStatusChanged)
    Q_PROPERTY(QString authorName READ authorName NOTIFY authorNameChanged)
    Q_PROPERTY(QString authorEmail READ authorEmail NOTIFY authorEmailChanged)
    Q_PROPERTY(bool repositoryEnabled READ repositoryEnabled NOTIFY repositoryEnabledChanged)
    Q_PROPERTY(bool headLineEnabled READ headLineEnabled NOTIFY headLineEnabledChanged)
    Q_PROPERTY(bool updateEnabled READ updateEnabled NOTIFY updateEnabledChanged)
    Q_PROPERTY(bool commitEnabled READ commitEnabled NOTIFY commitEnabledChanged)
    Q_PROPERTY(bool pushEnabled READ pushEnabled NOTIFY pushEnabledChanged)
    Q_PROPERTY(bool mergeEnabled READ mergeEnabled NOTIFY mergeEnabledChanged)
    Q_PROPERTY(bool branchEnabled READ branchEnabled NOTIFY branchEnabledChanged)
    Q_PROPERTY(bool isMergeBranch READ isMergeBranch NOTIFY isMergeBranchChanged)
    Q_PROPERTY(DiffModel* stagingDiffModel READ stagingDiffModel CONSTANT)
    Q_PROPERTY(DiffModel* workDirDiffModel READ workDirDiffModel CONSTANT)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(Git::WorkflowType workflow READ workflow WRITE setWorkflow NOTIFY workflowChanged)
    Q_PROPERTY(QString logFilePath READ logFilePath CONSTANT)
    Q_PROPERTY(bool merging READ merging NOTIFY mergingChanged)
    Q_PROPERTY(bool haveThingsTodo READ haveThingsTodo NOTIFY haveThingsTodoChanged)
    Q_PROPERTY(QString lastFolder READ lastFolder WRITE setLastFolder NOTIFY lastFolderChanged)
    Q_PROPERTY(bool amendCommit READ amendCommit WRITE setAmendCommit NOTIFY amendCommitChanged)
    Q_PROPERTY(bool hasActiveAction READ hasActiveAction NOTIFY hasActiveActionChanged)
    Q_PROPERTY(bool repositoryHasChanged READ repositoryHasChanged NOTIFY
                   repositoryHasChangedChanged)
    Q_PROPERTY(BranchListModel* branchModel READ branchModel CONSTANT)
    Q_PROPERTY(BranchListModel* versionTagsModel READ versionTagsModel CONSTANT)
    Q_PROPERTY(BranchListModel* openBranchesModel READ openBranchesModel NOTIFY
                   openBranchesModelChanged)
    Q_PROPERTY(BranchListModel* stableBranchesModel READ stableBranchesModel NOTIFY
                   stableBranchesModelChanged)
    Q_PROPERTY(bool openBranchesReady READ openBranchesReady NOTIFY openBranchesReadyChanged)
    Q_PROPERTY(DiffModel* currentBranchDiffModel READ currentBranchDiffModel NOTIFY
                   currentBranchDiffModelChanged)
    Q_PROPERTY(LogModel* currentBranchLogModel READ currentBranchLogModel CONSTANT)
    Q_PROPERTY(QString currentBranchBase READ currentBranchBase NOTIFY currentBranchBaseChanged)
    Q_PROPERTY(QString branchViewSelected READ branchViewSelected NOTIFY branchViewSelectedChanged)
    Q_PROPERTY(QString branchViewRevisionRange READ branchViewRevisionRange NOTIFY
                   branchViewRevisionRangeChanged)
    Q_PROPERTY(QString branchViewRevisionRangeDefault READ branchViewRevisionRangeDefault NOTIFY
                   branchViewRevisionRangeDefaultChanged)
    Q_PROPERTY(bool hasSearchFeature READ hasSearchFeature CONSTANT)
    Q_PROPERTY(bool hasStash READ hasStash NOTIFY hasStashChanged)
    Q_PROPERTY(bool newVersionAvailable READ newVersionAvailable NOTIFY newVersionAvailableChanged)
    Q_PROPERTY(QString sshKey READ sshKey NOTIFY sshKeyChanged)
    Q_PROPERTY(bool hasConsole READ hasConsole CONSTANT)
    Q_PROPERTY(QString downloadUrl READ downloadUrl CONSTANT)
    Q_PROPERTY(QVariant fileToolsModel READ fileToolsModel CONSTANT)
    Q_PROPERTY(QVariant conflictToolsModel READ conflictToolsModel CONSTANT)

public:
    enum MainStates {
        MainStateStateNone = 0,
        MainStateOverview = 1,
        MainStateGuideView = 2,
        MainStateUpdateView = 3,
        MainStateCommitView = 4,
        MainStatePushView = 5,
        MainStateMergeView = 6,
        MainStateBranchView = 7,
        MainStateNewRepositoryView = 8,
        MainStateCloneRepositoryView = 9,
        MainStateScanning = 10,
        MainStateUnavailableRepository = 11,
    };
    Q_ENUM(MainStates)

    enum ChooserStates {
        ChooserStateNone = 0,
        ChooserStateOpen = 1,
    };
    Q_ENUM(ChooserStates)

    // One entry of the main-state stack. Actions keep a pointer to the entry they started in,
    // so that their later state changes land there even when the user opened the chooser.
    struct StateInfo
    {
        MainStates state = MainStateStateNone;
        // Tells an entry apart from a later one that reuses a freed entry's address: an action
        // keeps the pointer and the serial, and writes only when both still match.
        quint64 serial = ++lastSerial;
        static inline quint64 lastSerial = 0;
    };

    explicit AppState(QObject* parent = nullptr);
    ~AppState() override;

    // GitEnvironment: the variables every git process of the controller gets.
    const QMap<QString, QString>& variables() const override { return myVariables; }

    // Start-up: the models the controller works with, then the first load.
    void finishInit(DiffModel* diffModel, LogModel* logModel, RepositoryModel* repositoryModel);
    Q_INVOKABLE void startStartUp();
    Q_INVOKABLE void mainWindowIsShown();
    Q_INVOKABLE void loadSettingsConfig();

    DiffModel* diffModel() const { return myDiffModel; }
    LogModel* logModel() const { return myLogModel; }
    RefsProvider* refsProvider() const { return myRefsProvider; }
    RepositoryModel* repositoryModel() const { return myRepositoryModel; }
    RecursiveFileWatcher* fileWatcher() const { return myWatcher; }

    // ---- main state, status line, enabled controls (appstatemainstate.cpp)
    Q_INVOKABLE void setMainState(MainStates state, StateInfo* ref = nullptr);
    MainStates getMainState(StateInfo* ref = nullptr) const;
    StateInfo* currentStateRef() const { return myStateStack.back(); }
    void pushStateRef();
    void popStateRef();
    int stateStackSize() const { return int(myStateStack.size()); }
    // Whether `ref` is still an entry of the stack (an action may outlive the entry it kept).
    bool isStateRefValid(const StateInfo* ref) const;
    void setMainOverlayState(MainStates state);
    MainStates getMainOverlayState() const { return myOverlayState; }
    void setChooserState(ChooserStates state);
    QString mainStateString(bool respectOverlay) const;
    static QString mainStateName(int state);
    QString mainState() const { return mainStateString(true); }
    QString mainStateBase() const { return mainStateString(false); }
    QString chooserState() const;
    void setStandardState();

    Q_INVOKABLE void setStatusLineTimeout(const QString& string, bool error = false,
                                          int timeout = 3000);
    QString statusLine() const { return myStatusLine; }
    void setStatusLine(const QString& text) { showStatusText(text); }
    // Shows a status text unless an error text holds the line.
    void showStatusText(const QString& text);
    bool statusLineLocked() const { return myStatusLineLocked; }
    QString note() const { return myNote; }
    int progress() const { return myProgress; }
    void setProgress(int value);
    QString progressName() const { return myProgressName; }
    void setProgressName(const QString& name);

    bool repositoryEnabled() const { return myRepositoryEnabled; }
    bool headLineEnabled() const { return myHeadLineEnabled; }
    bool updateEnabled() const { return myUpdateEnabled; }
    bool commitEnabled() const { return myCommitEnabled; }
    bool pushEnabled() const { return myPushEnabled; }
    bool mergeEnabled() const { return myMergeEnabled; }
    bool branchEnabled() const { return myBranchEnabled; }
    void enableMainButtons(bool enabled);
    void enableRepositoryChooser(bool enabled);
    void enableHeadLine(bool enabled);
    void updateMainButtonState();
    int determinedActionCount() const { return myDeterminedActions; }

    bool haveThingsTodo() const;
    // Whether what the overview shows has been read: no load is due or running, and nothing
    // the overview asked for is being read.
    bool overviewRead() const;
    Q_INVOKABLE QString getAllNeatMessage() const;
    Q_INVOKABLE QString getAllNeatIcon() const;

    QString versionString() const;
    QString logFilePath() const;
    Q_INVOKABLE void copyVersionString2Clipboard() const;
    Q_INVOKABLE QString fixedFont() const;

    // ---- message and question boxes (appstatemessagebox.cpp)
    Q_INVOKABLE void messageBox(const QString& message);
    Q_INVOKABLE void messageBox(const QString& title, const QString& message);
    int questionBox(const QString& title, const QString& question,
                    std::function<void(bool)> answer);
    int questionBox(const QString& question, std::function<void(bool)> answer);
    Q_INVOKABLE void questionBox(const QString& question, const QJSValue& answer);
    Q_INVOKABLE void questionBox(const QString& title, const QString& question,
                                 const QJSValue& answer);
    int questionBoxGuide(const QString& title, const QString& question, bool guideYes,
                         bool guideNo, std::function<void(bool)> answer);
    // The text question box; gives the question's number, for cancelBox().
    int questionBox(const QString& title, const QString& question,
                    std::function<void(QString)> answer, bool password);
    // Takes a question back that is no longer to be answered (its asker has gone): closed when
    // it shows, dropped when it waits; its answer function never runs.
    void cancelBox(int id);
    void messageBoxClose();
    // Boxes waiting behind the one shown: one box is shown at a time.
    int pendingBoxCount() const { return myBoxQueue.size(); }
    QObject* getQMLObject(const QString& name) const;

    // ---- user actions (appstateactions.cpp)
    // Makes `action` the active one; false (and the action is dropped) when another is active,
    // in which case the caller must not start its work.
    bool startActiveAction(UserAction* action);
    // A git of its own for the current repository as the active action; null when refused.
    ActionGit* startGitAction();
    void postActiveAction(UserActionDeferrable* action);
    void postActiveAction(std::function<UserAction::Status()> function);
    void deleteActiveAction();
    UserAction* activeAction() const { return myActiveAction; }
    bool hasActiveAction() const { return myActiveAction != nullptr; }
    bool refreshing() const;
    void resetActiveAction();
    bool actionLoadRepoActive() const;
    int queuedActionCount() const { return myActionQueue.size(); }

    // ---- repositories: loading, adding, creating, cloning, removing (appstaterepositories.cpp)
    Q_INVOKABLE void startLoadRepository() { startLoadRepository(nullptr, false); }
    void startLoadRepository(std::function<void()> finished, bool reset);
    Q_INVOKABLE void startAddLocalRepository();
    // Adds (or selects, when it is already in the list) the repository in a folder given as a
    // file URL, as the folder dialog does.
    Q_INVOKABLE void openRepositoryFolder(const QString& fileUrl);
    Q_INVOKABLE void startCreateNewRepository();
    Q_INVOKABLE void startCloneFromServer();
    Q_INVOKABLE void startRemoveLocalRepository();
    Q_INVOKABLE QString localPathFromUrl(const QString& url) const;
    Q_INVOKABLE QString chopPathComponent(const QString& pathUrl) const;
    QString lastFolder() const { return myLastFolder; }
    void setLastFolder(const QString& folder);
    // The repository changed outside the program in a way the window does not follow by itself
    // (references, settings), or its files keep changing without a pause.
    bool repositoryHasChanged() const { return myRepositoryHasChanged; }
    void setRepositoryHasChanged(bool changed);
    ChangeCollector* changeCollector() const { return myChangeCollector; }
    void setNote(const QString& note);
    // The selected repository's work tree ("/" at the end), empty without a selection.
    QByteArray currentPath() const;
    bool currentRepositoryAvailable() const;
    // Arms the three change models to read the selected repository when they are asked;
    // gives the paths in conflict.
    QSet<QByteArray> invalidateDiffs(bool reset);

    // ---- the current branch and the repository's state (appstaterepositorystate.cpp)
    QString branchName() const { return myBranchName; }
    bool haveBranch() const { return myHaveBranch; }
    bool merging() const { return myMerging; }
    bool isMergeBranch() const { return myIsMergeBranch; }
    bool isStableBranch(const QString& name) const;
    bool currentIsStableBranch() const;
    Git::WorkflowType workflow() const { return myWorkflow; }
    void setWorkflow(Git::WorkflowType type);
    // Takes the workflow read from the repository without writing it back.
    void setWorkflowFromRepository(Git::WorkflowType type);
    // The workflow file (.gitworkflow) is new to git: neither committed nor ignored.
    Q_INVOKABLE bool workflowFileUntracked() const;
    // Stages the workflow file and opens the commit view, to share the workflow with the team.
    Q_INVOKABLE void shareWorkflowFile();
    // Lists the workflow file in the repository's own exclude file: it stays with this clone.
    Q_INVOKABLE void keepWorkflowFileLocal();

    // ---- branches, tags, cherry-picks and the branch view (appstatebranches.cpp)
    BranchListModel* branchModel() const { return myBranchModel.get(); }
    BranchListModel* versionTagsModel() const { return myVersionTagsModel.get(); }
    BranchListModel* openBranchesModel();
    BranchListModel* stableBranchesModel() const { return myStableBranchesModel.get(); }
    bool openBranchesReady() const { return !myOpenBranchesInvalid; }
    DiffModel* currentBranchDiffModel();
    LogModel* currentBranchLogModel() const { return myCurrentBranchLogModel; }
    QString currentBranchBase() const { return myCurrentBranchBase; }
    QString branchViewSelected() const { return myBranchViewSelected; }
    QString branchViewRevisionRange() const { return myBranchViewRevisionRange; }
    QString branchViewRevisionRangeDefault() const { return myBranchViewRevisionRangeDefault; }
    bool hasSearchFeature() const;
    // The references just read go to the reference index and the version-tag list.
    void setRefs(const QList<ReadRefs::Ref>& refs);
    Q_INVOKABLE void deleteBranch(const QString& branchName, const QVariant& typeVar);
    Q_INVOKABLE void setBranchViewRevisionRange(const QString& revRange);
    Q_INVOKABLE QString getRevisionRangeForBranch(const QVariant& index);
    Q_INVOKABLE void selectBranchView(const QVariant& index);
    void startCheckout(const QString& branch, const QString& start);
    void doCherryPick(const QString& commit);
    // Deletes the local branch, keeping its commit for an undo; false (the user has been told)
    // when it could not. `force`: also when git does not see it merged.
    bool deleteLocalBranch(const QString& name, bool force);
    ActionPush* startDeleteRemoteBranch(const QString& name);
    void invalidateOpenBranches();
    void invalidateCurrentBranchLogModel();
    void invalidateCurrentBranchDiffModel();
    QStringList getBranchUpstreams(const QString& branch) const;
    QList<QByteArray> getRevArgsForBranch(const QString& branch) const;
    QStringList getBranchBases(const QString& branch) const;
    QString indexToBranch(const QVariant& index) const;
    static QList<QByteArray> splitRevRange(const QString& text);
    bool checkoutRunning() const { return !myCheckoutGit.isNull(); }

    // ---- stash and submodules (appstatestash.cpp)
    bool hasStash() const;
    Q_INVOKABLE void saveStash();
    Q_INVOKABLE void popStash();
    Q_INVOKABLE void clearStash();
    Q_INVOKABLE void startInitSubmodule(const QString& path);
    Q_INVOKABLE void startUpdateAllSubmodules();
    // `git submodule update` of the listed submodules (all when the list is empty); `then` hears
    // whether it worked.
    void startUpdateSubmodules(Git* git, const QList<QByteArray>& submodules,
                               std::function<void(bool)> then);

    // ---- external tools, SSH key, new versions (appstatetools.cpp)
    void setToolsModel(const QMap<QString, Git::GuiTool>& tools);
    bool searchGuiTool(const QString& name, Git::GuiTool* tool) const;
    void invokeToolVariables(const QString& tool, const QHash<QString, QString>& variables);
    QVariant fileToolsModel() const;
    QVariant conflictToolsModel() const;
    QString sshKey() const;
    Q_INVOKABLE void sshKeyGenerate();
    bool hasConsole() const { return true; }
    bool newVersionAvailable() const { return myNewVersionAvailable; }
    QString downloadUrl() const;
    // The download site is a value of the build; tests point the check at their own server.
    void setDownloadUrl(const QString& url);
    static QString buildDownloadUrl();
    void startCheckIfNewVersionAvailable();

    // ---- the prompt server for git's and ssh's questions (askhookserver.cpp)
    // Starts the server and puts its variables into variables(), so that every git process
    // asks its passwords and confirmations in the question box. Called once by finishInit().
    void initializeAskHookServer();
    AskHookServer* askHookServer() const { return myAskHookServer; }

    // ---- staging (appstatestaging.cpp)
    DiffModel* stagingDiffModel() const { return myStagingDiffModel.get(); }
    DiffModel* workDirDiffModel() const { return myWorkDirDiffModel.get(); }
    Q_INVOKABLE void addAllFiles(DiffModel* model);
    Q_INVOKABLE void resetAllFiles(DiffModel* model);
    Q_INVOKABLE void discardChangesSafe(const QString& path, bool fromIndex = false);
    Q_INVOKABLE void applyRange(DiffModel* model, int index, int selectionStart, int selectionEnd,
                                bool revert = false, bool cache = false);
    void addOneFile(int index, const QByteArray& path);
    void diffsUpdateFile(const QByteArray& path);
    // Reads the files of `scope` again in the three change models (see DiffRefresh).
    void refreshFiles(const DiffRefreshScope& scope);
    // Whether files are being read again after a change.
    bool updatingFiles() const { return myRefresh || !myPendingRefresh.isEmpty(); }
    void addAllFilesAutomatic();
    // The bytes of a file the interface names by its shown text (a name that is not valid
    // UTF-8 only round-trips through the row that holds it).
    QByteArray pathForShownName(const QString& name) const;

    // ---- commit form and committing (appstatecommit.cpp)
    QString commitTitle() const { return myCommitTitle; }
    void setCommitTitle(const QString& title);
    QString commitBody() const { return myCommitBody; }
    void setCommitBody(const QString& body);
    QString commitBranch() const { return myCommitBranch; }
    void setCommitBranch(const QString& branch);
    bool commitBranchCheckBoxStatus() const { return myCommitBranchCheckBoxStatus; }
    void setCommitBranchCheckBoxStatus(bool status);
    bool commitBranchCheckboxUserChoice() const { return myCommitBranchCheckboxUserChoice; }
    Q_INVOKABLE void setCommitBranchCheckboxUserChoice(bool enabled);
    bool amendCommit() const { return myAmendCommit; }
    void setAmendCommit(bool amend);
    bool currentViewIsAmend() const { return myCurrentViewIsAmend; }
    void setCurrentViewIsAmend(bool amend);
    QString authorName() const { return myAuthorName; }
    QString authorEmail() const { return myAuthorEmail; }
    Q_INVOKABLE bool userConfigured() const;
    // For all the user's repositories (the global git configuration) or for this one only.
    Q_INVOKABLE void configureUser(const QString& authorName, const QString& authorEmail,
                                   bool allRepositories = true);
    void doCommit(const QString& title, const QString& body);
    void clearCommit();
    void saveCommitForm(QSettings* settings) const;
    void loadCommitForm(const QSettings& settings);
    void handleAfterCommit();
    void sheduleWorkflowCommitPrepare(std::function<void(bool)> callback);
    bool handleCommitWorkflow(Git* git, std::function<void()> commit);
    void handleCommitBranchCheckBoxStatus(Git::WorkflowType workflow, bool force);
    bool headResolves() const;
    void ensureCommitViewReflectsAmend();
    void saveCommitMessage(const QString& group);
    void loadCommitMessage(const QString& group);
    void setCommitFromMergeMessage();

    // ---- helpers of the views (appstateview.cpp)
    // The lines of the file in row `index` of `model` as a list model (roles "text" and "kind",
    // invokables characterOffset(line) for applyRange() and text(first, last) for copying);
    // it follows the file when its row is re-read. Owned by the caller.
    Q_INVOKABLE QObject* diffLines(DiffModel* model, int index);

public slots:
    void onStartSwitchBranch(QVariant index);
    void onStartSwitchBranchName(QString branchName);
    void onStartBranchFrom(QString start, QString newBranch);
    void onStartVersionFrom(QString start, QString newVersion);
    void onStartCherryPick(QString commit);
    void onStartBranch();
    void newOpenBranch(QByteArray branch);
    void invokeTool(QString tool, QString filename);
    void invokeToolPosition(QString tool, DiffModel* model, int index, int position);
    void onOpenExternalTerminal();
    void onOpenExternalFileManager();
    void onClickedHeadLine();
    void onRepositoryItemSelected(QVariant index);
    void onClickedDiffChecker(QVariant index);
    void onClickedDiffCheckerModel(DiffModel* model, QVariant index);
    void onClickedDiffStageModel(DiffModel* model, QVariant index);
    void onClickedDiffUnStageModel(DiffModel* model, QVariant index);
    void onStartCommit(bool cleanup = true);
    void onPressedCommit(QString title, QString body);
    void checkBranchChanged();
    void forgetRepositoryState();
    void checkIsMergeBranchChanged();
    void checkMergingChanged();
    void updateCurrentRepositoryStatus();
    void onFinishedUserAction();
    void onCancelActiveAction();
    void terminalOut(QString string);
    void terminalOutFinish();
    void terminalInsert(QString string);
    void determinedActionStarted();
    void determinedActionFinished();
    void progressIncrement();

signals:
    void mainStateChanged();
    void mainStateBaseChanged();
    void chooserStateChanged();
    void statusLineChanged();
    void noteChanged();
    void progressChanged();
    void progressNameChanged();
    void branchNameChanged();
    void haveBranchChanged();
    void commitTitleChanged();
    void commitBodyChanged();
    void commitBranchChanged();
    void commitBranchCheckBoxStatusChanged();
    void authorNameChanged();
    void authorEmailChanged();
    void repositoryEnabledChanged();
    void headLineEnabledChanged();
    void updateEnabledChanged();
    void commitEnabledChanged();
    void pushEnabledChanged();
    void mergeEnabledChanged();
    void branchEnabledChanged();
    void isMergeBranchChanged();
    void refreshingChanged();
    void workflowChanged();
    void mergingChanged();
    void haveThingsTodoChanged();
    void lastFolderChanged();
    void amendCommitChanged();
    void hasActiveActionChanged();
    void repositoryHasChangedChanged();

    void openBranchesModelChanged();
    void stableBranchesModelChanged();
    void openBranchesReadyChanged();
    void currentBranchDiffModelChanged();
    void currentBranchBaseChanged();
    void branchViewSelectedChanged();
    void branchViewRevisionRangeChanged();
    void branchViewRevisionRangeDefaultChanged();
    void hasStashChanged();
    void newVersionAvailableChanged();
    void sshKeyChanged();
    void newOpenBranches(QList<Git::OpenBranch> branches);
    void cancelOpenBranch();

    void startLoadRepositoryReset();
    void startLoadRepositoryStarted();
    void startLoadRepositoryFinished();
    void hintWorkflowChooser();
    // The last single-file re-read has ended: the change models are current.
    void fileUpdatesFinished();

private slots:
    void messageBoxOpenChanged();

private:
    friend class ActionLoadRepository;

    // Question boxes wait in a queue; one is shown at a time.
    struct BoxRequest
    {
        int id = 0;
        enum Kind { Error, ErrorTitle, Question, QuestionGuide, TextQuestion };
        Kind kind = Error;
        QString title;
        QString text;
        bool guideYes = false;
        bool guideNo = false;
        bool password = false;
        std::function<void(bool)> answer;
        std::function<void(QString)> answerText;
    };
    int requestBox(BoxRequest request);
    bool showBox(const BoxRequest& request);
    void finishShownBox();
    QObject* messageBoxObject();

    std::unique_ptr<Git> makeGit() const;
    // Operations need a selected repository whose folder is there; otherwise the user is told
    // and nothing runs.
    bool requireRepository();
    // Tells the user why the selected repository cannot be worked on.
    void reportUnavailableRepository();
    void watchSelectedRepository();
    // The lists follow changes made outside the program (see ChangeCollector).
    void followOutsideChanges(const ChangeCollector::Changes& changes);
    void startOpenBranches();
    void deliverOpenBranches(quint64 generation, const QByteArray& path,
                             const QList<Git::OpenBranch>& branches);
    void fillStableBranches();
    void startPopulateDiffModel(DiffModel* model);
    bool refuseSecondCheckout(const char* function);
    // What a checkout runs: a local branch to switch to, or a revision with its options.
    struct CheckoutPlan
    {
        QByteArray localBranch;
        QByteArray revision;
        QStringList options;
    };
    QString planCheckout(Git* git, const QString& branch, const QString& start,
                         CheckoutPlan* plan) const;
    void runStashOperation(void (Git::*operation)(std::function<void(bool)>), const char* status,
                           const char* screen, const char* success, const char* failure);
    void runExternal(const QStringList& command);
    void handleStageUnstage(DiffModel* model, const QVariant& index, bool stage);
    bool rowFromVariant(const QVariant& index, int* row) const;
    void addAllFiles(Git* git, DiffModel* model);
    void startNextRefresh();
    // Calls `then` once no file is being read again (at once when none is).
    void whenFilesUpdated(std::function<void()> then);
    void startWholeIndexChange(bool stage);
    void startDiscard(const QByteArray& path, bool fromIndex, const QList<QByteArray>& untracked,
                      const QList<QByteArray>& submodules, bool deleteOnly, bool submodule);
    QByteArray checkoutRevision() const;
    void startCheckoutPath(Git* git, const QByteArray& path, bool fromIndex,
                           std::function<void(bool)> then);
    void continueCommit(const QString& title, const QString& body);
    void askForUserThenCommit(const QString& title, const QString& body);
    void whenDiffRead(DiffModel* model, std::function<void()> then);

    std::vector<StateInfo*> myStateStack;
    MainStates myOverlayState = MainStateStateNone;
    ChooserStates myChooserState = ChooserStateNone;
    QString myStatusLine;
    bool myStatusLineLocked = false;
    QString myNote;
    int myProgress = 0;
    QString myProgressName;
    bool myRepositoryEnabled = true;
    bool myHeadLineEnabled = true;
    bool myUpdateEnabled = false;
    bool myCommitEnabled = false;
    bool myPushEnabled = false;
    bool myMergeEnabled = false;
    bool myBranchEnabled = false;
    int myDeterminedActions = 0;

    QPointer<QObject> myMessageBox;
    bool myMessageBoxConnected = false;
    bool myBoxShowing = false;
    bool myBoxFinishPending = false;
    QPointer<LambdaWrapper> myShownAnswer;
    QList<BoxRequest> myBoxQueue;
    int myLastBoxId = 0;
    int myShownBoxId = 0;

    UserAction* myActiveAction = nullptr;
    QList<UserActionDeferrable*> myActionQueue;
    std::unique_ptr<TerminalOutput> myTerminalOutput;

    QMap<QString, QString> myVariables;
    DiffModel* myDiffModel = nullptr;
    RepositoryModel* myRepositoryModel = nullptr;
    std::unique_ptr<DiffModel> myStagingDiffModel;
    std::unique_ptr<DiffModel> myWorkDirDiffModel;
    RecursiveFileWatcher* myWatcher;
    ChangeCollector* myChangeCollector;
    QString myWatchedPath;
    bool myRepositoryHasChanged = false;
    // References or settings changed outside: only a reload shows them.
    bool myUnfollowedChanges = false;
    QString myLastFolder;

    RefsProvider* myRefsProvider;
    std::unique_ptr<BranchListModel> myBranchModel;
    std::unique_ptr<BranchListModel> myOpenBranchesModel;
    std::unique_ptr<BranchListModel> myStableBranchesModel;
    std::unique_ptr<BranchListModel> myVersionTagsModel;
    LogModel* myLogModel = nullptr;
    DiffModel* myCurrentBranchDiffModel;
    LogModel* myCurrentBranchLogModel;
    bool myCurrentBranchDiffModelInvalid = true;
    QString myCurrentBranchBase;
    QString myBranchViewSelected;
    QString myBranchViewRevisionRange;
    QString myBranchViewRevisionRangeDefault;
    bool myBranchViewShowsCurrentBranch = true;
    bool myCurrentBranchLogPending = false;
    QPointer<Git> myCheckoutGit;
    // The open-branch analysis: a worker per repository and generation; a result of an older
    // generation (the repository changed meanwhile) is dropped and the analysis started again.
    bool myOpenBranchesInvalid = true;
    QThread* myOpenBranchesThread = nullptr;
    quint64 myOpenBranchesGeneration = 0;
    QElapsedTimer myOpenBranchesTimer;
    bool myOpenBranchesProgressShown = false;

    QMap<QString, Git::GuiTool> myFileTools;
    QMap<QString, Git::GuiTool> myConflictTools;
    QStandardItemModel* myFileToolsModel;
    QStandardItemModel* myConflictToolsModel;
    QPointer<Git> myInitSubmoduleGit;
    QString myDownloadUrl;
    QString myRandomIdentifier;
    bool myNewVersionAvailable = false;
    QTimer* myVersionCheckTimer = nullptr;
    // The prompt server (a child); null until initializeAskHookServer().
    AskHookServer* myAskHookServer = nullptr;

    QString myBranchName;
    bool myHaveBranch = false;
    bool myMerging = false;
    bool myIsMergeBranch = false;
    Git::WorkflowType myWorkflow = Git::WorkflowNone;

    QString myCommitTitle;
    QString myCommitBody;
    QString myCommitBranch;
    bool myCommitBranchCheckBoxStatus = false;
    bool myCommitBranchCheckboxUserChoice = false;
    bool myAmendCommit = false;
    bool myCurrentViewIsAmend = false;
    QObject* myWorkflowCommitPrepareContext = nullptr;
    // The running refresh of the change models, what waits for it, and how the models are
    // read (set when they are armed for a repository).
    QPointer<DiffRefresh> myRefresh;
    DiffRefreshScope myPendingRefresh;
    QList<DiffRefresh::Target> myRefreshTargets;
    QString myAuthorName;
    QString myAuthorEmail;

    // ==== Remotes: pushing, fetching, updating and merging (appstatepush.cpp,
    // appstateremotes.cpp). Kept in one block of its own.
    Q_PROPERTY(bool pushMakesSense READ pushMakesSense NOTIFY pushMakesSenseChanged)
    Q_PROPERTY(bool fetching READ fetching NOTIFY fetchingChanged)
    Q_PROPERTY(bool suggestFetch READ suggestFetch NOTIFY suggestFetchChanged)
    Q_PROPERTY(bool automaticFetch READ automaticFetch NOTIFY automaticFetchChanged)

public:
    // Called once by finishInit(): the connections of this family.
    void initRemotes();
    // Waits for the scans for merged branches; the controller goes away after this.
    void stopRemoteScans();
    bool pushMakesSense() const { return myPushMakesSense; }
    QString currentRemoteBranch() const { return myCurrentRemoteBranch; }
    Q_INVOKABLE bool addNewRemote(const QString& name, const QString& address);
    Q_INVOKABLE bool removeRemote(const QString& name);
    // The push started last (while it runs), for observers of its output.
    ActionPush* pushAction() const;

    bool fetching() const { return myFetchGit != nullptr; }
    bool suggestFetch() const;
    bool fetchSuggested() const { return myFetchSuggested; }
    bool automaticFetch() const;
    Q_INVOKABLE void configureAutomaticFetch(bool automaticFetch);
    Q_INVOKABLE void startFetch();
    Q_INVOKABLE void abortFetch();
    Q_INVOKABLE void abortMerge();
    // Time for the due-fetch rule, in ms since the epoch; tests set their own clock.
    void setFetchClock(std::function<qint64()> clock);
    // A fetch becomes due again this long after the last one ended.
    static constexpr int fetchSuggestionIntervalMs = 600000;
    // Makes the fetch due when the interval has passed by the clock; the timer calls it.
    void checkFetchDue();
    bool updateRunning() const { return myUpdateGit != nullptr; }
    bool mergeRunning() const { return myMergeGit != nullptr; }
    bool mergedBranchScanRunning() const { return myMergedScans > 0; }

public slots:
    void onStartPush(bool cleanup = true);
    void onPressedPush(bool answered = false, bool force = false);
    void readIfPushMakesSense();
    void onStartUpdate();
    void onPressedUpdate();
    void onStartMerge();
    void onPressedMerge(QString branchName, bool isRemote);

signals:
    void pushMakesSenseChanged();
    void fetchingChanged();
    void suggestFetchChanged();
    void automaticFetchChanged();
    void newMergedBranches(QList<QByteArray> branches);

private:
    // Remote-tracking id checked per remote that needs its branch overwritten.
    using Leases = QMap<QByteArray, QByteArray>;
    bool pushNeedsForce(Git* git, const QByteArray& remote, QByteArray* checkedId) const;
    void startPushAction(const QSet<QByteArray>& remotes, const Leases& leases, bool stable);
    void startFetch(void (AppState::*finished)(bool aborted));
    void fetchFinished(bool aborted);
    void fetchSuggestionDone();
    void setFetchSuggested(bool suggested);
    void onUpdateFinished(bool ok);
    void onFinishMerge(bool ok);
    void startAbortMerge();
    void handleMergedLocalBranches();
    void offerRemoteBranchDeletion(const QByteArray& branch, const QSet<QByteArray>& remotes);
    // Lists in a worker the branches merged into `branch` (remote ones of `remotes`, or local
    // ones when it is empty) and hands the list to `deliver` on this thread.
    void startMergedBranchScan(const QByteArray& branch, const QSet<QByteArray>& remotes,
                               std::function<void(QList<QByteArray>)> deliver);
    void askDeleteMergedLocalBranches(const QList<QByteArray>& branches);
    void offerMergedBranchDeletion(const QList<QByteArray>& fullNames, const QByteArray& into);
    QSet<QByteArray> keptBranches() const;
    void rememberKeptBranches(const QList<QByteArray>& fullNames);

    bool myPushMakesSense = false;
    QString myCurrentRemoteBranch;
    QPointer<ActionPush> myPushAction;
    QPointer<Git> myFetchGit;
    bool myFetchSuggested = false;
    qint64 myLastFetchTime = 0;
    std::function<qint64()> myFetchClock;
    QTimer* myFetchSuggestionTimer = nullptr;
    QPointer<Git> myUpdateGit;
    QPointer<Git> myMergeGit;
    QString myMergingBranchName;
    bool myMergeIsRemote = false;
    int myMergedScans = 0;
    QList<QPointer<QThread>> myScanThreads;
    QList<QPointer<Git>> myScanGits;
    // ==== end of the remotes block

    // ==== Undoing destructive operations (appstateundo.cpp, undo*.cpp). A block of its own.
    // undoOffer: the text of the operation the status line offers to undo, empty when none.
    Q_PROPERTY(QString undoOffer READ undoOffer NOTIFY undoOfferChanged)
    Q_PROPERTY(QAbstractItemModel* undoModel READ undoModel CONSTANT)

public:
    QString undoOffer() const;
    // The recent undoable operations of the loaded repository (UndoListModel).
    QAbstractItemModel* undoModel() const;
    UndoController* undoController() const { return myUndo; }
    // Undoes the operation offered in the status line.
    Q_INVOKABLE void undoOffered();
    // Undoes an operation of the list; asks first when that would overwrite newer changes.
    Q_INVOKABLE void undoOperation(const QString& recordId);
    // Called by the destructive operations just before they change anything; false when what
    // they would drop could not be kept (the user has been told): they must not run then. A
    // discard hears it through `then`, once the copies are made.
    void undoKeepDiscard(UserAction* action, const QByteArray& path, bool fromIndex,
                         const QList<QByteArray>& untracked, const QList<QByteArray>& submodules,
                         std::function<void(bool)> then);
    bool undoKeepLines(const QByteArray& path);
    bool undoKeepBranch(const QString& name);
    bool undoKeepStash();
    // The stash clear just started: noted for undoing once it has ended.
    void undoSettleStash(UserAction* action);
    // A push about to overwrite (`leases`: remote -> the commit there) or delete a branch on a
    // server, as the active or a posted action.
    bool undoKeepForcedPush(UserAction* action, const QMap<QByteArray, QByteArray>& leases);
    bool undoKeepRemoteBranch(UserAction* action, const QByteArray& tracking,
                              const QByteArray& remote, const QByteArray& remoteRef,
                              const QByteArray& oid);

signals:
    void undoOfferChanged();

private:
    static UndoController* makeUndoController(AppState* state);
    void runUndo(const QString& recordId);
    void undoOnServer(const UndoRecord& record);
    bool keepOnServerUntilDone(UserAction* action, const QByteArray& tracking,
                               const QByteArray& remote, const QByteArray& remoteRef,
                               const QByteArray& oldId, const QByteArray& after);

    // Made with the controller (the last member), so that every load can expire old data.
    UndoController* myUndo = makeUndoController(this);
    // ==== end of the undo block
};

extern AppState* theState;
