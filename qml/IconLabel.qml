import QtQuick 2.15
import "Style"

// One glyph of the icon font.
Text {
    color: Colors.brightText
    font.family: "FontAwesome"
    font.pixelSize: Sizes.iconFontSize
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
}
