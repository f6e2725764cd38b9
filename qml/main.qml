import QtQml 2.15
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Window 2.15
import Qt.labs.settings 1.0
import tessaly 1.0
import "Style"
import "fonts/awesome/fontawesome.js" as FontAwesome

// The main window: the repository chooser and the control column on the left, the head line
// and the action area on the right, the footer with the console below, and the window-wide
// message box, popups, help overlay and shortcuts.
ApplicationWindow {
    id: window

    // Every length is scaled by this ratio of the default font's width to a reference width.
    property real dpr: 1
    readonly property bool chooserOpen: theState.chooserState === "open"
    readonly property bool controlColumnShown: chooserOpen || theRepositoryModel.hasSelection
    // Set to have the push view open its balloon for a new remote.
    property bool addRemoteRequested: false

    function measureScale() {
        dpr = Qt.platform.os === "osx" ? 1 : Math.max(0.5, dprMetrics.width / 400)
        Sizes.dpr = dpr
    }
    // A handle on its first start sits at two thirds of its range; a stored position outside
    // the range is brought back into it.
    function placeHandles() {
        var leftMaximum = window.width / 2
        var leftMinimum = Math.min(200 * dpr, leftMaximum)
        if (verticalHandle.x <= 0)
            verticalHandle.x = leftMaximum * 2 / 3
        verticalHandle.x = Math.max(leftMinimum, Math.min(leftMaximum, verticalHandle.x))

        var footerMaximum = window.height * 0.9
        var footerMinimum = Sizes.headLineHeight
        if (horizontalHandle.y <= 0)
            horizontalHandle.y = window.height - footerMaximum * 2 / 3
        horizontalHandle.y = Math.max(footerMinimum, Math.min(footerMaximum, horizontalHandle.y))
    }
    function toggleHelp() {
        helpOverlay.showing = !helpOverlay.showing
    }
    function clearVersionSelection() {
        footer.clearVersionSelection()
    }
    function issueTrackerUrl() {
        var site = theState.downloadUrl.replace(/\/+$/, "")
        return site === "" ? "" : site + "/issues"
    }
    function openPage(url) {
        if (url !== "")
            Qt.openUrlExternally(url)
    }
    // The settings object writes its changes some time after they happen; quitting writes
    // them now, so that they are on disk whatever happens after the event loop.
    function quit() {
        windowSettings.setValue("x", window.x)
        windowSettings.setValue("y", window.y)
        windowSettings.setValue("width", window.width)
        windowSettings.setValue("height", window.height)
        windowSettings.setValue("showHelpOverlay", helpOverlay.showing)
        windowSettings.setValue("leftAreaWidth", verticalHandle.x)
        windowSettings.setValue("footerHandlePos", horizontalHandle.y)
        windowSettings.setValue("footerOpen", footer.open)
        windowSettings.sync()
        Qt.quit()
    }
    function flyName(name, from) {
        var start = from.mapToItem(window.contentItem, 0, 0)
        var target = headLine.nameItem.mapToItem(window.contentItem, 0, 0)
        flyingName.text = name
        flyingName.x = start.x
        flyingName.y = start.y
        flyingName.opacity = 1
        flyingName.visible = true
        flyX.to = target.x
        flyY.to = target.y
        flight.restart()
    }

    visible: true
    width: 1024
    height: 768
    minimumWidth: 640 * dpr
    minimumHeight: 320 * dpr
    title: "Larkspur"
    color: Colors.actionAreaBackground

    onWidthChanged: {
        if (verticalHandle.x > width / 2)
            verticalHandle.x = Math.max(200 * dpr, width / 2)
    }

    Component.onCompleted: {
        measureScale()
        if (windowSettings.value("width") === undefined) {
            width = 1024 * dpr
            height = 768 * dpr
        }
        placeHandles()
        console.info(windowLog, "Window on platform " + Qt.platform.os + ", scale " + dpr.toFixed(2))
        theState.mainWindowIsShown()
    }

    LoggingCategory {
        id: windowLog
        name: "tessaly.window"
    }
    TextMetrics {
        id: dprMetrics
        text: "XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX"
    }

    Settings {
        id: windowSettings
        property alias x: window.x
        property alias y: window.y
        property alias width: window.width
        property alias height: window.height
        property alias showHelpOverlay: helpOverlay.showing
        property alias leftAreaWidth: verticalHandle.x
        property alias footerHandlePos: horizontalHandle.y
        property alias footerOpen: footer.open
    }

    Shortcut {
        key: "F5"
        onActivated: theState.startLoadRepository()
    }
    Shortcut {
        key: "F1"
        onActivated: window.toggleHelp()
    }
    // The project's pages: the download site the build names, and its issue tracker. A build
    // that names no site has neither, and the keys do nothing.
    Shortcut {
        key: "F3"
        onActivated: window.openPage(theState.downloadUrl)
    }
    Shortcut {
        key: "F7"
        onActivated: window.openPage(window.issueTrackerUrl())
    }
    Shortcut {
        key: "Ctrl+W"
        onActivated: window.quit()
    }
    Shortcut {
        key: "Ctrl+Q"
        onActivated: window.quit()
    }

    MouseArea {
        objectName: "fallBackMouseArea"
        anchors.fill: parent
        onClicked: window.clearVersionSelection()
    }

    Rectangle {
        id: leftArea
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: footer.top
        width: verticalHandle.x
        clip: true
        color: Qt.darker(Colors.controlColumn, 1.05)

        RepositoryChooser {
            id: chooser
            objectName: "chooser"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            // Open, it keeps at least half the height: five buttons may be taller than the
            // room the console leaves.
            height: window.chooserOpen
                    ? Math.max(leftArea.height / 2, leftArea.height - controlButtons.height)
                    : Sizes.headLineHeight
            onRepositoryPicked: window.flyName(name, from)
        }

        Rectangle {
            id: controlColumn
            objectName: "controlColumn"
            anchors.top: chooser.bottom
            anchors.bottom: parent.bottom
            width: parent.width
            x: window.controlColumnShown ? 0 : -width
            visible: x > -width
            color: Colors.controlColumn

            Behavior on x { NumberAnimation { duration: 200; easing.type: Easing.InOutQuad } }

            Column {
                id: controlButtons
                width: parent.width

                // Update, before Commit.
                ControlButton {
                    objectName: "updateControl"
                    width: parent.width
                    text: "Update"
                    image: "update"
                    viewState: "UpdateView"
                    enabled: theState.updateEnabled && !theState.merging
                    guide: theLogModel.canUpdate === LogModel.UpdateStateCanUpdate
                    onPressedAny: window.clearVersionSelection()
                    onStart: theState.onStartUpdate()
                }

                ControlButton {
                    objectName: "commitControl"
                    width: parent.width
                    text: "Commit"
                    image: "commit"
                    viewState: "CommitView"
                    enabled: theState.commitEnabled
                    guide: theDiffModel.hasDiff || theState.stagingDiffModel.hasDiff || theState.merging
                    onPressedAny: window.clearVersionSelection()
                    onStart: theState.onStartCommit()
                }

                // Push and Merge, after Commit.
                ControlButton {
                    objectName: "pushControl"
                    width: parent.width
                    text: "Push"
                    image: "push"
                    viewState: "PushView"
                    enabled: theState.pushEnabled
                    guide: theState.pushMakesSense
                           || ((theState.workflow === Git.WorkflowFeatureBranch
                                || theState.workflow === Git.WorkflowGitFlow)
                               && !theState.isMergeBranch
                               && theLogModel.canUpdate === LogModel.UpdateStateHasDiverged)
                    onPressedAny: window.clearVersionSelection()
                    onStart: theState.onStartPush()
                }
                ControlButton {
                    objectName: "mergeControl"
                    width: parent.width
                    text: "Merge"
                    image: "merge"
                    viewState: "MergeView"
                    enabled: theState.mergeEnabled && !theState.merging
                    guide: theLogModel.canUpdate === LogModel.UpdateStateHasDiverged
                           && (((theState.workflow === Git.WorkflowFeatureBranch
                                 || theState.workflow === Git.WorkflowGitFlow)
                                && theState.isMergeBranch)
                               || theState.workflow === Git.RedeveruZadeduRed)
                    onPressedAny: window.clearVersionSelection()
                    onStart: theState.onStartMerge()
                }

                // The branch view's button, the last of the column.
                ControlButton {
                    objectName: "branchControl"
                    width: parent.width
                    text: "Branch >"
                    image: "branch"
                    viewState: "BranchView"
                    enabled: theState.branchEnabled
                    guide: false
                    onPressedAny: window.clearVersionSelection()
                    onStart: theState.onStartBranch()
                }
            }

            IconButton {
                objectName: "settingsButton"
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                anchors.margins: Sizes.smallMargin
                visible: !window.chooserOpen
                icon: FontAwesome.Icon.cog
                color: Colors.darkText
                pixelSize: Sizes.bigFontSize
                toolTip: "Settings"
                onClicked: settingsPopup.open()
            }
        }
    }

    Item {
        id: verticalHandle
        objectName: "verticalHandle"
        anchors.top: parent.top
        anchors.bottom: footer.top
        width: Sizes.handleSize

        Rectangle {
            anchors.fill: parent
            color: Qt.darker(Colors.controlColumn, verticalDrag.containsMouse ? 1.3 : 1.1)
        }
        MouseArea {
            id: verticalDrag
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.SplitHCursor
            drag.target: verticalHandle
            drag.axis: Drag.XAxis
            drag.minimumX: Math.min(200 * window.dpr, window.width / 2)
            drag.maximumX: window.width / 2
        }
    }

    HeadLine {
        id: headLine
        objectName: "headLine"
        anchors.left: verticalHandle.right
        anchors.right: parent.right
        anchors.top: parent.top
        height: Sizes.headLineHeight
    }

    Item {
        id: actionArea
        objectName: "actionArea"
        anchors.left: verticalHandle.right
        anchors.right: parent.right
        anchors.top: headLine.bottom
        anchors.bottom: footer.top
        clip: true
        state: theState.mainState

        onStateChanged: {
            if (state === "CommitView" && commitSlot.item)
                commitSlot.item.enter()
            else if (state === "NewRepositoryView")
                newRepositoryView.enter()
            else if (state === "CloneRepositoryView")
                cloneRepositoryView.enter()
        }

        // A view of the action area: outside of it to the right until its main state slides it
        // in. Its document is loaded the first time it is shown and then kept.
        component ViewSlot: Loader {
            id: slot

            property bool shown: false
            property bool wanted: false

            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.right
            width: parent.width
            visible: x < parent.width
            active: shown || wanted
            // Made over several frames, so that opening a view never freezes the window.
            asynchronous: true

            onStatusChanged: {
                if (status === Loader.Ready)
                    wanted = true
            }
        }

        ViewSlot {
            id: overviewSlot
            objectName: "overviewSlot"
            shown: actionArea.state === "Overview"
            source: "Overview.qml"
        }
        ViewSlot {
            id: guideSlot
            objectName: "guideSlot"
            shown: actionArea.state === "GuideView"
            source: "GuideView.qml"
        }
        ViewSlot {
            id: scanningSlot
            objectName: "scanningSlot"
            shown: actionArea.state === "Scanning"
            source: "ScanningView.qml"
        }
        ViewSlot {
            id: commitSlot
            objectName: "commitSlot"
            shown: actionArea.state === "CommitView"
            source: "CommitPage.qml"
            onLoaded: {
                if (shown)
                    item.enter()
            }
        }

        // The branch view.
        ViewSlot {
            id: branchSlot
            objectName: "branchSlot"
            shown: actionArea.state === "BranchView"
            source: "BranchView.qml"
        }

        // The update, push and merge views.
        ViewSlot {
            id: updateSlot
            objectName: "updateSlot"
            shown: actionArea.state === "UpdateView"
            source: "UpdateView.qml"
        }
        ViewSlot {
            id: pushSlot
            objectName: "pushSlot"
            shown: actionArea.state === "PushView"
            source: "PushView.qml"
        }
        ViewSlot {
            id: mergeSlot
            objectName: "mergeSlot"
            shown: actionArea.state === "MergeView"
            source: "MergeView.qml"
        }

        // These two are always there: the controller finds them by name to listen to them.
        NewRepositoryView {
            id: newRepositoryView
            objectName: "newRepositoryView"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.right
            width: parent.width
            visible: x < parent.width
        }
        CloneRepositoryView {
            id: cloneRepositoryView
            objectName: "cloneRepositoryView"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.right
            width: parent.width
            visible: x < parent.width
        }

        Item {
            id: unavailableView
            objectName: "unavailableView"
            anchors.top: parent.top
            anchors.bottom: parent.bottom
            anchors.left: parent.right
            width: parent.width
            visible: x < parent.width

            readonly property bool submodule: theRepositoryModel.isSubmodule(theRepositoryModel.selection)

            Column {
                anchors.centerIn: parent
                width: parent.width - 4 * Sizes.margin
                spacing: 2 * Sizes.margin

                Text {
                    width: parent.width
                    text: unavailableView.submodule ? "This submodule is not availabe locally."
                                                    : "This repository is not available."
                    color: Colors.brightText
                    font.pixelSize: 30 * Sizes.dpr
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                FlatButton {
                    objectName: "initSubmoduleButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: unavailableView.submodule
                    text: "Initialize and clone/checkout submodule"
                    guide: true
                    enabled: theState.repositoryEnabled && !theState.hasActiveAction
                    onClicked: theState.startInitSubmodule(theRepositoryModel.repository.path)
                }
            }
        }

        states: [
            State {
                name: "Overview"
                AnchorChanges { target: overviewSlot; anchors.left: actionArea.left }
            },
            State {
                name: "GuideView"
                AnchorChanges { target: guideSlot; anchors.left: actionArea.left }
            },
            State {
                name: "CommitView"
                AnchorChanges { target: commitSlot; anchors.left: actionArea.left }
            },
            State {
                name: "NewRepositoryView"
                AnchorChanges { target: newRepositoryView; anchors.left: actionArea.left }
            },
            State {
                name: "CloneRepositoryView"
                AnchorChanges { target: cloneRepositoryView; anchors.left: actionArea.left }
            },
            State {
                name: "Scanning"
                AnchorChanges { target: scanningSlot; anchors.left: actionArea.left }
            },
            State {
                name: "UnavailableRepository"
                AnchorChanges { target: unavailableView; anchors.left: actionArea.left }
            },
            // The update, push and merge views.
            State {
                name: "UpdateView"
                AnchorChanges { target: updateSlot; anchors.left: actionArea.left }
            },
            State {
                name: "PushView"
                AnchorChanges { target: pushSlot; anchors.left: actionArea.left }
            },
            State {
                name: "MergeView"
                AnchorChanges { target: mergeSlot; anchors.left: actionArea.left }
            },
            // The branch view.
            State {
                name: "BranchView"
                AnchorChanges { target: branchSlot; anchors.left: actionArea.left }
            }
        ]
        transitions: Transition {
            reversible: true
            AnchorAnimation { duration: 200; easing.type: Easing.InOutQuad }
        }
    }

    Item {
        id: horizontalHandle
        objectName: "horizontalHandle"
        anchors.left: parent.left
        anchors.right: parent.right
        height: Sizes.handleSize
        visible: footer.open
        enabled: footer.open
        z: 1

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.SplitVCursor
            drag.target: horizontalHandle
            drag.axis: Drag.YAxis
            drag.minimumY: Sizes.headLineHeight
            drag.maximumY: window.height * 0.9
        }
    }

    Footer {
        id: footer
        objectName: "footer"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: open ? Math.max(barHeight, window.height - horizontalHandle.y - horizontalHandle.height)
                     : barHeight
        onHelpClicked: window.toggleHelp()
        onConsoleLeft: actionArea.forceActiveFocus()
    }

    Text {
        id: flyingName
        visible: false
        color: Colors.brightText
        font.pixelSize: Sizes.bigFontSize
        z: 5
    }
    SequentialAnimation {
        id: flight

        ParallelAnimation {
            NumberAnimation { id: flyX; target: flyingName; property: "x"; duration: 200; easing.type: Easing.InOutQuad }
            NumberAnimation { id: flyY; target: flyingName; property: "y"; duration: 250; easing.type: Easing.InOutQuad }
        }
        NumberAnimation { target: flyingName; property: "opacity"; to: 0; duration: 100 }
        ScriptAction { script: flyingName.visible = false }
    }

    SettingsPopup {
        id: settingsPopup
        objectName: "settingsPopup"
    }

    MessageBox {
        id: messageBox
        objectName: "messageBox"
        parent: Overlay.overlay
        anchors.fill: parent
        anchors.margins: 50 * Sizes.dpr
        z: 1000
    }

    HelpOverlay {
        id: helpOverlay
        objectName: "helpOverlay"
        parent: Overlay.overlay
        anchors.fill: parent
        z: 2000
        onHidden: window.clearVersionSelection()
    }
}
