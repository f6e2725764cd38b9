import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.0
import "Style"

// The commit form: a branch to create with the first commit, amending, the message and the
// button. The message survives a restart.
Rectangle {
    id: form

    function focusTitle() {
        titleInput.forceActiveFocus()
        titleInput.selectAll()
    }
    function commit() {
        theState.commitTitle = titleInput.text
        theState.commitBody = bodyInput.text
        theState.commitBranch = branchInput.text
        if (!theState.userConfigured()) {
            userDataPopup.open()
            return
        }
        theState.onPressedCommit(titleInput.text, bodyInput.text)
    }
    function handleCommitKey(event) {
        if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                && (event.modifiers & Qt.ControlModifier)) {
            if (!theState.hasActiveAction)
                form.commit()
            event.accepted = true
        }
    }

    color: Colors.brightBackground
    implicitHeight: layout.implicitHeight + 2 * Sizes.margin

    Settings {
        category: "commit"
        property alias title: titleInput.text
        property alias body: bodyInput.text
        property alias branch: branchInput.text
        property alias branchChecked: branchCheck.checked
    }

    // The controller fills the form itself: the last commit's message when amending, a cleared
    // form after a commit or when another repository is selected.
    Connections {
        target: theState
        function onCommitTitleChanged() {
            if (titleInput.text !== theState.commitTitle)
                titleInput.text = theState.commitTitle
        }
        function onCommitBodyChanged() {
            if (bodyInput.text !== theState.commitBody)
                bodyInput.text = theState.commitBody
        }
        function onCommitBranchChanged() {
            if (branchInput.text !== theState.commitBranch)
                branchInput.text = theState.commitBranch
        }
        function onCommitBranchCheckBoxStatusChanged() {
            branchCheck.checked = theState.commitBranchCheckBoxStatus
        }
    }

    ColumnLayout {
        id: layout
        anchors.fill: parent
        anchors.margins: Sizes.margin
        spacing: Sizes.smallMargin

        Text {
            Layout.fillWidth: true
            text: "Commit: " + titleInput.text
            color: Colors.darkText
            font.pixelSize: Sizes.bigFontSize
            elide: Text.ElideRight
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Sizes.smallMargin

            CheckBox {
                id: branchCheck
                objectName: "commitBranchCheck"
                padding: 0
                onClicked: theState.setCommitBranchCheckboxUserChoice(checked)
                KeyNavigation.tab: branchInput.enabled ? branchInput : amendCheck
            }
            TextField {
                id: branchInput
                objectName: "commitBranchName"
                Layout.fillWidth: true
                enabled: branchCheck.checked
                placeholderText: "Branchname to create for first commit"
                font.pixelSize: Sizes.fontSize
                selectByMouse: true
                KeyNavigation.tab: amendCheck
            }
            CheckBox {
                id: amendCheck
                objectName: "commitAmend"
                padding: 0
                text: "Amend last commit"
                font.pixelSize: Sizes.fontSize
                checked: theState.amendCommit
                onClicked: {
                    var amend = checked
                    checked = Qt.binding(function() { return theState.amendCommit })
                    theState.commitBranch = branchInput.text
                    theState.commitTitle = titleInput.text
                    theState.commitBody = bodyInput.text
                    theState.amendCommit = amend
                }
                KeyNavigation.tab: titleInput
            }
        }
        TextField {
            id: titleInput
            objectName: "commitTitle"
            Layout.fillWidth: true
            Layout.maximumWidth: eightyColumns.width + leftPadding + rightPadding
            placeholderText: "Description"
            font.pixelSize: Sizes.fontSize
            selectByMouse: true
            KeyNavigation.tab: bodyInput
            Keys.onPressed: form.handleCommitKey(event)

            TextMetrics {
                id: eightyColumns
                font: titleInput.font
                text: "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
            }
        }
        ScrollView {
            id: bodyScroll
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 2.5 * Sizes.rowHeight
            Layout.preferredHeight: 4 * Sizes.rowHeight

            TextArea {
                id: bodyInput
                objectName: "commitBody"
                placeholderText: "Why is that good?\n\nHow did you solve that?"
                font.pixelSize: Sizes.fontSize
                wrapMode: TextEdit.Wrap
                selectByMouse: true
                KeyNavigation.priority: KeyNavigation.BeforeItem
                KeyNavigation.tab: commitButton
                Keys.onPressed: form.handleCommitKey(event)
                onEditingFinished: theState.commitBody = text
                background: Rectangle {
                    color: "white"
                    border.color: bodyInput.activeFocus ? Colors.selection : Colors.greyBorder
                }

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: bodyMenu.popup(bodyInput, mouse.x, mouse.y)
                }
                Menu {
                    id: bodyMenu

                    MenuItem {
                        text: "Copy"
                        enabled: bodyInput.selectedText !== ""
                        onTriggered: bodyInput.copy()
                    }
                    MenuItem {
                        text: "Paste"
                        onTriggered: bodyInput.paste()
                    }
                }
            }
        }
        FlatButton {
            id: commitButton
            objectName: "commitButton"
            Layout.alignment: Qt.AlignRight
            text: "Commit"
            guide: true
            enabled: !theState.hasActiveAction
            onClicked: form.commit()
        }
    }

    UserDataPopup {
        id: userDataPopup
        objectName: "userDataPopup"
    }
}
