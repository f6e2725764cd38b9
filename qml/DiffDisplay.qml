import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQml 2.15
import tessaly 1.0
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The changed files of one diff model, each with its check box and, when opened, its diff.
// Lines selected in a diff can be staged, unstaged or reverted; the mouse and the keyboard do
// the same things (see handleKey()).
Rectangle {
    id: display

    property var diffModel: null
    property string title: ""
    // The check-box icon of a file: "box" shows its check state, "+" and "-" stage and unstage.
    property string checker: "box"
    property string selectAllText: "Select all"
    property bool canDiscard: true
    // Discarding restores the files from the index (the work-tree list beside the staged one):
    // what is staged stays.
    property bool discardFromIndex: false
    // The menu item that applies the selected lines of a diff; none when empty.
    property string applyText: "Apply Range / Line to Working Copy"
    property bool applyCached: false
    // The menu item that applies them in reverse; none when empty.
    property string revertText: "Revert Range / Line in Working Copy"
    property bool revertCached: false
    property color borderColor: Colors.greyBorder

    // The file the keyboard is on.
    property int cursor: 0
    readonly property real lineHeight: Math.ceil(fixedMetrics.height * 1.15)
    readonly property real charWidth: fixedMetrics.advanceWidth
    readonly property string fixedFamily: theState.fixedFont()
    readonly property alias list: list
    // The height that shows every row; open diffs count in full.
    readonly property real naturalHeight: header.height + list.contentHeight + 4 * border.width
    readonly property bool lineActionsEnabled: !theState.hasActiveAction
    readonly property alias fileMenu: fileMenu
    readonly property alias lineMenu: lineMenu

    signal checkerClicked(int row)
    signal selectAllClicked()
    signal discardAllClicked()

    function checkerIcon(checked) {
        if (checker === "+")
            return FontAwesome.Icon.plusSquare
        if (checker === "-")
            return FontAwesome.Icon.minusSquare
        return checked === FileDiffInterface.CHECKED ? FontAwesome.Icon.checkSquareO
             : checked === FileDiffInterface.PARTLY ? FontAwesome.Icon.minusSquareO
             : FontAwesome.Icon.squareO
    }
    function clickChecker(row) {
        if (theState.hasActiveAction || row < 0 || row >= list.count)
            return
        display.checkerClicked(row)
    }
    function setOpen(row, open) {
        if (row >= 0 && row < list.count)
            diffModel.setRoleData(row, DiffModel.DiffModelRoleOpen, open)
    }
    function isOpen(row) {
        return row >= 0 && row < list.count && diffModel.roleData(row, DiffModel.DiffModelRoleOpen)
    }
    // Stages (or unstages, or reverts) the lines first..last of the file in `row`.
    function applyLines(row, lines, first, last, revert) {
        if (!lineActionsEnabled || !lines || !lines.isPatch)
            return
        var start = lines.characterOffset(Math.min(first, last))
        var end = lines.characterOffset(Math.max(first, last))
        var cached = revert ? revertCached : applyCached
        if (revert && !cached) {
            theState.questionBox("Do you want to DELETE the changes in the selection?", function(yes) {
                if (yes)
                    theState.applyRange(display.diffModel, row, start, end, true, false)
            })
            return
        }
        theState.applyRange(diffModel, row, start, end, revert, cached)
    }
    // What Space does in a diff: stage the lines here, unstage them in a list of staged files.
    function primaryLineAction(row, lines, first, last) {
        if (applyText !== "")
            applyLines(row, lines, first, last, false)
        else if (revertText !== "" && revertCached)
            applyLines(row, lines, first, last, true)
    }
    function discard(path) {
        theState.discardChangesSafe(path, discardFromIndex)
    }
    function copyText(text) {
        clipboard.text = text
    }
    // Scrolls as little as needed to show the content from `top` to `bottom`.
    function ensureVisible(top, bottom) {
        if (top < list.contentY)
            list.contentY = top
        else if (bottom > list.contentY + list.height)
            list.contentY = Math.min(top, bottom - list.height)
    }
    function moveCursor(row) {
        cursor = Math.max(0, Math.min(list.count - 1, row))
        var item = list.itemAtIndex(cursor)
        if (item) {
            ensureVisible(item.y, item.y + Sizes.rowHeight)
        } else {
            list.positionViewAtIndex(cursor, ListView.Beginning)
        }
    }
    function handleKey(event) {
        var item = list.itemAtIndex(cursor)
        if (item && item.inLines) {
            item.handleLineKey(event)
            return
        }
        switch (event.key) {
        case Qt.Key_Up:
            moveCursor(cursor - 1)
            break
        case Qt.Key_Down:
            moveCursor(cursor + 1)
            break
        case Qt.Key_Home:
            moveCursor(0)
            break
        case Qt.Key_End:
            moveCursor(list.count - 1)
            break
        case Qt.Key_Space:
            clickChecker(cursor)
            break
        case Qt.Key_Return:
        case Qt.Key_Enter:
        case Qt.Key_Right:
            if (item)
                item.enterLines()
            break
        case Qt.Key_Left:
            setOpen(cursor, false)
            break
        default:
            return
        }
        event.accepted = true
    }

    color: Colors.diffBackground
    border.color: borderColor
    border.width: 2 * Sizes.dpr
    visible: diffModel !== null && diffModel.hasDiff

    TextMetrics {
        id: fixedMetrics
        font.family: display.fixedFamily
        font.pixelSize: Sizes.diffFontSize
        text: "M"
    }
    Clipboard {
        id: clipboard
    }

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: display.border.width
        height: Sizes.rowHeight + Sizes.smallMargin
        color: Qt.darker(Colors.diffBackground, 1.2)

        Text {
            anchors.left: parent.left
            anchors.leftMargin: Sizes.margin
            anchors.verticalCenter: parent.verticalCenter
            text: display.title + (display.diffModel !== null && !display.diffModel.completed
                                   ? "  (reading ...)"
                                   : "  (" + list.count + (list.count === 1 ? " file)" : " files)"))
            color: Colors.brightText
            font.pixelSize: Sizes.fontSize
            font.bold: true
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: Sizes.smallMargin
            anchors.verticalCenter: parent.verticalCenter
            spacing: Sizes.smallMargin

            FlatButton {
                objectName: display.objectName + "SelectAll"
                text: display.selectAllText
                enabled: !theState.hasActiveAction
                topPadding: 2 * Sizes.dpr
                bottomPadding: 2 * Sizes.dpr
                font.pixelSize: Sizes.smallFontSize
                onClicked: display.selectAllClicked()
            }
            FlatButton {
                objectName: display.objectName + "DiscardAll"
                visible: display.canDiscard
                text: "Discard all"
                enabled: !theState.hasActiveAction
                baseColor: Colors.redBackgroundLight
                topPadding: 2 * Sizes.dpr
                bottomPadding: 2 * Sizes.dpr
                font.pixelSize: Sizes.smallFontSize
                onClicked: display.discardAllClicked()
            }
        }
    }

    ListView {
        id: list

        // For the delegates, which reach their display through their view.
        readonly property Item owner: display

        objectName: display.objectName + "List"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: display.border.width
        clip: true
        // The list takes the model once it has been read: thousands of files arriving in small
        // batches would each make the view lay itself out again.
        model: display.diffModel !== null && display.diffModel.completed ? display.diffModel : null
        boundsBehavior: Flickable.StopAtBounds
        activeFocusOnTab: true
        keyNavigationEnabled: false
        reuseItems: false

        Keys.onPressed: display.handleKey(event)
        onCountChanged: {
            if (display.cursor >= count)
                display.cursor = Math.max(0, count - 1)
        }

        ScrollBar.vertical: ScrollBar {
            policy: ScrollBar.AsNeeded
        }

        delegate: DiffDelegate {}
    }

    Menu {
        id: fileMenu

        property int row: -1
        property string path: ""
        property bool open: false
        property bool conflict: false
        // The entries before the tools.
        readonly property int toolsAt: 2

        function show(parentItem, x, y, row, path, open, conflict) {
            fileMenu.row = row
            fileMenu.path = path
            fileMenu.open = open
            fileMenu.conflict = conflict
            fileMenu.popup(parentItem, x, y)
        }

        width: 220 * Sizes.dpr

        MenuItem {
            text: fileMenu.open ? "Close" : "Open"
            onTriggered: display.setOpen(fileMenu.row, !fileMenu.open)
        }
        MenuItem {
            text: "Copy"
            onTriggered: display.copyText(fileMenu.path)
        }
        // The user's tools (git config "guitool.<name>"): those for conflicts on a file in
        // conflict, then those for any file.
        Instantiator {
            id: conflictToolEntries
            model: fileMenu.conflict ? theState.conflictToolsModel : null
            delegate: MenuItem {
                objectName: "fileMenuConflictTool_" + model.toolName
                text: model.toolName
                onTriggered: theState.invokeTool(model.toolName, fileMenu.path)
            }
            onObjectAdded: fileMenu.insertItem(fileMenu.toolsAt + index, object)
            onObjectRemoved: fileMenu.removeItem(object)
        }
        Instantiator {
            model: theState.fileToolsModel
            delegate: MenuItem {
                objectName: "fileMenuTool_" + model.toolName
                text: model.toolName
                onTriggered: theState.invokeTool(model.toolName, fileMenu.path)
            }
            onObjectAdded: fileMenu.insertItem(fileMenu.toolsAt + conflictToolEntries.count + index, object)
            onObjectRemoved: fileMenu.removeItem(object)
        }
        MenuItem {
            text: "Discard Changes"
            visible: display.canDiscard
            height: display.canDiscard ? implicitHeight : 0
            enabled: !theState.hasActiveAction
            onTriggered: display.discard(fileMenu.path)
        }
    }

    // The menu of the lines selected in an open file.
    Menu {
        id: lineMenu

        property Item file: null
        // The line the menu was opened on: the user's tools open the file there.
        property int line: -1

        function show(parentItem, x, y, file, line) {
            lineMenu.file = file
            lineMenu.line = line
            lineMenu.popup(parentItem, x, y)
        }

        width: 320 * Sizes.dpr

        MenuItem {
            objectName: "linesCopy"
            text: "Copy"
            enabled: lineMenu.file !== null && lineMenu.file.hasSelection
            onTriggered: lineMenu.file.copySelection()
        }
        MenuItem {
            objectName: "linesApply"
            text: display.applyText
            visible: display.applyText !== ""
            height: display.applyText !== "" ? implicitHeight : 0
            enabled: lineMenu.file !== null && lineMenu.file.hasSelection && lineMenu.file.canApplyLines
            onTriggered: lineMenu.file.applySelection(false)
        }
        MenuItem {
            objectName: "linesRevert"
            text: display.revertText
            visible: display.revertText !== ""
            height: display.revertText !== "" ? implicitHeight : 0
            enabled: lineMenu.file !== null && lineMenu.file.hasSelection && lineMenu.file.canApplyLines
            onTriggered: lineMenu.file.applySelection(true)
        }
        Instantiator {
            model: theState.fileToolsModel
            delegate: MenuItem {
                objectName: "linesTool_" + model.toolName
                text: model.toolName
                onTriggered: lineMenu.file.openInTool(model.toolName, lineMenu.line)
            }
            onObjectAdded: lineMenu.insertItem(lineMenu.count, object)
            onObjectRemoved: lineMenu.removeItem(object)
        }
    }
}
