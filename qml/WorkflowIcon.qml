import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import tessaly 1.0
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// Shows the repository's branching workflow; a click lets the user choose another one.
Item {
    id: root

    readonly property int workflow: theState.workflow

    function openChooser() {
        chooser.open()
    }

    implicitWidth: Sizes.headLineHeight
    implicitHeight: Sizes.headLineHeight
    opacity: enabled ? (mouseArea.containsMouse ? 1 : 0.85) : 0.35

    ToolTip.visible: mouseArea.containsMouse
    ToolTip.text: ["No workflow", "feature-branch", "git-flow", "better-zip"][workflow] || ""
    ToolTip.delay: 600

    IconLabel {
        anchors.centerIn: parent
        visible: root.workflow !== Git.WorkflowFeatureBranch
        text: root.workflow === Git.WorkflowGitFlow ? FontAwesome.Icon.tree
            : root.workflow === Git.RedeveruZadeduRed ? FontAwesome.Icon.archive
            : FontAwesome.Icon.ban
        font.pixelSize: Sizes.bigFontSize
    }
    Image {
        anchors.centerIn: parent
        visible: root.workflow === Git.WorkflowFeatureBranch
        source: "images/branch-bright.png"
        width: 24 * Sizes.dpr
        height: width
        smooth: true
    }

    MouseArea {
        id: mouseArea
        objectName: "workflowIconArea"
        anchors.fill: parent
        hoverEnabled: true
        onClicked: root.openChooser()
    }

    Connections {
        target: theState
        function onHintWorkflowChooser() { root.openChooser() }
    }

    Popup {
        id: chooser
        objectName: "workflowChooser"
        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 2 * Sizes.margin

        onOpened: {
            combo.currentIndex = theState.workflow
            combo.forceActiveFocus()
        }

        background: Rectangle {
            color: Colors.brightBackground
            border.color: Colors.greyBorder
            radius: 4 * Sizes.dpr
        }

        ColumnLayout {
            spacing: Sizes.margin

            Text {
                text: "Please choose a workflow to set"
                color: Colors.darkText
                font.pixelSize: Sizes.bigFontSize
            }
            ComboBox {
                id: combo
                objectName: "workflowCombo"
                Layout.fillWidth: true
                model: ["No workflow", "feature-branch", "git-flow", "better-zip"]
                font.pixelSize: Sizes.fontSize
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                FlatButton {
                    objectName: "workflowCancel"
                    text: "Cancel"
                    onClicked: chooser.close()
                }
                FlatButton {
                    objectName: "workflowSet"
                    text: "Set"
                    onClicked: {
                        chooser.close()
                        theState.workflow = combo.currentIndex
                        theState.startLoadRepository()
                    }
                }
            }
        }
    }
}
