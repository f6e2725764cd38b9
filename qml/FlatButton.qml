import QtQuick 2.15
import QtQuick.Controls 2.15
import "Style"

// The interface's push button; `guide` marks it as the suggested next step.
Button {
    id: control

    property bool guide: false
    property color baseColor: Colors.brightBackground
    property color textColor: Colors.darkText

    font.pixelSize: Sizes.fontSize
    leftPadding: 2 * Sizes.margin
    rightPadding: 2 * Sizes.margin
    topPadding: Sizes.smallMargin
    bottomPadding: Sizes.smallMargin

    Keys.onReturnPressed: control.clicked()
    Keys.onEnterPressed: control.clicked()

    contentItem: Text {
        text: control.text
        font: control.font
        color: control.enabled ? control.textColor : Colors.greyedText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    background: Rectangle {
        implicitWidth: 80 * Sizes.dpr
        implicitHeight: 30 * Sizes.dpr
        radius: 3 * Sizes.dpr
        opacity: control.enabled ? 1 : 0.6
        color: control.down ? Qt.darker(control.baseColor, 1.2)
                            : control.hovered ? Qt.lighter(control.baseColor, 1.08) : control.baseColor
        border.color: control.guide ? Colors.guideHighlight
                                    : control.visualFocus ? Colors.selection : Colors.greyBorder
        border.width: control.guide ? 3 * Sizes.dpr : (control.visualFocus ? 2 : 1)
    }
}
