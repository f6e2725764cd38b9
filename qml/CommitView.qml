import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Style"

// The commit form: a branch to create with the commit, amending, the message and the button.
// What it shows is the controller's commit state, which every edit goes to at once: the commit,
// a fixup started from the log and the next start of the program all see what is shown.
Rectangle {
    id: form

    // A branch is to be made with the commit and it has no name yet.
    readonly property bool branchNameMissing: branchCheck.checked && branchInput.text.trim() === ""

    // The field the user fills in next: the name of the branch the commit starts, when that is
    // still missing, otherwise the title.
    function focusTitle() {
        if (branchNameMissing) {
            branchInput.forceActiveFocus()
            return
        }
        titleInput.forceActiveFocus()
        titleInput.selectAll()
    }
    function commit() {
        if (branchNameMissing) {
            branchInput.forceActiveFocus()
            return
        }
        if (!theState.userConfigured()) {
            userDataPopup.open()
            return
        }
        theState.onPressedCommit(theState.commitTitle, theState.commitBody)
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

    // The controller fills the form itself too: the last commit's message when amending, a
    // cleared form after a commit or when another repository is selected.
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
    }
    Component.onCompleted: {
        titleInput.text = theState.commitTitle
        bodyInput.text = theState.commitBody
        branchInput.text = theState.commitBranch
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
                checked: theState.commitBranchCheckBoxStatus
                onClicked: {
                    var wanted = checked
                    checked = Qt.binding(function() { return theState.commitBranchCheckBoxStatus })
                    theState.setCommitBranchCheckboxUserChoice(wanted)
                    if (wanted && form.branchNameMissing)
                        branchInput.forceActiveFocus()
                }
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
                onTextChanged: {
                    if (theState.commitBranch !== text)
                        theState.commitBranch = text
                }
                Keys.onPressed: form.handleCommitKey(event)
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
                    theState.amendCommit = amend
                }
                KeyNavigation.tab: titleInput
            }
        }
        // Why the branch name is asked for, while it is.
        Text {
            objectName: "commitBranchHint"
            Layout.fillWidth: true
            visible: form.branchNameMissing
            text: "This commit starts a new branch: please enter its name above, or untick the box "
                  + "to commit on '" + theState.branchName + "'."
            color: Colors.darkText
            font.pixelSize: Sizes.smallFontSize
            wrapMode: Text.Wrap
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
            onTextChanged: {
                if (theState.commitTitle !== text)
                    theState.commitTitle = text
            }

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
                onTextChanged: {
                    if (theState.commitBody !== text)
                        theState.commitBody = text
                }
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

    // Once the author is known, the commit the user asked for goes on.
    UserDataPopup {
        id: userDataPopup
        objectName: "userDataPopup"
        onAuthorStored: form.commit()
    }
}
