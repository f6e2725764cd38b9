/*
 * Loads a small QML scene with one Vt Screen item into a new view before every test, then checks
 * that item through its C++ TerminalScreen object and the Screen behind it. Each test uses the
 * item that init() found, and cleanup() throws the whole view away so that no state reaches the
 * next test. Rendering is checked on pixels of an item grab, located cell by cell from the item's
 * charWidth and lineHeight properties, so grab() must have filled myImage before pixel() is
 * called.
 */
#include "monotext.h"
#include "screen.h"
#include "terminalscreen.h"
#include "vtregistertypes.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickView>
#include <QtTest>

// The terminal document of the module Vt 1.0, drawn offscreen by the software renderer.
class TestTerminalItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void sizeInWholeCells();
    void rendersTextAndColours();
    void keysOnlyWhileInputEnabled();
    void destructionReported();

private:
    QColor pixel(int column, int line, qreal dx, qreal dy) const;
    QImage grab();
    QImage myImage;
    std::unique_ptr<QQuickView> myView;
    // Owned by the view's object tree, not by the test, so it dangles once myView is reset.
    TerminalScreen* myTerminal = nullptr;
};

void TestTerminalItem::initTestCase()
{
    // Registration has to happen once, before any QML in init() imports Vt 1.0.
    vtRegisterTypes();
}

void TestTerminalItem::init()
{
    myView.reset(new QQuickView);
    myView->setResizeMode(QQuickView::SizeViewToRootObject);
    // The file keeps a .qml suffix and is deleted when it goes out of scope at the end of init(),
    // after setSource() has already loaded it.
    QTemporaryFile qml(QDir::tempPath() + QStringLiteral("/XXXXXX.qml"));
    QVERIFY(qml.open());
    // 403 x 211 pixels are no whole number of cells in either direction.
    qml.write("import QtQuick 2.5\n"
              "import Vt 1.0\n"
              "Rectangle {\n"
              "    width: 403; height: 211; color: 'white'\n"
              "    Screen { objectName: 'terminal'; anchors.fill: parent\n"
              "             font: Qt.font({ family: 'DejaVu Sans Mono', pixelSize: 16 }) }\n"
              "}\n");
    qml.close();
    myView->setSource(QUrl::fromLocalFile(qml.fileName()));
    // The QML errors are collected so that a failed load reports its cause rather than only a
    // wrong status.
    QString errors;
    for (const QQmlError& error : myView->errors())
        errors += error.toString() + QLatin1Char('\n');
    QVERIFY2(myView->status() == QQuickView::Ready, qPrintable(errors));
    myView->show();
    // Waiting for exposure lets the item be sized and laid out before tests read cell counts or
    // grab it.
    QVERIFY(QTest::qWaitForWindowExposed(myView.get()));
    myTerminal = myView->rootObject()->findChild<TerminalScreen*>(QStringLiteral("terminal"));
    QVERIFY(myTerminal);
}

void TestTerminalItem::cleanup()
{
    // Destroying the view also destroys the terminal item, so the raw pointer is cleared after it.
    myView.reset();
    myTerminal = nullptr;
}

// Maps a cell and a fraction within it to image pixels; with charWidth 10 and lineHeight 19,
// pixel(20, 3, 0.5, 0.5) reads the pixel at (205, 66), the middle of that cell.
QColor TestTerminalItem::pixel(int column, int line, qreal dx, qreal dy) const
{
    const qreal charWidth = myTerminal->property("charWidth").toReal();
    const qreal lineHeight = myTerminal->property("lineHeight").toReal();
    return myImage.pixelColor(int((column + dx) * charWidth), int((line + dy) * lineHeight));
}

QImage TestTerminalItem::grab()
{
    // QQuickWindow::grabWindow() gives nothing with the software renderer on the offscreen
    // platform; the item grab renders the same scene into an image.
    QSharedPointer<QQuickItemGrabResult> result = myView->rootObject()->grabToImage();
    // A null image tells the caller that the grab could not start or did not finish within five
    // seconds.
    if (!result)
        return QImage();
    QSignalSpy ready(result.data(), &QQuickItemGrabResult::ready);
    if (!ready.wait(5000))
        return QImage();
    return result->image();
}

void TestTerminalItem::sizeInWholeCells()
{
    const qreal charWidth = myTerminal->property("charWidth").toReal();
    const qreal lineHeight = myTerminal->property("lineHeight").toReal();
    QVERIFY(charWidth > 4);
    QVERIFY(lineHeight > 8);
    // The count is truncated to whole cells: with charWidth 10, 403 pixels give 40 columns and the
    // last 3 pixels stay unused.
    QCOMPARE(myTerminal->screen()->width(), int(403 / charWidth));
    QCOMPARE(myTerminal->screen()->height(), int(211 / lineHeight));

    myView->rootObject()->setWidth(250);
    // The screen may follow the new width only after events are processed, so the value is polled
    // until it matches.
    QTRY_COMPARE(myTerminal->screen()->width(), int(250 / charWidth));
}

