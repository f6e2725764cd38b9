import QtQuick 2.15
import QtQuick.Controls 2.15
import tessaly 1.0
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The status line, the version and, when opened, the console of the selected repository.
Rectangle {
    id: footer

    property bool open: false
    readonly property bool hover: toggleArea.containsMouse
    readonly property real barHeight: Sizes.footerClosedHeight
    property var terminals: []
    readonly property var currentTerminal: theRepositoryModel.terminal

    signal helpClicked()
    // The user gave the keyboard back to the window (Shift+Escape in the console).
    signal consoleLeft()

    function toggle() {
        if (theState.hasConsole && theRepositoryModel.hasSelection)
            open = !open
    }
    function clearVersionSelection() {
        versionText.deselect()
    }
    // Hides the other repositories' consoles and shows the selected one's, starting it the
    // first time the console is open for that repository.
    function showTerminal() {
        var current = theRepositoryModel.terminal
        for (var i = 0; i < terminals.length; ++i) {
            if (terminals[i] !== current) {
                terminals[i].visible = false
                terminals[i].enabled = false
            }
        }
        var repository = theRepositoryModel.repository
        if (!current && open && repository !== null && repository.available) {
            current = terminalComponent.createObject(consoleArea)
            terminals.push(current)
            current.start(repository.path)
            theRepositoryModel.terminal = current
        }
        if (current) {
            current.visible = true
            current.enabled = true
            if (open)
                current.forceActiveFocus()
        }
    }

    color: hover ? Qt.darker(Colors.footer, 1.1) : Colors.footer
    border.width: currentTerminal !== null && currentTerminal.activeFocus ? 1 : 0
    border.color: Colors.greyBorder

    onOpenChanged: showTerminal()
    Component.onCompleted: showTerminal()

    Item {
        id: bar
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        height: footer.barHeight

        Row {
            anchors.left: parent.left
            anchors.leftMargin: Sizes.margin
            anchors.right: rightRow.left
            anchors.verticalCenter: parent.verticalCenter
            spacing: Sizes.smallMargin

            IconLabel {
                text: footer.open ? FontAwesome.Icon.caretDown : FontAwesome.Icon.caretRight
                color: Colors.darkText
                width: Sizes.iconFontSize
                opacity: theRepositoryModel.hasSelection ? 1 : 0.3
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "statusLine"
                width: parent.width - Sizes.iconFontSize - Sizes.smallMargin
                text: theState.statusLine
                color: Colors.darkText
                font.pixelSize: Sizes.fontSize
                elide: Text.ElideRight
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            id: toggleArea
            objectName: "footerToggle"
            anchors.left: parent.left
            anchors.right: rightRow.left
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            hoverEnabled: true
            onClicked: footer.toggle()
        }

        Row {
            id: rightRow
            anchors.right: parent.right
            anchors.rightMargin: Sizes.margin
            anchors.verticalCenter: parent.verticalCenter
            spacing: Sizes.margin

            // Offered for a few seconds after an operation that can be undone.
            FlatButton {
                objectName: "undoButton"
                height: footer.barHeight * 0.8
                topPadding: 0
                bottomPadding: 0
                text: "Undo"
                visible: theState.undoOffer !== ""
                enabled: !theState.hasActiveAction
                anchors.verticalCenter: parent.verticalCenter
                onClicked: theState.undoOffered()
            }
            TextEdit {
                id: versionText
                objectName: "versionText"
                text: theState.versionString
                readOnly: true
                selectByMouse: true
                color: Colors.greyedText
                font.pixelSize: Sizes.smallFontSize
                anchors.verticalCenter: parent.verticalCenter

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.RightButton
                    onClicked: versionMenu.popup(versionText, mouse.x, mouse.y)
                }
                Menu {
                    id: versionMenu

                    MenuItem {
                        text: "Copy"
                        onTriggered: {
                            if (versionText.selectedText !== "")
                                versionText.copy()
                            else
                                theState.copyVersionString2Clipboard()
                        }
                    }
                }
            }
            IconButton {
                objectName: "helpButton"
                icon: FontAwesome.Icon.questionCircle
                color: Colors.darkText
                toolTip: "Help (F1)"
                onClicked: footer.helpClicked()
            }
        }
    }

    Item {
        id: consoleArea
        objectName: "consoleArea"
        anchors.top: bar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 1
        visible: footer.open
        clip: true
    }

    Component {
        id: terminalComponent

        Terminal {
            anchors.fill: parent
            onLeaveRequested: footer.consoleLeft()
        }
    }

    Connections {
        target: theRepositoryModel
        function onTerminalChanged() { footer.showTerminal() }
    }
}
