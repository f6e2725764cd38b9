#pragma once

#include "appstate.h"
#include "diffmodel.h"
#include "repositorymodel.h"
#include "startup.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageLogContext>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQueue>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QStringList>
#include <QTest>
#include <QUrl>

// The real main window, started the way the program starts it (same models, controller and
// documents), and helpers that find its items by object name and drive them with real mouse
// and key events. Every warning the interface documents print is recorded, so that a test can
// fail on it.
namespace WindowFixture {

inline QStringList& complaints()
{
    static QStringList list;
    return list;
}

inline QtMessageHandler& previousHandler()
{
    static QtMessageHandler handler = nullptr;
    return handler;
}

// Warnings about documents name them (qrc:/...) or come from the script engine.
inline void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtDebugMsg && type != QtInfoMsg) {
        const QString category = QString::fromLatin1(context.category ? context.category : "");
        static const QRegularExpression documents(QStringLiteral("qrc:|\\.qml|QML|Qml|TypeError|ReferenceError|Binding loop"));
        if (category == QLatin1String("qml") || category == QLatin1String("js")
            || category.startsWith(QLatin1String("qt.qml")) || category.startsWith(QLatin1String("qt.quick"))
            || documents.match(text).hasMatch()) {
            complaints().append(text);
        }
    }
    if (previousHandler())
        previousHandler()(type, context, text);
}

inline void installMessageHandler()
{
    previousHandler() = qInstallMessageHandler(messageHandler);
}

inline QString settingsFile()
{
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/tessaly/Larkspur.conf");
}

inline QQuickWindow* window()
{
    if (!theEngine || theEngine->rootObjects().isEmpty())
        return nullptr;
    return qobject_cast<QQuickWindow*>(theEngine->rootObjects().first());
}

// Builds the window as the program does and waits until it is on screen.
inline bool start()
{
    QApplication::setOrganizationName(QStringLiteral("tessaly"));
    QApplication::setOrganizationDomain(QStringLiteral("tessaly.org"));
    QApplication::setApplicationName(QStringLiteral("Larkspur"));
    startLarkspur();
    QQuickWindow* w = window();
    if (!w || !QTest::qWaitForWindowExposed(w))
        return false;
    // Keys reach popups and menus only in the active window (a display without a window
    // manager activates nothing by itself).
    w->requestActivate();
    return QTest::qWaitForWindowActive(w);
}

// Waits for the actions still running, then writes the settings and tears it all down as the
// program does after its event loop.
inline void stop()
{
    if (theState && !QTest::qWaitFor([] { return !theState->hasActiveAction(); }, 60000))
        qWarning("an action was still running when the window was closed");
    stopLarkspur();
    QCoreApplication::processEvents();
}

inline bool effectivelyVisible(const QQuickItem* item)
{
    return item && item->isVisible() && item->opacity() > 0;
}

// All items below `root` in the visual tree, parents first.
inline QList<QQuickItem*> allItems(QQuickItem* root)
{
    QList<QQuickItem*> result;
    QQueue<QQuickItem*> queue;
    queue.enqueue(root);
    while (!queue.isEmpty()) {
        QQuickItem* item = queue.dequeue();
        result.append(item);
        for (QQuickItem* child : item->childItems())
            queue.enqueue(child);
    }
    return result;
}

// The item named `name`; a shown one when there are several (closed menus and views that have
// slid out keep theirs).
inline QQuickItem* item(const QString& name)
{
    QQuickWindow* w = window();
    if (!w)
        return nullptr;
    QQuickItem* hidden = nullptr;
    for (QQuickItem* candidate : allItems(w->contentItem())) {
        if (candidate->objectName() != name)
            continue;
        if (effectivelyVisible(candidate))
            return candidate;
        if (!hidden)
            hidden = candidate;
    }
    return hidden;
}

// A property of the item named `name`; invalid while there is no such item (a view that is
// still being loaded), so that it can be polled.
inline QVariant propertyOf(const QString& name, const char* property)
{
    const QQuickItem* found = item(name);
    return found ? found->property(property) : QVariant();
}

// The item named `name` inside the item named `container`.
inline QQuickItem* itemIn(const QString& container, const QString& name)
{
    QQuickItem* outer = item(container);
    if (!outer)
        return nullptr;
    QQuickItem* hidden = nullptr;
    for (QQuickItem* candidate : allItems(outer)) {
        if (candidate->objectName() != name)
            continue;
        if (effectivelyVisible(candidate))
            return candidate;
        if (!hidden)
            hidden = candidate;
    }
    return hidden;
}

