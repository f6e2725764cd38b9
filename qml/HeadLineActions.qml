import QtQuick 2.15
import "Style"

// Actions on the whole repository, shown in the head line.
Row {
    spacing: Sizes.smallMargin

    FlatButton {
        objectName: "todoButton"
        text: "Todo"
        enabled: theState.mainState !== "Overview"
        baseColor: "#3c3c3c"
        textColor: Colors.brightText
        topPadding: 2 * Sizes.dpr
        bottomPadding: 2 * Sizes.dpr
        onClicked: theState.onCancelActiveAction()
    }
}
