import QtQuick 2.15
import "Style"

// Explains the window on first start and lists the keys; a click anywhere closes it.
Item {
    id: overlay

    property bool showing: true

    signal hidden()

    opacity: showing ? 1 : 0
    visible: opacity > 0

    onShowingChanged: {
        if (!showing)
            overlay.hidden()
    }

    Behavior on opacity { NumberAnimation { duration: 150 } }

    // The window shows through at a fifth of its strength; the texts stand on a panel of their own.
    Rectangle {
        anchors.fill: parent
        color: "#000000"
        opacity: 0.8
    }
    Rectangle {
        anchors.fill: column
        anchors.margins: -2 * Sizes.margin
        color: "#1e1e1e"
        radius: 6 * Sizes.dpr
        opacity: 0.92
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onClicked: overlay.showing = false
        onWheel: wheel.accepted = true
    }

    Column {
        id: column
        anchors.centerIn: parent
        width: Math.min(parent.width - 4 * Sizes.margin, 620 * Sizes.dpr)
        spacing: 1.5 * Sizes.margin

        Text {
            width: parent.width
            text: "Larkspur, a guide through Git"
            color: Colors.brightText
            font.pixelSize: Sizes.titleFontSize
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "helpIntroduction"
            width: parent.width
            text: "Larkspur shows what has changed in your Git repositories and what to do next: "
                  + "stage files or single lines and commit them, update from and push to your "
                  + "remotes, and merge finished branches.\n"
                  + "Start by adding a repository: create, clone or open one on the welcome page, "
                  + "or with the + under the list that \"Repository\" at the top left opens. "
                  + "The overview then lists what is to be done, and the buttons on the left lead "
                  + "to each step."
            color: Colors.brightText
            font.pixelSize: Sizes.bigFontSize
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: "Please note the following shortcuts:"
            color: Colors.brightText
            font.pixelSize: Sizes.bigFontSize
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: "F1 - Show or hide this help\nF5 - Reload the repository\nF7 - Bugtracker\nF3 - Downloadpage\n"
                  + "Ctrl+W, Ctrl+Q - Quit\n"
                  + "In the console every key goes to the shell; Shift+Escape gives the keyboard "
                  + "back to the window"
            color: Colors.brightText
            font.pixelSize: Sizes.fontSize
            lineHeight: 1.3
        }
        Text {
            width: parent.width
            text: "In the list of changed files:\n"
                  + "Up, Down - Move between files\n"
                  + "Space - Stage or unstage the whole file\n"
                  + "Return, Right - Open the file's diff and move into its lines\n"
                  + "Left - Close the file's diff\n"
                  + "In an open diff:\n"
                  + "Up, Down (with Shift to select more) - Move between lines\n"
                  + "Space, S - Stage or unstage the selected lines\n"
                  + "Ctrl+C - Copy the selected lines\n"
                  + "Escape, Left - Back to the list of files\n"
                  + "Ctrl+Return in the commit message - Commit"
            color: Colors.brightText
            font.pixelSize: Sizes.fontSize
            lineHeight: 1.3
            wrapMode: Text.Wrap
        }
        Text {
            width: parent.width
            text: "Click to close the help overlay (F1 to reopen)"
            color: Colors.brightTextOpaque
            font.pixelSize: Sizes.fontSize
        }
        Text {
            objectName: "helpOpenLogfile"
            text: "Open Logfile"
            color: Colors.link
            font.pixelSize: Sizes.fontSize
            font.underline: true

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: {
                    var prefix = Qt.platform.os === "windows" ? "file:///" : "file://"
                    Qt.openUrlExternally(prefix + theState.logFilePath)
                }
            }
        }
    }
}
