import QtQuick 2.15
import QtQuick.Dialogs 1.3

// The folder dialog of "open an existing repository"; the controller creates it, connects to
// its two signals and opens it through `exec`.
Item {
    id: root

    property bool exec: false

    signal accepted(string fileUrl)
    signal rejected()

    onExecChanged: {
        if (exec)
            dialog.open()
        else if (dialog.visible)
            dialog.close()
    }

    FileDialog {
        id: dialog
        title: "Please select a repository to open / add"
        selectFolder: true
        folder: theState.lastFolder
        onAccepted: {
            root.exec = false
            root.accepted(dialog.fileUrl.toString())
        }
        onRejected: {
            root.exec = false
            root.rejected()
        }
    }
}