inline QObject* object(const QString& name)
{
    QQuickWindow* w = window();
    return w ? w->findChild<QObject*>(name) : nullptr;
}

inline bool shown(const QString& name)
{
    return effectivelyVisible(item(name));
}

// Shown at full opacity: a popup that is still fading in does not take clicks yet.
inline bool settled(const QString& name)
{
    QQuickItem* found = item(name);
    if (!effectivelyVisible(found))
        return false;
    qreal opacity = 1;
    for (QQuickItem* up = found; up; up = up->parentItem())
        opacity *= up->opacity();
    return opacity > 0.999;
}

// Shown and inside the window: a view that is sliding in counts only once it is in place.
inline bool inPlace(const QString& name)
{
    QQuickItem* found = item(name);
    if (!effectivelyVisible(found))
        return false;
    const QPointF topLeft = found->mapToScene(QPointF(0, 0));
    const QRectF inWindow(QPointF(0, 0), window()->size());
    return inWindow.contains(topLeft) && inWindow.contains(found->mapToScene(QPointF(found->width() - 1, 0)));
}

inline QPoint scenePoint(QQuickItem* target, QPointF position = QPointF(-1, -1))
{
    if (position.x() < 0)
        position = QPointF(target->width() / 2, target->height() / 2);
    return target->mapToScene(position).toPoint();
}

// The point lies in the window and in every clipping item above `target`.
inline bool onScreen(QQuickItem* target, const QPoint& point)
{
    if (!effectivelyVisible(target) || !QRect(QPoint(0, 0), window()->size()).contains(point))
        return false;
    for (QQuickItem* up = target->parentItem(); up; up = up->parentItem()) {
        if (up->clip() && !up->contains(up->mapFromScene(point)))
            return false;
    }
    return true;
}

// Clicks `target` once it is on screen and has stopped moving (views slide in, lists lay
// themselves out after a change).
inline void click(QQuickItem* target, Qt::MouseButton button = Qt::LeftButton,
                  Qt::KeyboardModifiers modifiers = Qt::NoModifier, QPointF position = QPointF(-1, -1))
{
    if (!target) {
        QTest::qFail("no item to click", __FILE__, __LINE__);
        return;
    }
    // Still for a few frames: a sliding view moves only once per frame.
    QPoint last(-1, -1);
    QElapsedTimer still;
    still.start();
    const bool ready = QTest::qWaitFor([&] {
        const QPoint now = scenePoint(target, position);
        if (now != last || !onScreen(target, now)) {
            last = now;
            still.restart();
            return false;
        }
        return still.elapsed() >= 60;
    }, 5000);
    if (!ready)
        qWarning("clicking %s, which is not on screen", qPrintable(target->objectName()));
    QTest::mouseClick(window(), button, modifiers, scenePoint(target, position));
}

inline void keyClick(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(window(), Qt::Key(key), modifiers);
}

// Types ASCII text into the focused item, one key at a time.
inline void type(const QString& text)
{
    for (const QChar c : text)
        QTest::keyClick(window(), char(c.toLatin1()));
}

// Gives the text field `target` the keyboard focus with the mouse, as a user does, and waits until
// it has it: on a slow machine a view may still be settling when the first click arrives, and a
// user clicks again when no cursor shows.
inline bool clickToFocus(QQuickItem* target)
{
    if (!target)
        return false;
    return QTest::qWaitFor([target] {
        if (!target->hasActiveFocus())
            click(target);
        return target->hasActiveFocus();
    }, 20000);
}

inline QString mainState()
{
    return theState ? theState->mainState() : QString();
}

inline QString messageText()
{
    QObject* box = object(QStringLiteral("messageBox"));
    return box ? box->property("text").toString() : QString();
}

inline bool messageOpen()
{
    QObject* box = object(QStringLiteral("messageBox"));
    return box && box->property("open").toBool();
}

// The rows a log display (its list is named after it) shows; -1 while it is not there.
inline int logRows(const QString& display)
{
    QQuickItem* list = item(display + QStringLiteral("List"));
    return list ? list->property("count").toInt() : -1;
}

// The help overlay shows at the first start of a settings store; F1 hides it.
inline void hideHelp()
{
    QTRY_VERIFY(shown(QStringLiteral("helpOverlay")));
    keyClick(Qt::Key_F1);
    QTRY_VERIFY(!shown(QStringLiteral("helpOverlay")));
}

