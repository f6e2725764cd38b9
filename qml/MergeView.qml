import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import tessaly 1.0
import "Style"

// Merging finished branches into the stable branch we are on; on another branch it offers to
// switch to a stable one first.
Item {
    id: mergeView

    readonly property int canUpdate: theLogModel.canUpdate
    readonly property var openModel: theState.mainState === "MergeView" ? theState.openBranchesModel : null
    readonly property int openCount: openModel ? openList.count : 0
    readonly property string remoteBranch: theRepositoryModel.getRemoteBranch(theState.branchName)
    readonly property string remoteShortName: remoteBranch.replace(/^refs\/remotes\//, "")

    signal switchToStableBranch(string name)
    signal merge(string branchName, bool isRemote)

    onSwitchToStableBranch: theState.onStartSwitchBranchName(name)
    onMerge: theState.onPressedMerge(branchName, isRemote)

    state: !theState.isMergeBranch ? "notMergeBranch"
           : openCount === 0 ? "nothingToMerge"
           : canUpdate === LogModel.UpdateStateCanUpdate ? "mergeBranchCanUpdate"
           : canUpdate === LogModel.UpdateStateHasDiverged ? "mergeBranchDiverged"
           : "openBranches"

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 2 * Sizes.margin
        spacing: Sizes.margin

        Text {
            objectName: "mergeHeadline"
            Layout.fillWidth: true
            color: Colors.brightText
            font.pixelSize: Sizes.titleFontSize
            wrapMode: Text.Wrap
            text: {
                switch (mergeView.state) {
                case "notMergeBranch":
                    return "Branches are merged into a target branch, and '" + theState.branchName
                           + "' is none. Switch to one of the branches this repository has "
                           + "configured as targets, then merge:"
                case "nothingToMerge":
                    return "Nothing to merge..."
                case "mergeBranchCanUpdate":
                    return "The '" + theState.branchName + "' branch is not "
                           + "up-to-date. You should update before merging"
                case "mergeBranchDiverged":
                    return "The '" + theState.branchName + "' has diverged from "
                           + "its remote branch. You can fix this by merging the "
                           + "remote branch '" + mergeView.remoteShortName + "'."
                }
                return "Branches you can merge:"
            }
        }
        Flow {
            objectName: "mergeStableBranches"
            Layout.fillWidth: true
            spacing: Sizes.smallMargin
            visible: mergeView.state === "notMergeBranch"

            Repeater {
                model: theState.stableBranchesModel
                FlatButton {
                    objectName: "mergeSwitchTo_" + model.name
                    text: model.name
                    enabled: !theState.hasActiveAction
                    onClicked: mergeView.switchToStableBranch(model.name)
                }
            }
        }
        FlatButton {
            objectName: "mergeOpenUpdate"
            visible: mergeView.state === "mergeBranchCanUpdate"
            guide: true
            text: "Open update"
            onClicked: theState.onStartUpdate()
        }
        FlatButton {
            objectName: "mergeRemoteButton"
            visible: mergeView.state === "mergeBranchDiverged"
            enabled: !theState.hasActiveAction
            guide: true
            text: "Merge '" + mergeView.remoteShortName + "'"
            onClicked: mergeView.merge(mergeView.remoteBranch, true)
        }
        ListView {
            id: openList
            objectName: "mergeOpenBranches"
            Layout.fillWidth: true
            Layout.fillHeight: true
            visible: mergeView.state === "openBranches"
            clip: true
            spacing: Sizes.smallMargin
            model: mergeView.openModel
            delegate: BranchListDelegate {
                mergeText: "Merge"
                onMerge: mergeView.merge(branchName, isRemote)
            }
        }
        Item {
            Layout.fillHeight: true
            visible: !openList.visible
        }
    }
}
