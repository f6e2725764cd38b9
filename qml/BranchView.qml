import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import tessaly 1.0
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The commits of one branch, or of a revision range the user types, with the branch's whole
// diff since its base. It follows the checked-out branch until another branch is chosen in its
// head or a range is typed.
Item {
    id: branchView

    readonly property bool shown: theState.mainState === "BranchView"
    readonly property string range: theState.branchViewRevisionRange
    readonly property string selected: theState.branchViewSelected
    readonly property string base: theState.currentBranchBase
    // Counts the searches, so that searching again steps to the next match.
    property int searchCount: 0
    property bool diffOpen: false

    // What the branch list's row `row` shows, as if the user typed its range.
    function chooseBranch(row) {
        var range = theState.getRevisionRangeForBranch(row)
        theState.setBranchViewRevisionRange(range)
        theState.selectBranchView(row)
    }
    function applyRange(text) {
        theState.setBranchViewRevisionRange(text)
    }
    function search(text) {
        var model = theState.currentBranchLogModel
        logDisplay.searchText = text
        var row = model.search(text, searchCount)
        searchCount = text === "" ? 0 : searchCount + 1
        if (row >= 0)
            logDisplay.positionAt(row)
    }

    // Another repository: its branch, not the range typed for the last one.
    Connections {
        target: theRepositoryModel
        function onSelectionChanged() {
            branchView.applyRange("")
        }
    }
    Connections {
        target: theState
        function onBranchViewRevisionRangeChanged() {
            rangeInput.text = theState.branchViewRevisionRange
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Sizes.margin
        spacing: Sizes.smallMargin

        // The head: what is shown, and the branches to choose from.
        RowLayout {
            Layout.fillWidth: true
            spacing: Sizes.smallMargin

            Rectangle {
                id: head
                objectName: "branchViewHead"
                Layout.fillWidth: true
                Layout.preferredHeight: Sizes.rowHeight + Sizes.smallMargin
                radius: 3 * Sizes.dpr
                color: headArea.containsMouse && enabled ? Qt.lighter(Colors.headLine, 1.4) : Colors.headLine
                enabled: !theState.hasActiveAction

                IconLabel {
                    id: headIcon
                    x: Sizes.smallMargin
                    width: Sizes.rowHeight
                    height: parent.height
                    text: FontAwesome.Icon.codeFork
                    color: Colors.brightTextOpaque
                }
                Text {
                    id: headText
                    objectName: "branchViewHeadText"
                    anchors.left: headIcon.right
                    anchors.leftMargin: Sizes.smallMargin
                    anchors.right: headCaret.left
                    anchors.verticalCenter: parent.verticalCenter
                    text: branchView.selected !== "" ? branchView.selected
                        : branchView.range !== "" ? branchView.range : theState.branchName
                    color: Colors.brightText
                    font.pixelSize: Sizes.bigFontSize
                    elide: Text.ElideMiddle
                }
                IconLabel {
                    id: headCaret
                    anchors.right: parent.right
                    width: Sizes.rowHeight
                    height: parent.height
                    text: FontAwesome.Icon.caretDown
                    color: Colors.brightTextOpaque
                }
                MouseArea {
                    id: headArea
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: branchMenu.opened ? branchMenu.close() : branchMenu.open()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Sizes.smallMargin

            Text {
                text: "Revision Range: "
                color: Colors.brightText
                font.pixelSize: Sizes.fontSize
            }
            TextField {
                id: rangeInput
                objectName: "branchViewRange"
                Layout.fillWidth: true
                text: theState.branchViewRevisionRange
                placeholderText: theState.branchViewRevisionRangeDefault
                selectByMouse: true
                font.pixelSize: Sizes.fontSize
                onAccepted: branchView.applyRange(text)
            }
            IconButton {
                objectName: "branchViewRangeClear"
                icon: FontAwesome.Icon.timesCircle
                color: Colors.brightText
                toolTip: "Show the checked-out branch"
                visible: branchView.range !== "" || rangeInput.text !== ""
                onClicked: {
                    rangeInput.text = ""
                    branchView.applyRange("")
                }
            }
            FlatButton {
                objectName: "branchViewRebase"
                text: "Insert Rebase Command to Terminal"
                visible: branchView.range === "" && branchView.base !== ""
                onClicked: theState.terminalInsert("git rebase -i " + branchView.base)
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Sizes.smallMargin
            visible: theState.hasSearchFeature

            Text {
                text: "Search: "
                color: Colors.brightText
                font.pixelSize: Sizes.fontSize
            }
            TextField {
                id: searchInput
                objectName: "branchViewSearch"
                Layout.fillWidth: true
                placeholderText: "Text of a commit message or a commit id"
                selectByMouse: true
                font.pixelSize: Sizes.fontSize
                onAccepted: branchView.search(text)
                onTextChanged: branchView.searchCount = 0
            }
        }

        BranchDiffView {
            id: branchDiff
            objectName: "branchDiff"
            Layout.fillWidth: true
            Layout.preferredHeight: naturalHeight
            // Read only while the view is shown (reading it computes the base); without one
            // base there is no one diff of the branch, and what the model holds then belongs to
            // what was shown before.
            diffModel: branchView.shown ? theState.currentBranchDiffModel : null
            visible: branchView.base !== "" && hasDiff
            name: branchView.selected !== "" ? branchView.selected : theState.branchName
            open: branchView.diffOpen
            maximumDiffHeight: branchView.height * 0.45
            onSetOpen: branchView.diffOpen = open
            onSelectAllClicked: branchView.diffOpen = false
        }

        LogDisplay {
            id: logDisplay
            objectName: "branchLog"
            Layout.fillWidth: true
            Layout.fillHeight: true
            logModel: theState.currentBranchLogModel
        }

        Text {
            objectName: "branchViewBase"
            visible: branchView.base !== ""
            text: "Branch Base Commit: " + branchView.base.substring(0, 7)
            color: Colors.brightText
            font.pixelSize: Sizes.fontSize
        }
    }

    // The branches to show, newest first.
    BranchMenu {
        id: branchMenu
        objectName: "branchViewMenu"
        x: head.mapToItem(branchView, 0, 0).x
        y: head.mapToItem(branchView, 0, head.height).y
        width: head.width
        maximumHeight: branchView.height * 0.6
        model: theState.branchModel
        onChosen: branchView.chooseBranch(row)
    }
}
