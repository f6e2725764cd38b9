// The in-window message and question boxes. The window has one box (the object named
// "messageBox"); requests that arrive while it shows something wait in a queue, so an answer
// always reaches the question it was given to, and a question that is closed without an answer
// is dropped with its action.

#include "appstate.h"

#include "lambdawrapper.h"
#include "startup.h"

#include <QQmlApplicationEngine>
#include <QTimer>
#include <QtDebug>

// Returns the root object itself when it carries the name, otherwise the first descendant with
// that object name. It returns null when there is no engine or no root yet.
QObject* AppState::getQMLObject(const QString& name) const
{
    if (!theEngine || theEngine->rootObjects().isEmpty()) {
        qCritical("AppState::getQMLObject(): failed to get root object");
        return nullptr;
    }
    QObject* root = theEngine->rootObjects().first();
    if (root->objectName() == name)
        return root;
    return root->findChild<QObject*>(name);
}

QObject* AppState::messageBoxObject()
{
    // The lookup is cached, and it is retried on each call while it still fails. A fresh lookup
    // clears the connected flag, so showBox hooks the "open" notification of this object.
    if (!myMessageBox) {
        myMessageBox = getQMLObject(QStringLiteral("messageBox"));
        myMessageBoxConnected = false;
    }
    return myMessageBox;
}

void AppState::messageBox(const QString& message)
{
    // Plain error boxes have no answer callback, but they still queue behind a shown box like
    // questions do.
    BoxRequest request;
    request.kind = BoxRequest::Error;
    request.text = message;
    requestBox(std::move(request));
}

void AppState::messageBox(const QString& title, const QString& message)
{
    BoxRequest request;
    request.kind = BoxRequest::ErrorTitle;
    request.title = title;
    request.text = message;
    requestBox(std::move(request));
}

// Returns the request's id for cancelBox, or 0 when the box could not be shown or found.
int AppState::questionBox(const QString& title, const QString& question,
                          std::function<void(bool)> answer)
{
    BoxRequest request;
    request.kind = BoxRequest::Question;
    request.title = title;
    request.text = question;
    request.answer = std::move(answer);
    return requestBox(std::move(request));
}

int AppState::questionBox(const QString& question, std::function<void(bool)> answer)
{
    // Uses the default title "Sure?".
    return questionBox(QStringLiteral("Sure?"), question, std::move(answer));
}

void AppState::questionBox(const QString& question, const QJSValue& answer)
{
    // A non-callable JavaScript answer is logged and no box is requested at all.
    if (!answer.isCallable()) {
        qCritical("AppState::questionBox(string, js): answer not callable");
        return;
    }
    // The JS function is captured by value and called with the boolean answer as its only
    // argument.
    QJSValue function = answer;
    questionBox(question, [function](bool value) mutable { function.call({QJSValue(value)}); });
}

void AppState::questionBox(const QString& title, const QString& question, const QJSValue& answer)
{
    if (!answer.isCallable()) {
        qCritical("AppState::questionBox(title, question, js): answer not callable");
        return;
    }
    QJSValue function = answer;
    questionBox(title, question,
                [function](bool value) mutable { function.call({QJSValue(value)}); });
}

int AppState::questionBoxGuide(const QString& title, const QString& question, bool guideYes,
                               bool guideNo, std::function<void(bool)> answer)
{
    BoxRequest request;
    request.kind = BoxRequest::QuestionGuide;
    request.title = title;
    request.text = question;
    request.guideYes = guideYes;
    request.guideNo = guideNo;
    request.answer = std::move(answer);
    return requestBox(std::move(request));
}

// This overload answers with the entered text. With password set, the QML box is told to hide the
// input.
int AppState::questionBox(const QString& title, const QString& question,
                          std::function<void(QString)> answer, bool password)
{
    BoxRequest request;
    request.kind = BoxRequest::TextQuestion;
    request.title = title;
    request.text = question;
    request.password = password;
    request.answerText = std::move(answer);
    return requestBox(std::move(request));
}

void AppState::cancelBox(int id)
{
    // A request still waiting in the queue is simply removed, and its answer callback never runs.
    for (int i = 0; i < myBoxQueue.size(); ++i) {
        if (myBoxQueue.at(i).id == id) {
            myBoxQueue.removeAt(i);
            return;
        }
    }
    // Id 0 means a failed request and never matches. For the shown box, an unanswered wrapper is
    // deleted before closing, so closing cannot run its action. The close then leads through
    // messageBoxOpenChanged to finishShownBox, which shows the next request.
    if (id != 0 && id == myShownBoxId && myBoxShowing) {
        if (myShownAnswer && !myShownAnswer->answered())
            delete myShownAnswer.data();
        myShownAnswer = nullptr;
        messageBoxClose();
    }
}

void AppState::messageBoxClose()
{
    if (QObject* box = messageBoxObject())
        box->setProperty("open", false);
}

int AppState::requestBox(BoxRequest request)
{
    // Each request gets a new id from the counter, even one that then fails.
    request.id = ++myLastBoxId;
    const int id = request.id;
    if (!messageBoxObject()) {
        qCritical("AppState::messageBox(): failed to get message box");
        return 0;
    }
    // While a box is showing, the request waits, and its id is returned at once so it can be
    // cancelled.
    if (myBoxShowing) {
        myBoxQueue.append(std::move(request));
        return id;
    }
    return showBox(request) ? id : 0;
}