void TestTerminalItem::rendersTextAndColours()
{
    Screen* screen = myTerminal->screen();
    QSignalSpy dispatched(screen, &Screen::dispatchTextSegmentChanges);
    // Red text, a space, four spaces on green, then on the next line a bold yellow W on blue; the
    // spy waits until the screen has handed its text changes to the items.
    screen->readData("\x1b[31mREDRED\x1b[m \x1b[42m    \x1b[m\r\n\x1b[1;44;33mW\x1b[m");
    QVERIFY(dispatched.wait(2000));

    QList<MonoText*> texts;
    // Items that are hidden or hold only blanks, such as the green spaces, are skipped, so only
    // the written words remain.
    for (MonoText* text : myView->rootObject()->findChildren<MonoText*>()) {
        if (text->isVisible() && !text->text().trimmed().isEmpty())
            texts.append(text);
    }
    QStringList shown;
    for (MonoText* text : texts)
        shown.append(text->text());
    shown.sort();
    QCOMPARE(shown, (QStringList{"REDRED", "W"}));

    myImage = grab();
    QVERIFY(!myImage.isNull());
    QCOMPARE(myImage.size(), QSize(403, 211));
    // Empty cells show the default background; the text cells hold the foreground colour.
    QCOMPARE(pixel(20, 3, 0.5, 0.5), QColor(0, 0, 0));
    int red = 0;
    // A glyph covers only part of its cell, so the six red cells are sampled on a 60 by 9 grid and
    // only a count of matching pixels is required.
    for (int x = 0; x < 6 * 10; ++x) {
        for (int y = 1; y < 10; ++y) {
            if (pixel(0, 0, x / 10.0, y / 10.0) == QColor(194, 54, 33))
                ++red;
        }
    }
    QVERIFY2(red > 10, qPrintable(QString::number(red)));
    // Columns 7 to 10 are the four spaces on green; columns 8 and 10 must both show that
    // background at their centres.
    QCOMPARE(pixel(8, 0, 0.5, 0.5), QColor(37, 188, 36));
    QCOMPARE(pixel(10, 0, 0.5, 0.5), QColor(37, 188, 36));
    // Bold takes the light colour, here on a blue background.
    QCOMPARE(pixel(0, 1, 0.05, 0.95), QColor(63, 84, 255));
    int yellow = 0;
    for (int x = 0; x < 10; ++x) {
        for (int y = 1; y < 10; ++y) {
            if (pixel(0, 1, x / 10.0, y / 10.0) == QColor(234, 236, 35))
                ++yellow;
        }
    }
    QVERIFY(yellow > 3);
}

void TestTerminalItem::keysOnlyWhileInputEnabled()
{
    QSignalSpy received(myTerminal->screen(), &Screen::userInputReceived);
    myTerminal->forceActiveFocus();
    QTRY_VERIFY(myTerminal->hasActiveFocus());
    // Before the shell runs, keys go nowhere and are not reported.
    QTest::keyClick(myView.get(), Qt::Key_A);
    QCOMPARE(received.count(), 0);

    // After start(), one key press gives exactly one report; the B sent after
    // setInputEnabled(false) must add nothing.
    myTerminal->start(QDir::tempPath());
    QTest::keyClick(myView.get(), Qt::Key_A);
    QCOMPARE(received.count(), 1);
    myTerminal->setInputEnabled(false);
    QTest::keyClick(myView.get(), Qt::Key_B);
    QCOMPARE(received.count(), 1);
}

void TestTerminalItem::destructionReported()
{
    QSignalSpy destroyed(myTerminal, &TerminalScreen::aboutToBeDestroyed);
    QQmlComponent component(myView->engine());
    component.setData("import Vt 1.0\nObjectDestructItem { }", QUrl());
    // The watcher is created without a parent and is held here, so it outlives the view and can
    // still emit after the view is gone.
    std::unique_ptr<QObject> watcher(component.create());
    QVERIFY2(watcher, qPrintable(component.errorString()));
    watcher->setProperty("objectHandle", QVariant::fromValue<QObject*>(myTerminal->screen()));
    QSignalSpy watched(watcher.get(), SIGNAL(objectDestroyed()));
    // Deleting the view tears down the item and its screen; each signal must have fired exactly
    // once by the time reset() returns.
    myView.reset();
    QCOMPARE(destroyed.count(), 1);
    QCOMPARE(watched.count(), 1);
}

int main(int argc, char** argv)
{
    // The offscreen platform has no OpenGL; the software renderer can still grab the window.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    // The backend is chosen before the application exists, and a value already set in the
    // environment is left alone.
    QGuiApplication app(argc, argv);
    TestTerminalItem test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_terminalitem.moc"
