import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The program's settings: the author that commits of the selected repository carry.
Popup {
    id: popup

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: Overlay.overlay
    width: Math.min(480 * Sizes.dpr, parent ? parent.width : 480)
    padding: 2 * Sizes.margin

    onOpened: {
        theState.loadSettingsConfig()
        nameInput.text = theState.authorName
        emailInput.text = theState.authorEmail
        nameInput.forceActiveFocus()
    }
    // Only a change is written, so that looking at the settings never touches the configuration.
    onClosed: {
        if (nameInput.text !== theState.authorName || emailInput.text !== theState.authorEmail)
            theState.configureUser(nameInput.text, emailInput.text)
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
                KeyNavigation.tab: nameInput
            }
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
                    visible: model.kind !== "push"
                    enabled: model.undoable && !theState.hasActiveAction
                    onClicked: theState.undoOperation(model.recordId)
                }
            }
        }
    }
}
