import QtQuick 2.15
import "Style"

// The program's flower: five petals around a yellow heart, as on the splash screen.
Item {
    id: logo

    signal clicked()

    implicitWidth: 28 * Sizes.dpr
    implicitHeight: implicitWidth
    opacity: mouseArea.containsMouse ? 1 : 0.9

    Repeater {
        model: 5

        Rectangle {
            readonly property real angle: (index * 72 - 90) * Math.PI / 180

            width: logo.width * 0.42
            height: width
            radius: width / 2
            x: logo.width / 2 + Math.cos(angle) * logo.width * 0.27 - width / 2
            y: logo.height / 2 + Math.sin(angle) * logo.height * 0.27 - height / 2
            color: "#7456c6"
        }
    }
    Rectangle {
        anchors.centerIn: parent
        width: logo.width * 0.26
        height: width
        radius: width / 2
        color: "#f5e6a6"
    }
    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: logo.clicked()
    }
}
