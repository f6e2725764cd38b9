import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import tessaly 1.0
import "Style"

// Bringing the current branch up to date with its remote branch: what can be brought in, the
// fetch and the step that fits (update, push or merge), and the history.
Item {
    id: updateView

    readonly property int canUpdate: theLogModel.canUpdate

    function headline() {
        switch (canUpdate) {
        case LogModel.UpdateStateNoRemote:
            return "We do not have a remote Branch. Maybe you need to push this one first?"
        case LogModel.UpdateStateCanPush:
            return "Our local branch is newer than the server. Please push."
        case LogModel.UpdateStateCanUpdate:
            return "These are the changes that can be updated:"
        case LogModel.UpdateStateNoNewChanges:
            return "There are no new changes... this is what we have:"
        case LogModel.UpdateStateHasDiverged:
            return "This branch has diverged from the remote one. Can not update, needs merge."
        }
        return "Loading..."
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 2 * Sizes.margin
        spacing: Sizes.margin

        RowLayout {
            objectName: "updateLocalChanges"
            Layout.fillWidth: true
            visible: theDiffModel.hasDiff
            spacing: Sizes.margin

            Text {
                Layout.fillWidth: true
                text: "You have local changes. May I suggest that you commit them before updating?"
                color: Colors.brightText
                font.pixelSize: Sizes.bigFontSize
                wrapMode: Text.Wrap
            }
            FlatButton {
                objectName: "updateCommitButton"
                text: "Commit"
                onClicked: theState.onStartCommit()
            }
        }
        Text {
            objectName: "updateHeadline"
            Layout.fillWidth: true
            text: updateView.headline()
            color: Colors.brightText
            font.pixelSize: Sizes.titleFontSize
            wrapMode: Text.Wrap
        }
        RowLayout {
            spacing: Sizes.margin

            FetchButton {
                objectName: "updateFetch"
            }
            FlatButton {
                objectName: "updateButton"
                visible: updateView.canUpdate === LogModel.UpdateStateCanUpdate
                enabled: !theState.fetching && !theState.hasActiveAction
                guide: true
                text: "Update"
                onClicked: theState.onPressedUpdate()
            }
            FlatButton {
                objectName: "updatePushButton"
                visible: updateView.canUpdate === LogModel.UpdateStateNoRemote
                         || updateView.canUpdate === LogModel.UpdateStateCanPush
                guide: true
                text: "Push"
                onClicked: theState.onStartPush()
            }
            FlatButton {
                objectName: "updateMergeButton"
                visible: updateView.canUpdate === LogModel.UpdateStateHasDiverged
                guide: true
                text: "Merge"
                onClicked: theState.onStartMerge()
            }
        }
        LogDisplay {
            objectName: "updateLog"
            Layout.fillWidth: true
            Layout.fillHeight: true
            logModel: theLogModel
            emptyText: ""
        }
    }
}
