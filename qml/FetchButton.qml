import QtQuick 2.15
import QtQuick.Controls 2.15
import "Style"

// Fetches from all remotes, highlighted while a fetch is due. Without a remote it offers to
// add one in the push view.
Item {
    id: fetchButton

    implicitWidth: theState.fetching ? fetchingRow.implicitWidth : button.implicitWidth
    implicitHeight: button.implicitHeight

    FlatButton {
        id: button
        objectName: "fetchButton"
        visible: !theState.fetching
        text: "Fetch"
        guide: theState.suggestFetch
        enabled: !theState.hasActiveAction
        onClicked: {
            if (thePushModel.atLeastOneRemote) {
                theState.startFetch()
                return
            }
            theState.questionBox("No remote", "There is no remote configured to fetch from. "
                                 + "Do you want to add one?", function(yes) {
                                     if (!yes)
                                         return
                                     window.addRemoteRequested = true
                                     theState.onStartPush()
                                 })
        }
    }
    Row {
        id: fetchingRow
        objectName: "fetchingIndicator"
        visible: theState.fetching
        spacing: Sizes.smallMargin

        BusyIndicator {
            width: button.implicitHeight
            height: button.implicitHeight
            running: theState.fetching
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Fetching ..."
            color: Colors.brightText
            font.pixelSize: Sizes.fontSize
        }
    }
}
