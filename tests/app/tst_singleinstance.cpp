/*
 * Starts the program several times against one settings store and checks that only one instance
 * runs. A later start hands its paths to the running instance and ends, and only the running
 * instance writes the settings and the log. init deletes both before each test, so
 * listedProjects() and selected() see only what that test's runs wrote. initTestCase makes two git
 * repositories with a subfolder and a commit each. One test starts its own X server with Xvfb and
 * uses RootWindowWatch to watch focus requests and startup-notification messages on the root
 * window.
 */
#include "gitrepofixture.h"
#include "larkspurprocess.h"
#include "testsandbox.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <xcb/xcb.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

QString settingsFile()
{
    // Built from the XDG_CONFIG_HOME of the test's environment, which the started programs share
    // unless a test overrides it.
    return QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + "/tessaly/Larkspur.conf";
}

QString logFile()
{
    return QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME")) + "/tessaly/Larkspur/logfile.txt";
}

QString url(const QString& path)
{
    return QUrl::fromLocalFile(path).toString();
}

// The localURL of every entry in the projects array, sorted so that comparisons do not depend on
// the order in which the program wrote them.
QStringList listedProjects()
{
    QSettings settings(settingsFile(), QSettings::IniFormat);
    QStringList projects;
    const int size = settings.beginReadArray("projects");
    for (int i = 0; i < size; ++i) {
        settings.setArrayIndex(i);
        // Read as bytes and decoded as UTF-8.
        projects << QString::fromUtf8(settings.value("localURL").toByteArray());
    }
    settings.endArray();
    projects.sort();
    return projects;
}

QString selected()
{
    // The repository the program had open when it wrote its settings.
    return QSettings(settingsFile(), QSettings::IniFormat).value("loadedURL").toString();
}

} // namespace

class tst_SingleInstance : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void secondStartHandsOverItsPaths();
    void secondStartWithoutPathsOnlyRaises();
    void secondStartOnX11ActivatesForItsLaunch();
    void startAfterACrashRunsAlone();
    void separateSettingsRunSeparately();

private:
    QTemporaryDir folder;
    QString one;
    QString two;
};

void tst_SingleInstance::initTestCase()
{
    QVERIFY(folder.isValid());
    one = folder.path() + QStringLiteral("/one");
    two = folder.path() + QStringLiteral("/two");
    for (const QString& path : {one, two}) {
        QVERIFY(QDir().mkpath(path + "/sub"));
        // Each folder becomes a repository with one commit of sub/a.txt, so "sub" is a folder
        // inside a working tree.
        TestSandbox::run(path, {"init", "-q"});
        RepoFixture::commitFile(path, "sub/a.txt", "a\n", "first");
    }
}

void tst_SingleInstance::init()
{
    // Each test starts with no settings and no log, so earlier runs cannot satisfy its checks.
    QFile::remove(settingsFile());
    QFile::remove(logFile());
}

// The second start hands over what it was given and ends; only the first one writes the
// repository list, once, when it ends.
void tst_SingleInstance::secondStartHandsOverItsPaths()
{
    LarkspurProcess first;
    QVERIFY(first.start({one}));
    QVERIFY2(first.waitForWindow(), qPrintable(first.standardError()));
    QVERIFY(first.waitForLine(QRegularExpression::escape("'" + one + "' added / opened.")));

    LarkspurProcess second;
    second.setWorkingDirectory(two);
    // Two paths are handed over: "sub" resolves to two/sub and is expected to open repository two,
    // while the missing path is expected to be reported as absent.
    QVERIFY(second.start({"sub", one + "/missing"})); // relative to the second's own folder
    QVERIFY2(second.finish(30000), qPrintable(second.standardError()));
    // The second start prints nothing and shows no window of its own.
    QCOMPARE(second.standardOutput(), QString());
    QVERIFY2(!second.standardError().contains("Main window shown"), qPrintable(second.standardError()));

    QVERIFY(first.waitForLine("Another start handed over 2 path\\(s\\)"));
    QVERIFY2(first.waitForLine(QRegularExpression::escape("'" + two + "' added / opened.")),
             qPrintable(first.standardError()));
    QVERIFY(first.waitForLine(QRegularExpression::escape("Cannot open '" + one + "/missing': there is no such file or folder.")));
    // The running instance has already opened two, but it writes settings only when it ends.
    QVERIFY2(!QFile::exists(settingsFile()), "the settings were written before the first start ended");

    QVERIFY2(first.terminate(), qPrintable(first.standardError()));
    // Both repositories are listed, and two is selected because it was opened last.
    QCOMPARE(listedProjects(), (QStringList{url(one), url(two)}));
    QCOMPARE(selected(), url(two));
    // The second start kept out of the log as well: one run wrote it.
    QCOMPARE(TestSandbox::readFile(logFile()).count("Logfile path: "), 1);
}

