/*
 * Tests AppSettings against settings files written by hand into the sandbox's config folder.
 * load() must turn absent, malformed, repeated or oversized entries into defaults or skip them.
 * save() must replace only its own keys and shrink the projects array. getPreviousScreenCenter()
 * must give a null point unless a stored x and y lie on a screen.
 */
#include "appsettings.h"
#include "qsplashwrapper.h"
#include "testsandbox.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTest>

Q_DECLARE_METATYPE(AppSettings::SortOrder)
Q_DECLARE_METATYPE(QList<AppSettings::Project>)

namespace {
QString settingsFile()
{
    // A default QSettings opens the file named by the organization and application set in
    // initTestCase().
    return QSettings().fileName();
}

AppSettings::Project project(const char* url, bool expanded)
{
    return AppSettings::Project{QByteArray(url), expanded};
}
} // namespace

class tst_AppSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void load_data();
    void load();
    void saveWritesWhatLoadReads();
    void previousScreenCenter_data();
    void previousScreenCenter();
};

void tst_AppSettings::initTestCase()
{
    QCoreApplication::setOrganizationName(QStringLiteral("tessaly"));
    QCoreApplication::setApplicationName(QStringLiteral("Larkspur"));
    // The file must lie under the sandbox's XDG_CONFIG_HOME, so no test writes into the real user
    // configuration.
    QVERIFY(settingsFile().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
}

void tst_AppSettings::init()
{
    // Every row starts without a file.
    QFile::remove(settingsFile());
}

void tst_AppSettings::load_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<AppSettings::SortOrder>("sortOrder");
    QTest::addColumn<QList<AppSettings::Project>>("projects");
    QTest::addColumn<QString>("loadedURL");
    QTest::addColumn<bool>("amend");

    using P = QList<AppSettings::Project>;
    // A null file means the row writes nothing, and load() falls back to date order, no projects,
    // no URL and no amend.
    QTest::newRow("absent file gives defaults") << QByteArray() << AppSettings::SortDate << P() << QString() << false;
    QTest::newRow("valid values")
        << QByteArray("[General]\nRepositoryModelSortOrder=Alpha\nloadedURL=/home/u/b\namendLastCommit=true\n"
                      "[projects]\n1\\localURL=@ByteArray(/home/u/a)\n1\\expanded=true\n"
                      "2\\localURL=@ByteArray(/home/u/b)\n2\\expanded=false\nsize=2\n")
        << AppSettings::SortAlpha << P{project("/home/u/a", true), project("/home/u/b", false)}
        << "/home/u/b" << true;
    QTest::newRow("unknown sort order gives date")
        << QByteArray("[General]\nRepositoryModelSortOrder=Sideways\n") << AppSettings::SortDate << P()
        << QString() << false;
    QTest::newRow("garbage values")
        << QByteArray("[General]\nRepositoryModelSortOrder=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x4)\n"
                      "amendLastCommit=banana\nloadedURL=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n"
                      "[projects]\nsize=banana\n1\\localURL=/x\n")
        << AppSettings::SortDate << P() << QString() << false;
    // Only entry 2 is expected back. Entry 1's URL is a variant that is not text, entry 3's is
    // empty, and entry 2's expanded=7 must read as false.
    QTest::newRow("wrong types inside the array")
        << QByteArray("[projects]\n1\\localURL=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x5)\n1\\expanded=maybe\n"
                      "2\\localURL=/ok\n2\\expanded=7\n3\\localURL=\nsize=3\n")
        << AppSettings::SortDate << P{project("/ok", false)} << QString() << false;
    // The second /a is dropped, so the first entry's expanded flag wins.
    QTest::newRow("repeated entry skipped")
        << QByteArray("[projects]\n1\\localURL=/a\n1\\expanded=true\n2\\localURL=/a\n2\\expanded=false\nsize=2\n")
        << AppSettings::SortDate << P{project("/a", true)} << QString() << false;
    // The declared size is not taken at its word; only the one entry present comes back,
    // unexpanded.
    QTest::newRow("huge array size")
        << QByteArray("[projects]\n1\\localURL=/a\nsize=2000000000\n") << AppSettings::SortDate
        << P{project("/a", false)} << QString() << false;
    // The explicit length keeps the bytes after the leading zero byte, which would otherwise end
    // the literal at once.
    QTest::newRow("not an ini file at all")
        << QByteArray("\x00\xff\xfe garbage \x01\x02\n[[[\n=\n", 20) << AppSettings::SortDate << P()
        << QString() << false;
}

