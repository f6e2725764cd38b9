import QtQuick 2.5

// Highlights the selected cells: the first line from its start, whole lines between, the last
// line up to its end.
Item {
    id: view

    property QtObject selection
    property real charWidth
    property real lineHeight
    property int columns

    readonly property bool backwards: selection
        && (selection.startY > selection.endY
            || (selection.startY === selection.endY && selection.startX > selection.endX))
    readonly property int firstX: !selection ? 0 : backwards ? selection.endX : selection.startX
    readonly property int firstY: !selection ? 0 : backwards ? selection.endY : selection.startY
    readonly property int lastX: !selection ? 0 : backwards ? selection.startX : selection.endX
    readonly property int lastY: !selection ? 0 : backwards ? selection.startY : selection.endY

    visible: selection ? selection.enable : false
    anchors.fill: parent

    Rectangle {
        color: "#6080a0"
        opacity: 0.5
        x: view.firstX * view.charWidth
        y: view.firstY * view.lineHeight
        width: ((view.firstY === view.lastY ? view.lastX + 1 : view.columns) - view.firstX) * view.charWidth
        height: view.lineHeight
    }
    Rectangle {
        color: "#6080a0"
        opacity: 0.5
        visible: view.lastY - view.firstY > 1
        x: 0
        y: (view.firstY + 1) * view.lineHeight
        width: view.columns * view.charWidth
        height: Math.max(0, view.lastY - view.firstY - 1) * view.lineHeight
    }
    Rectangle {
        color: "#6080a0"
        opacity: 0.5
        visible: view.lastY > view.firstY
        x: 0
        y: view.lastY * view.lineHeight
        width: (view.lastX + 1) * view.charWidth
        height: view.lineHeight
    }
}