bool AppState::showBox(const BoxRequest& request)
{
    QObject* box = messageBoxObject();
    if (!box) {
        qCritical("AppState::messageBox(): failed to get message box");
        return false;
    }

    // Each request kind calls its own QML function on the box. The returned value may carry an
    // object that later emits the answer.
    QVariant result;
    bool invoked = false;
    const QVariant title(request.title);
    const QVariant text(request.text);
    switch (request.kind) {
    case BoxRequest::Error:
        invoked = QMetaObject::invokeMethod(box, "openErrorMessageBox",
                                            Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, text));
        break;
    case BoxRequest::ErrorTitle:
        invoked = QMetaObject::invokeMethod(box, "openErrorMessageBoxTitle",
                                            Q_RETURN_ARG(QVariant, result),
                                            Q_ARG(QVariant, title), Q_ARG(QVariant, text));
        break;
    case BoxRequest::Question:
        invoked = QMetaObject::invokeMethod(box, "openQuestionMessageBox",
                                            Q_RETURN_ARG(QVariant, result),
                                            Q_ARG(QVariant, title), Q_ARG(QVariant, text));
        break;
    case BoxRequest::QuestionGuide:
        invoked = QMetaObject::invokeMethod(
            box, "openQuestionMessageBoxGuide", Q_RETURN_ARG(QVariant, result),
            Q_ARG(QVariant, title), Q_ARG(QVariant, text), Q_ARG(QVariant, QVariant(request.guideYes)),
            Q_ARG(QVariant, QVariant(request.guideNo)));
        break;
    case BoxRequest::TextQuestion:
        invoked = QMetaObject::invokeMethod(box, "openTextQuestionBox",
                                            Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, title),
                                            Q_ARG(QVariant, text),
                                            Q_ARG(QVariant, QVariant(request.password)));
        break;
    }
    if (!invoked) {
        qCritical("AppState::messageBox(): the message box cannot show '%s'",
                  qUtf8Printable(request.text));
        return false;
    }

    // For questions, a wrapper parented to the answer object connects its answer signal to the
    // callback. The wrapper schedules its own deletion on the first answer. Error kinds leave
    // myShownAnswer null.
    if (QObject* answerObject = result.value<QObject*>()) {
        LambdaWrapper* wrapper = nullptr;
        if (request.kind == BoxRequest::TextQuestion) {
            // The callback is copied into the lambda because the request is only a reference to a
            // temporary taken from the queue.
            auto answer = request.answerText;
            wrapper = new LambdaWrapper(
                [answer](LambdaWrapper* self, QString value) {
                    self->deleteLater();
                    if (answer)
                        answer(value);
                },
                answerObject);
            connect(answerObject, SIGNAL(answerText(QString)), wrapper, SLOT(exec(QString)));
        } else if (request.kind == BoxRequest::Question
                   || request.kind == BoxRequest::QuestionGuide) {
            auto answer = request.answer;
            wrapper = new LambdaWrapper(
                [answer](LambdaWrapper* self, bool value) {
                    self->deleteLater();
                    if (answer)
                        answer(value);
                },
                answerObject);
            connect(answerObject, SIGNAL(answer(bool)), wrapper, SLOT(exec(bool)));
        }
        myShownAnswer = wrapper;
    }

    // The box's "open" notification is connected once per box object. If the property has no
    // notify signal, the connection is attempted again on each show.
    if (!myMessageBoxConnected) {
        const QMetaObject* meta = box->metaObject();
        const int index = meta->indexOfProperty("open");
        if (index >= 0 && meta->property(index).hasNotifySignal()) {
            const QMetaMethod slot =
                metaObject()->method(metaObject()->indexOfSlot("messageBoxOpenChanged()"));
            connect(box, meta->property(index).notifySignal(), this, slot);
            myMessageBoxConnected = true;
        }
    }

    // The shown state is recorded before "open" is set, so the notification from setProperty finds
    // this box already registered.
    myBoxShowing = true;
    myShownBoxId = request.id;
    // A box that is already open is logged and left as is, yet the request still counts as shown.
    if (box->property("open").toBool())
        qCritical("AppState::messageBox() already open, error: '%s'", qUtf8Printable(request.text));
    else
        box->setProperty("open", true);
    return true;
}

void AppState::messageBoxOpenChanged()
{
    QObject* box = messageBoxObject();
    if (!box)
        return;
    // Opening starts a modal activity that disables the controls, and closing finishes it, so each
    // open and close form one pair on the counter.
    if (box->property("open").toBool()) {
        determinedActionStarted();
        return;
    }
    determinedActionFinished();
    // A box answers and closes in either order; the answer of a closing box may still follow
    // within this turn of the event loop, so the question is settled on the next one.
    if (!myBoxFinishPending) {
        myBoxFinishPending = true;
        QTimer::singleShot(0, this, &AppState::finishShownBox);
    }
}

void AppState::finishShownBox()
{
    myBoxFinishPending = false;
    QObject* box = messageBoxObject();
    // If the box was opened again before the deferred finish ran, the current box is left alone.
    if (box && box->property("open").toBool())
        return; // shown again meanwhile
    myBoxShowing = false;
    myShownBoxId = 0;
    if (myShownAnswer && !myShownAnswer->answered())
        delete myShownAnswer.data(); // closed without an answer: its action must never run
    myShownAnswer = nullptr;
    // Queued requests are tried in order until one shows. Any that fail to show are dropped with
    // their actions.
    while (!myBoxQueue.isEmpty()) {
        if (showBox(myBoxQueue.takeFirst()))
            break;
    }
}
