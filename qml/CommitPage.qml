import QtQuick 2.15
import tessaly 1.0
import "Style"

// The commit view: the changes above the commit form. Files are staged in one list; once a
// file is only partly staged (or while amending) the staged and the unstaged changes show as
// two lists.
Item {
    id: page

    // The working tree's own diff is read only when the two lists are shown: on a big repository
    // it is as long as the whole diff, which the single list already has. Until the whole diff
    // is read, an empty one says nothing yet.
    readonly property bool staging: theDiffModel.hasPartly || theState.amendCommit
                                    || (!theDiffModel.hasDiff && theDiffModel.completed
                                        && (theState.stagingDiffModel.hasDiff
                                            || theState.workDirDiffModel.hasDiff))
    readonly property bool anyDiff: staging ? (theState.workDirDiffModel.hasDiff || theState.stagingDiffModel.hasDiff)
                                            : theDiffModel.hasDiff

    function enter() {
        form.focusTitle()
    }

    Item {
        id: diffArea
        anchors.top: parent.top
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: mergeRow.visible ? mergeRow.top : form.top
        anchors.margins: Sizes.margin
        anchors.bottomMargin: Sizes.smallMargin
        visible: page.anyDiff

        DiffDisplay {
            id: single
            objectName: "changesDisplay"
            anchors.fill: parent
            visible: !page.staging && diffModel.hasDiff
            diffModel: theDiffModel
            title: "Changes"
            checker: "box"
            selectAllText: theDiffModel.allChecked === FileDiffInterface.CHECKED ? "Unselect all" : "Select all"
            applyText: "Stage Range / Line to Commit"
            applyCached: true
            revertText: "Revert Range / Line in Working Copy"
            revertCached: false
            onCheckerClicked: theState.onClickedDiffChecker(row)
            onSelectAllClicked: {
                if (theDiffModel.allChecked === FileDiffInterface.CHECKED)
                    theState.resetAllFiles(theDiffModel)
                else
                    theState.addAllFiles(theDiffModel)
            }
            onDiscardAllClicked: theState.discardChangesSafe(".")
        }

        Item {
            id: sections

            // Each list gets what it needs when both fit; otherwise a short one keeps its size
            // and the other takes the rest, or they share the height.
            readonly property real workNeeds: workDir.visible ? workDir.naturalHeight : 0
            readonly property real stagedNeeds: staged.visible ? staged.naturalHeight : 0
            readonly property real workHeight: !staged.visible ? height
                : !workDir.visible ? 0
                : workNeeds + stagedNeeds + Sizes.smallMargin <= height ? workNeeds
                : stagedNeeds < height / 2 ? height - stagedNeeds - Sizes.smallMargin
                : workNeeds < height / 2 ? workNeeds
                : (height - Sizes.smallMargin) / 2

            anchors.fill: parent
            visible: page.staging

            DiffDisplay {
                id: workDir
                objectName: "workDirDisplay"
                anchors.top: parent.top
                anchors.left: parent.left
                anchors.right: parent.right
                height: sections.workHeight
                diffModel: page.staging ? theState.workDirDiffModel : null
                title: "Workdir changes"
                checker: "+"
                selectAllText: "Stage all"
                applyText: "Stage Range / Line to Commit"
                applyCached: true
                revertText: "Revert Range / Line in Working Copy"
                revertCached: false
                borderColor: Colors.redBackgroundLight
                discardFromIndex: true
                onCheckerClicked: theState.onClickedDiffStageModel(diffModel, row)
                onSelectAllClicked: theState.addAllFiles(diffModel)
                onDiscardAllClicked: theState.discardChangesSafe(".", true)
            }
            DiffDisplay {
                id: staged
                objectName: "stagedDisplay"
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: workDir.visible ? parent.height - sections.workHeight - Sizes.smallMargin : parent.height
                diffModel: theState.stagingDiffModel
                title: "Staged changes"
                checker: "-"
                selectAllText: "Unstage all"
                canDiscard: false
                applyText: ""
                revertText: "Unstage Range / Line from Commit"
                revertCached: true
                borderColor: Colors.greenBackgroundLight
                onCheckerClicked: theState.onClickedDiffUnStageModel(diffModel, row)
                onSelectAllClicked: theState.resetAllFiles(diffModel)
            }
        }
    }

    Text {
        objectName: "mergeResolvedEmpty"
        anchors.centerIn: diffArea
        width: diffArea.width
        visible: theState.merging && !page.anyDiff
        text: "It seems the merge has been resolved into an empty diff. Please commit to finish it."
        color: Colors.brightText
        font.pixelSize: Sizes.bigFontSize
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    // What the repository is in the middle of: the loader's note on conflicts, and a merge in
    // progress, which can be given up (the controller asks first).
    Row {
        id: mergeRow
        anchors.right: parent.right
        anchors.bottom: form.top
        anchors.rightMargin: Sizes.margin
        spacing: Sizes.margin
        visible: theState.merging || theState.note !== ""

        Text {
            objectName: "commitNote"
            anchors.verticalCenter: parent.verticalCenter
            width: Math.min(implicitWidth, page.width - 3 * Sizes.margin
                                           - (abortMerge.visible ? abortMerge.width : 0))
            text: theState.note
            color: Colors.brightText
            font.pixelSize: Sizes.fontSize
            elide: Text.ElideRight
        }
        FlatButton {
            id: abortMerge
            objectName: "abortMergeButton"
            visible: theState.merging
            text: "Abort Merge"
            baseColor: Colors.redBackgroundLight
            enabled: !theState.hasActiveAction
            onClicked: theState.abortMerge()
        }
    }

    CommitView {
        id: form
        objectName: "commitForm"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Sizes.margin
        height: page.anyDiff || theState.merging ? Math.min(implicitHeight, parent.height * 0.5)
                                                 : parent.height - 2 * Sizes.margin
    }
}
