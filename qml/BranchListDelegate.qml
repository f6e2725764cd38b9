import QtQuick 2.15
import QtQuick.Controls 2.15
import tessaly 1.0
import "Style"

// One branch of a branch list (the branches on one commit share a row): its names, commit and
// date, buttons to show its own commits, check it out, copy its name and merge it, and, while it
// is shown, its commits and its whole diff. Only one row of a list is shown at a time.
Rectangle {
    id: branchItem

    readonly property ListView view: ListView.view
    readonly property var branchModel: ListView.view ? ListView.view.model : null
    readonly property int row: index
    readonly property string branchName: model.name
    readonly property bool isRemote: model.isRemote === true
    readonly property bool isOpen: model.open === true
    readonly property var names: model.names
    // The text of the merge button; none without it.
    property string mergeText: "Merge"
    // The height the open branch's commits may take.
    property real maximumLogHeight: view ? view.height * 0.6 : 300 * Sizes.dpr
    // Hold the row's models while it is open.
    property var logHolder: null
    property var diffHolder: null

    signal merge(string branchName, bool isRemote)

    // A new holder only for another model: the views would otherwise start again.
    function updateHolders() {
        if (!isOpen) {
            logHolder = null
            diffHolder = null
            return
        }
        var log = model.logModel
        if (!logHolder || logHolder.object !== log.object)
            logHolder = log
        var diff = model.totalDiffModel
        if (!diffHolder || diffHolder.object !== diff.object)
            diffHolder = diff
    }
    function setOpen(open) {
        if (branchModel)
            branchModel.setRoleData(row, BranchListModel.OpenRole, open)
    }
    function setDiffOpen(open) {
        if (branchModel)
            branchModel.setRoleData(row, BranchListModel.DiffOpenRole, open)
    }

    objectName: "branchRow_" + branchName
    width: view ? view.width : 0
    height: content.height + 2 * Sizes.smallMargin
    color: Colors.brightBackground
    border.color: isOpen ? Colors.selection : Colors.greyBorder
    border.width: isOpen ? 2 : 1
    radius: 3 * Sizes.dpr
    opacity: model.collapsed ? 0.8 : 1

    onIsOpenChanged: updateHolders()
    Component.onCompleted: updateHolders()
    // The row's models are made when it is first opened; the holders follow them.
    Connections {
        target: branchItem.branchModel
        function onDataChanged() {
            if (branchItem.isOpen)
                branchItem.updateHolders()
        }
    }

    Clipboard {
        id: clipboard
    }

    Column {
        id: content
        x: Sizes.margin
        y: Sizes.smallMargin
        width: parent.width - 2 * Sizes.margin
        spacing: Sizes.smallMargin

        // The names whole, however long: the buttons go on a line of their own.
        Text {
            objectName: "branchNames_" + branchItem.branchName
            width: parent.width
            text: branchItem.names && branchItem.names.length > 0 ? branchItem.names.join(", ")
                                                                  : branchItem.branchName
            color: Colors.darkText
            font.pixelSize: Sizes.fontSize
            font.bold: true
            wrapMode: Text.WrapAnywhere
        }
        Text {
            width: parent.width
            text: model.commitIdShort + "  " + model.date
            color: Colors.greyedText
            font.pixelSize: Sizes.smallFontSize
            elide: Text.ElideRight
        }
        Flow {
            id: buttons
            width: parent.width
            spacing: Sizes.smallMargin

            FlatButton {
                objectName: "branchShow_" + branchItem.branchName
                text: branchItem.isOpen ? "Hide" : "Show"
                onClicked: branchItem.setOpen(!branchItem.isOpen)
            }
            FlatButton {
                objectName: "branchCheckout_" + branchItem.branchName
                text: "Checkout '" + branchItem.branchName + "'"
                enabled: !theState.hasActiveAction
                onClicked: theState.onStartSwitchBranchName(branchItem.branchName)
            }
            FlatButton {
                objectName: "branchCopy_" + branchItem.branchName
                text: "Copy '" + branchItem.branchName + "'"
                onClicked: clipboard.text = branchItem.branchName
            }
            FlatButton {
                objectName: "branchMerge_" + branchItem.branchName
                visible: branchItem.mergeText !== ""
                text: branchItem.mergeText
                enabled: !theState.hasActiveAction
                guide: true
                onClicked: branchItem.merge(branchItem.branchName, branchItem.isRemote)
            }
        }

        // The branch's own commits and its whole diff, made only while it is shown.
        Loader {
            width: parent.width
            active: branchItem.isOpen
            sourceComponent: Column {
                spacing: Sizes.smallMargin

                BranchDiffView {
                    objectName: "branchTotalDiff_" + branchItem.branchName
                    width: parent.width
                    alwaysShowHead: true
                    diffModel: branchItem.diffHolder && branchItem.diffHolder.valid ? branchItem.diffHolder.object : null
                    name: branchItem.branchName
                    open: model.totalDiffOpen === true
                    maximumDiffHeight: branchItem.maximumLogHeight
                    onSetOpen: branchItem.setDiffOpen(open)
                    onSelectAllClicked: branchItem.setDiffOpen(false)
                }
                LogDisplay {
                    objectName: "branchLog_" + branchItem.branchName
                    width: parent.width
                    height: Math.min(branchItem.maximumLogHeight,
                                     Math.max(3 * Sizes.rowHeight, list.contentHeight + 2 * border.width))
                    emptyText: "No commits of its own on this branch"
                    logModel: branchItem.logHolder && branchItem.logHolder.valid ? branchItem.logHolder.object : null
                }
            }
        }
    }
}
