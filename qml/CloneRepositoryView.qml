import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Dialogs 1.3
import QtQuick.Layouts 1.15
import "Style"
import "paths.js" as Paths

// Clones a repository from an address into a folder; the clone gets a folder of its own in
// there. The controller connects to the two signals while the clone is pending.
Item {
    id: view

    signal cloneRepository(string pathUrl, string cloneAddress)
    signal cancel()

    function enter() {
        addressInput.text = ""
        if (folderInput.text === "")
            folderInput.text = theState.localPathFromUrl(theState.lastFolder)
        addressInput.forceActiveFocus()
    }
    function clone() {
        var folder = folderInput.text.trim()
        var address = addressInput.text.trim()
        if (folder === "") {
            theState.messageBox("Please select a folder where we should create a repository.")
            return
        }
        if (address === "") {
            theState.messageBox("Please enter a location to clone from")
            return
        }
        view.cloneRepository(Paths.fileUrl(folder), address)
    }

    enabled: !theState.refreshing

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 4 * Sizes.margin, 600 * Sizes.dpr)
        spacing: Sizes.margin

        Text {
            text: "Enter location to clone from:"
            color: Colors.brightText
            font.pixelSize: Sizes.bigFontSize
        }
        TextField {
            id: addressInput
            objectName: "cloneAddress"
            Layout.fillWidth: true
            font.pixelSize: Sizes.fontSize
            selectByMouse: true
            placeholderText: "https://example.com/project.git"
            onAccepted: view.clone()
        }
        Text {
            Layout.topMargin: Sizes.margin
            text: "Please select a folder for the repository:"
            color: Colors.brightText
            font.pixelSize: Sizes.bigFontSize
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Sizes.smallMargin

            TextField {
                id: folderInput
                objectName: "cloneFolder"
                Layout.fillWidth: true
                font.pixelSize: Sizes.fontSize
                selectByMouse: true
                text: theState.localPathFromUrl(theState.lastFolder)
                onAccepted: view.clone()
            }
            FlatButton {
                objectName: "cloneSelect"
                text: "Select"
                onClicked: folderDialog.open()
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignRight
            spacing: Sizes.smallMargin

            FlatButton {
                objectName: "cloneCancel"
                text: "Cancel"
                onClicked: view.cancel()
            }
            FlatButton {
                objectName: "cloneStart"
                text: "Clone"
                guide: true
                onClicked: view.clone()
            }
        }
    }

    FileDialog {
        id: folderDialog
        title: "Please select a folder for the repository"
        selectFolder: true
        folder: theState.lastFolder
        onAccepted: folderInput.text = theState.localPathFromUrl(folderDialog.fileUrl.toString())
    }
}
