import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import tessaly 1.0
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The program's settings: the author that commits of the selected repository carry, the user's
// SSH key, whether the selected repository fetches by itself, and what can be undone there.
Popup {
    id: popup

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(480 * Sizes.dpr, parent ? parent.width : 480)
    padding: 2 * Sizes.margin

    readonly property bool haveRepository: theRepositoryModel.repository !== null
                                           && theRepositoryModel.repository.available
    property string sshKey: ""
    property bool automaticFetch: false

    onOpened: {
        theState.loadSettingsConfig()
        nameInput.text = theState.authorName
        emailInput.text = theState.authorEmail
        sshKey = theState.sshKey
        automaticFetch = haveRepository && theState.automaticFetch
        fetchCheck.checked = automaticFetch
        nameInput.forceActiveFocus()
    }
    // Only a change is written, so that looking at the settings never touches the configuration.
    onClosed: {
        if (nameInput.text !== theState.authorName || emailInput.text !== theState.authorEmail)
            theState.configureUser(nameInput.text, emailInput.text)
        if (haveRepository && fetchCheck.checked !== automaticFetch)
            theState.configureAutomaticFetch(fetchCheck.checked)
    }

    Connections {
        target: theState
        function onSshKeyChanged() {
            popup.sshKey = theState.sshKey
        }
    }
    Clipboard {
        id: clipboard
    }

    background: Rectangle {
        color: Colors.brightBackground
        border.color: Colors.greyBorder
        radius: 4 * Sizes.dpr
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Sizes.margin

        RowLayout {
            Layout.fillWidth: true
            Text {
                Layout.fillWidth: true
                text: "Settings"
                color: Colors.darkText
                font.pixelSize: Sizes.titleFontSize
            }
            IconButton {
                objectName: "settingsClose"
                icon: FontAwesome.Icon.close
                color: Colors.darkText
                onClicked: popup.close()
            }
        }
        Text {
            text: "Author settings"
            color: Colors.darkText
            font.pixelSize: Sizes.bigFontSize
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Sizes.margin

            Text {
                text: "Name:"
                color: Colors.darkText
                font.pixelSize: Sizes.fontSize
            }
            TextField {
                id: nameInput
                objectName: "settingsName"
                Layout.fillWidth: true
                placeholderText: "Jon Doe"
                font.pixelSize: Sizes.fontSize
                onAccepted: popup.close()
                KeyNavigation.tab: emailInput
            }
            Text {
                text: "Email:"
                color: Colors.darkText
                font.pixelSize: Sizes.fontSize
            }
            TextField {
                id: emailInput
                objectName: "settingsEmail"
                Layout.fillWidth: true
                placeholderText: "jon.doe@example.com"
                font.pixelSize: Sizes.fontSize
                onAccepted: popup.close()
                KeyNavigation.tab: keyCopy
            }
        }
        Text {
            text: "SSH Key"
            color: Colors.darkText
            font.pixelSize: Sizes.bigFontSize
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 4 * Sizes.rowHeight
            clip: true

            TextArea {
                id: keyText
                objectName: "settingsSshKey"
                text: popup.sshKey
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.family: theState.fixedFont()
                font.pixelSize: Sizes.smallFontSize
                placeholderText: "You have no SSH key yet (~/.ssh/id_rsa.pub). Generate makes one; "
                                 + "give its public half to the servers you push to over SSH."
                activeFocusOnTab: false
                background: Rectangle {
                    color: "white"
                    border.color: Colors.greyBorder
                }
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Sizes.smallMargin

            FlatButton {
                id: keyCopy
                objectName: "settingsSshKeyCopy"
                text: "Copy"
                enabled: popup.sshKey !== ""
                onClicked: clipboard.text = popup.sshKey.trim()
                KeyNavigation.tab: keyGenerate
            }
            FlatButton {
                id: keyGenerate
                objectName: "settingsSshKeyGenerate"
                text: "Generate"
                enabled: popup.sshKey === "" && !theState.hasActiveAction
                onClicked: theState.sshKeyGenerate()
                KeyNavigation.tab: fetchCheck
            }
        }
        Text {
            text: "Automatic Fetch"
            color: Colors.darkText
            font.pixelSize: Sizes.bigFontSize
        }
        CheckBox {
            id: fetchCheck
            objectName: "settingsAutomaticFetch"
            text: "Enable automatic fetch"
            enabled: popup.haveRepository
            font.pixelSize: Sizes.fontSize
            padding: 0
            KeyNavigation.tab: nameInput

            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Fetch the selected repository's remotes by itself when the update or "
                          + "merge view opens and the last fetch is ten minutes old."
        }
        // What can still be undone in the selected repository, newest first.
        Text {
            visible: undoList.count > 0
            text: "Recent operations"
            color: Colors.darkText
            font.pixelSize: Sizes.bigFontSize
        }
        ListView {
            id: undoList
            objectName: "settingsUndoList"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, 160 * Sizes.dpr)
            visible: count > 0
            clip: true
            spacing: Sizes.smallMargin
            model: theState.undoModel
            delegate: RowLayout {
                width: undoList.width

                Text {
                    Layout.fillWidth: true
                    text: model.when + "  " + model.text
                    color: model.undone ? Colors.greyedText : Colors.darkText
                    font.pixelSize: Sizes.fontSize
                    elide: Text.ElideRight
                }
                FlatButton {
                    objectName: "settingsUndo"
                    text: model.undone ? "Undone" : "Undo"
                    enabled: model.undoable && !theState.hasActiveAction
                    onClicked: theState.undoOperation(model.recordId)
                }
            }
        }
    }
}
