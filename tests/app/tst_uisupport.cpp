/*
 * Exercises three interface helpers against a plain widget that stands for the focused item.
 * Shortcut is checked for firing once per press, for converting a key from a variant, and for
 * staying inactive. QMLEventFilter must report keys only between componentCompleted and
 * componentDestruction, and swallow them when accepted. QMLClipboard must write to the system
 * clipboard and follow its changes. KeyTarget counts the non-modifier presses that reach the
 * widget, so each test can tell whether an event was consumed. QTEST_MAIN builds a full
 * application object, which the widgets and the clipboard need.
 */
#include "qmlclipboard.h"
#include "qmleventfilter.h"
#include "shortcut.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {
// Stands for the focused item: counts the presses of non-modifier keys that reach it (QTest
// presses the modifiers of a combination first).
class KeyTarget : public QWidget
{
public:
    // Only presses of keys outside the modifier range are counted, so a combination like Ctrl+S
    // counts once.
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // In Qt's key values Shift, Control, Meta and Alt are consecutive, so this range test
        // excludes exactly those four keys.
        if (event->key() < Qt::Key_Shift || event->key() > Qt::Key_Alt)
            ++presses;
    }
};
} // namespace

class tst_UiSupport : public QObject
{
    Q_OBJECT
private slots:
    void shortcutFiresOncePerPress();
    void shortcutKeyConversion_data();
    void shortcutKeyConversion();
    void shortcutInactive_data();
    void shortcutInactive();
    void eventFilter_data();
    void eventFilter();
    void clipboard();
};

// The shortcut is never attached to the widget, yet it must see the keys sent to it and consume
// the press that fires it.
void tst_UiSupport::shortcutFiresOncePerPress()
{
    KeyTarget target;
    Shortcut shortcut;
    shortcut.setKey(QKeySequence(QStringLiteral("Ctrl+S")));
    QSignalSpy activated(&shortcut, &Shortcut::activated);

    // A bare Ctrl press must not fire; it is outside KeyTarget's count as well.
    QTest::keyPress(&target, Qt::Key_Control, Qt::ControlModifier); // a modifier alone never fires
    QCOMPARE(activated.count(), 0);
    QTest::keyPress(&target, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(activated.count(), 1);
    QCOMPARE(target.presses, 0); // the press that fired was consumed

    QTest::keyPress(&target, Qt::Key_S, Qt::ControlModifier); // auto-repeat while held
    QCOMPARE(activated.count(), 1);
    QCOMPARE(target.presses, 1); // not consumed: it did not fire

    // The release re-arms the shortcut, so the next press fires again and the count reaches 2.
    QTest::keyRelease(&target, Qt::Key_S, Qt::ControlModifier);
    QTest::keyPress(&target, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(activated.count(), 2);

    QTest::keyRelease(&target, Qt::Key_S, Qt::ControlModifier);
    QTest::keyPress(&target, Qt::Key_S); // without Ctrl: another sequence
    QCOMPARE(activated.count(), 2);
    // The repeated press and the plain S reached the widget, while the two firing presses did not,
    // which gives 2.
    QCOMPARE(target.presses, 2);
}

void tst_UiSupport::shortcutKeyConversion_data()
{
    QTest::addColumn<QVariant>("key");
    QTest::addColumn<QKeySequence>("expected");
    // A key sequence inside the variant is taken as it is.
    QTest::newRow("sequence") << QVariant::fromValue(QKeySequence(QStringLiteral("Ctrl+R")))
                              << QKeySequence(QStringLiteral("Ctrl+R"));
    // Text in the variant is parsed as a key sequence.
    QTest::newRow("text") << QVariant(QStringLiteral("Alt+F4")) << QKeySequence(QStringLiteral("Alt+F4"));
    QTest::newRow("two modifiers") << QVariant(QStringLiteral("Ctrl+Shift+P"))
                                   << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P);
    // A point cannot become a key sequence, so the key stays empty and no change is signalled.
    QTest::newRow("unconvertible") << QVariant(QPoint(1, 2)) << QKeySequence();
}

void tst_UiSupport::shortcutKeyConversion()
{
    QFETCH(QVariant, key);
    QFETCH(QKeySequence, expected);
    Shortcut shortcut;
    QSignalSpy changed(&shortcut, &Shortcut::keyChanged);
    shortcut.setKey(key);
    QCOMPARE(shortcut.key().value<QKeySequence>(), expected);
    // An empty expected sequence means the key never left its initial empty state, so no
    // keyChanged is expected.
    QCOMPARE(changed.count(), expected.isEmpty() ? 0 : 1);
    shortcut.setKey(key); // the same sequence again emits nothing
    QCOMPARE(changed.count(), expected.isEmpty() ? 0 : 1);
}

void tst_UiSupport::shortcutInactive_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("enabled");
    // A null string gives an empty sequence that matches nothing, even while enabled.
    QTest::newRow("empty key") << QString() << true;
    QTest::newRow("disabled") << QStringLiteral("Ctrl+S") << false;
}

