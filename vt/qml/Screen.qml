import QtQuick 2.5
import Vt 1.0 as Vt

// The terminal view: sizes the screen in cells of the font, creates an item for every text
// segment and for the cursor, and turns keys, mouse and shortcuts into terminal operations.
Vt.TerminalScreen {
    id: terminal

    property font font: Qt.font({ family: "DejaVu Sans Mono", pixelSize: 14 })
    // Cells are measured the way the text items lay themselves out, from the letter "B".
    readonly property real charWidth: metrics.paintedWidth
    readonly property real lineHeight: metrics.paintedHeight
    readonly property alias flickable: flickable

    focus: true

    // Shift+Escape: the user wants the keyboard back for the window around the terminal. It is
    // the one key the shell never sees.
    signal leaveRequested()

    function isLeaveKey(event) {
        return event.key === Qt.Key_Escape && event.modifiers === Qt.ShiftModifier
    }
    // The keys of the terminal's own shortcuts (copy and paste), which act here rather than in
    // the shell.
    function isOwnShortcut(event) {
        var copyPaste = Qt.platform.os === "osx" ? Qt.ControlModifier
                                                 : Qt.ControlModifier | Qt.ShiftModifier
        if (event.modifiers === copyPaste && (event.key === Qt.Key_C || event.key === Qt.Key_V))
            return true
        return event.key === Qt.Key_Insert && event.modifiers === Qt.ShiftModifier
    }

    Vt.MonoText {
        id: metrics
        visible: false
        text: "B"
        font: terminal.font
    }

    function updateSize() {
        if (charWidth <= 0 || lineHeight <= 0)
            return
        screen.width = Math.max(1, Math.floor(width / charWidth))
        screen.height = Math.max(1, Math.floor(height / lineHeight))
    }
    onWidthChanged: updateSize()
    onHeightChanged: updateSize()
    onCharWidthChanged: updateSize()
    onLineHeightChanged: updateSize()
    Component.onCompleted: updateSize()

    function cellAt(x, y) {
        return { "column": Math.max(0, Math.min(screen.width - 1, Math.floor(x / charWidth))),
                 "line": Math.max(0, Math.floor((y + flickable.contentY) / lineHeight)) }
    }

    Rectangle {
        anchors.fill: parent
        color: terminal.screen.defaultBackgroundColor
    }

    Flickable {
        id: flickable
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: terminal.screen.contentHeight * terminal.lineHeight
        interactive: false
        boundsBehavior: Flickable.StopAtBounds
        // The view follows the output (and the line being typed) until the user scrolls up, and
        // again once they scroll back to the end or type. Only the user changes it: sizes and
        // positions change in several steps while the console is resized, and would otherwise
        // pass for a scroll.
        property bool followOutput: true

        function showEnd() {
            if (followOutput)
                contentY = Math.max(0, contentHeight - height)
        }
        // Scrolls to `y` for the user.
        function scrollTo(y) {
            var top = Math.max(0, Math.min(contentHeight - height, y))
            followOutput = top + height >= contentHeight - terminal.lineHeight / 2
            contentY = top
            showEnd()
        }

        onContentYChanged: {
            // At the end the view follows the output, whatever pixels are left below the cells.
            terminal.screen.ensureVisiblePages(followOutput ? terminal.screen.contentHeight
                                                            : Math.floor(contentY / terminal.lineHeight))
        }
        onFollowOutputChanged: {
            if (followOutput)
                terminal.screen.ensureVisiblePages(terminal.screen.contentHeight)
        }
        onContentHeightChanged: showEnd()
        onHeightChanged: showEnd()

        Item {
            id: textContainer
            width: flickable.contentWidth
            height: flickable.contentHeight
        }

        Vt.Selection {
            selection: terminal.screen.selection
            charWidth: terminal.charWidth
            lineHeight: terminal.lineHeight
            columns: terminal.screen.width
        }

        Item {
            id: cursorContainer
            width: flickable.contentWidth
            height: flickable.contentHeight
        }
    }

    Component {
        id: textComponent
        Vt.Text {
            font: terminal.font
            charWidth: terminal.charWidth
            lineHeight: terminal.lineHeight
        }
    }

    Component {
        id: cursorComponent
        Vt.Cursor {
            charWidth: terminal.charWidth
            lineHeight: terminal.lineHeight
            firstScreenLine: terminal.screen.contentHeight - terminal.screen.height
        }
    }

    Connections {
        target: terminal.screen
        function onTextCreated(text) { textComponent.createObject(textContainer, { "segment": text }) }
        function onCursorCreated(cursor) { cursorComponent.createObject(cursorContainer, { "cursor": cursor }) }
        function onFlash() { flashAnimation.restart() }
    }

    Rectangle {
        id: flashOverlay
        anchors.fill: parent
        color: "grey"
        opacity: 0
        SequentialAnimation {
            id: flashAnimation
            NumberAnimation { target: flashOverlay; property: "opacity"; to: 0.4; duration: 75 }
            NumberAnimation { target: flashOverlay; property: "opacity"; to: 0; duration: 75 }
        }
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.MiddleButton
        cursorShape: Qt.IBeamCursor
        property var start

        onPressed: {
            terminal.forceActiveFocus()
            if (mouse.button === Qt.MiddleButton) {
                terminal.screen.selection.pasteFromSelection()
                return
            }
            start = terminal.cellAt(mouse.x, mouse.y)
            terminal.screen.selection.enable = false
        }
        onPositionChanged: {
            if (!start)
                return
            var end = terminal.cellAt(mouse.x, mouse.y)
            var selection = terminal.screen.selection
            selection.startX = start.column
            selection.startY = start.line
            selection.endX = end.column
            selection.endY = end.line
            selection.enable = true
        }
        onReleased: {
            if (start && terminal.screen.selection.enable)
                terminal.screen.selection.sendToSelection()
            start = undefined
        }
        onDoubleClicked: {
            var cell = terminal.cellAt(mouse.x, mouse.y)
            terminal.screen.doubleClicked(cell.column, cell.line)
        }
        onWheel: flickable.scrollTo(flickable.contentY - wheel.angleDelta.y / 120 * 3 * terminal.lineHeight)
    }

    // While the terminal has the keyboard every key is the shell's: the window's shortcuts
    // (letters of a view, Ctrl+W, the function keys) do not take them.
    Keys.onShortcutOverride: event.accepted = !isLeaveKey(event) && !isOwnShortcut(event)
    Keys.onPressed: {
        if (isLeaveKey(event)) {
            terminal.leaveRequested()
            event.accepted = true
            return
        }
        if (!terminal.inputEnabled)
            return
        terminal.screen.sendKey(event.text, event.key, event.modifiers)
        flickable.scrollTo(flickable.contentHeight)
        event.accepted = true
    }

    Shortcut {
        sequence: Qt.platform.os === "osx" ? StandardKey.Copy : "Ctrl+Shift+C"
        context: Qt.WindowShortcut
        enabled: terminal.activeFocus
        onActivated: terminal.screen.selection.sendToClipboard()
    }
    Shortcut {
        sequence: Qt.platform.os === "osx" ? StandardKey.Paste : "Ctrl+Shift+V"
        context: Qt.WindowShortcut
        enabled: terminal.activeFocus && terminal.inputEnabled
        onActivated: terminal.screen.selection.pasteFromClipboard()
    }
    Shortcut {
        sequence: "Shift+Insert"
        context: Qt.WindowShortcut
        enabled: terminal.activeFocus && terminal.inputEnabled
        onActivated: terminal.screen.selection.pasteFromSelection()
    }
}
