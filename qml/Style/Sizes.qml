pragma Singleton
import QtQuick 2.15

// Lengths of the interface. Every length scales with `dpr`, which the main window measures from
// the default font once it is shown.
QtObject {
    property real dpr: 1

    readonly property real headLineHeight: 40 * dpr
    readonly property real footerClosedHeight: 40 * dpr
    readonly property real rowHeight: 26 * dpr
    readonly property real margin: 10 * dpr
    readonly property real smallMargin: 5 * dpr
    readonly property real controlButtonHeight: 70 * dpr
    readonly property real iconSize: 44 * dpr
    readonly property real handleSize: 6 * dpr
    readonly property real fontSize: 13 * dpr
    readonly property real smallFontSize: 11 * dpr
    readonly property real bigFontSize: 18 * dpr
    readonly property real titleFontSize: 22 * dpr
    readonly property real iconFontSize: 16 * dpr
    readonly property real diffFontSize: 12 * dpr
}
