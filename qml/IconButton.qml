import QtQuick 2.15
import QtQuick.Controls 2.15
import "Style"

// A clickable glyph of the icon font, brighter under the mouse.
Item {
    id: button

    property alias icon: label.text
    property alias color: label.color
    property alias pixelSize: label.font.pixelSize
    property alias glyph: label
    property string toolTip: ""
    readonly property bool hovered: mouseArea.containsMouse

    signal clicked()

    implicitWidth: Math.max(label.implicitWidth + 2 * Sizes.smallMargin, Sizes.rowHeight)
    implicitHeight: Sizes.rowHeight
    opacity: enabled ? (hovered ? 1 : 0.8) : 0.35
    activeFocusOnTab: enabled && visible

    Keys.onSpacePressed: button.clicked()
    Keys.onReturnPressed: button.clicked()

    ToolTip.visible: toolTip !== "" && hovered
    ToolTip.text: toolTip
    ToolTip.delay: 600

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        radius: 3 * Sizes.dpr
        border.color: Colors.lineCursor
        border.width: 1
        visible: button.activeFocus
    }

    IconLabel {
        id: label
        anchors.centerIn: parent
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.clicked()
    }
}
