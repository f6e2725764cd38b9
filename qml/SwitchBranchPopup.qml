import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import tessaly 1.0
import "Style"

// Starts new work from a stable branch: a new branch there (checked out at once), a version tag
// on it, or just that branch checked out. The existing version tags show beside the version
// input, so that the next number is easy to choose.
Popup {
    id: popup

    readonly property bool branchAllowed: theState.workflow !== Git.RedeveruZadeduRed

    function reset() {
        branchCheck.checked = false
        versionCheck.checked = false
        branchInput.text = ""
        versionInput.text = ""
        warning.text = ""
    }
    // What the user asked for, started from the stable branch `start`.
    function startFrom(start) {
        if (branchCheck.checked) {
            var branch = branchInput.text.trim()
            if (branch === "") {
                warning.text = "Please enter a name for the new branch."
                branchInput.forceActiveFocus()
                return
            }
            popup.close()
            theState.onStartBranchFrom(start, branch)
        } else if (versionCheck.checked) {
            var version = versionInput.text.trim()
            if (version === "") {
                warning.text = "Please enter the version number of the new tag."
                versionInput.forceActiveFocus()
                return
            }
            popup.close()
            theState.onStartVersionFrom(start, version)
        } else {
            popup.close()
            theState.onStartSwitchBranchName(start)
        }
    }

    parent: Overlay.overlay
    anchors.centerIn: Overlay.overlay
    width: Math.min(520 * Sizes.dpr, parent ? parent.width - 4 * Sizes.margin : 520)
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    padding: 2 * Sizes.margin

    onVisibleChanged: reset()
    onOpened: (branchAllowed ? branchCheck : versionCheck).forceActiveFocus()

    background: Rectangle {
        color: Colors.brightBackground
        border.color: Colors.greyBorder
        radius: 4 * Sizes.dpr
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        spacing: Sizes.margin

        Text {
            text: "Start new ..."
            color: Colors.darkText
            font.pixelSize: Sizes.titleFontSize
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Sizes.margin

            CheckBox {
                id: branchCheck
                objectName: "startNewBranchCheck"
                visible: popup.branchAllowed
                text: "Create Branch:"
                font.pixelSize: Sizes.fontSize
                onCheckedChanged: {
                    if (!checked)
                        return
                    versionCheck.checked = false
                    branchInput.forceActiveFocus()
                }
            }
            TextField {
                id: branchInput
                objectName: "startNewBranchName"
                visible: popup.branchAllowed
                Layout.fillWidth: true
                enabled: branchCheck.checked
                placeholderText: "Name"
                font.pixelSize: Sizes.fontSize
                selectByMouse: true
            }
            CheckBox {
                id: versionCheck
                objectName: "startNewVersionCheck"
                text: "Create Version:"
                font.pixelSize: Sizes.fontSize
                onCheckedChanged: {
                    if (!checked)
                        return
                    branchCheck.checked = false
                    versionInput.forceActiveFocus()
                }
            }
            TextField {
                id: versionInput
                objectName: "startNewVersionName"
                Layout.fillWidth: true
                enabled: versionCheck.checked
                placeholderText: "Version Number"
                font.pixelSize: Sizes.fontSize
                selectByMouse: true
            }
        }
        Text {
            visible: versionCheck.checked
            text: versionTags.count > 0 ? "Existing version tags for reference:"
                                                      : "There are no version tags yet."
            color: Colors.darkText
            font.pixelSize: Sizes.fontSize
        }
        // Newest first, in one line that scrolls sideways: a repository may have thousands.
        ListView {
            id: versionTags
            objectName: "startNewVersionTags"
            Layout.fillWidth: true
            Layout.preferredHeight: Sizes.rowHeight
            visible: versionCheck.checked
            orientation: ListView.Horizontal
            spacing: Sizes.smallMargin
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: versionCheck.checked ? theState.versionTagsModel : null

            ScrollBar.horizontal: ScrollBar {
                policy: ScrollBar.AsNeeded
            }

            delegate: Rectangle {
                objectName: "startNewVersionTag_" + model.name
                width: tagText.implicitWidth + 2 * Sizes.margin
                height: versionTags.height - Sizes.smallMargin
                radius: height / 2
                color: "#dbdba8"
                border.color: Colors.greyBorder

                Text {
                    id: tagText
                    anchors.centerIn: parent
                    text: model.name
                    color: Colors.darkText
                    font.pixelSize: Sizes.smallFontSize
                }
            }
        }
        Text {
            id: warning
            objectName: "startNewWarning"
            visible: text !== ""
            color: Colors.redBackground
            font.pixelSize: Sizes.fontSize
        }
        Text {
            text: "Start from:"
            color: Colors.darkText
            font.pixelSize: Sizes.bigFontSize
        }
        Text {
            visible: startPoints.count === 0
            Layout.fillWidth: true
            text: "This repository has no stable branch to start from. Choose a workflow with the "
                  + "icon at the top right to name its stable branches."
            color: Colors.darkText
            font.pixelSize: Sizes.fontSize
            wrapMode: Text.Wrap
        }
        Flow {
            Layout.fillWidth: true
            spacing: Sizes.smallMargin

            Repeater {
                id: startPoints
                model: popup.visible ? theState.stableBranchesModel : null

                FlatButton {
                    objectName: "startNewFrom_" + model.name
                    text: model.name
                    enabled: !theState.hasActiveAction
                    onClicked: popup.startFrom(model.name)
                }
            }
        }
    }
}
