import QtQuick 2.15
import QtQuick.Controls 2.15
import "Style"

// The repository's branches to choose one from, newest first, the checked-out one in bold. A
// click chooses; so do the arrow keys and Return. Its rows are named after the menu
// (objectName + "Item_" + branch).
Popup {
    id: menu

    property var model: null
    property real maximumHeight: 400 * Sizes.dpr

    signal chosen(int row)

    function choose(row) {
        menu.close()
        menu.chosen(row)
    }

    height: Math.min(list.contentHeight + 2 * padding, maximumHeight)
    padding: 1
    focus: true

    onOpened: {
        list.currentIndex = -1
        list.forceActiveFocus()
    }

    background: Rectangle {
        color: Colors.brightBackground
        border.color: Colors.greyBorder
    }

    ListView {
        id: list
        objectName: menu.objectName + "List"
        anchors.fill: parent
        clip: true
        // Read only while shown: a long branch list costs nothing while the menu is closed.
        model: menu.visible ? menu.model : null
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: true
        highlightMoveDuration: 0

        Keys.onReturnPressed: {
            if (currentIndex >= 0)
                menu.choose(currentIndex)
        }
        Keys.onEnterPressed: {
            if (currentIndex >= 0)
                menu.choose(currentIndex)
        }
        Keys.onPressed: {
            // The first arrow press lands on the first branch.
            if (currentIndex < 0 && (event.key === Qt.Key_Down || event.key === Qt.Key_Up)) {
                currentIndex = 0
                event.accepted = true
            }
        }

        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        delegate: Rectangle {
            readonly property bool lit: itemArea.containsMouse || ListView.isCurrentItem

            objectName: menu.objectName + "Item_" + model.name
            width: list.width
            height: Sizes.rowHeight
            color: lit ? Colors.selection : "transparent"

            Text {
                x: Sizes.margin
                width: parent.width - dateText.width - 3 * Sizes.margin
                anchors.verticalCenter: parent.verticalCenter
                text: model.name
                color: parent.lit ? Colors.brightText : Colors.darkText
                font.pixelSize: Sizes.fontSize
                font.bold: model.name === theState.branchName
                elide: Text.ElideMiddle
            }
            Text {
                id: dateText
                anchors.right: parent.right
                anchors.rightMargin: Sizes.margin
                anchors.verticalCenter: parent.verticalCenter
                text: model.date
                color: parent.lit ? Colors.brightText : Colors.greyedText
                font.pixelSize: Sizes.smallFontSize
            }
            MouseArea {
                id: itemArea
                anchors.fill: parent
                hoverEnabled: true
                onClicked: menu.choose(index)
            }
        }
    }
}
