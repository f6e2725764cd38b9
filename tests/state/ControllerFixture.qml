import QtQuick 2.15
import QtQuick.Window 2.15

// The parts of the main window the controller talks to, as plain objects: the message box
// with its box functions, and the create and clone views with their signals. Tests answer a
// question the way the real box does: its answer signal, then closing.
Window {
    width: 400
    height: 300
    visible: false

    Item {
        id: messageBox
        objectName: "messageBox"

        property bool open: false
        property string kind: ""
        property string title: ""
        property string text: ""
        property bool guideYes: false
        property bool guideNo: false
        property bool password: false
        property int shownCount: 0

        signal answer(bool yes)
        signal answerText(string text)

        function show(newKind, newTitle, newText) {
            kind = newKind
            title = newTitle
            text = newText
            shownCount += 1
            return messageBox
        }
        function openErrorMessageBox(message) { return show("error", "Error", message) }
        function openErrorMessageBoxTitle(boxTitle, message) { return show("error", boxTitle, message) }
        function openQuestionMessageBox(boxTitle, question) { return show("question", boxTitle, question) }
        function openQuestionMessageBoxGuide(boxTitle, question, yes, no) {
            guideYes = yes
            guideNo = no
            return show("guide", boxTitle, question)
        }
        function openTextQuestionBox(boxTitle, question, isPassword) {
            password = isPassword
            return show("text", boxTitle, question)
        }
    }

    Item {
        objectName: "newRepositoryView"
        signal newRepository(string pathUrl)
        signal cancel()
    }

    Item {
        objectName: "cloneRepositoryView"
        signal cloneRepository(string pathUrl, string remoteAddress)
        signal cancel()
    }
}
