import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The remotes the current branch is pushed to: each with its check mark and a remove icon, a
// balloon to add one, what will be pushed, and the push button.
Item {
    id: pushView

    signal push()

    // Addresses may hold a user name and password; what is shown never does.
    function shownAddress(address) {
        return address.replace(/^([A-Za-z][A-Za-z0-9+.-]*:\/\/)[^\/@]*@/, "$1")
    }
    function openAddRemote() {
        remoteName.text = ""
        remoteAddress.text = ""
        addBalloon.open()
        remoteName.forceActiveFocus()
    }
    function addRemote() {
        var name = remoteName.text.trim()
        var address = remoteAddress.text.trim()
        if (thePushModel.hasRemote(name)) {
            theState.messageBox("Remote with name '" + name + "' already exists")
            return
        }
        // A refusal or a failure the controller reports itself.
        if (theState.addNewRemote(name, address)) {
            addBalloon.close()
            theState.setStatusLineTimeout("Added remote '" + name + "' with address '"
                                          + shownAddress(address) + "'.")
        }
    }
    function checkAddRequest() {
        if (window.addRemoteRequested && theState.mainState === "PushView") {
            window.addRemoteRequested = false
            openAddRemote()
        }
    }

    onPush: theState.onPressedPush()
    Component.onCompleted: checkAddRequest()

    Connections {
        target: window
        function onAddRemoteRequestedChanged() { pushView.checkAddRequest() }
    }
    Connections {
        target: theState
        function onMainStateChanged() {
            if (theState.mainState !== "PushView")
                addBalloon.close()
            pushView.checkAddRequest()
        }
    }
    Shortcut {
        sequence: "a"
        enabled: theState.mainState === "PushView" && !addBalloon.opened
        onActivated: pushView.openAddRemote()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 2 * Sizes.margin
        spacing: Sizes.margin

        RowLayout {
            Layout.fillWidth: true
            Text {
                text: "Remotes:"
                color: Colors.brightText
                font.pixelSize: Sizes.titleFontSize
            }
            Item { Layout.fillWidth: true }
            FlatButton {
                id: addButton
                objectName: "pushAddRemoteButton"
                text: "Add"
                onClicked: pushView.openAddRemote()
            }
        }

        ListView {
            id: remotes
            objectName: "pushRemotes"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(contentHeight, pushView.height / 2)
            clip: true
            model: thePushModel
            spacing: Sizes.smallMargin
            delegate: Rectangle {
                objectName: "pushRemote_" + model.name
                width: ListView.view.width
                height: Sizes.rowHeight + 2 * Sizes.smallMargin
                color: Colors.brightBackground
                radius: 3 * Sizes.dpr

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: Sizes.smallMargin
                    anchors.rightMargin: Sizes.smallMargin
                    spacing: Sizes.margin

                    CheckBox {
                        objectName: "pushRemoteSelected_" + model.name
                        checked: model.selected
                        onClicked: thePushModel.setProperty(index, "selected", !model.selected)
                    }
                    Text {
                        text: model.name
                        color: Colors.darkText
                        font.pixelSize: Sizes.fontSize
                        font.bold: true
                    }
                    Text {
                        Layout.fillWidth: true
                        text: model.url
                        color: Colors.darkText
                        font.pixelSize: Sizes.fontSize
                        elide: Text.ElideMiddle
                    }
                    IconButton {
                        objectName: "pushRemoteRemove_" + model.name
                        icon: FontAwesome.Icon.trash
                        color: Colors.darkText
                        toolTip: "Remove remote"
                        onClicked: {
                            var name = model.name
                            theState.questionBox("Do you want to remove the remote '" + name + "' ?",
                                                 function(yes) {
                                                     if (yes)
                                                         theState.removeRemote(name)
                                                 })
                        }
                    }
                }
            }
        }

        Text {
            text: "Targets:"
            color: Colors.brightText
            font.pixelSize: Sizes.titleFontSize
        }
        Text {
            objectName: "pushTargets"
            text: theState.branchName + " -> " + theState.branchName + " (all)"
            color: Colors.brightText
            font.pixelSize: Sizes.bigFontSize
        }
        // Indicators of what the push does, not choices.
        CheckBox {
            objectName: "pushSetUpstream"
            text: "Set as upstream branch"
            checked: !thePushModel.multipleRemotesSelected
            enabled: false
        }
        CheckBox {
            objectName: "pushIncludeTags"
            text: "Include tags"
            checked: true
            enabled: false
        }
        FlatButton {
            objectName: "pushButton"
            text: "Push"
            enabled: !theState.hasActiveAction
            guide: theState.pushMakesSense
            onClicked: pushView.push()
        }
        Item { Layout.fillHeight: true }
    }

    Popup {
        id: addBalloon
        objectName: "addRemoteBalloon"
        x: Math.max(0, Math.min(pushView.width - width, addButton.x))
        y: 3 * Sizes.margin + addButton.height
        width: Math.min(pushView.width, 500 * Sizes.dpr)
        modal: false
        focus: true
        // Only Escape, Ok or leaving the view close it: a click elsewhere, or on the message
        // that refuses a name, must not throw away what was typed.
        closePolicy: Popup.CloseOnEscape

        ColumnLayout {
            anchors.fill: parent
            spacing: Sizes.smallMargin

            TextField {
                id: remoteName
                objectName: "addRemoteName"
                Layout.fillWidth: true
                placeholderText: "Name"
                Keys.onReturnPressed: pushView.addRemote()
                Keys.onEnterPressed: pushView.addRemote()
            }
            TextField {
                id: remoteAddress
                objectName: "addRemoteAddress"
                Layout.fillWidth: true
                placeholderText: "Address"
                Keys.onReturnPressed: pushView.addRemote()
                Keys.onEnterPressed: pushView.addRemote()
            }
            FlatButton {
                objectName: "addRemoteOk"
                text: "Ok"
                onClicked: pushView.addRemote()
            }
        }
    }
}
