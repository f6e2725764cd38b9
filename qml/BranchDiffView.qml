import QtQuick 2.15
import QtQuick.Controls 2.15
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The whole diff of a branch since it left its base, under a head that opens and closes it.
// Whoever shows it decides what opening means (setOpen) and sets `open` back.
Item {
    id: branchDiff

    property var diffModel: null
    property string title: "Full Diff of Branch:"
    property string name: ""
    property bool open: false
    property string selectAllText: "Close"
    property bool canDiscard: false
    // The head shows also before there is a diff (opening it may be what reads the diff).
    property bool alwaysShowHead: false
    // The height the open diff may take at most.
    property real maximumDiffHeight: 400 * Sizes.dpr
    readonly property bool hasDiff: diffModel !== null && diffModel.hasDiff
    readonly property real naturalHeight: head.height + (open && hasDiff ? Sizes.smallMargin + diffHeight : 0)
    readonly property real diffHeight: Math.min(display.naturalHeight, maximumDiffHeight)

    signal setOpen(bool open)
    signal selectAllClicked()
    signal discardAllChanges()

    visible: hasDiff || alwaysShowHead
    height: visible ? naturalHeight : 0

    Rectangle {
        id: head
        objectName: branchDiff.objectName + "Head"
        width: parent.width
        height: Sizes.rowHeight + Sizes.smallMargin
        radius: 3 * Sizes.dpr
        color: headArea.containsMouse ? Qt.lighter(Colors.diffBackground, 1.2) : Colors.diffBackground

        Row {
            anchors.left: parent.left
            anchors.leftMargin: Sizes.smallMargin
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            spacing: Sizes.smallMargin

            IconLabel {
                width: Sizes.rowHeight * 0.7
                text: branchDiff.open ? FontAwesome.Icon.caretDown : FontAwesome.Icon.caretRight
                color: Colors.brightText
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: branchDiff.title
                color: Colors.brightText
                font.pixelSize: Sizes.fontSize
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                text: branchDiff.name
                color: Colors.brightText
                font.pixelSize: Sizes.fontSize
                font.bold: true
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        MouseArea {
            id: headArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: branchDiff.setOpen(!branchDiff.open)
        }
    }

    DiffDisplay {
        id: display
        objectName: branchDiff.objectName + "Display"
        anchors.top: head.bottom
        anchors.topMargin: Sizes.smallMargin
        width: parent.width
        height: branchDiff.diffHeight
        visible: branchDiff.open && branchDiff.hasDiff
        diffModel: branchDiff.diffModel
        title: "Files"
        selectAllText: branchDiff.selectAllText
        canDiscard: branchDiff.canDiscard
        applyText: ""
        revertText: ""
        onSelectAllClicked: branchDiff.selectAllClicked()
        onDiscardAllClicked: branchDiff.discardAllChanges()
    }
}
