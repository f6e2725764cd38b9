import QtQuick 2.15
import "Style"

// A button of the control column that opens one operation view; pressed again while its view
// is shown, it closes the view. While its view is shown it joins the action area like a tab.
Rectangle {
    id: button

    property string text: ""
    property string image: ""
    // The main state of the view this button opens.
    property string viewState: ""
    // The suggested next step.
    property bool guide: false
    readonly property bool active: theState.mainState === viewState

    signal start()
    signal pressedAny()

    function trigger() {
        button.pressedAny()
        if (theState.mainStateBase === viewState)
            theState.onCancelActiveAction()
        else
            button.start()
    }

    height: Sizes.controlButtonHeight
    color: active ? Colors.actionAreaBackground
                  : mouseArea.containsMouse && enabled ? Qt.lighter(Colors.controlColumn, 1.08)
                                                       : Colors.controlColumn
    activeFocusOnTab: enabled

    Keys.onSpacePressed: button.trigger()
    Keys.onReturnPressed: button.trigger()

    Rectangle {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        width: 4 * Sizes.dpr
        color: Colors.guideHighlight
        visible: button.guide
    }
    Image {
        id: icon
        anchors.left: parent.left
        anchors.leftMargin: 2 * Sizes.margin
        anchors.verticalCenter: parent.verticalCenter
        width: Sizes.iconSize
        height: Sizes.iconSize
        source: button.image === "" ? ""
              : "images/" + button.image + (Sizes.dpr > 1.25 ? "-large.png" : ".png")
        smooth: true
        mipmap: true
        opacity: button.enabled ? 1 : 0.4
    }
    Text {
        anchors.left: icon.right
        anchors.leftMargin: Sizes.margin
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        text: button.text
        color: button.enabled ? Colors.darkText : Colors.greyedText
        font.pixelSize: Sizes.bigFontSize
        font.bold: button.active
        elide: Text.ElideRight
    }
    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: Colors.selection
        border.width: 2
        visible: button.activeFocus
    }

    MouseArea {
        id: mouseArea
        anchors.fill: parent
        hoverEnabled: true
        onClicked: button.trigger()
    }
}
