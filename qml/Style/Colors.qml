pragma Singleton
import QtQuick 2.15

// The colours of the interface, in one place.
QtObject {
    readonly property color headLine: "#292929"
    readonly property color diffBackground: "#3a3a3a"
    readonly property color brightBackground: "#ccc9c9"
    readonly property color actionAreaBackground: "#9c9a9a"
    readonly property color darkText: "#4d4c4c"
    readonly property color brightText: "#ffffff"
    readonly property color brightTextOpaque: "#b2b2b2"
    readonly property color greyedText: "#6f6d6d"
    readonly property color greyBorder: "grey"
    readonly property color greenBackground: "#499949"
    readonly property color greenBackgroundLight: "#749974"
    readonly property color greenBorder: "#2b5836"
    readonly property color redBackground: "#a44a4a"
    readonly property color redBackgroundLight: "#a47d7d"
    readonly property color redBorder: "#552828"

    readonly property color controlColumn: "#adadad"
    readonly property color footer: "#cccbcb"
    readonly property color chooserText: "#b7b6b6"
    readonly property color statusGreen: "#5fc35f"
    readonly property color statusYellow: "#e8c547"
    readonly property color guideHighlight: "#f0b429"
    readonly property color link: "#9999ff"
    readonly property color selection: "#5a6e8c"
    readonly property color lineCursor: "#8fa6c9"

    // Diff lines by kind: hunk header, inserted, deleted, context, other (index 0 unused).
    readonly property var diffLine: ["#bfbfbf", "#aaaaff", "#80ff80", "#ff8080", "#bfbfbf", "#ff80ff"]
}