void tst_SingleInstance::secondStartWithoutPathsOnlyRaises()
{
    LarkspurProcess first;
    QVERIFY(first.start({one}));
    QVERIFY2(first.waitForWindow(), qPrintable(first.standardError()));

    LarkspurProcess second;
    // No arguments, so zero paths are handed over.
    QVERIFY(second.start());
    QVERIFY2(second.finish(30000), qPrintable(second.standardError()));
    QVERIFY(first.waitForLine("Another start handed over 0 path\\(s\\)"));

    QVERIFY2(first.terminate(), qPrintable(first.standardError()));
    // With nothing handed over, the list and the selection stay as the first start left them.
    QCOMPARE(listedProjects(), QStringList{url(one)});
    QCOMPARE(selected(), url(one));
}

// What a window manager and a launcher see on the root window of an X server.
struct RootWindowWatch
{
    // One _NET_ACTIVE_WINDOW request: the window to activate, and the source indication and
    // timestamp from the first two data words.
    struct Activation
    {
        xcb_window_t window;
        quint32 source;
        quint32 time;
    };

    xcb_connection_t* connection = nullptr;
    QList<Activation> activations;
    QStringList startupMessages;
    // Startup-notification text arrives in 20-byte pieces per sending window and is collected here
    // until a NUL ends it.
    QMap<xcb_window_t, QByteArray> partial;

    ~RootWindowWatch()
    {
        if (connection)
            xcb_disconnect(connection);
    }

    // Selects PropertyChange and SubstructureNotify on the root window, which are the masks that
    // startup-notification and _NET_ACTIVE_WINDOW client messages are sent with. On failure the
    // connection is still kept, for the destructor to close.
    bool connect(const QByteArray& display)
    {
        connection = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(connection))
            return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection, screen->root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection);
        return true;
    }

    xcb_atom_t atom(const char* name)
    {
        // only_if_exists is 0, so the atom is created if it is new. The reply is malloc'd by xcb
        // and released with free.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name),
                                  nullptr),
            std::free);
        // A failed request gives XCB_ATOM_NONE.
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

    QByteArray property(xcb_window_t window, const char* name)
    {
        // Reads up to 1024 32-bit units of any type from offset 0; a failed request gives an empty
        // array.
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection,
                                   xcb_get_property(connection, 0, window, atom(name), XCB_ATOM_ANY, 0, 1024),
                                   nullptr),
            std::free);
        if (!reply)
            return QByteArray();
        return QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    // Reads what arrives until `done` holds or the time is up.
    template<typename Done>
    bool waitFor(Done done, int timeoutMs = 30000)
    {
        // Atoms are interned once per call, before the loop compares message types with them.
        const xcb_atom_t active = atom("_NET_ACTIVE_WINDOW");
        const xcb_atom_t begin = atom("_NET_STARTUP_INFO_BEGIN");
        const xcb_atom_t more = atom("_NET_STARTUP_INFO");
        const QDeadlineTimer deadline(timeoutMs);
        while (!done()) {
            if (deadline.hasExpired())
                return false;
            pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
            ::poll(&descriptor, 1, int(qMin<qint64>(deadline.remainingTime(), 200)));
            // Drains every queued event before done() is checked again.
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
                // The high bit marks events sent with SendEvent; masking it lets other clients'
                // messages count.
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
                    if (message->type == active) {
                        activations << Activation{message->window, message->data.data32[0],
                                                  message->data.data32[1]};
                    } else if (message->type == begin || message->type == more) {
                        // A BEGIN message starts the text for its window anew; a continuation
                        // message appends to it.
                        QByteArray& text = partial[message->window];
                        if (message->type == begin)
                            text.clear();
                        text.append(reinterpret_cast<const char*>(message->data.data8), 20);
                        // A NUL ends the message, so "remove: ID=..." spread over several events
                        // is recorded once, complete.
                        const int end = text.indexOf('\0');
                        if (end >= 0) {
                            startupMessages << QString::fromUtf8(text.left(end));
                            partial.remove(message->window);
                        }
                    }
                }
                // xcb allocates each event with malloc, so each one is freed here.
                std::free(event);
            }
            // A broken connection ends the wait with false instead of spinning until the deadline.
            if (xcb_connection_has_error(connection))
                return false;
        }
        return true;
    }
};

