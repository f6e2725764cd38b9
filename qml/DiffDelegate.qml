import QtQuick 2.15
import QtQuick.Controls 2.15
import tessaly 1.0
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// One changed file: its check box, name and size of change, and its diff when open. The diff
// is a list of its own that only ever covers the part of the file's lines that lies inside the
// file list's view, so a diff of any length creates items only for the lines on screen.
Item {
    id: fileItem

    readonly property ListView view: ListView.view
    // The DiffDisplay that shows this file.
    readonly property Item diffDisplay: ListView.view.owner
    readonly property int row: index
    readonly property bool isOpen: model.open === true
    readonly property bool isNew: model.isNew === true
    readonly property bool conflict: model.conflict === true
    readonly property string path: model.path
    // The file's lines while it is open (owned here: dropped with the delegate).
    property var lines: null
    readonly property int lineCount: lines ? lines.count : 0
    readonly property real lineHeight: diffDisplay.lineHeight
    // The selected lines run from the anchor to the cursor; -1: none.
    property int anchorLine: -1
    property int cursorLine: -1
    readonly property bool hasSelection: anchorLine >= 0 && cursorLine >= 0 && lineCount > 0
    readonly property int firstSelected: Math.min(anchorLine, cursorLine)
    readonly property int lastSelected: Math.max(anchorLine, cursorLine)
    // The first and last selected lines' texts and the number of lines when they were chosen:
    // a reading of the file that leaves them as they were (a reload after git touched the
    // index) keeps the selection the user is making.
    property string selectedEnds: ""
    property int selectedOfCount: -1
    // The keyboard works in the lines of this diff rather than in the list of files.
    property bool inLines: false
    readonly property bool canApplyLines: lines !== null && lines.isPatch && !isNew
                                          && !model.conflict && diffDisplay.lineActionsEnabled
    readonly property bool keyboardHere: diffDisplay.cursor === row && view.activeFocus
    // The open file's lines are on screen (they are made a frame or two after opening).
    readonly property bool linesReady: isOpen && openLoader.status === Loader.Ready

    function updateLines() {
        if (isOpen && lines === null) {
            lines = theState.diffLines(diffDisplay.diffModel, row)
        } else if (!isOpen) {
            lines = null
            inLines = false
            anchorLine = -1
            cursorLine = -1
        }
    }
    function clearSelection() {
        anchorLine = -1
        cursorLine = -1
    }
    function selectionEnds() {
        return lines && hasSelection ? lines.text(firstSelected, firstSelected) + "\n"
                                       + lines.text(lastSelected, lastSelected) : ""
    }
    function rememberSelection() {
        selectedOfCount = lineCount
        selectedEnds = selectionEnds()
    }
    function linesReread() {
        if (!hasSelection || lineCount !== selectedOfCount || selectionEnds() !== selectedEnds)
            clearSelection()
    }
    function firstChange() {
        for (var i = 0; i < lineCount; ++i) {
            if (lines.isChange(i))
                return i
        }
        return 0
    }
    function enterLines() {
        diffDisplay.setOpen(row, true)
        if (lineCount === 0)
            return
        inLines = true
        if (cursorLine < 0 || cursorLine >= lineCount) {
            cursorLine = firstChange()
            anchorLine = cursorLine
        }
        showLine(cursorLine)
    }
    function leaveLines() {
        inLines = false
        diffDisplay.ensureVisible(fileItem.y, fileItem.y + fileRow.height)
    }
    function showLine(line) {
        var top = fileItem.y + linesArea.y + line * lineHeight
        diffDisplay.ensureVisible(top, top + lineHeight)
    }
    function moveLine(line, extend) {
        cursorLine = Math.max(0, Math.min(lineCount - 1, line))
        if (!extend || anchorLine < 0)
            anchorLine = cursorLine
        showLine(cursorLine)
    }
    function applySelection(revert) {
        if (hasSelection)
            diffDisplay.applyLines(row, lines, firstSelected, lastSelected, revert)
    }
    // Opens the file in the user's tool at the line `line` of this diff shows.
    function openInTool(tool, line) {
        if (lines && lines.isPatch && line >= 0)
            theState.invokeToolPosition(tool, diffDisplay.diffModel, row, lines.characterOffset(line))
        else
            theState.invokeTool(tool, path)
    }
    function copySelection() {
        if (hasSelection)
            diffDisplay.copyText(lines.text(firstSelected, lastSelected))
    }
    function handleLineKey(event) {
        var page = Math.max(1, Math.floor(view.height / lineHeight) - 1)
        var extend = (event.modifiers & Qt.ShiftModifier) !== 0
        switch (event.key) {
        case Qt.Key_Up:
            moveLine(cursorLine - 1, extend)
            break
        case Qt.Key_Down:
            moveLine(cursorLine + 1, extend)
            break
        case Qt.Key_PageUp:
            moveLine(cursorLine - page, extend)
            break
        case Qt.Key_PageDown:
            moveLine(cursorLine + page, extend)
            break
        case Qt.Key_Home:
            moveLine(0, extend)
            break
        case Qt.Key_End:
            moveLine(lineCount - 1, extend)
            break
        case Qt.Key_Space:
        case Qt.Key_S:
            if (canApplyLines && hasSelection)
                diffDisplay.primaryLineAction(row, lines, firstSelected, lastSelected)
            break
        case Qt.Key_C:
            if (event.modifiers & Qt.ControlModifier)
                copySelection()
            else
                return
            break
        case Qt.Key_Escape:
        case Qt.Key_Left:
            leaveLines()
            break
        default:
            return
        }
        event.accepted = true
    }

    width: view ? view.width : 0
    height: fileRow.height + (isOpen ? linesArea.height : 0)

    onIsOpenChanged: updateLines()
    onFirstSelectedChanged: rememberSelection()
    onLastSelectedChanged: rememberSelection()
    Component.onCompleted: updateLines()

    Rectangle {
        id: fileRow
        objectName: "fileRow_" + fileItem.path
        width: parent.width
        height: Sizes.rowHeight
        color: fileItem.keyboardHere && !fileItem.inLines ? Qt.lighter(Colors.diffBackground, 1.5)
             : rowArea.containsMouse ? Qt.lighter(Colors.diffBackground, 1.2) : Colors.diffBackground

        MouseArea {
            id: rowArea
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onClicked: {
                diffDisplay.cursor = fileItem.row
                fileItem.view.forceActiveFocus()
                if (mouse.button === Qt.RightButton)
                    diffDisplay.fileMenu.show(rowArea, mouse.x, mouse.y, fileItem.row, fileItem.path,
                                              fileItem.isOpen, fileItem.conflict)
                else
                    diffDisplay.setOpen(fileItem.row, !fileItem.isOpen)
            }
        }
        IconLabel {
            id: checkerIcon
            objectName: "checker_" + fileItem.path
            x: Sizes.smallMargin
            width: Sizes.rowHeight
            height: parent.height
            text: diffDisplay.checkerIcon(model.checked)
            color: diffDisplay.checker === "+" ? Colors.greenBackgroundLight
                 : diffDisplay.checker === "-" ? Colors.redBackgroundLight : Colors.brightText
            opacity: theState.hasActiveAction ? 0.6 : 1

            MouseArea {
                anchors.fill: parent
                onClicked: {
                    diffDisplay.cursor = fileItem.row
                    diffDisplay.clickChecker(fileItem.row)
                }
            }
        }
        IconLabel {
            id: kindIcon
            anchors.left: checkerIcon.right
            width: Sizes.rowHeight * 0.8
            height: parent.height
            text: model.conflict ? FontAwesome.Icon.exclamationTriangle
                : model.type === DiffModel.SubmoduleItem ? FontAwesome.Icon.folder
                : FontAwesome.Icon.fileTextO
            color: model.conflict ? Colors.statusYellow : Colors.brightTextOpaque
            font.pixelSize: Sizes.fontSize
        }
        Text {
            anchors.left: kindIcon.right
            anchors.leftMargin: Sizes.smallMargin
            anchors.right: bars.left
            anchors.rightMargin: Sizes.margin
            anchors.verticalCenter: parent.verticalCenter
            text: fileItem.path + (fileItem.isNew ? "  (new)" : "")
            color: Colors.brightText
            font.pixelSize: Sizes.fontSize
            elide: Text.ElideMiddle
        }
        Row {
            id: bars

            readonly property int available: Math.max(4, Math.floor(Math.min(160 * Sizes.dpr, fileRow.width * 0.25)
                                                                    / diffDisplay.charWidth))
            readonly property int maximum: Math.max(1, diffDisplay.diffModel ? diffDisplay.diffModel.maxChanges : 1)
            readonly property int plus: model.insertions > 0 ? Math.max(1, Math.round(model.insertions * available / maximum)) : 0
            readonly property int minus: model.deletions > 0 ? Math.max(1, Math.round(model.deletions * available / maximum)) : 0

            anchors.right: parent.right
            anchors.rightMargin: Sizes.margin
            anchors.verticalCenter: parent.verticalCenter
            width: available * diffDisplay.charWidth

            Text {
                text: "+".repeat(bars.plus)
                color: Colors.diffLine[2]
                font.family: diffDisplay.fixedFamily
                font.pixelSize: Sizes.diffFontSize
            }
            Text {
                text: "-".repeat(bars.minus)
                color: Colors.diffLine[3]
                font.family: diffDisplay.fixedFamily
                font.pixelSize: Sizes.diffFontSize
            }
        }
    }

    // The open file: its lines and buttons, made only while it is open, so that the closed
    // rows of a long list stay cheap.
    Item {
        id: linesArea

        readonly property real linesHeight: fileItem.lineCount * fileItem.lineHeight

        objectName: "lines_" + fileItem.path
        y: fileRow.height
        width: parent.width
        height: fileItem.isOpen ? linesHeight + Sizes.rowHeight + 3 * Sizes.smallMargin : 0
        visible: fileItem.isOpen

        Loader {
            id: openLoader
            anchors.fill: parent
            active: fileItem.isOpen
            asynchronous: true
            sourceComponent: openFile
        }
    }

    Component {
        id: openFile

        Item {
            Rectangle {
                anchors.fill: parent
                color: Qt.darker(Colors.diffBackground, 1.15)
            }

            ListView {
                id: lineView

                // Where the file list's view begins, measured from the top of these lines.
                readonly property real wantedTop: fileItem.view === null ? 0
                    : Math.max(0, Math.min(fileItem.view.contentY - (fileItem.y + linesArea.y),
                                           linesArea.linesHeight - height))

                function followView() {
                    var wanted = wantedTop + originY
                    if (Math.abs(contentY - wanted) > 0.5)
                        contentY = wanted
                }

                y: wantedTop
                width: parent.width
                height: fileItem.view === null ? 0 : Math.max(0, Math.min(linesArea.linesHeight, fileItem.view.height))
                interactive: false
                clip: true
                model: fileItem.lines
                contentWidth: Math.max(width, (fileItem.lines ? fileItem.lines.longestLine : 0) * diffDisplay.charWidth
                                              + 4 * Sizes.margin)
                flickableDirection: Flickable.HorizontalAndVerticalFlick
                boundsBehavior: Flickable.StopAtBounds

                onWantedTopChanged: followView()
                onContentYChanged: followView()
                onCountChanged: followView()

                ScrollBar.horizontal: ScrollBar {
                    policy: ScrollBar.AsNeeded
                }

                delegate: Rectangle {
                    readonly property bool selected: fileItem.hasSelection && index >= fileItem.firstSelected
                                                     && index <= fileItem.lastSelected

                    width: lineView.contentWidth
                    height: fileItem.lineHeight
                    color: selected ? Colors.selection : "transparent"
                    border.width: index === fileItem.cursorLine && fileItem.inLines ? 1 : 0
                    border.color: Colors.lineCursor

                    Text {
                        x: Sizes.margin
                        anchors.verticalCenter: parent.verticalCenter
                        text: model.text
                        textFormat: Text.PlainText
                        color: Colors.diffLine[model.kind]
                        font.family: diffDisplay.fixedFamily
                        font.pixelSize: Sizes.diffFontSize
                    }
                }

                // A new reading of the file (after staging some of its lines) has other lines.
                Connections {
                    target: fileItem.lines
                    function onCountChanged() {
                        fileItem.linesReread()
                        lineView.followView()
                    }
                }
            }

            MouseArea {
                id: linesMouse

                function lineAt(y) {
                    return Math.max(0, Math.min(fileItem.lineCount - 1,
                                                Math.floor((y + lineView.wantedTop) / fileItem.lineHeight)))
                }

                x: lineView.x
                y: lineView.y
                width: lineView.width
                height: lineView.height
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                cursorShape: Qt.IBeamCursor

                onPressed: {
                    diffDisplay.cursor = fileItem.row
                    fileItem.view.forceActiveFocus()
                    fileItem.inLines = true
                    var line = lineAt(mouse.y)
                    if (mouse.button === Qt.RightButton) {
                        if (!fileItem.hasSelection || line < fileItem.firstSelected || line > fileItem.lastSelected) {
                            fileItem.anchorLine = line
                            fileItem.cursorLine = line
                        }
                        diffDisplay.lineMenu.show(linesMouse, mouse.x, mouse.y, fileItem, line)
                        return
                    }
                    if ((mouse.modifiers & Qt.ShiftModifier) && fileItem.anchorLine >= 0) {
                        fileItem.cursorLine = line
                    } else {
                        fileItem.anchorLine = line
                        fileItem.cursorLine = line
                    }
                }
                onPositionChanged: {
                    if (pressedButtons & Qt.LeftButton)
                        fileItem.cursorLine = lineAt(mouse.y)
                }
            }

            Row {
                anchors.bottom: parent.bottom
                anchors.bottomMargin: Sizes.smallMargin
                x: Sizes.margin
                spacing: Sizes.smallMargin

                FlatButton {
                    objectName: "closeFile"
                    text: "Close"
                    font.pixelSize: Sizes.smallFontSize
                    topPadding: 2 * Sizes.dpr
                    bottomPadding: 2 * Sizes.dpr
                    onClicked: diffDisplay.setOpen(fileItem.row, false)
                }
                FlatButton {
                    objectName: "copyFileName"
                    text: "Copy Filename"
                    font.pixelSize: Sizes.smallFontSize
                    topPadding: 2 * Sizes.dpr
                    bottomPadding: 2 * Sizes.dpr
                    onClicked: diffDisplay.copyText(fileItem.path)
                }
                // The user's tools: those for conflicts on a file in conflict, those for any
                // file always.
                Repeater {
                    model: fileItem.conflict ? theState.conflictToolsModel : null

                    FlatButton {
                        objectName: "conflictTool_" + model.toolName
                        text: model.toolName
                        font.pixelSize: Sizes.smallFontSize
                        topPadding: 2 * Sizes.dpr
                        bottomPadding: 2 * Sizes.dpr
                        onClicked: theState.invokeTool(model.toolName, fileItem.path)
                    }
                }
                Repeater {
                    model: theState.fileToolsModel

                    FlatButton {
                        objectName: "fileTool_" + model.toolName
                        text: model.toolName
                        font.pixelSize: Sizes.smallFontSize
                        topPadding: 2 * Sizes.dpr
                        bottomPadding: 2 * Sizes.dpr
                        onClicked: theState.invokeTool(model.toolName, fileItem.path)
                    }
                }
                FlatButton {
                    objectName: "discardFile"
                    visible: diffDisplay.canDiscard
                    text: "Discard Changes"
                    enabled: !theState.hasActiveAction
                    baseColor: Colors.redBackgroundLight
                    font.pixelSize: Sizes.smallFontSize
                    topPadding: 2 * Sizes.dpr
                    bottomPadding: 2 * Sizes.dpr
                    onClicked: diffDisplay.discard(fileItem.path)
                }
            }
        }
    }
}
