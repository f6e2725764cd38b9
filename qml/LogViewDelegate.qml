import QtQuick 2.15
import QtQuick.Controls 2.15
import tessaly 1.0
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// One commit of a log: its title and message, the branches and tags on it, who made it and
// when, and its diff once the user expands it. The menus live in the LogDisplay, so that a long
// log does not make two menus per row.
Rectangle {
    id: commitItem

    readonly property ListView view: ListView.view
    // The LogDisplay that shows this commit.
    readonly property Item logDisplay: ListView.view ? ListView.view.owner : null
    readonly property var logModel: logDisplay ? logDisplay.logModel : null
    readonly property int row: index
    readonly property bool isOpen: model.open === true
    readonly property bool isBusy: model.busy === true
    readonly property string commitId: model.commitIdShort
    readonly property string authorDateISO: model.authorDateISO
    // The search marks its matches in bold: such a text comes as markup.
    readonly property bool marked: logDisplay !== null && logDisplay.searchText !== "" && (String(model.title).indexOf("<b>") >= 0
                                                                     || String(model.body).indexOf("<b>") >= 0)
    readonly property string plainTitle: marked ? logDisplay.unmark(model.title) : model.title
    readonly property var refList: model.refs ? model.refs.object : null
    // Holds the commit's diff while the row is open.
    property var diffHolder: null

    function toggleOpen() {
        logDisplay.toggleCommit(row)
    }
    function updateDiff() {
        diffHolder = isOpen && logModel ? logModel.startLazyReadDiff(row) : null
    }

    width: view ? view.width : 0
    height: content.height + 2 * Sizes.smallMargin
    color: logDisplay && logDisplay.currentRow === row && view.activeFocus ? Qt.lighter(Colors.brightBackground, 1.05)
                                                              : Colors.brightBackground
    opacity: model.shadow ? 0.6 : 1

    onIsOpenChanged: updateDiff()
    Component.onCompleted: updateDiff()

    Rectangle {
        anchors.bottom: parent.bottom
        width: parent.width
        height: 1
        color: Colors.greyBorder
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: {
            logDisplay.currentRow = commitItem.row
            if (mouse.button === Qt.RightButton)
                logDisplay.showCommitMenu(commitItem, commitItem, mouse.x, mouse.y)
            else
                commitItem.toggleOpen()
        }
    }

    Column {
        id: content
        x: Sizes.margin
        y: Sizes.smallMargin
        width: parent.width - 2 * Sizes.margin
        spacing: Sizes.smallMargin / 2

        Item {
            width: parent.width
            height: Math.max(titleText.height, chips.height)

            Text {
                id: titleText
                objectName: "commitTitle_" + commitItem.commitId
                anchors.left: parent.left
                anchors.right: chips.left
                anchors.rightMargin: Sizes.smallMargin
                text: model.title
                textFormat: commitItem.marked ? Text.StyledText : Text.PlainText
                color: Colors.darkText
                font.pixelSize: Sizes.fontSize
                font.bold: !commitItem.marked
                elide: Text.ElideRight
            }
            Row {
                id: chips
                anchors.right: parent.right
                spacing: Sizes.smallMargin / 2

                Repeater {
                    model: commitItem.refList

                    Rectangle {
                        id: chip

                        readonly property string refName: model.display.displayName
                        readonly property int refType: model.display.displayType

                        objectName: "refChip_" + refName
                        width: chipText.implicitWidth + 2 * Sizes.smallMargin
                        height: chipText.implicitHeight + 4 * Sizes.dpr
                        radius: (refType === Ref.Tag ? 8 : 3) * Sizes.dpr
                        color: refType === Ref.LocalBranch ? "#a8dbd6"
                             : refType === Ref.RemoteBranch ? "#cdbba4" : "#dbdba8"
                        border.color: Qt.darker(color, 1.3)
                        border.width: 1

                        Text {
                            id: chipText
                            anchors.centerIn: parent
                            text: chip.refName
                            color: Colors.darkText
                            font.pixelSize: Sizes.smallFontSize
                            font.bold: chip.refType === Ref.LocalBranch && chip.refName === theState.branchName
                                       && theState.haveBranch
                        }
                        MouseArea {
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            onClicked: {
                                logDisplay.currentRow = commitItem.row
                                logDisplay.showRefMenu(chip, mouse.x, mouse.y, chip.refName, chip.refType)
                            }
                        }
                    }
                }
                Rectangle {
                    objectName: "refChipMore"
                    visible: commitItem.refList !== null && commitItem.refList.canExpand
                    width: moreText.implicitWidth + 2 * Sizes.smallMargin
                    height: moreText.implicitHeight + 4 * Sizes.dpr
                    radius: 3 * Sizes.dpr
                    color: Colors.brightBackground
                    border.color: Colors.greyBorder
                    border.width: 1

                    Text {
                        id: moreText
                        anchors.centerIn: parent
                        text: "..."
                        color: Colors.darkText
                        font.pixelSize: Sizes.smallFontSize
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: commitItem.refList.expanded = true
                    }
                }
            }
        }

        Text {
            width: parent.width
            visible: text !== ""
            text: model.body
            textFormat: commitItem.marked ? Text.StyledText : Text.PlainText
            color: Colors.darkText
            font.pixelSize: Sizes.smallFontSize
            wrapMode: Text.Wrap
            maximumLineCount: commitItem.isOpen ? 1000 : 3
            elide: Text.ElideRight
        }

        Row {
            width: parent.width
            spacing: Sizes.margin

            Text {
                id: idText
                objectName: "commitId_" + commitItem.commitId
                text: commitItem.commitId
                color: idArea.containsMouse ? Colors.selection : Colors.darkText
                font.family: theState.fixedFont()
                font.pixelSize: Sizes.smallFontSize
                font.underline: idArea.containsMouse

                MouseArea {
                    id: idArea
                    anchors.fill: parent
                    hoverEnabled: true
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: {
                        logDisplay.currentRow = commitItem.row
                        logDisplay.showCommitMenu(commitItem, idText, mouse.x, mouse.y)
                    }
                }
            }
            Text {
                text: model.authorDate
                color: Colors.greyedText
                font.pixelSize: Sizes.smallFontSize
            }
            Text {
                width: Math.max(0, parent.width - x)
                text: "by " + model.author
                color: Colors.greyedText
                font.pixelSize: Sizes.smallFontSize
                elide: Text.ElideRight
            }
        }

        Text {
            visible: text !== ""
            text: model.merge
            color: Colors.greyedText
            font.pixelSize: Sizes.smallFontSize
        }

        Row {
            visible: commitItem.isBusy
            spacing: Sizes.smallMargin

            IconLabel {
                text: FontAwesome.Icon.spinner
                color: Colors.darkText
                font.pixelSize: Sizes.fontSize
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: 1000
                    loops: Animation.Infinite
                    running: commitItem.isBusy
                }
            }
            Text {
                text: "Reading the diff ..."
                color: Colors.darkText
                font.pixelSize: Sizes.smallFontSize
            }
        }

        Text {
            objectName: "commitNoChanges_" + commitItem.commitId
            visible: commitItem.isOpen && !commitItem.isBusy && commitItem.diffHolder !== null
                     && commitItem.diffHolder.valid && commitItem.diffHolder.object.completed
                     && !commitItem.diffHolder.object.hasDiff
            text: "No changes in this commit."
            color: Colors.greyedText
            font.pixelSize: Sizes.smallFontSize
        }

        // The diff, made only while the commit is open.
        Loader {
            id: diffLoader
            width: parent.width
            active: commitItem.isOpen && commitItem.diffHolder !== null && commitItem.diffHolder.valid
            sourceComponent: DiffDisplay {
                objectName: "commitDiff_" + commitItem.commitId
                width: diffLoader.width
                height: visible ? Math.min(naturalHeight, Math.max(8 * Sizes.rowHeight, commitItem.view.height * 0.7)) : 0
                diffModel: commitItem.diffHolder.object
                title: "Diff of " + commitItem.commitId
                selectAllText: "Close"
                canDiscard: false
                applyText: ""
                revertText: ""
                onSelectAllClicked: commitItem.toggleOpen()
            }
        }
    }
}