namespace {

QString activationReport(const RootWindowWatch& root)
{
    QString report = QStringLiteral("activations:");
    for (const RootWindowWatch::Activation& activation : root.activations)
        report += QStringLiteral(" [window %1 source %2 time %3]")
                      .arg(activation.window, 0, 16)
                      .arg(activation.source)
                      .arg(activation.time);
    return report + QStringLiteral("\nstartup messages:\n") + root.startupMessages.join('\n') + '\n';
}

} // namespace

// A window manager gives the focus only for a recent user action: the running instance asks
// with the time of the second start's launch, and ends the feedback the launcher shows for it
// (the second start never shows a window that would).
void tst_SingleInstance::secondStartOnX11ActivatesForItsLaunch()
{
    QProcess xvfb;
    // -displayfd 1 makes Xvfb write its display number to stdout once it accepts connections;
    // -nolisten tcp keeps it local.
    xvfb.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    QVERIFY2(xvfb.waitForStarted(30000), "Xvfb (Debian package xvfb) does not start");
    // Stops Xvfb on every way out of the test, including a failed QVERIFY returning early.
    const auto stopXvfb = qScopeGuard([&xvfb] {
        xvfb.terminate();
        if (!xvfb.waitForFinished(10000)) {
            xvfb.kill();
            xvfb.waitForFinished(10000);
        }
    });
    // Waits until the display number line arrives or Xvfb ends.
    while (!xvfb.canReadLine() && xvfb.state() == QProcess::Running)
        xvfb.waitForReadyRead(30000);
    // The line "99\n" becomes ":99".
    const QByteArray display = ':' + xvfb.readLine().trimmed();
    // If Xvfb ended without writing a line, the display is just ":", with size 1.
    QVERIFY2(display.size() > 1, qPrintable(QString::fromLocal8Bit(xvfb.readAllStandardError())));

    RootWindowWatch root;
    QVERIFY(root.connect(display));

    LarkspurProcess first;
    QProcessEnvironment env = first.environment();
    env.insert("DISPLAY", QString::fromLatin1(display));
    env.insert("QT_QPA_PLATFORM", "xcb");
    // By the startup-notification convention, an ID ending in _TIME<n> carries the launch
    // timestamp, here 17.
    env.insert("DESKTOP_STARTUP_ID", "first_TIME17");
    first.setEnvironment(env);
    QVERIFY(first.start({one}));
    QVERIFY2(first.waitForWindow(), qPrintable(first.standardError()));

    // The timestamp 4242 marks requests made for this launch, so they can be told apart from those
    // for the first.
    const QString launch = QStringLiteral("second launch_TIME4242");
    LarkspurProcess second;
    env.insert("DESKTOP_STARTUP_ID", launch);
    second.setEnvironment(env);
    QVERIFY(second.start({two}));
    QVERIFY2(second.finish(30000), qPrintable(second.standardError()));
    QVERIFY(first.waitForLine("Another start handed over 1 path\\(s\\)"));

    const QString ended = QStringLiteral("remove: ID=\"%1\"").arg(launch);
    // Waits for both: the remove message for the second launch, and an activation carrying its
    // timestamp.
    QVERIFY2(root.waitFor([&] {
                 return root.startupMessages.contains(ended)
                        && std::any_of(root.activations.cbegin(), root.activations.cend(),
                                       [](const auto& a) { return a.time == 4242; });
             }),
             qPrintable(activationReport(root) + first.standardError()));
    for (const RootWindowWatch::Activation& activation : qAsConst(root.activations)) {
        if (activation.time != 4242)
            continue;
        QCOMPARE(activation.source, quint32(1)); // an application's request
        // The window activated for that request carries the second launch's ID.
        QCOMPARE(QString::fromUtf8(root.property(activation.window, "_NET_STARTUP_ID")), launch);
    }
    // The launch of the first start was ended by its own window.
    QVERIFY(root.startupMessages.contains("remove: ID=first_TIME17"));

    QVERIFY(first.waitForLine(QRegularExpression::escape("'" + two + "' added / opened.")));
    QVERIFY2(first.terminate(), qPrintable(first.standardError()));
    QCOMPARE(selected(), url(two));
}

