import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The line above the action area: the selected repository, its branch, reloading, and the
// actions that concern the whole repository.
Rectangle {
    id: headLine

    readonly property var repository: theRepositoryModel.repository
    readonly property bool haveRepository: repository !== null && repository.available
    readonly property alias nameItem: nameText

    color: Colors.headLine
    state: haveRepository ? "HaveRepository" : ""

    Row {
        id: leftRow
        enabled: theState.headLineEnabled
        anchors.left: parent.left
        anchors.leftMargin: Sizes.margin
        anchors.right: rightRow.left
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1.5 * Sizes.margin

        Text {
            id: nameText
            objectName: "headLineName"
            width: Math.min(implicitWidth, leftRow.width * 0.5)
            text: theRepositoryModel.selectionName
            color: Colors.brightText
            font.pixelSize: Sizes.bigFontSize
            elide: Text.ElideMiddle
            anchors.verticalCenter: parent.verticalCenter

            MouseArea {
                anchors.fill: parent
                onClicked: theState.onCancelActiveAction()
            }
        }
        Text {
            id: branchText
            objectName: "headLineBranch"
            width: Math.min(implicitWidth, leftRow.width * 0.35)
            text: (theState.haveBranch ? "Branch: " : "Commit: ") + theState.branchName
            visible: theState.branchName !== ""
            color: Colors.brightTextOpaque
            font.pixelSize: Sizes.fontSize
            elide: Text.ElideRight
            opacity: 0.4
            anchors.verticalCenter: parent.verticalCenter

            // Either button opens the local branches; choosing one checks it out.
            MouseArea {
                objectName: "headLineBranchArea"
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                enabled: headLine.haveRepository && !theState.hasActiveAction
                cursorShape: enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: branchMenu.opened ? branchMenu.close() : branchMenu.open()
            }
            BranchMenu {
                id: branchMenu
                objectName: "headLineBranchMenu"
                y: branchText.height + Sizes.smallMargin
                width: Math.max(260 * Sizes.dpr, branchText.width)
                maximumHeight: headLine.Window.height * 0.6
                model: theState.branchModel
                onChosen: theState.onStartSwitchBranch(row)
            }
        }
        IconButton {
            id: refresh
            objectName: "headLineRefresh"
            icon: FontAwesome.Icon.refresh
            color: theState.repositoryHasChanged ? Colors.brightText : Colors.brightTextOpaque
            toolTip: "Reload (F5)"
            visible: headLine.repository !== null
            opacity: 0.4
            anchors.verticalCenter: parent.verticalCenter
            onClicked: theState.startLoadRepository()

            RotationAnimator {
                target: refresh.glyph
                from: 0
                to: 360
                duration: 1000
                loops: Animation.Infinite
                running: theState.refreshing
                onRunningChanged: {
                    if (!running)
                        refresh.glyph.rotation = 0
                }
            }
        }
        IconLabel {
            objectName: "headLineChanged"
            text: FontAwesome.Icon.lightbulbO
            color: Colors.guideHighlight
            visible: theState.repositoryHasChanged && headLine.haveRepository
            anchors.verticalCenter: parent.verticalCenter

            ToolTip.visible: bulbArea.containsMouse
            ToolTip.text: "The repository has changed on disk; reload it with F5"

            MouseArea {
                id: bulbArea
                anchors.fill: parent
                hoverEnabled: true
            }
        }
    }

    Row {
        id: rightRow
        anchors.right: parent.right
        anchors.rightMargin: Sizes.margin
        anchors.verticalCenter: parent.verticalCenter
        spacing: Sizes.margin

        HeadLineActions {
            visible: headLine.haveRepository
            enabled: theState.headLineEnabled
            anchors.verticalCenter: parent.verticalCenter
        }
        WorkflowIcon {
            objectName: "workflowIcon"
            visible: headLine.haveRepository
            enabled: theState.headLineEnabled && !theState.hasActiveAction
            anchors.verticalCenter: parent.verticalCenter
        }
        // The project's pages stay in reach whatever runs. A newer version is offered on the download page, which the logo opens as well.
        Text {
            objectName: "updateAvailable"
            visible: theState.newVersionAvailable
            text: "Update\nAvailable"
            color: "#9999ff"
            font.pixelSize: Sizes.smallFontSize
            font.underline: true
            horizontalAlignment: Text.AlignHCenter
            anchors.verticalCenter: parent.verticalCenter

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: window.openPage(theState.downloadUrl)
            }
        }
        Logo {
            objectName: "logo"
            anchors.verticalCenter: parent.verticalCenter
            onClicked: window.openPage(theState.downloadUrl)
        }
    }

    states: State {
        name: "HaveRepository"
        PropertyChanges { target: branchText; opacity: 1 }
        PropertyChanges { target: refresh; opacity: refresh.enabled ? (refresh.hovered ? 1 : 0.85) : 0.35 }
    }
}
