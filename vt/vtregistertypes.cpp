/*
 * Registers the QML module Vt 1.0 at most once per process. It adds three C++ item types that QML
 * can create and four C++ types that QML can use but not create. It then adds four QML documents
 * from the vt_qml resource.
 */
#include "vtregistertypes.h"

#include "cursor.h"
#include "monotext.h"
#include "objectdestructitem.h"
#include "screen.h"
#include "selection.h"
#include "terminalscreen.h"
#include "text.h"

#include <QQmlEngine>
#include <QUrl>
#include <QtDebug>

namespace {

// Builds the URL as qrc: plus directory, a slash, the name and .qml; "/vt/qml" and "Text" give
// qrc:/vt/qml/Text.qml, which is registered as Text.
void registerDocument(const QString& directory, const char* name)
{
    const QUrl url(QStringLiteral("qrc:") + directory + QLatin1Char('/') + QLatin1String(name)
                   + QStringLiteral(".qml"));
    if (url.isRelative()) {
        qWarning("qmlRegisterType requires absolute URLs.");
        return;
    }
    qmlRegisterType(url, "Vt", 1, 0, name);
}

} // namespace

void vtRegisterTypes()
{
    // A static flag makes every call after the first return at once.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    // The resource must be initialized before the qrc: document URLs below can load.
    Q_INIT_RESOURCE(vt_qml);

    qmlRegisterType<TerminalScreen>("Vt", 1, 0, "TerminalScreen");
    qmlRegisterType<MonoText>("Vt", 1, 0, "MonoText");
    qmlRegisterType<ObjectDestructItem>("Vt", 1, 0, "ObjectDestructItem");
    const QString reason = QStringLiteral("Created by the terminal");
    qmlRegisterUncreatableType<Screen>("Vt", 1, 0, "Screen", reason);
    qmlRegisterUncreatableType<Text>("Vt", 1, 0, "Text", reason);
    qmlRegisterUncreatableType<Cursor>("Vt", 1, 0, "Cursor", reason);
    qmlRegisterUncreatableType<Selection>("Vt", 1, 0, "Selection", reason);

    // The documents take the same names: in QML, Screen { } is the terminal view.
    const QString directory = QStringLiteral("/vt/qml");
    for (const char* name : {"Screen", "Text", "Cursor", "Selection"})
        registerDocument(directory, name);
}