// The kernel drops the lock of a process that dies; the socket file it leaves does not make
// the next start wait for an answer that never comes.
void tst_SingleInstance::startAfterACrashRunsAlone()
{
    LarkspurProcess crashing;
    QVERIFY(crashing.start());
    QVERIFY2(crashing.waitForWindow(), qPrintable(crashing.standardError()));
    const QString runtime = QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR"));
    // Sockets are not regular files, so QDir::System is needed to list them.
    const QStringList sockets = QDir(runtime).entryList({"larkspur-*.socket"}, QDir::System);
    QCOMPARE(sockets.size(), 1);
    // 0x0077 covers the group and other permission bits; none may be set.
    QCOMPARE(QFileInfo(runtime + "/" + sockets.first()).permissions() & 0x0077, QFileDevice::Permissions());
    crashing.crash();
    // The crash leaves the socket file behind for the next start to meet.
    QVERIFY(QFileInfo::exists(runtime + "/" + sockets.first()));

    LarkspurProcess next;
    // The next start must open its own window instead of handing over to the dead instance.
    QVERIFY(next.start({two}));
    QVERIFY2(next.waitForWindow(), qPrintable(next.standardError()));
    QVERIFY(next.waitForLine(QRegularExpression::escape("'" + two + "' added / opened.")));

    // It took over the socket: a third start reaches it.
    LarkspurProcess third;
    QVERIFY(third.start({one}));
    QVERIFY2(third.finish(30000), qPrintable(third.standardError()));
    QVERIFY(next.waitForLine(QRegularExpression::escape("'" + one + "' added / opened.")));
    QVERIFY2(next.terminate(), qPrintable(next.standardError()));
    // Only next wrote settings, and it lists both: two from its own start and one from the third
    // start.
    QCOMPARE(listedProjects(), (QStringList{url(one), url(two)}));
}

// The lock guards one settings store: a start with settings of its own is a program of its own.
void tst_SingleInstance::separateSettingsRunSeparately()
{
    LarkspurProcess first;
    QVERIFY(first.start());
    QVERIFY2(first.waitForWindow(), qPrintable(first.standardError()));

    QTemporaryDir otherConfig;
    LarkspurProcess other;
    QProcessEnvironment env = other.environment();
    // A separate config folder means a separate settings store and a separate lock.
    env.insert("XDG_CONFIG_HOME", otherConfig.path());
    other.setEnvironment(env);
    QVERIFY(other.start({two}));
    QVERIFY2(other.waitForWindow(), qPrintable(other.standardError()));
    QVERIFY2(other.terminate(), qPrintable(other.standardError()));
    QVERIFY2(first.terminate(), qPrintable(first.standardError()));
    // The other start did not hand anything to first.
    QVERIFY(!first.standardError().contains("Another start handed over"));

    // First opened nothing, so its list is empty; the other store holds two.
    QCOMPARE(listedProjects(), QStringList());
    QSettings otherSettings(otherConfig.path() + "/tessaly/Larkspur.conf", QSettings::IniFormat);
    QCOMPARE(otherSettings.value("loadedURL").toString(), url(two));
}

QTEST_GUILESS_MAIN(tst_SingleInstance)
#include "tst_singleinstance.moc"
