import QtQuick 2.15
import QtQuick.Controls 2.15
import Vt 1.0 as Vt

// The console of one repository: a shell in its folder, with a context menu for the clipboard.
Vt.Screen {
    id: terminal

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onClicked: menu.popup(terminal, mouse.x, mouse.y)
    }

    Menu {
        id: menu

        MenuItem {
            text: "Copy"
            onTriggered: terminal.screen.selection.sendToClipboard()
        }
        MenuItem {
            text: "Paste"
            enabled: terminal.inputEnabled
            onTriggered: terminal.screen.selection.pasteFromClipboard()
        }
    }
}
