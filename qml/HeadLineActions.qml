import QtQuick 2.15
import QtQuick.Controls 2.15
import "Style"

// Actions on the whole repository, shown in the head line: back to its tasks, its stash, and
// the desktop's terminal and file manager opened in its folder.
Row {
    spacing: Sizes.smallMargin

    component HeadButton: FlatButton {
        baseColor: "#3c3c3c"
        textColor: Colors.brightText
        topPadding: 2 * Sizes.dpr
        bottomPadding: 2 * Sizes.dpr
    }

    HeadButton {
        objectName: "todoButton"
        text: "Todo"
        enabled: theState.mainState !== "Overview"
        onClicked: theState.onCancelActiveAction()
    }

    HeadButton {
        id: stashButton
        objectName: "stashButton"
        text: "Stash"
        enabled: !theState.hasActiveAction
        onClicked: stashMenu.opened ? stashMenu.close() : stashMenu.open()

        // A stash exists: something waits to be popped.
        Rectangle {
            objectName: "stashDot"
            visible: theState.hasStash
            anchors.right: parent.right
            anchors.top: parent.top
            anchors.margins: 3 * Sizes.dpr
            width: 7 * Sizes.dpr
            height: width
            radius: width / 2
            color: Colors.guideHighlight
        }

        Menu {
            id: stashMenu
            objectName: "stashMenu"
            x: stashButton.width - width
            y: stashButton.height

            MenuItem {
                objectName: "stashSave"
                text: "Save"
                enabled: !theState.hasActiveAction
                onTriggered: theState.saveStash()
            }
            MenuItem {
                objectName: "stashPop"
                text: "Pop"
                enabled: theState.hasStash && !theState.hasActiveAction
                onTriggered: theState.popStash()
            }
            // The controller asks before anything is cleared.
            MenuItem {
                objectName: "stashClear"
                text: "Clear"
                enabled: theState.hasStash && !theState.hasActiveAction
                onTriggered: theState.clearStash()
            }
        }
    }

    HeadButton {
        id: externalButton
        objectName: "externalButton"
        visible: Qt.platform.os === "linux"
        text: "External"
        onClicked: externalMenu.opened ? externalMenu.close() : externalMenu.open()

        Menu {
            id: externalMenu
            objectName: "externalMenu"
            x: externalButton.width - width
            y: externalButton.height

            MenuItem {
                objectName: "externalTerminal"
                text: "Terminal"
                onTriggered: theState.onOpenExternalTerminal()
            }
            MenuItem {
                objectName: "externalFileManager"
                text: "File Manager"
                onTriggered: theState.onOpenExternalFileManager()
            }
        }
    }
}
