import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import "Style"
import "paths.js" as Paths

// Creates a repository in a folder. The controller connects to the two signals while its
// creation is pending.
Item {
    id: view

    signal newRepository(string pathUrl)
    signal cancel()

    function clear() {
        pathInput.text = ""
    }
    function enter() {
        clear()
        pathInput.forceActiveFocus()
    }
    function create() {
        var path = pathInput.text.trim()
        if (path === "") {
            theState.messageBox("Please select a folder where we should create a repository.")
            return
        }
        view.newRepository(Paths.fileUrl(path))
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 4 * Sizes.margin, 600 * Sizes.dpr)
        spacing: Sizes.margin

        Text {
            text: "Please select a folder for the repository:"
            color: Colors.brightText
            font.pixelSize: Sizes.bigFontSize
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Sizes.smallMargin

            TextField {
                id: pathInput
                objectName: "newRepositoryPath"
                Layout.fillWidth: true
                font.pixelSize: Sizes.fontSize
                selectByMouse: true
                onAccepted: view.create()
            }
            FlatButton {
                objectName: "newRepositorySelect"
                text: "Select"
                onClicked: folderDialog.open()
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Sizes.smallMargin

            FlatButton {
                objectName: "newRepositoryCancel"
                text: "Cancel"
                onClicked: view.cancel()
            }
            FlatButton {
                objectName: "newRepositoryCreate"
                text: "Create Repository"
                guide: true
                onClicked: view.create()
            }
        }
    }

    FileDialog {
        id: folderDialog
        title: "Please select a folder for the repository"
        selectFolder: true
        folder: theState.lastFolder
        onAccepted: pathInput.text = theState.localPathFromUrl(folderDialog.fileUrl.toString())
    }
}
