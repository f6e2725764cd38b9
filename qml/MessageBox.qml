import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The window's message and question box. The controller calls the open… functions and listens
// to the answer signals of the item they return; there is one item per kind, created when it is
// first needed, so a box of the same kind is always the same item.
Item {
    id: box

    property bool open: false
    // What is shown, for whoever looks at the box from outside.
    property string kind: ""
    property string title: ""
    property string text: ""
    property Item current: null
    property var items: ({})
    property Item focusBefore: null

    function itemOf(newKind) {
        if (!items[newKind]) {
            var component = newKind === "error" ? errorComponent
                          : newKind === "question" ? questionComponent : textComponent
            items[newKind] = component.createObject(panel, { "objectName": "messageBox_" + newKind })
        }
        return items[newKind]
    }
    function show(newKind, newTitle, newText) {
        if (current)
            current.visible = false
        kind = newKind
        title = newTitle
        text = newText
        current = itemOf(newKind)
        current.title = newTitle
        current.message = newText
        current.visible = true
        return current
    }
    function openErrorMessageBoxTitle(boxTitle, message) {
        return show("error", boxTitle, message)
    }
    function openErrorMessageBox(message) {
        return show("error", "Error", message)
    }
    function openQuestionMessageBoxGuide(boxTitle, question, guideYes, guideNo) {
        var item = show("question", boxTitle, question)
        item.guideYes = guideYes
        item.guideNo = guideNo
        if (open)
            item.takeFocus()
        return item
    }
    function openQuestionMessageBox(boxTitle, question) {
        return openQuestionMessageBoxGuide(boxTitle, question, false, false)
    }
    function openTextQuestionBox(boxTitle, question, password) {
        var item = show("text", boxTitle, question)
        item.password = password
        item.reset()
        return item
    }

    onOpenChanged: {
        if (open)
            focusBefore = Window.activeFocusItem
    }

    // A popup of its own, opened last, so that it lies above any other popup (the settings, a
    // chooser) and takes the clicks and keys even while that one is modal. It dims the window
    // and keeps clicks and wheel turns from what lies below.
    Popup {
        id: popup
        objectName: "messageBoxPopup"
        anchors.centerIn: parent
        width: Math.min(box.width, 640 * Sizes.dpr)
        height: Math.min(box.height, box.current ? box.current.implicitHeight : 0)
        z: 1000
        padding: 0
        modal: true
        focus: true
        closePolicy: Popup.NoAutoClose
        visible: box.open

        onOpened: {
            if (box.current)
                box.current.takeFocus()
        }
        onClosed: {
            if (box.focusBefore)
                box.focusBefore.forceActiveFocus()
            box.focusBefore = null
        }

        Overlay.modal: Rectangle {
            color: "#80000000"
        }
        background: Rectangle {
            color: Colors.brightBackground
            border.color: Colors.greyBorder
            radius: 4 * Sizes.dpr
        }
        contentItem: Item {
            id: panel
            clip: true
        }
    }

    // One kind of box: an icon, the title, a scrollable message, for text questions an entry,
    // and the kind's buttons. Every button closes the box before the answer goes out.
    component BoxFrame: Item {
        id: frame

        property string kind: "error"
        property string title: ""
        property string message: ""
        property bool guideYes: false
        property bool guideNo: false
        property bool password: false
        readonly property bool question: kind === "question"
        readonly property bool textQuestion: kind === "text"

        signal answer(bool yes)
        signal answerText(string text)

        function reset() {
            input.text = ""
        }
        // A question's default is No, whatever the guide suggests: the program asks before a
        // step that may lose something, so a hasty Return (like Escape) never takes it. The
        // focus frame shows which button Return presses.
        function takeFocus() {
            if (textQuestion)
                input.forceActiveFocus()
            else if (question)
                noButton.forceActiveFocus(Qt.TabFocusReason)
            else
                closeButton.forceActiveFocus()
        }
        function reply(yes) {
            box.open = false
            frame.answer(yes)
        }
        function accept() {
            var text = input.text
            box.open = false
            frame.answerText(text)
        }

        anchors.fill: parent
        implicitHeight: header.height + messageView.implicitHeight + (textQuestion ? input.height + Sizes.margin : 0)
                        + buttonRow.height + 6 * Sizes.margin
        visible: false

        Row {
            id: header
            x: 2 * Sizes.margin
            y: 2 * Sizes.margin
            spacing: Sizes.margin

            IconLabel {
                text: frame.kind === "error" ? FontAwesome.Icon.exclamationCircle : FontAwesome.Icon.questionCircle
                color: frame.kind === "error" ? Colors.redBackground : Colors.greenBackground
                font.pixelSize: Sizes.titleFontSize
            }
            Text {
                objectName: "messageBoxTitle"
                text: frame.title
                color: Colors.darkText
                font.pixelSize: Sizes.bigFontSize
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        ScrollView {
            id: messageView
            anchors.top: header.bottom
            anchors.topMargin: Sizes.margin
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.leftMargin: 2 * Sizes.margin
            anchors.rightMargin: 2 * Sizes.margin
            anchors.bottom: frame.textQuestion ? input.top : buttonRow.top
            anchors.bottomMargin: Sizes.margin
            implicitHeight: Math.min(messageText.implicitHeight, 400 * Sizes.dpr)
            clip: true

            TextEdit {
                id: messageText
                objectName: "messageBoxText"
                width: messageView.width
                text: frame.message
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: Colors.darkText
                font.pixelSize: Sizes.fontSize
                activeFocusOnPress: false
            }
        }

        TextField {
            id: input
            objectName: "messageBoxInput"
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: buttonRow.top
            anchors.leftMargin: 2 * Sizes.margin
            anchors.rightMargin: 2 * Sizes.margin
            anchors.bottomMargin: Sizes.margin
            visible: frame.textQuestion
            echoMode: frame.password ? TextInput.Password : TextInput.Normal
            font.pixelSize: Sizes.fontSize
            onAccepted: frame.accept()
        }

        Row {
            id: buttonRow
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 2 * Sizes.margin
            spacing: Sizes.margin
            // macOS puts the affirmative answer last.
            layoutDirection: Qt.platform.os === "osx" ? Qt.RightToLeft : Qt.LeftToRight

            FlatButton {
                id: closeButton
                objectName: "messageBoxClose"
                visible: frame.kind === "error"
                text: "Close"
                onClicked: box.open = false
            }
            FlatButton {
                id: yesButton
                objectName: "messageBoxYes"
                visible: frame.question
                text: "Yes"
                guide: frame.guideYes
                onClicked: frame.reply(true)
                KeyNavigation.right: noButton
                KeyNavigation.tab: noButton
            }
            FlatButton {
                id: noButton
                objectName: "messageBoxNo"
                visible: frame.question
                text: "No"
                guide: frame.guideNo
                onClicked: frame.reply(false)
                KeyNavigation.left: yesButton
                KeyNavigation.tab: yesButton
            }
            FlatButton {
                objectName: "messageBoxOk"
                visible: frame.textQuestion
                text: "Ok"
                onClicked: frame.accept()
            }
        }

        Keys.onEscapePressed: {
            if (frame.question)
                frame.reply(false)
            else
                box.open = false
        }
    }

    Component {
        id: errorComponent
        BoxFrame { kind: "error" }
    }
    Component {
        id: questionComponent
        BoxFrame { kind: "question" }
    }
    Component {
        id: textComponent
        BoxFrame { kind: "text" }
    }
}
