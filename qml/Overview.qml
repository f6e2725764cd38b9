import QtQuick 2.15
import QtQuick.Layouts 1.15
import "Style"

// The open tasks of the selected repository, each with the button that starts its remedy.
Item {
    id: overview

    readonly property bool uncommitted: theDiffModel.hasDiff || theState.stagingDiffModel.hasDiff
                                        || theState.merging

    Row {
        objectName: "overviewAllNeat"
        anchors.centerIn: parent
        spacing: 2 * Sizes.margin
        visible: !theState.haveThingsTodo

        IconLabel {
            text: theState.getAllNeatIcon()
            color: Colors.brightText
            font.pixelSize: 3 * Sizes.titleFontSize
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: theState.getAllNeatMessage()
            color: Colors.brightText
            font.pixelSize: Sizes.titleFontSize
            anchors.verticalCenter: parent.verticalCenter
        }
    }

    Column {
        objectName: "overviewTasks"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 3 * Sizes.margin
        spacing: 2 * Sizes.margin
        visible: theState.haveThingsTodo

        Text {
            text: "There are some open tasks in this repository:"
            color: Colors.brightText
            font.pixelSize: Sizes.titleFontSize
            width: parent.width
            wrapMode: Text.Wrap
        }
        RowLayout {
            objectName: "overviewUncommitted"
            width: parent.width
            spacing: Sizes.margin
            visible: overview.uncommitted

            Text {
                Layout.maximumWidth: parent.width - commitButton.implicitWidth - 2 * Sizes.margin
                text: "Your working directory contains uncommitted changes. Please start "
                color: Colors.brightText
                font.pixelSize: Sizes.fontSize + 3 * Sizes.dpr
                wrapMode: Text.Wrap
            }
            FlatButton {
                id: commitButton
                objectName: "overviewCommitButton"
                text: "Commit"
                guide: true
                onClicked: theState.onStartCommit()
            }
            Item { Layout.fillWidth: true }
        }
        // A due fetch, an update, a merge, a push.
        RemoteTasks {
            objectName: "overviewRemoteTasks"
            width: parent.width
        }
    }

    // Always there: fetching, starting new work, and bringing submodules to their commits.
    RowLayout {
        objectName: "overviewBottomRow"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 3 * Sizes.margin
        spacing: Sizes.margin

        FetchButton {
            objectName: "overviewBottomFetch"
        }
        FlatButton {
            objectName: "startNewButton"
            text: "Start new ..."
            enabled: !theState.hasActiveAction
            onClicked: startNewPopup.open()
        }
        FlatButton {
            objectName: "updateSubmodulesButton"
            visible: theDiffModel.hasSubmoduleChanges
            text: "Update all Submodules"
            enabled: !theState.hasActiveAction
            onClicked: theState.startUpdateAllSubmodules()
        }
        Item { Layout.fillWidth: true }
    }

    SwitchBranchPopup {
        id: startNewPopup
        objectName: "startNewPopup"
    }
}