// Adds the repository at `path` as the folder dialog does, declines the workflow chooser that a
// repository without a workflow brings up, and waits for the overview.
inline void openRepositoryDecliningWorkflow(const QString& path)
{
    theState->openRepositoryFolder(QUrl::fromLocalFile(path).toString());
    QTRY_VERIFY(theRepositoryModel->hasSelection());
    QTRY_COMPARE(theRepositoryModel->repository()->pathText(), path + "/");
    QTRY_VERIFY(shown(QStringLiteral("workflowCombo")));
    keyClick(Qt::Key_Escape);
    QTRY_VERIFY(!shown(QStringLiteral("workflowCombo")));
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
}

// Adds the repository at `path` as the folder dialog does and waits for the overview (a
// repository with a workflow brings up no workflow chooser).
inline void openRepository(const QString& path)
{
    theState->openRepositoryFolder(QUrl::fromLocalFile(path).toString());
    QTRY_VERIFY(theRepositoryModel->hasSelection());
    QTRY_COMPARE(theRepositoryModel->repository()->pathText(), path + "/");
    QTRY_VERIFY(!theState->hasActiveAction());
    QTRY_COMPARE(mainState(), QStringLiteral("Overview"));
}

// Opens the commit view and waits until its document is loaded: the view is made over several
// frames and, once made, gives the keyboard to its first field.
inline void openCommitView()
{
    QTRY_VERIFY(inPlace(QStringLiteral("commitControl")));
    QTRY_VERIFY(item(QStringLiteral("commitControl"))->isEnabled());
    click(item(QStringLiteral("commitControl")));
    QTRY_COMPARE(mainState(), QStringLiteral("CommitView"));
    QTRY_COMPARE(propertyOf(QStringLiteral("commitSlot"), "status").toInt(), 1); // Loader.Ready
    QTRY_VERIFY(inPlace(QStringLiteral("commitForm")));
}

// The message box shows `expected` (in part); its Close button closes it.
inline void closeMessage(const QString& expected)
{
    QTRY_VERIFY_WITH_TIMEOUT(messageOpen(), 30000);
    QVERIFY2(messageText().contains(expected), qPrintable(messageText()));
    QTRY_VERIFY(settled(QStringLiteral("messageBoxClose")));
    click(item(QStringLiteral("messageBoxClose")));
    QTRY_VERIFY(!messageOpen());
}

// The question box asks `expected` (in part); its Yes or No button answers it.
inline void answerQuestion(const QString& expected, bool yes)
{
    QTRY_VERIFY_WITH_TIMEOUT(messageOpen(), 30000);
    QVERIFY2(messageText().contains(expected), qPrintable(messageText()));
    const QString button = yes ? QStringLiteral("messageBoxYes") : QStringLiteral("messageBoxNo");
    QTRY_VERIFY(settled(button));
    click(item(button));
    QTRY_VERIFY(!messageOpen());
}

// The row of the line `text` (its sign first) in an open file's lines; -1 when there is none.
inline int lineOf(QQuickItem* fileItem, const QString& text)
{
    auto lines = qobject_cast<QAbstractItemModel*>(fileItem->property("lines").value<QObject*>());
    for (int row = 0; lines && row < lines->rowCount(); ++row) {
        if (lines->data(lines->index(row, 0), Qt::UserRole + 1).toString() == text)
            return row;
    }
    return -1;
}

// Clicks line `line` of the open diff whose lines area is `linesArea`.
inline void clickLine(QQuickItem* linesArea, int line, Qt::MouseButton button = Qt::LeftButton,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const qreal height = linesArea->parentItem()->property("lineHeight").toReal();
    click(linesArea, button, modifiers, QPointF(40, line * height + height / 2));
}

// Saves a picture of the window when LARKSPUR_TEST_SHOTS names a folder; for looking at what a
// test saw.
inline void shoot(const QString& name)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("LARKSPUR_TEST_SHOTS"));
    if (folder.isEmpty() || !window())
        return;
    QDir().mkpath(folder);
    QImage image = window()->grabWindow();
    if (image.isNull()) // the offscreen platform keeps the picture in its backing store
        image = window()->screen()->grabWindow(window()->winId()).toImage();
    if (!image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png")))
        qInfo("could not save a picture of the window (%dx%d)", image.width(), image.height());
}

} // namespace WindowFixture
