import QtQuick 2.15
import QtQuick.Controls 1.4 as C1
import QtQuick.Controls 2.15
import QtQuick.Controls.Styles 1.4
import tessaly 1.0
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The registered repositories and their submodules. Its head line opens and closes it; a click
// on a repository selects it.
Item {
    id: chooser

    readonly property bool isOpen: state === "open"
    readonly property real headHeight: head.height

    // A repository was picked: where its name is, for the window to fly it into the head line.
    signal repositoryPicked(string name, Item from)

    state: theState.chooserState
    enabled: theState.repositoryEnabled

    Rectangle {
        id: head
        objectName: "chooserHead"
        anchors.left: parent.left
        anchors.right: parent.right
        height: Sizes.headLineHeight
        color: headArea.containsMouse ? Qt.lighter(Colors.headLine, 1.3) : Colors.headLine

        IconLabel {
            id: triangle
            anchors.left: parent.left
            anchors.leftMargin: Sizes.margin
            anchors.verticalCenter: parent.verticalCenter
            text: chooser.isOpen ? FontAwesome.Icon.caretDown : FontAwesome.Icon.caretRight
            width: Sizes.iconFontSize
        }
        Text {
            anchors.left: triangle.right
            anchors.leftMargin: Sizes.smallMargin
            anchors.verticalCenter: parent.verticalCenter
            text: "Repository"
            color: Colors.brightText
            font.pixelSize: Sizes.bigFontSize
        }
        MouseArea {
            id: headArea
            anchors.fill: parent
            hoverEnabled: true
            onClicked: theState.onClickedHeadLine()
        }
        Rectangle {
            objectName: "chooserBadge"
            anchors.right: parent.right
            anchors.rightMargin: Sizes.margin
            anchors.verticalCenter: parent.verticalCenter
            visible: theRepositoryModel.todoCount !== 0
            width: Math.max(height, badgeText.implicitWidth + Sizes.margin)
            height: 20 * Sizes.dpr
            radius: height / 2
            color: Colors.redBackground

            // Above the head's mouse area, which still gets the clicks.
            ToolTip.visible: badgeHover.hovered
            ToolTip.text: theRepositoryModel.todoCount === 1
                          ? "1 repository needs attention; its icon in the list says why"
                          : theRepositoryModel.todoCount
                            + " repositories need attention; their icons in the list say why"
            ToolTip.delay: 300
            HoverHandler {
                id: badgeHover
            }

            Text {
                id: badgeText
                anchors.centerIn: parent
                text: theRepositoryModel.todoCount
                color: Colors.brightText
                font.pixelSize: Sizes.smallFontSize
                font.bold: true
            }
        }
    }

    Rectangle {
        id: body
        anchors.top: head.bottom
        anchors.bottom: parent.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        visible: chooser.isOpen
        color: "#333333"

        C1.TreeView {
            id: treeView
            objectName: "repositoryView"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: bottomRow.top
            model: theRepositoryModel
            headerVisible: false
            frameVisible: false
            backgroundVisible: false
            alternatingRowColors: false
            horizontalScrollBarPolicy: Qt.ScrollBarAlwaysOff
            focus: chooser.isOpen
            itemDelegate: RepositoryDelegate {
                onPicked: chooser.repositoryPicked(name, from)
            }
            rowDelegate: Rectangle {
                height: Sizes.rowHeight
                color: styleData.selected && treeView.activeFocus ? "#444444" : "transparent"
            }
            section.property: "superProject"
            section.delegate: Rectangle {
                width: treeView.width
                height: 1
                color: "#444444"
            }
            style: TreeViewStyle {
                backgroundColor: "transparent"
                indentation: 14 * Sizes.dpr
                branchDelegate: IconLabel {
                    width: 14 * Sizes.dpr
                    height: Sizes.rowHeight
                    text: styleData.isExpanded ? FontAwesome.Icon.caretDown : FontAwesome.Icon.caretRight
                    color: Colors.chooserText
                    font.pixelSize: Sizes.fontSize
                }
            }

            onClicked: {
                if (!theState.hasActiveAction)
                    theState.onRepositoryItemSelected(index)
            }
            onActivated: {
                if (!theState.hasActiveAction)
                    theState.onRepositoryItemSelected(index)
            }
            onExpanded: theRepositoryModel.setExpanded(index, true)
            onCollapsed: theRepositoryModel.setExpanded(index, false)

            C1.TableViewColumn {
                role: "name"
                width: treeView.viewport.width
            }
        }

        Row {
            id: bottomRow
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.margins: Sizes.smallMargin
            spacing: Sizes.margin

            IconButton {
                objectName: "chooserSort"
                icon: theRepositoryModel.sortOrder === RepositoryModel.SortAlpha
                      ? FontAwesome.Icon.sortAlphaAsc : FontAwesome.Icon.sortAmountDesc
                toolTip: theRepositoryModel.sortOrder === RepositoryModel.SortAlpha
                         ? "Sorted by name" : "Sorted by last activity"
                enabled: !theState.hasActiveAction
                onClicked: theRepositoryModel.sortOrder =
                           theRepositoryModel.sortOrder === RepositoryModel.SortAlpha
                           ? RepositoryModel.SortDate : RepositoryModel.SortAlpha
            }
            IconButton {
                objectName: "chooserAdd"
                icon: FontAwesome.Icon.plus
                toolTip: "Add a repository"
                enabled: !theState.hasActiveAction
                onClicked: theState.startAddLocalRepository()
            }
            IconButton {
                objectName: "chooserRemove"
                icon: FontAwesome.Icon.minus
                toolTip: "Remove the selected repository from the list"
                enabled: !theState.hasActiveAction && theRepositoryModel.hasSelection
                onClicked: theState.startRemoveLocalRepository()
            }
        }
    }
}
