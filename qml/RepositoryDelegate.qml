import QtQuick 2.15
import QtQuick.Controls 2.15
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// One row of the repository chooser: a project or one of its submodules, with the icon of its
// last status scan.
Item {
    id: row

    readonly property var repository: styleData.value ? styleData.value : null
    readonly property bool isSelection: repository !== null && repository === theRepositoryModel.repository
    readonly property string statusIcon: repository ? repository.statusIcon : FontAwesome.Icon.gear

    signal picked(string name, Item from)

    height: Sizes.rowHeight
    objectName: "repositoryRow_" + (repository ? repository.name : "")

    // The name flies from the row into the head line when the row becomes the selection.
    onIsSelectionChanged: {
        if (isSelection && visible && repository.available)
            row.picked(repository.name, nameText)
    }

    IconLabel {
        id: kindIcon
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        width: 18 * Sizes.dpr
        visible: styleData.depth === 0
        text: FontAwesome.Icon.folder
        color: Colors.chooserText
        font.pixelSize: Sizes.fontSize
    }
    Image {
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        visible: styleData.depth > 0
        source: "images/corner.png"
        width: 18 * Sizes.dpr
        height: width
    }
    Text {
        id: nameText
        anchors.left: kindIcon.right
        anchors.leftMargin: Sizes.smallMargin
        anchors.right: status.left
        anchors.rightMargin: Sizes.smallMargin
        anchors.verticalCenter: parent.verticalCenter
        text: row.repository ? row.repository.name : ""
        color: row.isSelection ? "white" : Colors.chooserText
        font.pixelSize: Sizes.fontSize
        font.bold: row.isSelection
        elide: Text.ElideRight
    }
    IconLabel {
        id: status
        objectName: "repositoryStatus"
        // Why the icon is what it is.
        readonly property string toolTipText: row.repository ? row.repository.statusText : ""

        anchors.right: parent.right
        anchors.rightMargin: Sizes.margin
        anchors.verticalCenter: parent.verticalCenter
        visible: row.statusIcon !== ""
        text: row.statusIcon
        font.pixelSize: Sizes.fontSize
        color: text === FontAwesome.Icon.check ? Colors.statusGreen
             : text === FontAwesome.Icon.exclamationTriangle ? Colors.statusYellow : "white"

        ToolTip.visible: statusHover.hovered && toolTipText !== ""
        ToolTip.text: toolTipText
        ToolTip.delay: 300

        HoverHandler {
            id: statusHover
        }
        RotationAnimator on rotation {
            from: 0
            to: 360
            duration: 1200
            loops: Animation.Infinite
            running: status.text === FontAwesome.Icon.spinner && status.visible
        }
    }
}
