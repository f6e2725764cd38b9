import QtQuick 2.15
import "Style"

// The first steps when no repository is selected: create, clone or open one.
Item {
    id: guide

    component GuideButton: Rectangle {
        id: guideButton

        property string text: ""
        property string image: ""

        signal clicked()

        width: 200 * Sizes.dpr
        height: 200 * Sizes.dpr
        radius: 6 * Sizes.dpr
        color: !enabled ? Qt.darker(Colors.brightBackground, 1.1)
             : area.containsMouse ? Qt.lighter(Colors.brightBackground, 1.08) : Colors.brightBackground
        border.color: activeFocus ? Colors.selection : Colors.greyBorder
        border.width: activeFocus ? 2 : 1
        opacity: enabled ? 1 : 0.6
        activeFocusOnTab: enabled

        Keys.onSpacePressed: guideButton.clicked()
        Keys.onReturnPressed: guideButton.clicked()

        Image {
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.top: parent.top
            anchors.topMargin: 2 * Sizes.margin
            width: 110 * Sizes.dpr
            height: width
            source: "images/" + guideButton.image + "-large.png"
            smooth: true
            mipmap: true
        }
        Text {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: Sizes.margin
            text: guideButton.text
            color: Colors.darkText
            font.pixelSize: Sizes.fontSize + 2 * Sizes.dpr
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        MouseArea {
            id: area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: guideButton.clicked()
        }
    }

    Column {
        anchors.centerIn: parent
        spacing: 3 * Sizes.margin

        Text {
            objectName: "guideWelcome"
            anchors.horizontalCenter: parent.horizontalCenter
            text: "Welcome to Larkspur\nyou can now start by:"
            color: Colors.brightText
            font.pixelSize: Sizes.titleFontSize
            horizontalAlignment: Text.AlignHCenter
        }
        Row {
            spacing: 2 * Sizes.margin

            GuideButton {
                objectName: "guideCreate"
                text: "Creating a new repository"
                image: "new"
                enabled: !theState.hasActiveAction
                onClicked: theState.startCreateNewRepository()
            }
            GuideButton {
                objectName: "guideClone"
                text: "Cloning from a server"
                image: "clone"
                enabled: !theState.hasActiveAction
                onClicked: theState.startCloneFromServer()
            }
            GuideButton {
                objectName: "guideOpen"
                text: "Opening an existing repository"
                image: "open"
                enabled: !theState.hasActiveAction
                onClicked: theState.startAddLocalRepository()
            }
        }
    }
}
