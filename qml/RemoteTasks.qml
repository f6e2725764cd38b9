import QtQuick 2.15
import QtQuick.Layouts 1.15
import tessaly 1.0
import "Style"

// The overview's tasks that involve the remotes: a due fetch, an update to bring in, a stable
// branch to merge, a branch to publish. Each row ends with the button of its next step.
Column {
    id: tasks

    readonly property int canUpdate: theLogModel.canUpdate
    readonly property bool branchWorkflow: theState.workflow === Git.WorkflowFeatureBranch
                                           || theState.workflow === Git.WorkflowGitFlow
    readonly property bool diverged: canUpdate === LogModel.UpdateStateHasDiverged

    spacing: 2 * Sizes.margin

    component TaskRow: RowLayout {
        property alias text: label.text
        property alias buttonText: button.text
        property alias buttonName: button.objectName
        signal start()

        width: tasks.width
        spacing: Sizes.margin

        Text {
            id: label
            Layout.maximumWidth: tasks.width - button.implicitWidth - 2 * Sizes.margin
            color: Colors.brightText
            font.pixelSize: Sizes.fontSize + 3 * Sizes.dpr
            wrapMode: Text.Wrap
        }
        FlatButton {
            id: button
            guide: true
            onClicked: parent.start()
        }
        Item { Layout.fillWidth: true }
    }

    RowLayout {
        objectName: "overviewFetch"
        width: tasks.width
        spacing: Sizes.margin
        visible: theState.suggestFetch

        Text {
            Layout.maximumWidth: tasks.width - 100 * Sizes.dpr
            text: "It has been some time since you last checked your remote(s) please "
            color: Colors.brightText
            font.pixelSize: Sizes.fontSize + 3 * Sizes.dpr
            wrapMode: Text.Wrap
        }
        FetchButton {
            objectName: "overviewFetchButton"
        }
        Item { Layout.fillWidth: true }
    }
    TaskRow {
        objectName: "overviewUpdate"
        visible: tasks.canUpdate === LogModel.UpdateStateCanUpdate
        text: "The branch '" + theState.branchName + "' is behind its remote branch. Please start "
        buttonText: "Update"
        buttonName: "overviewUpdateButton"
        onStart: theState.onStartUpdate()
    }
    TaskRow {
        objectName: "overviewMerge"
        visible: tasks.diverged && ((tasks.branchWorkflow && theState.isMergeBranch)
                                    || theState.workflow === Git.RedeveruZadeduRed)
        text: "The stable branch '" + theState.branchName + "' has diverged from its remote. Please start "
        buttonText: "Merge"
        buttonName: "overviewMergeButton"
        onStart: theState.onStartMerge()
    }
    TaskRow {
        objectName: "overviewPush"
        visible: theState.pushMakesSense
                 || (tasks.branchWorkflow && !theState.isMergeBranch && tasks.diverged)
        text: "The branch '" + theState.branchName + "' can be published with push. Please start "
        buttonText: "Push"
        buttonName: "overviewPushButton"
        onStart: theState.onStartPush()
    }
}