void tst_UiSupport::shortcutInactive()
{
    QFETCH(QString, key);
    QFETCH(bool, enabled);
    KeyTarget target;
    Shortcut shortcut;
    shortcut.setKey(QKeySequence(key));
    shortcut.setEnabled(enabled);
    QSignalSpy activated(&shortcut, &Shortcut::activated);
    QTest::keyClick(&target, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(activated.count(), 0);
    // Nothing fired, so the press was not consumed and reached the widget.
    QCOMPARE(target.presses, 1);
    QCOMPARE(shortcut.key().value<QKeySequence>(), QKeySequence(key)); // disabling keeps the key
}

void tst_UiSupport::eventFilter_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("reports and passes on") << false;
    QTest::newRow("reports and swallows") << true;
}

void tst_UiSupport::eventFilter()
{
    QFETCH(bool, accepted);
    KeyTarget target;
    // Parented to the widget, so it is deleted with it; it reports nothing until
    // componentCompleted is called.
    auto filter = new QMLEventFilter(&target);
    filter->setAccepted(accepted);
    QSignalSpy pressed(filter, &QMLEventFilter::keyPressed);
    QSignalSpy released(filter, &QMLEventFilter::keyReleased);

    QTest::keyClick(&target, Qt::Key_A); // not yet installed
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(target.presses, 1);

    // Starts the filtering. From here B is reported once as pressed and once as released, with its
    // key code as the first argument.
    filter->componentCompleted();
    QTest::keyClick(&target, Qt::Key_B);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(pressed.at(0).at(0).toInt(), int(Qt::Key_B));
    QCOMPARE(released.count(), 1);
    // When not accepted, B is passed on as well, giving 2 presses; when accepted it is swallowed
    // and the count stays at 1.
    QCOMPARE(target.presses, accepted ? 1 : 2);

    // After this no key is reported, and C reaches the widget in both rows, so the totals become 2
    // and 3.
    filter->componentDestruction();
    QTest::keyClick(&target, Qt::Key_C);
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(target.presses, accepted ? 2 : 3);
}

void tst_UiSupport::clipboard()
{
    QMLClipboard clipboard;
    QSignalSpy changed(&clipboard, &QMLClipboard::textChanged);
    // Text with an en dash and accented letters checks that setText keeps it without loss.
    clipboard.setText(QStringLiteral("abc123 – ünïcode"));
    // At least once, since the platform may announce one change more than once.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Clipboard), QStringLiteral("abc123 – ünïcode"));
    QCOMPARE(clipboard.text(), QStringLiteral("abc123 – ünïcode"));
    // The selection is only checked on platforms that have one; there setText must fill it as
    // well.
    if (QGuiApplication::clipboard()->supportsSelection())
        QCOMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("abc123 – ünïcode"));

    changed.clear();
    // A change made outside the helper must be followed. The signal may arrive later, so the test
    // waits up to 1 s for it.
    QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
    QVERIFY(changed.count() >= 1 || changed.wait(1000));
    QCOMPARE(clipboard.text(), QStringLiteral("from elsewhere"));
}

QTEST_MAIN(tst_UiSupport)
#include "tst_uisupport.moc"
