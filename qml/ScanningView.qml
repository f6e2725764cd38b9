import QtQuick 2.15
import QtQuick.Controls 2.15
import "Style"

// Shown while a long operation runs: what it does and how far it got; a fetch can be stopped.
Item {
    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 4 * Sizes.margin, 400 * Sizes.dpr)
        spacing: 2 * Sizes.margin

        Text {
            objectName: "scanningText"
            width: parent.width
            text: theState.progressName
            color: Colors.brightText
            font.pixelSize: Sizes.titleFontSize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        BusyIndicator {
            anchors.horizontalCenter: parent.horizontalCenter
            running: visible
        }
        ProgressBar {
            objectName: "scanningProgress"
            width: parent.width
            from: 0
            to: 100
            value: theState.progress
            indeterminate: theState.progress === -1
        }
        // A fetch waits on the network for as long as the remote takes; the user may stop it.
        FlatButton {
            objectName: "scanningCancelFetch"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: theState.fetching
            text: "Cancel Fetch"
            onClicked: theState.abortFetch()
        }
    }
}
