import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Style"

// Asks for the author before the first commit: git records one with every commit. The user
// chooses where git keeps it: for all their repositories or for this one only.
Popup {
    id: popup

    // The author is stored and git has it: what waited for it may go on.
    signal authorStored()

    function missingFields() {
        var missing = []
        if (nameInput.text.trim() === "")
            missing.push("\"Name\"")
        if (emailInput.text.trim() === "")
            missing.push("\"Email\"")
        return missing
    }
    function accept() {
        var missing = missingFields()
        if (missing.length > 0) {
            warning.text = "Error: You need to set the field " + missing.join(" and ") + " to continue!"
            return
        }
        theState.configureUser(nameInput.text.trim(), emailInput.text.trim(), allRepositories.checked)
        popup.close()
        if (theState.userConfigured())
            popup.authorStored()
    }

    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape
    anchors.centerIn: Overlay.overlay
    width: 520 * Sizes.dpr
    height: 390 * Sizes.dpr
    padding: 2 * Sizes.margin

    onOpened: {
        warning.text = ""
        nameInput.text = theState.authorName
        emailInput.text = theState.authorEmail
        nameInput.forceActiveFocus()
    }

    background: Rectangle {
        color: Colors.brightBackground
        border.color: Colors.greyBorder
        radius: 4 * Sizes.dpr
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: Sizes.smallMargin

        Text {
            Layout.fillWidth: true
            text: "Before creating a commit you need to set your user "
                  + "information that is used in them:"
            color: Colors.darkText
            font.pixelSize: Sizes.fontSize
            wrapMode: Text.Wrap
        }
        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Sizes.margin

            Text {
                text: "Name:"
                color: Colors.darkText
                font.pixelSize: Sizes.fontSize
            }
            TextField {
                id: nameInput
                objectName: "userDataName"
                Layout.fillWidth: true
                placeholderText: "Jon Doe"
                font.pixelSize: Sizes.fontSize
                onAccepted: popup.accept()
                KeyNavigation.tab: emailInput
            }
            Text {
                text: "Email:"
                color: Colors.darkText
                font.pixelSize: Sizes.fontSize
            }
            TextField {
                id: emailInput
                objectName: "userDataEmail"
                Layout.fillWidth: true
                placeholderText: "jon.doe@example.com"
                font.pixelSize: Sizes.fontSize
                onAccepted: popup.accept()
                KeyNavigation.tab: okButton
            }
        }
        Text {
            Layout.fillWidth: true
            text: "Keep them for:"
            color: Colors.darkText
            font.pixelSize: Sizes.fontSize
        }
        RadioButton {
            id: allRepositories
            objectName: "userDataAllRepositories"
            Layout.fillWidth: true
            checked: true
            text: "All my repositories (in my global git configuration, ~/.gitconfig)"
            font.pixelSize: Sizes.fontSize
        }
        RadioButton {
            objectName: "userDataThisRepository"
            Layout.fillWidth: true
            text: "This repository only (in its own configuration, .git/config)"
            font.pixelSize: Sizes.fontSize
        }
        Text {
            Layout.fillWidth: true
            text: "They become part of every commit you make and travel with the commits you push."
            color: Colors.greyedText
            font.pixelSize: Sizes.smallFontSize
            wrapMode: Text.Wrap
        }
        Text {
            id: warning
            objectName: "userDataWarning"
            Layout.fillWidth: true
            color: Colors.redBackground
            font.pixelSize: Sizes.fontSize
            wrapMode: Text.Wrap
            visible: text !== ""
        }
        Item { Layout.fillHeight: true }
        FlatButton {
            id: okButton
            objectName: "userDataOk"
            Layout.alignment: Qt.AlignRight
            text: "Ok"
            onClicked: popup.accept()
        }
    }
}
