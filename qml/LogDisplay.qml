import QtQuick 2.15
import QtQuick.Controls 2.15
import tessaly 1.0
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The commits of a log model, newest first, read further as the list is scrolled down (a model
// with a manual limit offers "Show More" instead). A commit opens to show its diff; the menus
// of its commit id and of its branch and tag chips start what can be done with them.
Rectangle {
    id: display

    property var logModel: null
    property string emptyText: "No commits on this branch / revision range"
    // What the last search looked for; rows that match show it in bold.
    property string searchText: ""
    // The commit the keyboard is on.
    property int currentRow: 0
    readonly property alias list: list
    readonly property alias commitMenu: commitMenu
    readonly property alias refMenu: refMenu
    readonly property bool reading: logModel ? logModel.reading : false

    // Opens a commit, reading its diff first when it has not been read; closes an open one.
    function toggleCommit(row) {
        var item = list.itemAtIndex(row)
        if (!logModel || !item)
            return
        var model = logModel
        if (item.isOpen) {
            model.setRoleData(row, LogModel.RoleOpen, false)
        } else {
            var wasBusy = item.isBusy
            var holder = model.startLazyReadDiffAfter(row, function() {
                model.setRoleData(row, LogModel.RoleOpen, true)
            })
            // A diff that was there already (read for a search) calls nobody back.
            if (wasBusy || (holder.valid && holder.object.completed))
                model.setRoleData(row, LogModel.RoleOpen, true)
        }
        // A later search leaves it as the user wants it.
        model.setOpenExplicit(row)
    }
    // The plain text of a title or body that the search marked up.
    function unmark(text) {
        return String(text).replace(/<\/?b>/g, "").replace(/&lt;/g, "<").replace(/&gt;/g, ">")
                           .replace(/&quot;/g, "\"").replace(/&#39;/g, "'").replace(/&amp;/g, "&")
    }
    function showCommitMenu(commitItem, anchor, x, y) {
        commitMenu.row = commitItem.row
        commitMenu.commitId = commitItem.commitId
        commitMenu.commitTitle = commitItem.plainTitle
        commitMenu.dateISO = commitItem.authorDateISO
        commitMenu.commitOpen = commitItem.isOpen
        commitMenu.popup(anchor, x, y)
    }
    function showRefMenu(chip, x, y, name, type) {
        refMenu.name = name
        refMenu.type = type
        refMenu.popup(chip, x, y)
    }
    function copyText(text) {
        clipboard.text = text
    }
    // A fixup or squash commit takes this commit's title; a form the user has begun (the
    // controller holds what the form shows) is only replaced when they say so.
    function startFixup(type, title) {
        var start = function() {
            theState.commitTitle = type + "! " + title
            theState.onStartCommit()
        }
        if (theState.commitTitle.trim() === "" && theState.commitBody.trim() === "") {
            start()
            return
        }
        theState.questionBox("The commit title / body form is not " + "empty, are you sure you want to "
                             + "replace it with the " + type + " text?", function(yes) {
            if (yes)
                start()
        })
    }
    function positionAt(row) {
        if (row < 0 || row >= list.count)
            return
        currentRow = row
        list.positionViewAtIndex(row, ListView.Beginning)
    }
    function handleKey(event) {
        switch (event.key) {
        case Qt.Key_Up:
            positionKeyboard(currentRow - 1)
            break
        case Qt.Key_Down:
            positionKeyboard(currentRow + 1)
            break
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Space:
            toggleCommit(currentRow)
            break
        default:
            return
        }
        event.accepted = true
    }
    function positionKeyboard(row) {
        currentRow = Math.max(0, Math.min(list.count - 1, row))
        list.positionViewAtIndex(currentRow, ListView.Contain)
    }

    color: Colors.brightBackground
    border.color: Colors.greyBorder
    border.width: 1
    clip: true

    Clipboard {
        id: clipboard
    }

    ListView {
        id: list

        // For the delegates, which reach their display through their view.
        readonly property Item owner: display

        objectName: display.objectName + "List"
        anchors.fill: parent
        anchors.margins: display.border.width
        model: display.logModel
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        keyNavigationEnabled: false
        reuseItems: false
        clip: true

        Keys.onPressed: display.handleKey(event)

        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        delegate: LogViewDelegate {}

        footer: Item {
            width: list.width
            height: footerRow.visible ? footerRow.height + 2 * Sizes.smallMargin : 0

            Row {
                id: footerRow
                anchors.centerIn: parent
                spacing: Sizes.margin
                visible: showMore.visible || spinner.visible

                FlatButton {
                    id: showMore
                    objectName: display.objectName + "ShowMore"
                    text: "Show More"
                    visible: display.logModel ? display.logModel.manualFetchMore && !display.reading : false
                    onClicked: display.logModel.startManualFetchMore()
                }
                IconLabel {
                    id: spinner
                    objectName: display.objectName + "Reading"
                    visible: display.reading
                    text: FontAwesome.Icon.spinner
                    color: Colors.darkText
                    font.pixelSize: Sizes.bigFontSize
                    anchors.verticalCenter: parent.verticalCenter
                    RotationAnimator on rotation {
                        from: 0
                        to: 360
                        duration: 1000
                        loops: Animation.Infinite
                        running: spinner.visible
                    }
                }
            }
        }
    }

    Text {
        objectName: display.objectName + "Empty"
        anchors.centerIn: parent
        width: parent.width - 4 * Sizes.margin
        visible: list.count === 0 && !display.reading && display.emptyText !== ""
        text: display.emptyText
        color: Colors.greyedText
        font.pixelSize: Sizes.bigFontSize
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
    }

    // The menu of a commit id.
    Menu {
        id: commitMenu

        property int row: -1
        property string commitId: ""
        property string commitTitle: ""
        property string dateISO: ""
        property bool commitOpen: false

        objectName: display.objectName + "CommitMenu"
        width: 240 * Sizes.dpr

        MenuItem {
            objectName: "commitMenuExpand"
            text: commitMenu.commitOpen ? "Close" : "Expand"
            onTriggered: display.toggleCommit(commitMenu.row)
        }
        MenuItem {
            objectName: "commitMenuCopy"
            text: "Copy"
            onTriggered: display.copyText(commitMenu.commitId)
        }
        MenuItem {
            objectName: "commitMenuCopySummary"
            text: "Copy commit summary"
            onTriggered: display.copyText(commitMenu.commitId + " (\"" + commitMenu.commitTitle + "\", "
                                          + commitMenu.dateISO + ")")
        }
        MenuItem {
            objectName: "commitMenuFixup"
            text: "Start fixup commit"
            enabled: !theState.hasActiveAction
            onTriggered: display.startFixup("fixup", commitMenu.commitTitle)
        }
        MenuItem {
            objectName: "commitMenuSquash"
            text: "Start squash commit"
            enabled: !theState.hasActiveAction
            onTriggered: display.startFixup("squash", commitMenu.commitTitle)
        }
        MenuItem {
            objectName: "commitMenuCherryPick"
            text: "Cherry pick commit"
            enabled: !theState.hasActiveAction
            onTriggered: theState.onStartCherryPick(commitMenu.commitId)
        }
        MenuItem {
            objectName: "commitMenuCheckout"
            text: "Checkout"
            enabled: !theState.hasActiveAction
            onTriggered: theState.onStartSwitchBranchName(commitMenu.commitId)
        }
    }

    // The menu of a branch or tag chip.
    Menu {
        id: refMenu

        property string name: ""
        property int type: Ref.Unknown
        // Only branches can go, and never the one checked out.
        readonly property bool deletable: (type === Ref.LocalBranch || type === Ref.RemoteBranch)
                                          && !(type === Ref.LocalBranch && name === theState.branchName)

        objectName: display.objectName + "RefMenu"
        width: 200 * Sizes.dpr

        MenuItem {
            objectName: "refMenuCheckout"
            text: "Checkout"
            enabled: !theState.hasActiveAction
            onTriggered: theState.onStartSwitchBranchName(refMenu.name)
        }
        MenuItem {
            objectName: "refMenuDelete"
            text: "Delete"
            visible: refMenu.deletable
            height: refMenu.deletable ? implicitHeight : 0
            enabled: !theState.hasActiveAction
            // The controller asks before it deletes.
            onTriggered: theState.deleteBranch(refMenu.name, refMenu.type)
        }
        MenuItem {
            objectName: "refMenuCopy"
            text: "Copy"
            onTriggered: display.copyText(refMenu.name)
        }
    }
}
