import QtQuick 2.5

// The text cursor; `firstScreenLine` is the content line shown at the top of the screen.
Rectangle {
    id: cursorItem

    property QtObject cursor
    property real charWidth
    property real lineHeight
    property int firstScreenLine

    x: cursor ? cursor.x * charWidth : 0
    y: cursor ? (firstScreenLine + cursor.y) * lineHeight : 0
    width: charWidth
    height: lineHeight
    color: "#b2b2b2"
    opacity: 0.6
    visible: cursor ? cursor.visible && (!cursor.blinking || blinkOn) : false
    property bool blinkOn: true

    Timer {
        interval: 600
        repeat: true
        running: cursorItem.cursor ? cursorItem.cursor.blinking : false
        onTriggered: cursorItem.blinkOn = !cursorItem.blinkOn
    }
}
