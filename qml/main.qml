import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: mainWindow
    objectName: "mainWindow"
    visible: true
    width: 1024
    height: 700
    minimumWidth: 640
    minimumHeight: 400
    title: "Larkspur"
    color: "#f5f5f7"

    Text {
        anchors.centerIn: parent
        text: "Larkspur"
        font.family: "Roboto"
        font.pixelSize: 32
        color: "#5a4a9a"
    }
}
