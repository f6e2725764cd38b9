#pragma once

#include "appstate.h"
#include "diffmodel.h"
#include "logmodel.h"
#include "gitrepofixture.h"
#include "openstateprovider.h"
#include "projecticonchangehandler.h"
#include "repository.h"
#include "repositorymodel.h"
#include "startup.h"
#include "testsandbox.h"

#include <QQmlApplicationEngine>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

// The controller with its real models, built as start-up builds them, and a stand-in window
// (ControllerFixture.qml) holding the message box and the create and clone views. Tests drive
// the controller through its invokables and answer its questions through the box's own
// answer signal.
class ControllerFixture
{
public:
    ControllerFixture()
    {
        theProjectIconsHandler = new ProjectIconChangeHandler;
        theEngine = new QQmlApplicationEngine;
        theEngine->load(QUrl::fromLocalFile(QStringLiteral(LARKSPUR_SOURCE_DIR)
                                            + QStringLiteral("/tests/state/ControllerFixture.qml")));
        theDiffModel = new DiffModel;
        theDiffModel->setOpenStateProvider(new OpenStateProvider(theDiffModel));
        theState = new AppState;
        theRepositoryModel = new RepositoryModel(theState);
        theLogModel = new LogModel(theState->refsProvider(), theState);
        theLogModel->setMarkUpdateCommits(true);
        theState->finishInit(theDiffModel, theLogModel, theRepositoryModel);
        state = theState;
    }

    ~ControllerFixture()
    {
        waitIdle(30000);
        delete theState;
        theState = nullptr;
        delete theLogModel;
        theLogModel = nullptr;
        delete theDiffModel;
        theDiffModel = nullptr;
        delete theRepositoryModel;
        theRepositoryModel = nullptr;
        delete theProjectIconsHandler;
        theProjectIconsHandler = nullptr;
        delete theEngine;
        theEngine = nullptr;
    }

    ControllerFixture(const ControllerFixture&) = delete;
    ControllerFixture& operator=(const ControllerFixture&) = delete;

    QObject* box() const { return state->getQMLObject(QStringLiteral("messageBox")); }
    bool boxOpen() const { return box()->property("open").toBool(); }
    QString boxText() const { return box()->property("text").toString(); }
    QString boxTitle() const { return box()->property("title").toString(); }
    QString boxKind() const { return box()->property("kind").toString(); }
    int boxesShown() const { return box()->property("shownCount").toInt(); }

    bool waitForBox(int timeout = 20000) const
    {
        return QTest::qWaitFor([this] { return boxOpen(); }, timeout);
    }
    // As the window's box does it: the answer, then the box closes.
    void answer(bool yes)
    {
        QMetaObject::invokeMethod(box(), "answer", Q_ARG(bool, yes));
        closeBox();
    }
    void answerText(const QString& text)
    {
        QMetaObject::invokeMethod(box(), "answerText", Q_ARG(QString, text));
        closeBox();
    }
    void closeBox()
    {
        box()->setProperty("open", false);
        QCoreApplication::processEvents();
    }
    // Waits for a box, checks it is open and gives its text; the box stays open.
    QString nextBoxText(int timeout = 20000)
    {
        if (!waitForBox(timeout))
            return QStringLiteral("<no box>");
        return boxText();
    }

    static bool waitIdle(int timeout = 60000)
    {
        return QTest::qWaitFor([] { return !theState || !theState->hasActiveAction(); },
                               timeout);
    }

    // Adds a repository as the folder dialog does and waits until it is loaded.
    bool open(const QString& path)
    {
        state->openRepositoryFolder(QUrl::fromLocalFile(path).toString());
        return waitIdle() && theRepositoryModel->selectionNode() != nullptr;
    }

    static bool readModel(DiffModel* model, int timeout = 60000)
    {
        model->startReadingDiff();
        return QTest::qWaitFor([model] { return model->completed(); }, timeout);
    }
    bool readAllModels()
    {
        return readModel(theDiffModel) && readModel(state->workDirDiffModel())
               && readModel(state->stagingDiffModel());
    }

    static int rowOf(DiffModel* model, const QByteArray& path)
    {
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->diff(row)->path() == path)
                return row;
        }
        return -1;
    }

    AppState* state = nullptr;
};
