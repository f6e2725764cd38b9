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

    // First the choice; then, when the choice has written a workflow file that git does not
    // know yet, what the file is for and what to do with it.
    Popup {
        id: chooser
        objectName: "workflowChooser"

        readonly property var names: ["No workflow", "feature-branch", "git-flow", "better-zip"]
        readonly property var explanations: [
            "Larkspur suggests nothing about branches.",
            "Work goes on feature branches, which are merged into the stable branch (main or master).",
            "As feature-branch, with develop and release branches stable besides main or master.",
            "Everything is committed on the stable branch; changes are staged as they come."
        ]
        property bool askingAboutFile: false

        parent: Overlay.overlay
        anchors.centerIn: Overlay.overlay
        modal: true
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        padding: 2 * Sizes.margin

        onOpened: {
            askingAboutFile = false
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
                visible: !chooser.askingAboutFile
                text: "Please choose a workflow to set"
                color: Colors.darkText
                font.pixelSize: Sizes.bigFontSize
            }
            ComboBox {
                id: combo
                objectName: "workflowCombo"
                visible: !chooser.askingAboutFile
                Layout.fillWidth: true
                model: chooser.names
                font.pixelSize: Sizes.fontSize
            }
            Repeater {
                model: chooser.names
                Text {
                    objectName: "workflowExplanation_" + modelData
                    visible: !chooser.askingAboutFile
                    text: modelData + ": " + chooser.explanations[index]
                    color: Colors.darkText
                    font.pixelSize: Sizes.smallFontSize
                    font.bold: index === combo.currentIndex
                }
            }
            RowLayout {
                visible: !chooser.askingAboutFile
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
                        var chosen = combo.currentIndex
                        theState.workflow = chosen
                        theState.startLoadRepository()
                        if (chosen !== Git.WorkflowNone && theState.workflowFileUntracked())
                            chooser.askingAboutFile = true
                        else
                            chooser.close()
                    }
                }
            }

            Text {
                objectName: "workflowFileText"
                visible: chooser.askingAboutFile
                Layout.fillWidth: true
                Layout.maximumWidth: 560 * Sizes.dpr
                text: "The workflow is kept in the file .gitworkflow in the repository's folder. "
                      + "Git sees a new file there, so the repository shows uncommitted changes "
                      + "until you decide what it is:"
                color: Colors.darkText
                font.pixelSize: Sizes.fontSize
                wrapMode: Text.Wrap
            }
            FlatButton {
                objectName: "workflowFileShare"
                visible: chooser.askingAboutFile
                Layout.fillWidth: true
                text: "Commit it, to share the workflow with the team"
                onClicked: {
                    chooser.close()
                    theState.shareWorkflowFile()
                }
            }
            FlatButton {
                objectName: "workflowFileKeep"
                visible: chooser.askingAboutFile
                Layout.fillWidth: true
                text: "Keep it to this clone (listed in .git/info/exclude)"
                onClicked: {
                    chooser.close()
                    theState.keepWorkflowFileLocal()
                }
            }
        }
    }
}