void tst_AppSettings::load()
{
    QFETCH(QByteArray, file);
    QFETCH(AppSettings::SortOrder, sortOrder);
    QFETCH(QList<AppSettings::Project>, projects);
    QFETCH(QString, loadedURL);
    QFETCH(bool, amend);

    // Rows with a null file rely on init() having removed it.
    if (!file.isNull())
        TestSandbox::writeFile(settingsFile(), file);
    QSettings settings;
    AppSettings loaded;
    loaded.load(settings);
    QCOMPARE(loaded.sortOrder, sortOrder);
    QCOMPARE(loaded.projects, projects);
    QCOMPARE(loaded.loadedURL, loadedURL);
    QCOMPARE(loaded.amendLastCommit, amend);
}

void tst_AppSettings::saveWritesWhatLoadReads()
{
    // Starts from an unknown sort order, an unrelated key x and three projects, to see what save()
    // keeps and what it replaces.
    TestSandbox::writeFile(settingsFile(),
                           "[General]\nRepositoryModelSortOrder=Sideways\nx=10\n"
                           "[projects]\n1\\localURL=/old\n2\\localURL=/older\n3\\localURL=/oldest\nsize=3\n");
    AppSettings written;
    {
        QSettings settings;
        written.load(settings);
        QCOMPARE(written.sortOrder, AppSettings::SortDate);
        // A spaced, non-ASCII path checks that the URL bytes survive the round trip.
        written.projects = {project("/home/u/naïve repo", true), project("/srv/two", false)};
        written.loadedURL = QStringLiteral("/srv/two");
        written.amendLastCommit = true;
        written.save(settings);
    }

    QSettings settings;
    // SortDate is stored as ActivityTime, replacing the unknown Sideways.
    QCOMPARE(settings.value("RepositoryModelSortOrder").toString(), QStringLiteral("ActivityTime"));
    QCOMPARE(settings.value("x").toInt(), 10); // other keys are left alone
    QCOMPARE(settings.beginReadArray("projects"), 2); // the old, longer list is gone
    settings.endArray();
    AppSettings read;
    read.load(settings);
    QCOMPARE(read.projects, written.projects);
    QCOMPARE(read.loadedURL, written.loadedURL);
    QCOMPARE(read.amendLastCommit, true);

    // A second save on the same QSettings must overwrite the sort order and empty loadedURL rather
    // than keep the old values.
    read.sortOrder = AppSettings::SortAlpha;
    read.loadedURL.clear();
    read.save(settings);
    QCOMPARE(settings.value("RepositoryModelSortOrder").toString(), QStringLiteral("Alpha"));
    QCOMPARE(settings.value("loadedURL").toString(), QString());
}

void tst_AppSettings::previousScreenCenter_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("onScreen");

    QTest::newRow("no position") << QByteArray("[General]\n") << false;
    QTest::newRow("only x") << QByteArray("[General]\nx=10\n") << false;
    QTest::newRow("not numbers") << QByteArray("[General]\nx=left\ny=top\n") << false;
    // A point far from every screen gives a null center, just like a missing or unreadable
    // position.
    QTest::newRow("outside every screen") << QByteArray("[General]\nx=-5000\ny=-5000\n") << false;
    QTest::newRow("on the screen") << QByteArray("[General]\nx=10\ny=20\n") << true;
}

void tst_AppSettings::previousScreenCenter()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, onScreen);
    TestSandbox::writeFile(settingsFile(), file);

    const QPoint center = getPreviousScreenCenter();
    if (!onScreen) {
        QVERIFY(center.isNull());
        return;
    }
    // The stored point lies on the primary screen, so the expected center is its middle. For
    // example, a 1920x1080 screen at the origin has right 1919 and bottom 1079, which gives (959,
    // 539).
    const QRect geometry = QGuiApplication::primaryScreen()->geometry();
    QVERIFY(geometry.contains(QPoint(10, 20)));
    QCOMPARE(center, QPoint((geometry.left() + geometry.right()) / 2,
                            (geometry.top() + geometry.bottom()) / 2));
}

QTEST_MAIN(tst_AppSettings)
#include "tst_appsettings.moc"
