import QtQuick 2.5
import Vt 1.0 as Vt

// One text segment of the screen: its background cells, then its characters.
Item {
    id: item

    property QtObject segment
    property font font
    property real charWidth
    property real lineHeight

    x: segment ? segment.index * charWidth : 0
    y: segment ? segment.line * lineHeight : 0
    width: monoText.paintedWidth
    height: lineHeight
    visible: segment ? segment.visible : false

    Rectangle {
        anchors.fill: parent
        color: item.segment ? item.segment.backgroundColor : "transparent"
    }

    Vt.MonoText {
        id: monoText
        text: item.segment ? item.segment.text : ""
        color: item.segment ? item.segment.foregroundColor : "white"
        latin: item.segment ? item.segment.latin : true
        font.family: item.font.family
        font.pixelSize: item.font.pixelSize
        font.bold: item.segment ? item.segment.bold : false
        width: paintedWidth
        height: paintedHeight
        opacity: blink.running && blink.hidden ? 0 : 1

        Timer {
            id: blink
            property bool hidden: false
            interval: 500
            repeat: true
            running: item.segment ? item.segment.blinking && item.segment.visible : false
            onTriggered: hidden = !hidden
        }
    }

    Rectangle {
        visible: item.segment ? item.segment.underline : false
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 1
        height: 1
        color: monoText.color
    }
}
